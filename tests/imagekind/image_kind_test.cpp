// The kind check of an image file (floppy, hard disk or refused) against a
// table: every floppy format's size, whatever the content; hard-disk images
// whose master boot record sfdisk writes (FAT16 and FAT32 partitions, an
// extended one, a GPT disk's protective record), sparse where they are
// large, and records made here where a rule's edge needs bytes no tool
// writes; and each refusal. Only the size and the first sector are read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ImageKind.h"
#include "floppy_formats.h"
#include "run_process.h"
#include "work_dir.h"

namespace fs = std::filesystem;
using testing_support::Bytes;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = kMiB << 10;

// What the check reads of a file.
struct Head {
    std::uint64_t size = 0;
    Bytes first;  // its first sector, or fewer bytes for a shorter file
};

// ReadHead: a file -> its size and first sector, as the setup reads them.
Head ReadHead(const fs::path& file) {
    Head head;
    head.size = fs::file_size(file);
    head.first.resize(static_cast<std::size_t>(std::min<std::uint64_t>(head.size, IMAGE_FIRST_SECTOR_BYTES)));
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.first.data()), static_cast<std::streamsize>(head.first.size()));
    return head;
}

// SfdiskDisk: size, sfdisk script, size the file is cut to afterwards (0:
// none) -> the size and first sector of a sparse file of that size with the
// table sfdisk writes for the script. Fails the test with sfdisk's output.
Head SfdiskDisk(std::uint64_t size, const std::string& script, std::uint64_t cut_to = 0) {
    testing_support::WorkDir dir;
    const fs::path disk = dir.path() / "disk.img", input = dir.path() / "disk.sfdisk";
    std::ofstream(disk, std::ios::binary).close();
    fs::resize_file(disk, size);
    std::ofstream(input) << script;
    const auto run = testing_support::run_process(
        "/bin/sh", {"-c", "exec \"$0\" --no-reread --no-tell-kernel -q \"$1\" < \"$2\"", QUORVEX_SFDISK,
                    disk.string(), input.string()});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    if (cut_to != 0) fs::resize_file(disk, cut_to);
    return ReadHead(disk);
}

// A partition entry as a table made here holds it.
struct Entry {
    unsigned char type;
    std::uint32_t first, count;
};

// MadeDisk: size, up to four entries, whether sector 0 ends in 55 AA -> a
// first sector of zeros with those entries.
Head MadeDisk(std::uint64_t size, std::initializer_list<Entry> entries, bool signature = true) {
    Head head{size, Bytes(IMAGE_FIRST_SECTOR_BYTES, 0)};
    std::size_t at = 446;
    for (const Entry& entry : entries) {
        head.first[at + 4] = entry.type;
        for (int i = 0; i < 4; ++i) {
            head.first[at + 8 + i] = static_cast<unsigned char>(entry.first >> (8 * i));
            head.first[at + 12 + i] = static_cast<unsigned char>(entry.count >> (8 * i));
        }
        at += 16;
    }
    if (signature) head.first[510] = 0x55, head.first[511] = 0xAA;
    return head;
}

// Zeros: size -> a file of zeros (its first sector, fewer for a short one).
Head Zeros(std::uint64_t size) {
    return Head{size, Bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, IMAGE_FIRST_SECTOR_BYTES)), 0)};
}

