// The FAT and NTFS readers on volumes made by mkfs.fat/mtools and
// mkntfs/ntfs-3g: what they read must be what was written, and the sectors
// they report to the hook must be the ones sleuthkit and mtools give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "capture.h"
#include "cause_lines.h"
#include "fs_readers.h"
#include "reader_access.h"
#include "volume_reading.h"

namespace {

using namespace reader_testing;

enum class outcome {
    listed,      // read back whole; the hook's sectors are the reference runs
    readable,    // read back whole; the hook's sectors hold the bytes read
    not_listed,  // read back whole, no hook call, the reason says why
    unreadable,  // nothing read, no hook call, the reason says why
    empty,       // opens, reads nothing
    open_error,  // the open fails with `error`
    read_error,  // the open succeeds, the read fails with `error`
    refused,     // the mount refuses the volume
};

struct reader_case {
    reader which;
    std::string volume;
    std::string path;  // as the blocklist builder hands it over
    outcome expect;
    int error = 0;
    std::string why = "";         // a word of the message
    std::string ref_path = "";    // reference file; default: the path without its '/'
    std::string ref_volume = "";  // volume of the reference; default: the volume
};

void PrintTo(const reader_case& c, std::ostream* os) {
    *os << (c.which == reader::fat ? "fat " : "ntfs ") << c.volume << " \"" << c.path << "\"";
}

std::string ref_volume_of(const reader_case& c) { return c.ref_volume.empty() ? c.volume : c.ref_volume; }
std::string ref_path_of(const reader_case& c) { return c.ref_path.empty() ? c.path.substr(1) : c.ref_path; }

std::string nested(int levels, const char* file) {
    std::string path;
    for (int i = 0; i < levels; ++i) path += "/d";
    return path + "/" + file;
}

std::vector<reader_case> fat_cases() {
    std::vector<reader_case> cases;
    // The 4,084/4,085 boundary between FAT12 and FAT16, 4 KB clusters on
    // FAT16, FAT32.
    for (const char* v : {"fat12_4084", "fat16_4085", "fat16_4086", "fat32"}) {
        const reader r = reader::fat;
        for (const char* path : {"/readme.txt", "/dir1/dir2/dir3/nested.bin", "/frag.bin", "/big.bin"})
            cases.push_back({r, v, path, outcome::listed});
        // Long names, their short names, names of 13 and 26 characters,
        // repeated separators, white space ending the path.
        cases.push_back({r, v, "/long-file-name-example.bin", outcome::readable});
        cases.push_back({r, v, "/long-f~1.bin", outcome::readable, 0, "", "long-file-name-example.bin"});
        cases.push_back({r, v, "/mixedc~1.dat", outcome::readable, 0, "", "MixedCase.Data"});
        cases.push_back({r, v, "/exactly13.txt", outcome::readable});
        cases.push_back({r, v, "/a-name-of-26-characters.xy", outcome::readable});
        cases.push_back({r, v, "//dir1//dir2/dir3/nested.bin", outcome::readable, 0, "", "dir1/dir2/dir3/nested.bin"});
        cases.push_back({r, v, "/empty.txt", outcome::empty});
        for (const char* path : {"/readme.txt/x", "/dir1", "", "/dir1/", "/readme.txt/"})
            cases.push_back({r, v, path, outcome::open_error, FS_ERR_BAD_TYPE});
        // Names compare without case for ASCII letters only, long and 8.3
        // names alike; white space is part of a name.
        cases.push_back({r, v, "/mixedcase.data", outcome::readable, 0, "", "MixedCase.Data"});
        cases.push_back({r, v, "/README.TXT", outcome::listed, 0, "", "readme.txt"});
        for (const char* path : {"/nothere.txt", "/dir1/nothere", "/readme.txt\tmore", "/dir1 x", "/readme.txt "})
            cases.push_back({r, v, path, outcome::open_error, FS_ERR_NOT_FOUND});
    }
    // Mirroring off, the second copy active and the first one zeroed.
    for (const char* path : {"/readme.txt", "/dir1/dir2/dir3/nested.bin", "/frag.bin", "/big.bin"})
        cases.push_back({reader::fat, "fat32_active_copy", path, outcome::listed, 0, "", "", "fat32"});
    // Chain entries with their top four bits set.
    cases.push_back({reader::fat, "fat32_high_bits", "/frag.bin", outcome::listed, 0, "", "", "fat32"});
    cases.push_back({reader::fat, "fat32_high_bits", "/dir1/dir2/dir3/nested.bin", outcome::listed, 0, "", "", "fat32"});
    cases.push_back({reader::fat, "fat32_bad_active_copy", "", outcome::refused});
    cases.push_back({reader::fat, "fat_sector_1024", "", outcome::refused});
    cases.push_back({reader::fat, "ntfs", "", outcome::refused});
    // Damaged chains, each with its own cause: a folder whose chain runs in
    // a circle, a chain with a free entry, one that leaves the volume, one
    // whose last cluster leads back to its first, one that comes back to
    // its fourth cluster from its ninth (inside the file's size), one that
    // goes on past its size, a file that starts at cluster 1.
    const std::pair<const char*, const char*> damaged[] = {
        {"/zero.bin", "a free or reserved cluster"},
        {"/beyond.bin", "past the volume's last cluster"},
        {"/cyclic.bin", "which it already passed"},
        {"/revisit.bin", "which it already passed"},
        {"/long.bin", "goes on past the 2 clusters its size of 1000 bytes needs"},
        {"/badstart.bin", "starts outside the volume's clusters"}};
    cases.push_back(
        {reader::fat, "fat_damaged", "/loop/missing.txt", outcome::open_error, FS_ERR_CORRUPT, "which it already passed"});
    for (const auto& [path, why] : damaged)
        cases.push_back({reader::fat, "fat_damaged", path, outcome::read_error, FS_ERR_CORRUPT, why});
    // A long name whose entries disagree on the checksum is no name; the
    // short name still finds the file.
    cases.push_back(
        {reader::fat, "fat_damaged", "/long-name-with-bad-checksum.bin", outcome::open_error, FS_ERR_NOT_FOUND});
    cases.push_back(
        {reader::fat, "fat_damaged", "/long-n~1.bin", outcome::readable, 0, "", "long-name-with-bad-checksum.bin"});
    return cases;
}

std::vector<reader_case> ntfs_cases() {
    const reader r = reader::ntfs;
    std::vector<reader_case> cases = {
        {r, "ntfs", "/plain.bin", outcome::listed},
        {r, "ntfs", "/dir/sub/deep.bin", outcome::listed},
        // Names compare through the volume's upper-case table, long or
        // short (8.3) name alike; a blank or a character above 0xFF is
        // itself and nothing else.
        {r, "ntfs", "/mixedcase.bin", outcome::listed, 0, "", "MixedCase.Bin"},
        {r, "ntfs", "/a-long-file-name.bin", outcome::listed},
        {r, "ntfs", "/alongf~1.bin", outcome::listed, 0, "", "a-long-file-name.bin"},
        {r, "ntfs", "/my file.bin", outcome::listed},
        {r, "ntfs", "/\xe2\x82\xac" "uro.bin", outcome::listed},
        {r, "ntfs", "/my_file.bin", outcome::open_error, FS_ERR_NOT_FOUND},
        {r, "ntfs", "/_uro.bin", outcome::open_error, FS_ERR_NOT_FOUND},
        {r, "ntfs", "/stream.txt:extra", outcome::listed},
        // Fragmented; fragmented so far that the data continues in an
        // extension record named by the attribute list.
        {r, "ntfs_full", "/three.bin", outcome::listed},
        {r, "ntfs_full", "/frag.bin", outcome::listed},
        {r, "ntfs", nested(62, "f.bin"), outcome::readable},
        // Data that never reaches the hook.
        {r, "ntfs", "/hello.txt", outcome::not_listed, 0, cause::NTFS_RESIDENT},
        {r, "ntfs", "/stream.txt", outcome::not_listed, 0, cause::NTFS_RESIDENT},
        {r, "ntfs", "/comp/packed.bin", outcome::not_listed, 0, "compressed"},
        {r, "ntfs_full", "/comp/small.bin", outcome::not_listed, 0, "compressed"},
        {r, "ntfs", "/sparse.bin", outcome::not_listed, 0, cause::NTFS_SPARSE},
        {r, "ntfs_damaged", "/dir/sub/deep.bin", outcome::unreadable, 0, cause::NTFS_ENCRYPTED, "", "ntfs"},
        {r, "ntfs", "/empty.bin", outcome::empty},
        {r, "ntfs", "/plain.bin/x", outcome::open_error, FS_ERR_BAD_TYPE},
        {r, "ntfs", "/dir", outcome::open_error, FS_ERR_BAD_TYPE},
        {r, "ntfs", "/dir/", outcome::open_error, FS_ERR_BAD_TYPE},
        {r, "ntfs", "/plain.bin/", outcome::open_error, FS_ERR_BAD_TYPE},
        {r, "ntfs", "", outcome::open_error, FS_ERR_BAD_TYPE},
        {r, "ntfs", "/nothere", outcome::open_error, FS_ERR_NOT_FOUND},
        {r, "ntfs", "/dir/nothere", outcome::open_error, FS_ERR_NOT_FOUND},
        {r, "ntfs", "/stream.txt:missing", outcome::open_error, FS_ERR_NOT_FOUND},
        {r, "ntfs", nested(63, "f.bin"), outcome::open_error, FS_ERR_CORRUPT},
        // A record and an index block that fail their update-sequence check.
        {r, "ntfs_damaged", "/plain.bin", outcome::open_error, FS_ERR_CORRUPT},
        // A $DATA attribute of length 0 is damage, not a folder; a run of
        // 2^40 clusters is damage, not data inside the record.
        {r, "ntfs_damaged", "/my file.bin", outcome::open_error, FS_ERR_CORRUPT, "has a length of 0"},
        {r, "ntfs_damaged", "/mixedcase.bin", outcome::open_error, FS_ERR_CORRUPT, "longer than any volume"},
        {r, "ntfs_damaged", "/a-long-file-name.bin", outcome::open_error, FS_ERR_CORRUPT, "past the volume's end"},
        // An index entry past its block is damage, not "no such file".
        {r, "ntfs_bad_index", "/dir/sub/deep.bin", outcome::open_error, FS_ERR_CORRUPT, "runs past the end of its index block"},
        {r, "ntfs_damaged", "/bigdir/not-there", outcome::open_error, FS_ERR_CORRUPT},
        {r, "ntfs_4k_records", "", outcome::refused},
        {r, "fat12_4084", "", outcome::refused},
    };
    return cases;
}

class ReaderCase : public testing::TestWithParam<reader_case> {};

TEST_P(ReaderCase, ReadsWhatTheRealToolsWrote) {
    const reader_case& c = GetParam();
    open_volume volume(c.volume, c.which);
    ASSERT_TRUE(volume.opened());
    if (c.expect == outcome::refused) {
        EXPECT_FALSE(volume.mount());
        EXPECT_EQ(volume.session().fs_error, 0);
        return;
    }
    ASSERT_TRUE(volume.mount());
    reader_session& s = volume.session();
    const bool opened = volume.open(c.path);
    if (c.expect == outcome::open_error) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(s.fs_error, c.error);
        EXPECT_NE(s.report.reason(), "") << "a failed open says why";
        EXPECT_NE(s.report.reason().find(c.why), std::string::npos) << s.report.reason();
        return;
    }
    ASSERT_TRUE(opened) << "fs_error " << s.fs_error << ": " << s.report.reason();

