// The boot record on the bench: which read path it takes for each drive and
// BIOS, what it leaves at 7C04h.., its errors, and the hand-off to the
// loader's start sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "boot_chain.h"
#include "layout.h"
#include "messages.h"

namespace boot_tests {
namespace {

using namespace bios_bench;

constexpr std::uint32_t kRecord = layout::STAGE1_LOAD_ADDRESS;
constexpr std::uint32_t kMode = kRecord + layout::STAGE1_SCRATCH_MODE;
// The same bytes hold either the disk address packet or the geometry record, so they can only be
// read together with the mode byte just before them: 1 for the packet, 0 for CHS.
constexpr std::uint32_t kScratch = kRecord + layout::STAGE1_SCRATCH_GEOMETRY;
constexpr std::uint32_t kLoaderSector = 1057;

// The case tables fill this by position, so the member order matters. Rows that leave off the last
// value get a disk that answers function 08h.
struct DiskSetup {
    Geometry geometry;
    bool extensions = false;
    // What function 41h reports as its support bits. Bit 0 stands for packet access, and a row
    // with 0 has extensions that answer without claiming it.
    std::uint16_t support = 1;
    bool drive_parameters = true;
};

struct PathCase {
    const char* name;
    std::uint8_t entry_dl;
    // FFh keeps the drive the BIOS passed in DL. Another value, such as 81h, replaces it for every
    // disk call and for the DL handed on.
    std::uint8_t boot_drive;      // parameter block byte
    // Nonzero drops only the test of the support bit. Function 41h is still called and must
    // succeed, or the read goes by CHS.
    std::uint8_t force_lba;       // parameter block byte
    std::uint8_t disk_drive;      // where the loader lies
    DiskSetup disk;
    bool packet_read_fails;
    std::vector<std::uint8_t> functions;  // AH of each INT 13h call
    std::uint8_t mode;                    // byte at 7C04h afterwards
};

// GoogleTest finds this by argument lookup and prints the case name on a failure, where it would
// otherwise dump the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const Geometry kHardDisk{1024, 255, 63};
const Geometry kFloppy{80, 2, 18};

class ReadPath : public testing::TestWithParam<PathCase> {};

TEST_P(ReadPath, LoadsTheLoaderSectorAndHandsOver) {
    const PathCase& c = GetParam();
    BootChain chain;
    VirtualDisk disk = c.disk_drive < 0x80 ? VirtualDisk::floppy(c.disk.geometry)
                                           : VirtualDisk::hard_disk(c.disk.geometry, c.disk.extensions);
    // Set separately because the floppy constructor takes no such flag, and one row needs a floppy
    // that does offer extensions to show that they are not even asked for.
    disk.extensions = c.disk.extensions;
    disk.extension_support = c.disk.support;
    disk.drive_parameters = c.disk.drive_parameters;
    chain.bench.bios.attach(c.disk_drive, disk);
    if (c.entry_dl != c.disk_drive) {
        // The drive the record was started from holds something else there.
        auto& other = chain.bench.bios.attach(c.entry_dl, VirtualDisk::hard_disk(kHardDisk));
        // The same sector on the entry drive is filled with EEh, so a read that ignored the boot
        // drive byte would bring in bytes that differ from the loader's.
        other.write(kLoaderSector, Bytes(512, 0xee));
    }
    // On a floppy, 40 lands in different places for different track lengths: cylinder 1, head 0,
    // sector 5 with 18 sectors, but cylinder 0, head 1, sector 5 with 36. A wrong probe result
    // would therefore read another sector.
    const std::uint32_t loader_lba = c.disk_drive < 0x80 ? 40 : kLoaderSector;
    chain.place_loader(c.disk_drive, {{loader_lba, 1}});
    chain.set_stage1_byte(layout::STAGE1_BOOT_DRIVE, c.boot_drive);
    chain.set_stage1_byte(layout::STAGE1_FORCE_LBA, c.force_lba);
    // Only the first packet read fails, which leaves the CHS path free to load the sector.
    if (c.packet_read_fails) chain.bench.bios.inject({.function = 0x42, .times = 1});

    const RunResult run = chain.boot(c.entry_dl, kStartSector);

    // Fatal, because the checks below look at the registers at the hand-off and at the last
    // transfer, which mean nothing if the record stopped elsewhere.
    ASSERT_EQ(run.reason, Stop::Address) << run.detail << " at " << std::hex << run.regs.cs << ":" << run.regs.ip()
                                         << " screen: " << chain.bench.bios.teletype();
    // Nothing but the opening word may appear, even when a packet read failed and the record went
    // on by CHS.
    EXPECT_EQ(chain.bench.bios.teletype(), messages::msg_load);
    // The whole sequence is compared in order, so an added retry, reset or query fails the case as
    // well as a wrong path does.
    EXPECT_EQ(chain.disk_functions(), c.functions);
    for (const auto& call : chain.bench.machine.calls_to(0x13)) EXPECT_EQ(call.in.dl(), c.disk_drive) << describe(call);
    EXPECT_EQ(chain.bench.machine.read(kStartSector, 512), Bytes(chain.loader.begin(), chain.loader.begin() + 512));
    EXPECT_EQ(chain.bench.machine.read8(kMode), c.mode);

    // Hand-off.
    const Registers& r = run.regs;
    EXPECT_EQ(r.cs, 0);
    EXPECT_EQ(r.ip(), 0x8000);
    EXPECT_EQ(r.dl(), c.disk_drive);
    // SI points just past the mode byte, so the next stage finds the mode at SI-1 and the packet
    // or geometry record from SI on.
    EXPECT_EQ(r.si(), kScratch);
    EXPECT_EQ(r.ds, 0);
    EXPECT_EQ(r.ss, 0);
    EXPECT_EQ(r.es, layout::LOADER_LOAD_SEGMENT);
    // The packet path hands over with one word still on the stack, the CHS path with an empty one.
    EXPECT_EQ(r.sp(), c.mode == 1 ? 0x1ffe : 0x2000);
    EXPECT_TRUE(r.interrupts_enabled());

    // The last read took the loader's sector, wherever it went.
    const Transfer& last = chain.bench.bios.transfers().back();
    EXPECT_TRUE(last.ok);
    EXPECT_EQ(last.lba, loader_lba);
    EXPECT_EQ(last.count, 1u);
    // The BIOS reads into the transfer segment, not to the final address. The record then copies
    // the sector to the load segment, which is why the bytes at the start address are checked
    // separately.
    EXPECT_EQ(last.buffer, std::uint32_t{layout::TRANSFER_SEGMENT} << 4);
    EXPECT_EQ(last.function, c.mode == 1 ? 0x42 : 0x02);
}

// In the probe rows function 08h fails, and each attempt is a reset (00h) followed by a trial read
// (02h). The 36-sector disk passes the first attempt; the 18-sector disk fails it and passes the
// second. The last 02h in both lists is the read of the loader itself.
INSTANTIATE_TEST_SUITE_P(
    BootRecord, ReadPath,
    testing::Values(
        PathCase{"packet_read_on_a_hard_disk", 0x80, 0xff, 1, 0x80, {kHardDisk, true, 1}, false, {0x41, 0x42}, 1},
        PathCase{"boot_drive_81h_replaces_DL", 0x80, 0x81, 1, 0x81, {kHardDisk, true, 1}, false, {0x41, 0x42}, 1},
        PathCase{"floppy_never_reads_by_packet", 0x00, 0xff, 1, 0x00, {kFloppy, true, 1}, false, {0x08, 0x02}, 0},
        PathCase{"force_lba_1_ignores_the_support_bit", 0x80, 0xff, 1, 0x80, {kHardDisk, true, 0}, false,
                 {0x41, 0x42}, 1},
        PathCase{"force_lba_0_needs_the_support_bit", 0x80, 0xff, 0, 0x80, {kHardDisk, true, 0}, false,
                 {0x41, 0x08, 0x02}, 0},
        PathCase{"force_lba_0_with_the_support_bit", 0x80, 0xff, 0, 0x80, {kHardDisk, true, 1}, false, {0x41, 0x42},
                 1},
        PathCase{"no_extensions_reads_by_chs", 0x80, 0xff, 1, 0x80, {kHardDisk, false, 1}, false, {0x41, 0x08, 0x02},
                 0},
        PathCase{"failed_packet_read_falls_back_to_chs", 0x80, 0xff, 1, 0x80, {kHardDisk, true, 1}, true,
                 {0x41, 0x42, 0x08, 0x02}, 0},
        PathCase{"floppy_probe_finds_18_sectors", 0x00, 0xff, 1, 0x00, {kFloppy, false, 1, false}, false,
                 {0x08, 0x00, 0x02, 0x00, 0x02, 0x02}, 0},
        PathCase{"floppy_probe_finds_36_sectors", 0x00, 0xff, 1, 0x00, {{80, 2, 36}, false, 1, false}, false,
                 {0x08, 0x00, 0x02, 0x02}, 0}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// What the packet path leaves at 7C05h: the packet of its one read.
TEST(BootRecord, PacketPathLeavesItsPacket) {
    BootChain chain;
    chain.bench.bios.attach(0x80, VirtualDisk::hard_disk(kHardDisk));
    // 9,876,543 is 0096B43Fh, so both words of the low half of the packet's block number are
    // nonzero and a dropped or swapped word would show.
    chain.place_loader(0x80, {{9'876'543, 1}});
    ASSERT_EQ(chain.boot(0x80, kStartSector).reason, Stop::Address);
    Machine& m = chain.bench.machine;
    EXPECT_EQ(m.read8(kMode), 1);
    // One word covers two packet bytes: the size, 16, and the reserved zero after it.
    EXPECT_EQ(m.read16(kScratch), 0x0010);
    EXPECT_EQ(m.read16(kScratch + 2), 1);
    // Offset first, then segment: the buffer is 7000:0000.
    EXPECT_EQ(m.read16(kScratch + 4), 0x0000);
    EXPECT_EQ(m.read16(kScratch + 6), 0x7000);
    EXPECT_EQ(m.read32(kScratch + 8), 9'876'543u);
    EXPECT_EQ(m.read32(kScratch + 12), 0u);
}

// What the CHS path leaves at 7C05h, and the registers of its read.
struct ChsCase {
    const char* name;
    std::uint8_t drive;
    Geometry geometry;
    bool drive_parameters;
    std::uint32_t lba;
    // These are counts, while function 08h returns the highest head and cylinder numbers, so 254
    // and 1023 from the BIOS must end up as 255 and 1024.
    std::uint32_t sectors, heads, cylinders;  // geometry record
    // Counted from 0 in the record, whereas the sector number in CL counts from 1: index 49 is
    // read as sector 50, 32h.
    std::uint8_t sector_index, head;
    std::uint16_t cylinder;
    std::uint16_t cx;
    std::uint8_t dh;
};

void PrintTo(const ChsCase& c, std::ostream* os) { *os << c.name; }

class ChsRead : public testing::TestWithParam<ChsCase> {};

TEST_P(ChsRead, LeavesTheGeometryRecord) {
    const ChsCase& c = GetParam();
    BootChain chain;
    // Hard disks get no extensions here, which forces the CHS path. Floppies take it in any case.
    VirtualDisk disk =
        c.drive < 0x80 ? VirtualDisk::floppy(c.geometry) : VirtualDisk::hard_disk(c.geometry, false);
    disk.drive_parameters = c.drive_parameters;
    chain.bench.bios.attach(c.drive, disk);
    chain.place_loader(c.drive, {{c.lba, 1}});

    ASSERT_EQ(chain.boot(c.drive, kStartSector).reason, Stop::Address) << chain.bench.bios.teletype();

    Machine& m = chain.bench.machine;
    EXPECT_EQ(m.read8(kMode), 0);
    EXPECT_EQ(m.read32(kRecord + layout::STAGE1_GEOM_SECTORS), c.sectors);
    EXPECT_EQ(m.read32(kRecord + layout::STAGE1_GEOM_HEADS), c.heads);
    // The cylinder count is a word in the record, unlike the sector and head counts, which are
    // doublewords.
    EXPECT_EQ(m.read16(kRecord + layout::STAGE1_GEOM_CYLINDERS), c.cylinders);
    EXPECT_EQ(m.read8(kRecord + layout::STAGE1_CHS_SECTOR_INDEX), c.sector_index);
    EXPECT_EQ(m.read8(kRecord + layout::STAGE1_CHS_HEAD), c.head);
    EXPECT_EQ(m.read16(kRecord + layout::STAGE1_CHS_CYLINDER), c.cylinder);
    // The last INT 13h call is the loader's read; the queries and any probe reads come before it.
    const ServiceCall read = m.calls_to(0x13).back();
    EXPECT_EQ(read.in.ax(), 0x0201);
    EXPECT_EQ(read.in.cx(), c.cx);
    EXPECT_EQ(read.in.dh(), c.dh);
    EXPECT_EQ(read.in.dl(), c.drive);
    EXPECT_EQ(read.in.es, 0x7000);
    EXPECT_EQ(read.in.bx(), 0x0000);
}

// CH holds the low eight cylinder bits, and CL the sector number in bits 0-5 with cylinder bits
// 8-9 above it. Cylinder 1023, sector 63 gives CH = FFh and CL = 3Fh + C0h = FFh; cylinder 1,
// sector 5 gives 0105h. For the probed floppy, 2 heads and 80 cylinders must be recorded although
// function 08h supplied neither.
INSTANTIATE_TEST_SUITE_P(
    BootRecord, ChsRead,
    testing::Values(
        // 1057 = (0 * 255 + 16) * 63 + 49
        ChsCase{"hard_disk", 0x80, kHardDisk, true, 1057, 63, 255, 1024, 49, 16, 0, 0x0032, 16},
        // the last sector CHS reaches: cylinder 1023 needs CL bits 6-7
        ChsCase{"last_chs_sector", 0x80, kHardDisk, true, 16'450'559, 63, 255, 1024, 62, 254, 1023, 0xffff, 254},
        // 40 = (1 * 2 + 0) * 18 + 4, geometry from the floppy probe
        ChsCase{"probed_floppy", 0x00, kFloppy, false, 40, 18, 2, 80, 4, 0, 1, 0x0105, 0}),
    [](const testing::TestParamInfo<ChsCase>& info) { return std::string(info.param.name); });

// Errors: each prints its word after "LOAD ", then " Error", and stops.
struct ErrorCase {
    const char* name;
    std::uint8_t drive;
    VirtualDisk disk;
    std::uint32_t lba;
    // Failures injected on top of what the disk itself refuses; empty where the disk or the sector
    // number is enough to cause the error.
    std::vector<Failure> failures;
    std::string screen;
    std::vector<std::uint8_t> functions;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Takes and returns the disk by value, so a table row can build one in place that fails function
// 08h.
VirtualDisk without_parameters(VirtualDisk d) {
    d.drive_parameters = false;
    return d;
}

class BootRecordError : public testing::TestWithParam<ErrorCase> {};

TEST_P(BootRecordError, StopsWithItsMessage) {
    const ErrorCase& c = GetParam();
    BootChain chain;
    chain.bench.bios.attach(c.drive, c.disk);
    chain.place_loader(c.drive, {{c.lba, 1}});
    for (const Failure& f : c.failures) chain.bench.bios.inject(f);

    const RunResult run = chain.boot(c.drive, kStartSector);

    // An error ends in a loop the bench recognises, not at the start sector's address, so this
    // tells a deliberate stop from a hand-off.
    EXPECT_EQ(run.reason, Stop::EndlessLoop) << run.detail;
    EXPECT_EQ(chain.bench.bios.teletype(), c.screen);
    EXPECT_EQ(chain.disk_functions(), c.functions);
    EXPECT_EQ(chain.bench.machine.read(kStartSector, 512), Bytes(512, 0));
}

// 16,450,560 is 1024 * 255 * 63, the first sector past cylinder 1023, and it is refused after the
// geometry query without any read. A hard disk without parameters stops at once, while a floppy
// goes through four reset-and-read attempts, all of which need more than the 8 sectors this one
// has per track.
INSTANTIATE_TEST_SUITE_P(
    BootRecord, BootRecordError,
    testing::Values(
        ErrorCase{"sector_beyond_chs_reach", 0x80, VirtualDisk::hard_disk(kHardDisk, false), 16'450'560, {},
                  "LOAD Geom Error", {0x41, 0x08}},
        ErrorCase{"packet_and_chs_reads_fail", 0x80, VirtualDisk::hard_disk(kHardDisk, true), kLoaderSector,
                  {{.function = 0x42}, {.function = 0x02}}, "LOAD Read Error", {0x41, 0x42, 0x08, 0x02}},
        ErrorCase{"hard_disk_without_parameters", 0x80, without_parameters(VirtualDisk::hard_disk(kHardDisk, false)),
                  kLoaderSector, {}, "LOAD Hard Disk Error", {0x41, 0x08}},
        ErrorCase{"floppy_that_reads_no_probe",
                  0x00,
                  without_parameters(VirtualDisk::floppy({80, 2, 8})),
                  3,
                  {},
                  "LOAD Floppy Error",
                  {0x08, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02}}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The sector read must be the loader's start sector, by its mark: any other
// sector (an install cut short before the boot record was written, a loader
// file moved or overwritten, a start sector half written) stops the record
// with its message, on either read path, and nothing is copied or run.
struct ForeignSector {
    const char* name;
    bool extensions;                        // packet path, else CHS
    std::function<void(Bytes&)> make;       // from the real start sector
};

void PrintTo(const ForeignSector& c, std::ostream* os) { *os << c.name; }

class NotTheLoader : public testing::TestWithParam<ForeignSector> {};

TEST_P(NotTheLoader, StopsWithItsMessage) {
    const ForeignSector& c = GetParam();
    BootChain chain;
    auto& disk = chain.bench.bios.attach(0x80, VirtualDisk::hard_disk(kHardDisk, c.extensions));
    chain.place_loader(0x80, {{kLoaderSector, 1}});
    Bytes sector(chain.loader.begin(), chain.loader.begin() + 512);
    c.make(sector);
    // Must follow place_loader, which puts the genuine sector there; in the other order the record
    // would find a good loader.
    disk.write(kLoaderSector, sector);

    const RunResult run = chain.boot(0x80, kStartSector);

    EXPECT_EQ(run.reason, Stop::EndlessLoop) << run.detail;
    EXPECT_EQ(chain.bench.bios.teletype(),
              std::string(messages::msg_load) + messages::msg_not_loader + messages::msg_error);
    EXPECT_EQ(chain.bench.machine.read(kStartSector, 512), Bytes(512, 0));
}

// The altered sectors are all read without error, so only the mark can give them away. The FAT
// sector even carries the 55h AAh boot signature, which must not be enough, and the last row flips
// a single bit of the mark, so a partial or case-blind comparison would let it through.
INSTANTIATE_TEST_SUITE_P(
    BootRecord, NotTheLoader,
    testing::Values(
        ForeignSector{"zeros_by_packet", true, [](Bytes& b) { std::fill(b.begin(), b.end(), 0); }},
        ForeignSector{"zeros_by_chs", false, [](Bytes& b) { std::fill(b.begin(), b.end(), 0); }},
        // a write that left 91 zero bytes at the start
        ForeignSector{"start_zeroed", true, [](Bytes& b) { std::fill(b.begin(), b.begin() + 91, 0); }},
        // another boot sector, the loader's file moved away
        ForeignSector{"fat_boot_sector", true,
                      [](Bytes& b) {
                          // The escape \x90 ends at the M because that is not a hex digit; a
                          // letter from A to F there would be taken into the number.
                          const std::string head = "\xeb\x3c\x90MSWIN4.1";
                          std::fill(b.begin(), b.end(), 0);
                          std::copy(head.begin(), head.end(), b.begin());
                          b[510] = 0x55;
                          b[511] = 0xaa;
                      }},
        ForeignSector{"one_letter_of_the_mark", false,
                      [](Bytes& b) { b[layout::LOADER_START_MARK_AT + 3] ^= 0x20; }}),
    [](const testing::TestParamInfo<ForeignSector>& info) { return std::string(info.param.name); });

// Started as 07C0:0000, with the loader's sector going to another segment.
TEST(BootRecord, HandsOverFromAnyEntryToItsSegment) {
    BootChain chain;
    chain.bench.bios.attach(0x80, VirtualDisk::hard_disk(kHardDisk));
    chain.place_loader(0x80, {{kLoaderSector, 1}});
    // Low byte first, giving segment 0900h, which is address 9000h.
    chain.stage1[layout::STAGE1_STAGE2_SEGMENT] = 0x00;
    chain.stage1[layout::STAGE1_STAGE2_SEGMENT + 1] = 0x09;

    // 07C0:0000 is the same address as 0000:7C00, but with other offsets. The record has to set
    // its own segments before it uses any address, or SI and CS below would come out different.
    const RunResult run = chain.boot(0x80, kStartSector, {0x07c0, 0x0000});

    ASSERT_EQ(run.reason, Stop::Address) << run.detail;
    EXPECT_EQ(run.regs.cs, 0);
    EXPECT_EQ(run.regs.es, 0x0900);
    EXPECT_EQ(chain.bench.machine.read(0x9000, 512), Bytes(chain.loader.begin(), chain.loader.begin() + 512));
    // The copy follows the segment field, but the jump does not: the run still stops at the usual
    // start address, where nothing was written.
    EXPECT_EQ(chain.bench.machine.read(kStartSector, 512), Bytes(512, 0));
    EXPECT_EQ(run.regs.si(), kScratch);
}

// Every character goes out through INT 10h AH=0Eh with BX = 0001h.
TEST(BootRecord, PrintsWithPageZeroAttributeOne) {
    BootChain chain;
    chain.bench.bios.attach(0x80, without_parameters(VirtualDisk::hard_disk(kHardDisk, false)));
    chain.place_loader(0x80, {{kLoaderSector, 1}});
    chain.boot(0x80, kStartSector);
    const auto calls = chain.bench.machine.calls_to(0x10);
    // One call for each character, 20 in all, which also rules out any other video call, such as
    // setting a mode.
    ASSERT_EQ(calls.size(), std::string("LOAD Hard Disk Error").size());
    for (const auto& call : calls) {
        EXPECT_EQ(call.in.ah(), 0x0e);
        EXPECT_EQ(call.in.bx(), 0x0001);
    }
}

}  // namespace
}  // namespace boot_tests
