// The resident INT 13h handler on the bench, once the loader has booted the
// image: every function of the emulated drive 00h with its carry, AX and
// last status, the address checks, reads and writes of the store, drive
// parameters, and the routing of the other drive numbers.
#include <gtest/gtest.h>

#include "loader_bench.h"

namespace boot_tests {
namespace {

using namespace bios_bench;

// The image lies here in one run on the machine's disk, so image sector n is disk sector 9000 + n.
constexpr std::uint32_t kImageLba = 9000;
// The buffer that chs_call() names unless a case passes another segment.
constexpr std::uint32_t kBuffer = 0x20000;  // 2000:0000

// A loader booted with an image of `sectors` sectors, with `floppies`
// physical floppy drives (their sector 0 tells the drive: bytes "PHYS", n);
// booted once per program for each pair and restored for every case.
struct Booted {
    // The text is the key under which the booted machine is kept, so it has to name everything the
    // setup below varies. Without the floppy count in it, a case with two drives could meet a
    // machine that was booted with none.
    explicit Booted(std::uint32_t sectors = 2880, int floppies = 0)
        : booted(booted_loader("sectors " + std::to_string(sectors) + ", floppies " + std::to_string(floppies),
                               [&](LoaderBench& bench) {
                                   for (int n = 0; n < floppies; ++n) {
                                       auto& floppy = bench.bios().attach(static_cast<std::uint8_t>(n),
                                                                          VirtualDisk::floppy());
                                       // Five bytes make one sector, the rest of which write()
                                       // fills with zeros. The fifth byte lets a case tell which
                                       // physical drive answered.
                                       floppy.write(0, Bytes{'P', 'H', 'Y', 'S', static_cast<std::uint8_t>(n)});
                                   }
                                   bench.place_image(sectors, {{kImageLba, sectors}});
                               })),
          lb(booted->bench) {
        // An EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be
        // used in a constructor. A case whose boot failed therefore runs on, and this message is
        // the first to read.
        EXPECT_EQ(booted->run.reason, Stop::Address) << booted->run.detail << lb.bios().teletype();
    }
    Registers call(const Registers& in) { return lb.int13(in); }
    // DL stays 0 from the default registers, which addresses the emulated drive.
    std::uint16_t status() {  // AH=01h: AX = last status
        Registers in;
        in.set_ah(0x01);
        return lb.int13(in).ax();
    }
    std::shared_ptr<BootedLoader> booted;
    LoaderBench& lb;
};

// The status of the last operation as AH=01h tells it once, then 00h.
void expect_status(Booted& b, std::uint8_t status) {
    // Telling the status also clears it, so the second call has to give 0. Both compare all of AX,
    // which means AH has to be 0 as well. After this helper the earlier status is gone.
    EXPECT_EQ(b.status(), status);
    EXPECT_EQ(b.status(), 0x0000);
}

// One call to drive 00h and its whole answer in AX, which for some functions is simply the AX that
// was passed.
struct FunctionCase {
    const char* name;
    std::uint16_t ax;       // AX passed
    bool carry;
    std::uint16_t ax_out;
    std::uint8_t status;    // last status afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would dump the struct's raw bytes, pointer included.
void PrintTo(const FunctionCase& c, std::ostream* os) { *os << c.name; }

class EmulatedFunction : public testing::TestWithParam<FunctionCase> {};

TEST_P(EmulatedFunction, AnswersWithItsCarryAxAndStatus) {
    const FunctionCase& c = GetParam();
    Booted b;
    Registers in = chs_call(0, 0, 0, 0, 1);
    // Has to follow chs_call(), which sets AH and AL itself. What remains from it is a valid
    // address, sector 1 of the first track, and the buffer, so that read, write and verify can
    // succeed.
    in.set_ax(c.ax);
    const Registers out = b.call(in);
    EXPECT_EQ(out.carry(), c.carry);
    EXPECT_EQ(out.ax(), c.ax_out);
    EXPECT_EQ(out.dl(), 0x00);
    expect_status(b, c.status);
}

// Read and write give AX back as passed, while verify clears AH and keeps the count: 0x0403
// becomes 0x0003. A refused function has 01h in AH and keeps AL, so 0x1704 becomes 0x0104.
INSTANTIATE_TEST_SUITE_P(
    Functions, EmulatedFunction,
    testing::Values(FunctionCase{"Reset", 0x0033, false, 0x0033, 0x00},
                    FunctionCase{"Read", 0x0201, false, 0x0201, 0x00},
                    FunctionCase{"Write", 0x0301, false, 0x0301, 0x00},
                    FunctionCase{"Verify", 0x0403, false, 0x0003, 0x00},
                    FunctionCase{"Format", 0x0501, true, 0x0101, 0x01},
                    FunctionCase{"DiskType", 0x1500, false, 0x0200, 0x00},
                    FunctionCase{"MediaChange", 0x1600, false, 0x0000, 0x00},
                    FunctionCase{"SetDiskType", 0x1704, true, 0x0104, 0x01},
                    FunctionCase{"SetMediaType", 0x1800, true, 0x0100, 0x01}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmulatedDrive, GetStatusReportsTheLastFailureOnce) {
    Booted b;
    // The image has cylinders 0 to 79, so cylinder 80 is refused and leaves status 04h.
    const Registers bad = b.call(chs_call(0x02, 1, 80, 0, 1));
    EXPECT_TRUE(bad.carry());
    Registers in;
    // AL starts as FFh to show that the answer replaces it: the status arrives in AL and AH
    // becomes 0.
    in.set_ax(0x01ff);
    const Registers out = b.call(in);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ax(), 0x0004);
    expect_status(b, 0x00);
}

TEST(EmulatedDrive, OtherFunctionsGoToThePreviousHandlerAsDrive00) {
    Booted b;
    b.call(chs_call(0x02, 1, 80, 0, 1));  // last status 04h
    Registers in = chs_call(0x0c, 0, 5, 1, 1);
    in.set_si(0x1234);
    const Registers out = b.call(in);
    // The latest INT 13h that reached the bench's BIOS, with the registers going in and coming
    // out. It shows both what the handler passed on and what it had to hand back.
    const ServiceCall bios = b.lb.machine().calls_to(0x13).back();
    EXPECT_EQ(bios.in.ah(), 0x0c);
    EXPECT_EQ(bios.in.dx(), in.dx());
    EXPECT_EQ(bios.in.cx(), in.cx());
    EXPECT_EQ(bios.in.si(), 0x1234);
    EXPECT_EQ(out.carry(), bios.out.carry());  // no drive 00h in this machine: the BIOS refuses
    EXPECT_EQ(out.ax(), bios.out.ax());
    // The status is the emulated drive's own, so a call that was passed on must leave the 04h of
    // the earlier refusal in place.
    expect_status(b, 0x04);  // unchanged
}

struct AddressCase {
    const char* name;
    std::uint32_t sectors;  // image
    std::uint8_t ah, count;
    std::uint16_t cylinder;
    std::uint8_t head, sector;
    // Counted from 0 as (cylinder * heads + head) * sectors per track + sector - 1. Cylinder 79,
    // head 1, sector 18 of a 2880-sector image is (79 * 2 + 1) * 18 + 17 = 2879.
    std::int32_t first;     // image sector read, -1 for a refused address
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressCheck : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressCheck, RefusesWhatLiesOutsideTheImage) {
    const AddressCase& c = GetParam();
    Booted b(c.sectors);
    // A known filling of two sectors, the largest count in the table, so that a refused read which
    // moved even part of its data would show.
    b.lb.machine().write(kBuffer, Bytes(512 * 2, 0xee));
    const Registers in = chs_call(c.ah, c.count, c.cylinder, c.head, c.sector);
    const Registers out = b.call(in);
    // A verify that succeeds answers with the count and AH = 0. Reads and writes, and every
    // refusal, return AX as it was passed, so a refusal shows in the carry and in the last status,
    // not in AH.
    EXPECT_EQ(out.ax(), c.ah == 0x04 && c.first >= 0 ? c.count : in.ax());
    if (c.first < 0) {
        EXPECT_TRUE(out.carry());
        EXPECT_EQ(b.lb.machine().read(kBuffer, 512 * 2), Bytes(512 * 2, 0xee)) << "nothing may be moved";
        expect_status(b, 0x04);
    } else {
        EXPECT_FALSE(out.carry());
        if (c.ah == 0x02)
            for (std::uint32_t i = 0; i < c.count; ++i)
                EXPECT_EQ(b.lb.machine().read(kBuffer + 512 * i, 512),
                          LoaderBench::image_sector(static_cast<std::uint32_t>(c.first) + i));
        expect_status(b, 0x00);
    }
}

// The number in a name is the format's size in KB, the second column its sectors: Of2880 is the
// image of 5760 sectors. A request may run across a track, as sector 18 with a count of 2 reads
// image sectors 17 and 18. One that starts inside but ends outside is refused whole, as two
// sectors from 2879.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressCheck,
    testing::Values(AddressCase{"Cylinder80", 2880, 0x02, 1, 80, 0, 1, -1},
                    AddressCase{"Sector0", 2880, 0x02, 1, 0, 0, 0, -1},
                    AddressCase{"Sector19", 2880, 0x02, 1, 0, 0, 19, -1},
                    AddressCase{"Head2", 2880, 0x02, 1, 0, 2, 1, -1},
                    AddressCase{"LastSector", 2880, 0x02, 1, 79, 1, 18, 2879},
                    AddressCase{"PastTheLastSector", 2880, 0x02, 2, 79, 1, 18, -1},
                    AddressCase{"AcrossATrack", 2880, 0x02, 2, 0, 0, 18, 17},
                    AddressCase{"WritePastTheEnd", 2880, 0x03, 2, 79, 1, 18, -1},
                    AddressCase{"VerifyCylinder80", 2880, 0x04, 1, 80, 0, 1, -1},
                    AddressCase{"VerifyPastTheEnd", 2880, 0x04, 2, 79, 1, 18, -1},
                    AddressCase{"VerifyLastSector", 2880, 0x04, 1, 79, 1, 18, 2879},
                    AddressCase{"LastSectorOf2880", 5760, 0x02, 1, 79, 1, 36, 5759},
                    AddressCase{"Sector37Of2880", 5760, 0x02, 1, 0, 0, 37, -1},
                    // The other formats: their last sector, and one past each bound.
                    AddressCase{"LastSectorOf360", 720, 0x02, 1, 39, 1, 9, 719},
                    AddressCase{"Cylinder40Of360", 720, 0x02, 1, 40, 0, 1, -1},
                    AddressCase{"Sector10Of360", 720, 0x02, 1, 0, 0, 10, -1},
                    AddressCase{"LastSectorOf720", 1440, 0x02, 1, 79, 1, 9, 1439},
                    AddressCase{"Sector10Of720", 1440, 0x02, 1, 0, 0, 10, -1},
                    AddressCase{"LastSectorOf1200", 2400, 0x02, 1, 79, 1, 15, 2399},
                    AddressCase{"Sector16Of1200", 2400, 0x02, 1, 0, 1, 16, -1},
                    AddressCase{"LastSectorOfDmf", 3360, 0x02, 1, 79, 1, 21, 3359},
                    AddressCase{"AcrossATrackOfDmf", 3360, 0x02, 2, 3, 0, 21, (3 * 2 + 0) * 21 + 20},
                    AddressCase{"Sector22OfDmf", 3360, 0x02, 1, 0, 0, 22, -1},
                    AddressCase{"Cylinder80OfDmf", 3360, 0x02, 1, 80, 0, 1, -1},
                    AddressCase{"LastSectorOf1722", 3444, 0x02, 1, 81, 1, 21, 3443},
                    AddressCase{"Cylinder82Of1722", 3444, 0x02, 1, 82, 0, 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmulatedDrive, WritesChangeTheStoreOnly) {
    Booted b;
    Bytes data(512);
    // The pattern differs from the image's own sector, which the last check of this case still
    // expects on the disk.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3 + 1);
    b.lb.machine().write(kBuffer, data);
    EXPECT_FALSE(b.call(chs_call(0x03, 1, 40, 1, 7)).carry());
    // The data is read back to another address, cleared beforehand, so that bytes left in the
    // first buffer cannot pass for an answer.
    b.lb.machine().write(0x30000, Bytes(512, 0));
    EXPECT_FALSE(b.call(chs_call(0x02, 1, 40, 1, 7, 0x00, 0x3000)).carry());
    EXPECT_EQ(b.lb.machine().read(0x30000, 512), data);
    // Sector numbers start at 1, so sector 7 adds 6: 81 * 18 + 6 = 1464.
    const std::uint32_t lba = (40 * 2 + 1) * 18 + 6;
    EXPECT_EQ(b.lb.store(lba, 1), data);
    EXPECT_EQ(b.lb.disk().read(kImageLba + lba, 1), LoaderBench::image_sector(lba));
}

TEST(EmulatedDrive, RequestsOfMoreThan128SectorsAreServedWhole) {
    // one block move carries at most 128 sectors; 255 need two
    Booted b;
    for (std::uint8_t count : {128, 129, 255}) {
        // 128 sectors are exactly 64 KB and end at 0x1FFFF. 255 sectors run on to 0x2FDFF, past
        // what a 16-bit offset from segment 1000h can reach.
        const Registers out = b.call(chs_call(0x02, count, 0, 0, 1, 0x00, 0x1000));
        ASSERT_FALSE(out.carry()) << int{count};
        EXPECT_EQ(out.ax(), 0x0200 | count);
        // Sector 127 is the last that one move can carry. For a count of 129, count - 1 is sector
        // 128, the first that needs a second move.
        for (std::uint32_t i : {0u, 127u, static_cast<std::uint32_t>(count - 1)})
            EXPECT_EQ(b.lb.machine().read(0x10000 + 512 * i, 512), LoaderBench::image_sector(i)) << int{count};
    }
}

struct ParametersCase {
    const char* name;
    std::uint32_t sectors;
    int floppies;
    // CH holds the highest cylinder and CL the sectors per track: 0x4f12 is cylinder 79 with 18
    // sectors. DH holds the highest head and DL the floppy drives, the emulated one included.
    std::uint16_t bx, cx, dx;
};

void PrintTo(const ParametersCase& c, std::ostream* os) { *os << c.name; }

class DriveParameters : public testing::TestWithParam<ParametersCase> {};

TEST_P(DriveParameters, TellTheImageAndTheFloppyCount) {
    const ParametersCase& c = GetParam();
    Booted b(c.sectors, c.floppies);
    Registers in;
    in.set_ah(0x08);
    // ES and DI start out non-zero, so the zeros expected below have to come from the handler.
    in.es = 0x1234;
    in.set_di(0x5678);
    const Registers out = b.call(in);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ax(), 0x0000);
    EXPECT_EQ(out.bx(), c.bx);
    EXPECT_EQ(out.cx(), c.cx);
    EXPECT_EQ(out.dx(), c.dx);
    EXPECT_EQ(out.es, 0x0000);
    EXPECT_EQ(out.di(), 0x0000);
    expect_status(b, 0x00);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DriveParameters,
    testing::Values(ParametersCase{"Image1440NoFloppy", 2880, 0, 0x0004, 0x4f12, 0x0101},
                    ParametersCase{"Image1440OneFloppy", 2880, 1, 0x0004, 0x4f12, 0x0102},
                    ParametersCase{"Image1440TwoFloppies", 2880, 2, 0x0004, 0x4f12, 0x0103},
                    ParametersCase{"Image2880NoFloppy", 5760, 0, 0x0006, 0x4f24, 0x0101},
                    ParametersCase{"Image2880OneFloppy", 5760, 1, 0x0006, 0x4f24, 0x0102},
                    ParametersCase{"Image2880TwoFloppies", 5760, 2, 0x0006, 0x4f24, 0x0103},
                    // BL the drive type (1 360 KB, 2 1.2 MB, 3 720 KB, 4 1.44 MB),
                    // CH the highest cylinder, CL the sectors per track.
                    ParametersCase{"Image360NoFloppy", 720, 0, 0x0001, 0x2709, 0x0101},
                    ParametersCase{"Image720NoFloppy", 1440, 0, 0x0003, 0x4f09, 0x0101},
                    ParametersCase{"Image720OneFloppy", 1440, 1, 0x0003, 0x4f09, 0x0102},
                    ParametersCase{"Image1200NoFloppy", 2400, 0, 0x0002, 0x4f0f, 0x0101},
                    ParametersCase{"ImageDmf1680NoFloppy", 3360, 0, 0x0004, 0x4f15, 0x0101},
                    ParametersCase{"Image1722NoFloppy", 3444, 0, 0x0004, 0x5115, 0x0101},
                    ParametersCase{"Image1722TwoFloppies", 3444, 2, 0x0004, 0x5115, 0x0103}),
    [](const auto& info) { return std::string(info.param.name); });

struct EquipmentCase {
    int floppies;
    // Bit 0 says that there are floppy drives and bits 6-7 hold their number less one. Two
    // physical drives and the emulated one make three, so the bits hold 2 and the word is 0x0081.
    // The two bits cannot count past four, hence the same word for three and four physical drives.
    std::uint16_t word_after;  // bits 0, 6 and 7
    std::uint8_t count;
};

class EquipmentWord : public testing::TestWithParam<EquipmentCase> {};

TEST_P(EquipmentWord, CountsOneMoreFloppyUpToFour) {
    const EquipmentCase& c = GetParam();
    Booted b(2880, c.floppies);
    EXPECT_EQ(b.lb.machine().read16(PcBios::kEquipmentWord) & 0x00c1, c.word_after);
    Registers in;
    in.set_ah(0x08);
    EXPECT_EQ(b.call(in).dl(), c.count);
}

INSTANTIATE_TEST_SUITE_P(Floppies, EquipmentWord,
                         testing::Values(EquipmentCase{0, 0x0001, 1}, EquipmentCase{1, 0x0041, 2},
                                         EquipmentCase{2, 0x0081, 3}, EquipmentCase{3, 0x00c1, 4},
                                         EquipmentCase{4, 0x00c1, 4}));

// The emulated drive takes number 00h, so the physical drive 00h moves to the first number after
// the physical ones: 01h with one drive, 02h with two. The other numbers in the table reach the
// BIOS unchanged.
struct RouteCase {
    const char* name;
    int floppies;
    std::uint8_t caller_dl;
    std::uint8_t bios_dl;  // the drive the BIOS is asked for
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routing : public testing::TestWithParam<RouteCase> {};

TEST_P(Routing, PhysicalFloppiesAnswerBehindTheEmulatedOne) {
    const RouteCase& c = GetParam();
    Booted b(2880, c.floppies);
    const Registers out = b.call(chs_call(0x02, 1, 0, 0, 1, c.caller_dl, 0x2000));
    const ServiceCall bios = b.lb.machine().calls_to(0x13).back();
    EXPECT_EQ(bios.in.dl(), c.bios_dl);
    EXPECT_EQ(out.dl(), c.caller_dl) << "DL comes back as the caller gave it";
    EXPECT_EQ(out.carry(), bios.out.carry());
    EXPECT_EQ(out.ax(), bios.out.ax());
    // Below the number of attached drives the BIOS has a disk to read, and its fifth byte proves
    // which one; otherwise its refusal has to reach the caller.
    if (c.bios_dl < c.floppies) {
        EXPECT_FALSE(out.carry());
        EXPECT_EQ(b.lb.machine().read(kBuffer, 5), (Bytes{'P', 'H', 'Y', 'S', c.bios_dl}));
    } else {
        EXPECT_TRUE(out.carry());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drives, Routing,
    testing::Values(RouteCase{"OneFloppyAs01", 1, 0x01, 0x00}, RouteCase{"TwoFloppiesFirstAs02", 2, 0x02, 0x00},
                    RouteCase{"TwoFloppiesSecondKeeps01", 2, 0x01, 0x01}, RouteCase{"NoFloppy01", 0, 0x01, 0x01},
                    RouteCase{"OneFloppy05", 1, 0x05, 0x05}),
    [](const auto& info) { return std::string(info.param.name); });

// AH=08h is routed like a read: with one floppy, 01h becomes the BIOS's 00h. The geometry that
// comes back is the physical disk's, cylinder 79 and 18 sectors.
TEST(Routing, DriveParametersOfAPhysicalFloppyKeepTheBiosCount) {
    Booted b(2880, 1);
    Registers in;
    in.set_ah(0x08);
    in.set_dl(0x01);
    const Registers out = b.call(in);
    EXPECT_EQ(b.lb.machine().calls_to(0x13).back().in.dl(), 0x00);
    EXPECT_EQ(out.dl(), 0x01);  // the BIOS's own count of its floppies
    EXPECT_EQ(out.cx(), 0x4f12);
}

TEST(Routing, HardDisksReachThePreviousHandlerUntouched) {
    Booted b;
    Registers in;
    // The upper halves are filled too, so a handler that used a 32-bit register without restoring
    // it would be noticed.
    in.eax = 0x12340800;
    in.ebx = 0x5678abcd;
    in.ecx = 0x9abcdef0;
    in.edx = 0x00000080;
    in.esi = 0x13572468;
    in.edi = 0x24681357;
    in.ebp = 0x11223344;
    in.ds = 0x4321;
    in.es = 0x8765;
    in.eflags = 0x0002 | kCarryFlag | kZeroFlag | 0x0080 /* sign */;
    b.call(in);
    const ServiceCall bios = b.lb.machine().calls_to(0x13).back();
    EXPECT_EQ(bios.in.eax, in.eax);
    EXPECT_EQ(bios.in.ebx, in.ebx);
    EXPECT_EQ(bios.in.ecx, in.ecx);
    EXPECT_EQ(bios.in.edx, in.edx);
    EXPECT_EQ(bios.in.esi, in.esi);
    EXPECT_EQ(bios.in.edi, in.edi);
    EXPECT_EQ(bios.in.ebp, in.ebp);
    EXPECT_EQ(bios.in.ds, in.ds);
    EXPECT_EQ(bios.in.es, in.es);
    // The mask 0x08d5 picks carry, parity, auxiliary carry, zero, sign and overflow. The handler's
    // own comparisons of DL must not show in them.
    EXPECT_EQ(bios.in.eflags & 0x08d5, (in.eflags & 0x08d5)) << "arithmetic flags";
    // Anything the handler left on the stack before passing the call on would make SP lower than
    // this.
    EXPECT_EQ(bios.in.sp(), 0x7000) << "the caller's own frame";
}

}  // namespace
}  // namespace boot_tests
