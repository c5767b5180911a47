// Names that differ only by a blank, an underscore, case, or a character
// outside Latin-1, on FAT16, FAT32 and NTFS volumes made by mkfs.fat/mtools
// and mkntfs/ntfs-3g: each lists exactly the sectors sleuthkit gives for its
// own inode, and a name that is not there finds nothing. Also the files whose
// sectors can't be listed, each with its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cause_lines.h"
#include "file_sectors.h"
#include "fs_readers.h"
#include "name_match.h"
#include "volume_reading.h"
#include "work_dir.h"
#include "device_session.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace reader_testing;

struct named_file {
    std::string path;
    std::uint64_t size = 0;
    std::vector<SectorRun> runs;
};

// NAME.names: "path<TAB>size<TAB>start+count,...", from sleuthkit.
std::vector<named_file> names_of(const std::string& volume) {
    std::ifstream in(volumes_dir() + "/" + volume + ".names", std::ios::binary);
    EXPECT_TRUE(in.good()) << "no names list for " << volume;
    std::vector<named_file> files;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        named_file file;
        std::string size, runs;
        std::getline(fields, file.path, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, runs);
        file.size = std::stoull(size);
        std::istringstream items(runs);
        for (std::string item; std::getline(items, item, ',');) {
            const std::size_t plus = item.find('+');
            file.runs.push_back({static_cast<std::uint32_t>(std::stoul(item.substr(0, plus))),
                                 static_cast<std::uint32_t>(std::stoul(item.substr(plus + 1)))});
        }
        files.push_back(file);
    }
    return files;
}

std::string shown(const std::vector<SectorRun>& runs) {
    std::string text;
    for (const SectorRun& run : runs) text += (text.empty() ? "" : ",") + std::to_string(run.start) + "+" + std::to_string(run.count);
    return text;
}

// The 8.3 names of the FAT volumes hold GB2312 bytes: the OEM code page
// must be 936. Linux takes it from the readers' setting; Windows from the
// system locale, which the test's environment sets (LANG=zh_CN.UTF-8 under
// Wine).
class OemCodePage {
public:
    explicit OemCodePage(const char* page) {
#ifdef _WIN32
        (void)page;
#else
        saved_ = oem_code_page_name();
        use_oem_code_page(page);
#endif
    }
    ~OemCodePage() {
#ifndef _WIN32
        use_oem_code_page(saved_);
#endif
    }
    OemCodePage(const OemCodePage&) = delete;
    OemCodePage& operator=(const OemCodePage&) = delete;

private:
    std::string saved_;
};

void expect_chinese_oem_code_page() {
#ifdef _WIN32
    ASSERT_EQ(GetOEMCP(), 936u) << "run with a Chinese system locale (under Wine: LANG=zh_CN.UTF-8 with that "
                                   "locale compiled; tests/readers/CMakeLists.txt sets it up)";
#endif
}

FileSectors list(const std::string& volume, const std::string& path, Report& report) {
    return list_file_sectors(volume_image(volume).c_str(), path.c_str(), report);
}

const char* const name_volumes[] = {"names_fat16", "names_fat32", "names_ntfs"};

class NamesTable : public testing::TestWithParam<const char*> {};