    Bytes got;
    const testing_support::Captured said = testing_support::capture([&] {
        got = volume.read(GRUB_SCRATCH_SIZE);
        return 0;
    });
    EXPECT_EQ(said.out + said.err, "") << "the readers never print";
    if (c.expect == outcome::read_error) {
        EXPECT_EQ(s.fs_error, c.error);
        EXPECT_NE(s.report.reason(), "");
        EXPECT_NE(s.report.reason().find(c.why), std::string::npos) << s.report.reason();
        EXPECT_TRUE(got.empty());
        return;
    }
    EXPECT_EQ(s.fs_error, 0);
    const Bytes want = c.expect == outcome::empty ? Bytes{} : reference_data(ref_volume_of(c), ref_path_of(c));
    EXPECT_EQ(static_cast<std::size_t>(s.file_size), want.size());

    switch (c.expect) {
    case outcome::empty:
        EXPECT_TRUE(got.empty());
        EXPECT_TRUE(hook_reads().empty());
        break;
    case outcome::not_listed:
    case outcome::unreadable:
        EXPECT_EQ(got, c.expect == outcome::unreadable ? Bytes{} : want);
        EXPECT_TRUE(hook_reads().empty());
        EXPECT_NE(s.report.reason().find(c.why), std::string::npos) << s.report.reason();
        EXPECT_NE(s.report.reason().find("can't be listed"), std::string::npos) << s.report.reason();
        break;
    default: {
        // NTFS stops at the file's end; FAT reads whole clusters.
        if (c.which == reader::ntfs) EXPECT_EQ(got.size(), want.size());
        ASSERT_GE(got.size(), want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "the bytes read are not the file";
        EXPECT_FALSE(hook_reads().empty());
        EXPECT_EQ(bytes_at(c.volume, hook_reads()), got) << "the sectors reported do not hold the bytes read";
        EXPECT_EQ(s.report.reason(), "");
        if (c.expect == outcome::listed) {
            std::vector<sector_run> runs;
            ASSERT_TRUE(reference_runs(ref_volume_of(c), ref_path_of(c), &runs));
            EXPECT_EQ(runs_of(hook_reads()), runs);
        }
    }
    }
}

std::string case_name(const testing::TestParamInfo<reader_case>& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.volume + "_" + info.param.path;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(Fat, ReaderCase, testing::ValuesIn(fat_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Ntfs, ReaderCase, testing::ValuesIn(ntfs_cases()), case_name);

}  // namespace