struct KindCase {
    const char* name;
    std::function<Head()> make;
    ImageKind kind;
    ImageRefusal refusal;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

const char* KindName(ImageKind kind) {
    return kind == ImageKind::Floppy ? "Floppy" : kind == ImageKind::HardDisk ? "HardDisk" : "Refused";
}

const char* RefusalName(ImageRefusal refusal) {
    switch (refusal) {
        case ImageRefusal::None: return "None";
        case ImageRefusal::Size: return "Size";
        case ImageRefusal::PartSector: return "PartSector";
        case ImageRefusal::NoSignature: return "NoSignature";
        case ImageRefusal::NoPartition: return "NoPartition";
        case ImageRefusal::PartitionPastEnd: return "PartitionPastEnd";
    }
    return "?";
}

class ImageKinds : public testing::TestWithParam<KindCase> {};

TEST_P(ImageKinds, KindAndRefusal) {
    const KindCase& c = GetParam();
    const Head head = c.make();
    const ImageKindCheck check = KindOfImage(head.size, head.first.data(), head.first.size());
    EXPECT_STREQ(KindName(check.kind), KindName(c.kind)) << head.size << " bytes";
    EXPECT_STREQ(RefusalName(check.refusal), RefusalName(c.refusal)) << head.size << " bytes";
}

constexpr auto FLOPPY = ImageKind::Floppy;
constexpr auto DISK = ImageKind::HardDisk;
constexpr auto REFUSED = ImageKind::Refused;
constexpr auto NONE = ImageRefusal::None;

INSTANTIATE_TEST_SUITE_P(
    Table, ImageKinds,
    testing::Values(
        // Floppy images by their size alone, a master boot record or not.
        KindCase{"floppy_360k", [] { return Zeros(368640); }, FLOPPY, NONE},
        KindCase{"floppy_720k", [] { return Zeros(737280); }, FLOPPY, NONE},
        KindCase{"floppy_1200k_with_a_partition_table", [] { return MadeDisk(1228800, {{0x06, 1, 2399}}); },
                 FLOPPY, NONE},
        KindCase{"floppy_1440k", [] { return Zeros(1474560); }, FLOPPY, NONE},
        KindCase{"floppy_1680k_dmf", [] { return Zeros(1720320); }, FLOPPY, NONE},
        KindCase{"floppy_1720k", [] { return Zeros(1763328); }, FLOPPY, NONE},
        KindCase{"floppy_2880k_partitioned_by_sfdisk", [] { return SfdiskDisk(2949120, "start=1, type=1\n"); },
                 FLOPPY, NONE},
        // Hard-disk images whose table sfdisk writes.
        KindCase{"fat16_of_32_mb", [] { return SfdiskDisk(32 * kMiB, "start=2048, type=6, bootable\n"); }, DISK,
                 NONE},
        KindCase{"fat32_of_300_mb", [] { return SfdiskDisk(300 * kMiB, "start=2048, type=c\n"); }, DISK, NONE},
        KindCase{"partition_short_of_the_end", [] { return SfdiskDisk(8 * kMiB, "start=2048, size=4096, type=6\n"); },
                 DISK, NONE},
        KindCase{"primary_and_extended_partitions",
                 [] { return SfdiskDisk(16 * kMiB, "start=2048, size=8192, type=6\nstart=10240, type=5\n"); }, DISK,
                 NONE},
        KindCase{"gpt_protective_record", [] { return SfdiskDisk(8 * kMiB, "label: gpt\nstart=2048, type=L\n"); },
                 DISK, NONE},
        KindCase{"smallest_of_1_mb", [] { return SfdiskDisk(kMiB, "start=63, type=1\n"); }, DISK, NONE},
        KindCase{"largest_of_1_gb", [] { return SfdiskDisk(kGiB, "start=2048, type=c\n"); }, DISK, NONE},
        // A partition ending at the last sector, and an empty entry past it.
        KindCase{"partition_to_the_last_sector", [] { return MadeDisk(4 * kMiB, {{0x06, 1, 8191}}); }, DISK, NONE},
        KindCase{"empty_entry_past_the_end_ignored",
                 [] { return MadeDisk(4 * kMiB, {{0x06, 1, 100}, {0x00, 9000, 9000}}); }, DISK, NONE},
        // Sizes that are neither.
        KindCase{"empty_file", [] { return Zeros(0); }, REFUSED, ImageRefusal::Size},
        KindCase{"floppy_1440k_and_a_byte", [] { return Zeros(1474561); }, REFUSED, ImageRefusal::PartSector},
        KindCase{"one_sector_short_of_1_mb", [] { return MadeDisk(kMiB - 512, {{0x06, 1, 100}}); }, REFUSED,
                 ImageRefusal::Size},
        KindCase{"one_sector_past_1_gb", [] { return MadeDisk(kGiB + 512, {{0x0c, 2048, 100}}); }, REFUSED,
                 ImageRefusal::Size},
        // 4 GB and a floppy's size: its low 32 bits alone would be a floppy.
        KindCase{"floppy_size_past_4_gb", [] { return Zeros((std::uint64_t{1} << 32) + 1474560); }, REFUSED,
                 ImageRefusal::Size},
        // The rules of a hard disk, one by one.
        KindCase{"part_of_a_sector", [] { return MadeDisk(4 * kMiB + 100, {{0x06, 1, 100}}); }, REFUSED,
                 ImageRefusal::PartSector},
        KindCase{"zeros", [] { return Zeros(4 * kMiB); }, REFUSED, ImageRefusal::NoSignature},
        KindCase{"signature_bytes_swapped",
                 [] {
                     Head head = MadeDisk(4 * kMiB, {{0x06, 1, 100}});
                     std::swap(head.first[510], head.first[511]);
                     return head;
                 },
                 REFUSED, ImageRefusal::NoSignature},
        KindCase{"no_entry_with_a_type", [] { return MadeDisk(4 * kMiB, {{0x00, 1, 100}}); }, REFUSED,
                 ImageRefusal::NoPartition},
        KindCase{"typed_entry_without_sectors", [] { return MadeDisk(4 * kMiB, {{0x06, 1, 0}}); }, REFUSED,
                 ImageRefusal::NoPartition},
        KindCase{"sfdisk_table_of_a_larger_disk",
                 [] { return SfdiskDisk(64 * kMiB, "start=2048, type=6\n", 32 * kMiB); }, REFUSED,
                 ImageRefusal::PartitionPastEnd},
        KindCase{"second_partition_one_sector_past",
                 [] { return MadeDisk(4 * kMiB, {{0x06, 1, 100}, {0x83, 4096, 4097}}); }, REFUSED,
                 ImageRefusal::PartitionPastEnd},
        KindCase{"entry_whose_end_passes_32_bits",
                 [] { return MadeDisk(4 * kMiB, {{0x06, 1, 100}, {0x06, 0xFFFFFFF0u, 0x20}}); }, REFUSED,
                 ImageRefusal::PartitionPastEnd}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// A file shorter than a sector, handed over whole, is refused by its size.
TEST(ImageKindShortFile, ReadsNoByteItWasNotGiven) {
    const unsigned char few[3] = {0x55, 0xAA, 0};
    EXPECT_EQ(KindOfImage(sizeof few, few, sizeof few).refusal, ImageRefusal::Size);
    // A hard-disk size whose sector 0 could not be read has no record.
    EXPECT_EQ(KindOfImage(4 * kMiB, nullptr, 0).refusal, ImageRefusal::NoSignature);
}

// A CD's hard-disk image of a floppy's size is made one sector longer, so
// that it is installed as a hard disk; every other size stays.
TEST(DiskImageBytesToInstall, OneSectorMoreForAFloppySizeOnly) {
    for (const floppy::Format& format : floppy::formats) {
        EXPECT_EQ(DiskImageBytesToInstall(format.bytes), format.bytes + 512u) << format.name;
        EXPECT_EQ(floppy::format_of_size(format.bytes + 512u), nullptr) << format.name;
    }
    EXPECT_EQ(DiskImageBytesToInstall(4 * kMiB), 4 * kMiB);
    EXPECT_EQ(DiskImageBytesToInstall(kGiB), kGiB);
}

TEST(GroupedDigits, ThreeDigitsAGroup) {
    const std::pair<std::uint64_t, const wchar_t*> cases[] = {
        {0, L"0"}, {999, L"999"}, {1000, L"1,000"}, {1474561, L"1,474,561"}, {1073741824, L"1,073,741,824"},
        {std::uint64_t{5} << 40, L"5,497,558,138,880"}};
    for (const auto& [number, text] : cases) EXPECT_EQ(GroupedDigits(number), text) << number;
}

}  // namespace