TEST_P(NamesTable, EachNameListsExactlyItsOwnSectors) {
    Report report;
    expect_chinese_oem_code_page();
    OemCodePage oem("CP936");
    const std::vector<named_file> files = names_of(GetParam());
    ASSERT_GE(files.size(), 8u);
    // The fixture is only worth something if no two files share a sector.
    std::map<std::uint32_t, std::string> owner;
    for (const named_file& file : files)
        for (const SectorRun& run : file.runs)
            for (std::uint32_t k = 0; k < run.count; ++k)
                ASSERT_TRUE(owner.emplace(run.start + k, file.path).second) << file.path << " and " << owner[run.start + k];

    for (const named_file& file : files) {
        const FileSectors got = list(GetParam(), file.path, report);
        EXPECT_EQ(got.status, ListStatus::listed) << file.path << ": " << report.reason();
        EXPECT_EQ(shown(got.runs), shown(file.runs)) << file.path;
        EXPECT_EQ(got.size, file.size) << file.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, NamesTable, testing::ValuesIn(name_volumes));

// A lookup and what it must find: the file of `target` (a path of the
// names list), or nothing, with a reason holding `why`.
struct lookup_case {
    std::string path;
    std::string target;  // empty: must fail
    std::string why = "";
};

void PrintTo(const lookup_case& c, std::ostream* os) { *os << "\"" << c.path << "\""; }

const std::string not_there = "no file or folder";

// On every volume.
std::vector<lookup_case> common_lookups() {
    return {
        {"names/X Y.IMG", "names/x y.img"},
        {"names/mixed case long name.img", "names/Mixed Case Long Name.IMG"},
        {"names/MIXED CASE LONG NAME.IMG", "names/Mixed Case Long Name.IMG"},
        {"names/\u4e61.IMG", "names/\u4e61.img"},
        {"names/\u4e2d\u6587\u76ee\u5f55/\u6587\u4ef6.IMG", "names/\u4e2d\u6587\u76ee\u5f55/\u6587\u4ef6.img"},
        {"names//x y.img", "names/x y.img"},
        // A blank, an underscore, a doubled or trailing blank, a traditional
        // form of a character: other names, not there.
        {"names/x y", "", not_there},
        {"names/x_y", "", not_there},
        {"names/x  y.img", "", not_there},
        {"names/x y.img ", "", not_there},
        {"names/ x", "", not_there},
        {"names/xy.img", "", not_there},
        {"names/\u9109.img", "", not_there},
        {"names/\u4e61", "", not_there},
        {"names/x/", "", "is a file, not a folder"},
        {"names/x/y.img", "", "is a file, not a folder"},
        {"names/\u4e2d\u6587\u76ee\u5f55", "", "is a folder, not a file"},
        {"names/\xff.img", "", "not UTF-8"},
    };
}

std::vector<lookup_case> fat_lookups() {
    std::vector<lookup_case> cases = common_lookups();
    const std::vector<lookup_case> more = {
        // One entry matches without case: it is the file.
        {"names/A.IMG", "names/a.img"},
        // FAT folds ASCII letters only.
        {"names/\u00e9t\u00e9 \u00e0.IMG", "names/\u00e9t\u00e9 \u00e0.img"},
        {"names/\u00c9T\u00c9 \u00c0.IMG", "", not_there},
        // 8.3 aliases of long names.
        {"names/XY~1.IMG", "names/x y.img"},
        {"names/xy~1.img", "names/x y.img"},
        // 8.3 names in code page 936; ASCII letters without case; 濉 begins
        // with E5, kept on the volume as 05.
        {"names/\u4e61A.IMG", "names/\u4e61A.IMG"},
        {"names/\u4e61a.img", "names/\u4e61A.IMG"},
        {"names/\u6fc9B.IMG", "names/\u6fc9B.IMG"},
        {"names/\u6fc9b.img", "names/\u6fc9B.IMG"},
        {"names/\u4f60\u597d.TXT", "names/\u4f60\u597d.TXT"},
        {"names/\u4f60\u597d.txt", "names/\u4f60\u597d.TXT"},
        {"names/\u4f60.TXT", "", not_there},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

std::vector<lookup_case> ntfs_lookups() {
    std::vector<lookup_case> cases = common_lookups();
    const std::vector<lookup_case> more = {
        // Two files whose names differ only in case (POSIX names): an exact
        // name finds its own; any other form fits both and finds neither.
        {"names/A.IMG", "names/A.IMG"},
        {"names/a.img", "names/a.img"},
        {"names/A.img", "", "when case is ignored"},
        {"names/a.IMG", "", "when case is ignored"},
        // NTFS folds what the volume's upper-case table folds.
        {"names/\u00c9T\u00c9 \u00c0.IMG", "names/\u00e9t\u00e9 \u00e0.img"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

struct lookup_param {
    std::string volume;
    lookup_case lookup;
};

void PrintTo(const lookup_param& p, std::ostream* os) { *os << p.volume << " \"" << p.lookup.path << "\""; }

// A FAT folder with two entries "A.IMG": one shown as "a.img" by its case
// flags (the file names/a.img), one without flags (the data of 你好.TXT).
// An exact name finds its own; a name that fits both only without case
// finds neither.
std::vector<lookup_case> fat_twice_lookups() {
    return {
        {"names/a.img", "names/a.img"},
        {"names/A.IMG", "names/\u4f60\u597d.TXT"},
        {"names/a.IMG", "", "when case is ignored"},
        {"names/A.img", "", "when case is ignored"},
    };
}

std::vector<lookup_param> lookups() {
    std::vector<lookup_param> all;
    for (const lookup_case& c : fat_twice_lookups()) all.push_back({"names_fat16_twice", c});
    for (const char* volume : {"names_fat16", "names_fat32"})
        for (const lookup_case& c : fat_lookups()) all.push_back({volume, c});
    for (const lookup_case& c : ntfs_lookups()) all.push_back({"names_ntfs", c});
    return all;
}

class NameLookup : public testing::TestWithParam<lookup_param> {};

TEST_P(NameLookup, FindsItsFileOrNothing) {
    Report report;
    expect_chinese_oem_code_page();
    OemCodePage oem("CP936");
    const lookup_param& p = GetParam();
    const FileSectors got = list(p.volume, p.lookup.path, report);
    if (p.lookup.target.empty()) {
        EXPECT_EQ(got.status, ListStatus::failed) << shown(got.runs);
        EXPECT_TRUE(got.runs.empty());
        EXPECT_NE(report.reason().find(p.lookup.why), std::string::npos) << report.reason();
        return;
    }
    ASSERT_EQ(got.status, ListStatus::listed) << report.reason();
    const std::string names = p.volume == "names_fat16_twice" ? "names_fat16" : p.volume;
    for (const named_file& file : names_of(names)) {
        if (file.path != p.lookup.target) continue;
        EXPECT_EQ(shown(got.runs), shown(file.runs));
        return;
    }
    FAIL() << "no reference for " << p.lookup.target;
}

INSTANTIATE_TEST_SUITE_P(Names, NameLookup, testing::ValuesIn(lookups()),
                         [](const testing::TestParamInfo<lookup_param>& info) {
                             return info.param.volume + "_" + std::to_string(info.index);
                         });

// The rules of 8.3 names in code page 936, entry by entry: 11 name bytes
// and the NT case flags (0x08 base, 0x10 extension shown in lower case).
struct short_name_case {
    const char* component;
    const char* entry;  // 11 bytes
    unsigned char flags;
    name_match expect;
};

void PrintTo(const short_name_case& c, std::ostream* os) { *os << "\"" << c.component << "\""; }

class ShortNameRule : public testing::TestWithParam<short_name_case> {};

TEST_P(ShortNameRule, MatchesAsFatDoes) {
    expect_chinese_oem_code_page();
    OemCodePage oem("CP936");
    const short_name_case& c = GetParam();
    path_name name;
    ASSERT_TRUE(make_path_name(c.component, static_cast<int>(std::strlen(c.component)), true, name));
    unsigned char entry[13];
    std::memcpy(entry, c.entry, 11);
    entry[11] = 0x20;
    entry[12] = c.flags;
    EXPECT_EQ(static_cast<int>(match_fat_short_name(name, entry)), static_cast<int>(c.expect));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortNameRule,
    testing::Values(
        short_name_case{"readme.txt", "README  TXT", 0x18, name_match::exact},
        short_name_case{"readme.txt", "README  TXT", 0x00, name_match::folded},
        short_name_case{"README.TXT", "README  TXT", 0x00, name_match::exact},
        short_name_case{"ReadMe.txt", "README  TXT", 0x18, name_match::folded},
        short_name_case{"readme.TXT", "README  TXT", 0x08, name_match::exact},
        short_name_case{"x y.img", "X Y     IMG", 0x00, name_match::folded},
        short_name_case{"x", "X Y     IMG", 0x00, name_match::none},
        short_name_case{"x y", "X Y     IMG", 0x00, name_match::none},
        short_name_case{"x_y.img", "X Y     IMG", 0x00, name_match::none},
        short_name_case{"readme", "README     ", 0x00, name_match::folded},
        short_name_case{"readme.", "README     ", 0x00, name_match::none},
        // 丄 is 81 41, 乤 is 81 61: a second byte in the range of ASCII
        // letters is no letter and never folds.
        short_name_case{"\u4e04.IMG", "\x81\x41      IMG", 0x00, name_match::exact},
        short_name_case{"\u4e64.IMG", "\x81\x41      IMG", 0x00, name_match::none},
        short_name_case{"\u4e64.IMG", "\x81\x41      IMG", 0x18, name_match::none},
        // 濉 is E5 A1: its first byte is kept as 05 (E5 there marks a
        // deleted entry, which the directory walk passes over).
        short_name_case{"\u6fc9b.img", "\x05\xa1" "B     IMG", 0x18, name_match::exact},
        short_name_case{"\u6fc9B.IMG", "\x05\xa1" "B     IMG", 0x00, name_match::exact},
        // A character that code page 936 lacks has no 8.3 form.
        short_name_case{"\u00c9.IMG", "\x90       IMG", 0x00, name_match::none}));

#ifndef _WIN32
// Where the OEM code page lacks a character, no 8.3 name holds it: the
// GB2312 names are not there under CP437, the long names still are.
TEST(OemCodePageOnLinux, ComesFromTheEnvironment) {
    Report report;
    OemCodePage oem("CP437");
    for (const char* volume : {"names_fat16", "names_fat32"}) {
        EXPECT_EQ(list(volume, "names/\u4e61A.IMG", report).status, ListStatus::failed) << volume;
        EXPECT_EQ(list(volume, "names/\u4e61.img", report).status, ListStatus::listed) << volume;
        EXPECT_EQ(list(volume, "names/XY~1.IMG", report).status, ListStatus::listed) << volume;
    }
    OemCodePage unknown("NO-SUCH-CODEPAGE");
    EXPECT_EQ(list("names_fat16", "names/\u4e61A.IMG", report).status, ListStatus::failed);
    EXPECT_EQ(list("names_fat16", "names/x y.img", report).status, ListStatus::listed);
}
#endif

#ifndef _WIN32
// A volume that begins 200 sectors before sector 2^32 of a sparse disk
// image: a file inside those 200 sectors is listed with its absolute
// sectors; one at or past 2^32 fails, since 32 bits can't number it.
TEST(FarSectors, AFileAtOrPastSector2To32FailsWhereOneBeforeIsListed) {
    Report report;
    constexpr std::uint64_t start = (std::uint64_t{1} << 32) - 200;
    const testing_support::WorkDir dir;
    const std::string disk = (dir.path() / "far.img").string();
    const Bytes volume = testing_support::read_bytes(volume_image("names_fat16"));
    {
        Bytes mbr(512, 0);
        unsigned char* entry = mbr.data() + 446;
        entry[4] = 0x06;
        for (int i = 0; i < 4; ++i) {
            entry[8 + i] = static_cast<unsigned char>(start >> (8 * i));
            entry[12 + i] = static_cast<unsigned char>((volume.size() / 512) >> (8 * i));
        }
        mbr[510] = 0x55;
        mbr[511] = 0xaa;
        std::ofstream out(disk, std::ios::binary);
        out.write(reinterpret_cast<const char*>(mbr.data()), 512);
        out.seekp(static_cast<std::streamoff>(start * 512));
        out.write(reinterpret_cast<const char*>(volume.data()), static_cast<std::streamsize>(volume.size()));
        ASSERT_TRUE(out.good()) << "no room for a sparse disk image of 2 TiB in " << dir.path();
    }
    use_device_settings({disk});
    std::map<std::string, named_file> files;
    for (const named_file& file : names_of("names_fat16")) files[file.path] = file;
    const std::string near = "names/x", far = "names/\u4f60\u597d.TXT";
    ASSERT_LT(start + files[near].runs.back().start + files[near].runs.back().count, std::uint64_t{1} << 32);
    ASSERT_GE(start + files[far].runs.front().start, std::uint64_t{1} << 32);

    OemCodePage oem("CP936");
    const FileSectors listed = list_file_sectors("(hd0,0)", near.c_str(), report);
    const FileSectors refused = list_file_sectors("(hd0,0)", far.c_str(), report);
    use_device_settings({});
    ASSERT_EQ(listed.status, ListStatus::listed) << report.reason();
    ASSERT_EQ(listed.runs.size(), 1u);
    EXPECT_EQ(listed.runs[0].start, start + files[near].runs[0].start);
    EXPECT_EQ(refused.status, ListStatus::failed);
    EXPECT_TRUE(refused.runs.empty());
    EXPECT_NE(report.reason().find(cause::PAST_SECTOR_2_TO_32), std::string::npos) << report.reason();
}
#endif

// Files that are there but whose sectors can't be listed as a whole.
struct unlisted_case {
    std::string volume;
    std::string path;
    std::string why;
};

void PrintTo(const unlisted_case& c, std::ostream* os) { *os << c.volume << " \"" << c.path << "\""; }

class Unlisted : public testing::TestWithParam<unlisted_case> {};

TEST_P(Unlisted, FailsWithItsReason) {
    Report report;
    const unlisted_case& c = GetParam();
    const FileSectors got = list(c.volume, c.path, report);
    EXPECT_NE(got.status, ListStatus::listed);
    EXPECT_TRUE(got.runs.empty()) << shown(got.runs);
    EXPECT_NE(report.reason().find(c.why), std::string::npos) << report.reason();
    EXPECT_EQ(report.reason().find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Unlisted,
    testing::Values(
        // Valid data ends at byte 5,000 of 20,000: the clusters past it are not the file's bytes.
        unlisted_case{"names_ntfs", "valid.bin", "valid data ends at byte 5000 of its 20000"},
        // The cluster chain ends after 2 of the file's 6 clusters.
        unlisted_case{"fat_damaged", "short.bin", "gives 2 of the file's 6 sectors"},
        unlisted_case{"ntfs", "hello.txt", cause::NTFS_RESIDENT},
        unlisted_case{"ntfs", "comp/packed.bin", "compressed"},
        unlisted_case{"ntfs", "sparse.bin", cause::NTFS_SPARSE},
        unlisted_case{"ntfs_damaged", "dir/sub/deep.bin", cause::NTFS_ENCRYPTED},
        // Chains that leave the volume's clusters, come back to a cluster
        // they passed, or go on past the file's size: each its own cause.
        unlisted_case{"fat_damaged", "beyond.bin", "points past the volume's last cluster"},
        unlisted_case{"fat_damaged", "zero.bin", "a free or reserved cluster"},
        unlisted_case{"fat_damaged", "cyclic.bin", "which it already passed"},
        unlisted_case{"fat_damaged", "revisit.bin", "which it already passed"},
        unlisted_case{"fat_damaged", "long.bin", "goes on past the 2 clusters its size of 1000 bytes needs"},
        unlisted_case{"fat_damaged", "loop/missing.txt", "which it already passed"},
        unlisted_case{"ntfs_damaged", "plain.bin", "update-sequence"},
        unlisted_case{"ntfs_damaged", "my file.bin", "an attribute of a file record has a length of 0"},
        unlisted_case{"ntfs_damaged", "mixedcase.bin", "a run of a file's data is longer than any volume"},
        unlisted_case{"ntfs_damaged", "a-long-file-name.bin", "a run of a file's data lies past the volume's end"},
        unlisted_case{"ntfs_bad_index", "dir/sub/deep.bin", "runs past the end of its index block"},
        unlisted_case{"fat_sector_1024", "readme.txt", "neither a FAT nor an NTFS"}));

// Past the valid data length the reader gives zeros and reports no sector.
TEST(ValidDataLength, ReadsZerosPastItAndListsNothing) {
    open_volume volume("names_ntfs", reader::ntfs);
    ASSERT_TRUE(volume.mount());
    ASSERT_TRUE(volume.open("/valid.bin")) << volume.session().report.reason();
    EXPECT_EQ(volume.session().file_size, 20000);
    EXPECT_EQ(volume.session().valid_size, 5000);
    const Bytes got = volume.read(GRUB_SCRATCH_SIZE);
    ASSERT_EQ(got.size(), 20000u);
    EXPECT_EQ(Bytes(got.begin() + 5000, got.end()), Bytes(15000, 0));
    EXPECT_TRUE(hook_reads().empty());
}

}  // namespace
