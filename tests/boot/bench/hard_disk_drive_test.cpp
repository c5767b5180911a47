// A hard-disk image's drive 80h on the bench, once the loader has booted it:
// every function of the emulated disk with its carry, AX and last status, CHS
// addresses against the geometry block, packet reads and writes against the
// store's bytes, the EDD answers, the refusals; the machine's own disks one
// number up and its floppy drives untouched; what the body leaves behind (the
// data area's count, the equipment word, the reservation, the MBR started
// with DL = 80h).
#include <gtest/gtest.h>

#include "loader_bench.h"

namespace boot_tests {
namespace {

using namespace bios_bench;
using testing_support::le;

constexpr std::uint32_t kImageLba = 9000;
constexpr std::uint32_t kSectors = 4100;  // a little over 2 MB
// The store takes 4100 * 512 = 0x200800 bytes and ends below 0x600800, well above the first
// megabyte where the buffers and the packet lie.
constexpr std::uint32_t kStoreAt = 0x400000;
constexpr std::uint32_t kBuffer = 0x20000;  // 2000:0000
constexpr std::uint32_t kPacket = 0x0600;   // 0000:0600

struct ImageGeometry {
    std::uint16_t cylinders;
    std::uint8_t heads, sectors;
};
// 4,032 sectors by CHS: the image's last 68 only by packets.
constexpr ImageGeometry kSmall{16, 4, 63};
// 4,096 sectors: cylinders that need CL's bits 6-7.
constexpr ImageGeometry kWide{1024, 2, 2};

// Writes the value's low `width` bytes, lowest first: 4100 in two bytes gives 04h, 10h. The width
// may be at most 4, and at() throws if the field lies past the end of the file.
void put(Bytes& file, std::uint32_t at, std::uint32_t value, int width) {
    for (int b = 0; b < width; ++b) file.at(at + b) = static_cast<std::uint8_t>(value >> (8 * b));
}

// The loader file as an install enters a hard-disk image of kSectors sectors
// lying at kImageLba in one run: the kind and geometry in the geometry block,
// the size, the run list.
void enter_hard_disk_image(LoaderBench& lb, ImageGeometry g) {
    Bytes& file = lb.chain.loader;
    put(file, layout::GEOMETRY_SIZE_FLAG, layout::HARD_DISK_FLAG, 1);
    // The 16-bit total is set to 0; the size stands in the 32-bit field at IMAGE_SECTORS_AT.
    put(file, layout::GEOMETRY_TOTAL_SECTORS, 0, 2);
    put(file, layout::GEOMETRY_SECTORS_PER_TRACK, g.sectors, 1);
    put(file, layout::GEOMETRY_CYLINDERS, g.cylinders, 2);
    put(file, layout::GEOMETRY_HEADS, g.heads, 1);
    put(file, layout::IMAGE_SECTORS_AT, kSectors, 4);
    // A run takes eight bytes, its first disk sector and then its length. The pair of zeros
    // written after it leaves no second run.
    put(file, layout::RUN_LIST, kImageLba, 4);
    put(file, layout::RUN_LIST + 4, kSectors, 4);
    put(file, layout::RUN_LIST + 8, 0, 4);
    put(file, layout::RUN_LIST + 12, 0, 4);
    // Each sector's content follows from its number, so a case can work out what any image sector
    // should hold without keeping a copy.
    for (std::uint32_t i = 0; i < kSectors; ++i) lb.disk().write(kImageLba + i, LoaderBench::image_sector(i));
}

// A loader booted with the hard-disk image and one physical floppy drive
// (its sector 0 starts "PHYS"), once per program for each geometry and
// restored for every case. The store the cases meet is put in place here, at
// kStoreAt: what they check is the drive's answers on the store's bytes (the
// loading of the image has tests of its own).
struct Booted {
    // All three numbers of the geometry go into the key, since that is what the setup varies. Two
    // geometries under one key would share a machine whose geometry block fits only one of them.
    explicit Booted(ImageGeometry g = kSmall)
        : booted(booted_loader("hard disk " + std::to_string(g.cylinders) + "/" + std::to_string(g.heads) + "/" +
                                   std::to_string(g.sectors),
                               [&](LoaderBench& bench) {
                                   // Drive 00h belongs to the machine here. Its mark shows whether
                                   // floppy calls still reach it once the hard disk is emulated.
                                   bench.bios()
                                       .attach(0x00, VirtualDisk::floppy())
                                       .write(0, Bytes{'P', 'H', 'Y', 'S'});
                                   enter_hard_disk_image(bench, g);
                               })),
          lb(booted->bench) {
        EXPECT_EQ(booted->run.reason, Stop::Address) << booted->run.detail << lb.bios().teletype();
    }
    // Linear address of a file offset's byte in the resident copy.
    std::uint32_t resident(std::uint32_t file_offset) const {
        // The INT 13h vector gives the segment of the resident copy, where offset 0 corresponds to
        // file offset 0x100. With segment 9000h, file offset 0x300 would be at 0x90200. This holds
        // only while the vector points at the resident handler, that is, after the boot.
        return lb.machine().vector(0x13).segment * 16u + file_offset - 0x100;
    }
    void fill_store() {
        // Puts the image's bytes at kStoreAt and then points the resident handler's base field
        // there. From then on the emulated disk and store() look at the same memory, so one can be
        // checked against the other.
        lb.machine().write(kStoreAt, LoaderBench::image(kSectors));
        lb.machine().write32(resident(layout::IMAGE_BASE_AT), kStoreAt);
    }
    Bytes store(std::uint32_t first, std::uint32_t count) const {
        return lb.machine().read(kStoreAt + first * 512, std::size_t{count} * 512);
    }
    Registers call(const Registers& in) { return lb.int13(in); }
    std::uint16_t status() {  // AH=01h: AX = last status
        Registers in;
        in.set_ah(0x01);
        // Needed here: the default DL of 0 would ask the machine's floppy drive and leave the
        // emulated disk's status untold.
        in.set_dl(0x80);
        return lb.int13(in).ax();
    }
    std::shared_ptr<BootedLoader> booted;
    LoaderBench& lb;
};

// The booted loader with the store in place.
struct Drive : Booted {
    // The cases that check the start use Booted instead, because they compare against the base
    // address that the body left in the resident copy, which fill_store() overwrites.
    explicit Drive(ImageGeometry g = kSmall) : Booted(g) { fill_store(); }
};

void expect_status(Booted& b, std::uint8_t status) {
    // The first call takes the status and clears it, the second proves that. AH has to be 0 in
    // both, as AX is compared whole.
    EXPECT_EQ(b.status(), status);
    EXPECT_EQ(b.status(), 0x0000);
}

Registers hd_chs(std::uint8_t ah, std::uint8_t al, std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) {
    return chs_call(ah, al, cylinder, head, sector, 0x80);
}

// --------------------------------------------------------------------------
// What the body leaves: the count, the floppies' word, the reservation, the
// MBR read through drive 80h and started with DL = 80h.

TEST(HardDiskStart, CountsTheEmulatedDiskAndLeavesTheFloppiesAlone) {
    Booted b;
    Machine& m = b.lb.machine();
    EXPECT_EQ(m.read8(PcBios::kHardDiskCount), 2) << "the machine's one disk and the image";
    // Bit 0 set with bits 6-7 clear means one drive. An emulated floppy would have raised this to
    // 0x0041.
    EXPECT_EQ(m.read16(PcBios::kEquipmentWord) & 0x00c1, 0x0001) << "one floppy drive, as the BIOS counted";
    // The body takes 5 KB off the top of the 640 KB of base memory, so that later programs leave
    // the resident part alone.
    EXPECT_EQ(m.read16(PcBios::kBaseMemoryKb), 640 - 5);
}

TEST(HardDiskStart, StartsTheMbrReadThroughDrive80) {
    Booted b;
    Machine& m = b.lb.machine();
    // The machine stands where the run stopped, so these are the registers the MBR starts with.
    const Registers at_start = m.registers();
    EXPECT_EQ(at_start.cs, 0x0000);
    EXPECT_EQ(at_start.ip(), 0x7c00);
    EXPECT_EQ(at_start.dl(), 0x80);
    // The MBR came from the store's first sector by a block move, not from
    // the machine's disk.
    const ServiceCall move = m.calls_to(0x15).back();
    ASSERT_EQ(move.in.ah(), 0x87);
    EXPECT_EQ(move.in.cx(), 256);
    const std::uint32_t table = SegOff{move.in.es, move.in.si()}.linear();
    // A descriptor has eight bytes and its base is split: bits 0-15 at byte 2, bits 16-23 at byte
    // 4, bits 24-31 at byte 7. A base of 0x00400000 has 40h at byte 4 and zeros in the others.
    // Descriptor 2 is the source of the move and descriptor 3 its target.
    auto base = [&](std::uint32_t descriptor) {
        const std::uint32_t at = table + descriptor * 8;
        return m.read16(at + 2) | (std::uint32_t{m.read8(at + 4)} << 16) | (std::uint32_t{m.read8(at + 7)} << 24);
    };
    EXPECT_EQ(base(2), m.read32(b.resident(layout::IMAGE_BASE_AT))) << "the store's sector 0";
    EXPECT_EQ(base(3), 0x7c00u);
    // Sector 0 of the machine's disk is its own MBR, while the image's lies at kImageLba. A
    // transfer from 0 would mean that the wrong one was fetched.
    for (const Transfer& t : b.lb.body_transfers()) EXPECT_NE(t.lba, 0u) << "the machine's MBR was read";
}

// --------------------------------------------------------------------------
// The functions by AH, with the answers that need nothing but AX.

struct FunctionCase {
    const char* name;
    std::uint16_t ax;  // AX passed
    bool carry;
    std::uint16_t ax_out;
    std::uint8_t status;  // last status afterwards
};

void PrintTo(const FunctionCase& c, std::ostream* os) { *os << c.name; }

class HardDiskFunction : public testing::TestWithParam<FunctionCase> {};

TEST_P(HardDiskFunction, AnswersWithItsCarryAxAndStatus) {
    const FunctionCase& c = GetParam();
    Drive d;
    // Cylinder 16 is one past the last. The status it leaves lets the final check show that the
    // tested function set its own: without this, a function that never touched the status would
    // pass as 00h.
    d.call(hd_chs(0x02, 1, 16, 0, 1));  // a refusal first: status 04h
    Registers in = hd_chs(0, 0, 0, 0, 1);
    // Replaces the AH and AL that hd_chs() set, and keeps its valid address for the functions that
    // use one.
    in.set_ax(c.ax);
    // Counted after the first refusal and before the tested call, so that the difference belongs
    // to that call alone.
    const std::size_t bios_calls = d.lb.machine().calls_to(0x13).size();
    const Registers out = d.call(in);
    EXPECT_EQ(out.carry(), c.carry);
    EXPECT_EQ(out.ax(), c.ax_out);
    // AH=15h returns a sector count in CX:DX, so DL is part of the answer there.
    if (in.ah() != 0x15) EXPECT_EQ(out.dl(), 0x80);  // 15h answers in DX
    EXPECT_EQ(d.lb.machine().calls_to(0x13).size(), bios_calls) << "the BIOS is not asked";
    expect_status(d, c.status);
}

// Read, write and verify answer with AH = 0 and the count in AL, so 0x0201 becomes 0x0001. The
// refused functions answer with 01h in AH and leave the same value as last status.
INSTANTIATE_TEST_SUITE_P(
    Functions, HardDiskFunction,
    testing::Values(FunctionCase{"Reset", 0x0033, false, 0x0033, 0x00},
                    FunctionCase{"Read", 0x0201, false, 0x0001, 0x00},
                    FunctionCase{"Write", 0x0301, false, 0x0001, 0x00},
                    FunctionCase{"Verify", 0x0403, false, 0x0003, 0x00},
                    FunctionCase{"Seek", 0x0c00, false, 0x0000, 0x00},
                    FunctionCase{"AlternateReset", 0x0d00, false, 0x0000, 0x00},
                    FunctionCase{"Ready", 0x1000, false, 0x0000, 0x00},
                    FunctionCase{"Recalibrate", 0x1100, false, 0x0000, 0x00},
                    FunctionCase{"DiskType", 0x1500, false, 0x0300, 0x00},
                    // functions a hard disk without them refuses
                    FunctionCase{"Format", 0x0500, true, 0x0100, 0x01},
                    FunctionCase{"InitialiseParameters", 0x0900, true, 0x0100, 0x01},
                    FunctionCase{"MediaChange", 0x1600, true, 0x0100, 0x01},
                    FunctionCase{"SetMediaType", 0x1800, true, 0x0100, 0x01},
                    FunctionCase{"Lock", 0x4500, true, 0x0100, 0x01},
                    FunctionCase{"Eject", 0x4600, true, 0x0100, 0x01},
                    FunctionCase{"MediaStatus", 0x4900, true, 0x0100, 0x01},
                    FunctionCase{"SetConfiguration", 0x4e00, true, 0x0100, 0x01},
                    FunctionCase{"AhFF", 0xff00, true, 0x0100, 0x01}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HardDiskFunctionAnswers, GetStatusReportsTheLastFailureOnce) {
    Drive d;
    // Heads run from 0 to 3 in this geometry, so head 4 is the first that is refused.
    EXPECT_TRUE(d.call(hd_chs(0x02, 1, 0, 4, 1)).carry());
    expect_status(d, 0x04);
}

TEST(HardDiskFunctionAnswers, DriveParametersGiveTheGeometryAndTheDiskCount) {
    struct Case {
        ImageGeometry g;
        std::uint16_t cx, dx;
    };
    // CH has the low eight bits of the highest cylinder and CL its bits 8-9 above the sector
    // count. Cylinder 15 with 63 sectors gives 0x0f3f. Cylinder 1023 is 0x3ff, which with 2
    // sectors gives FFh in CH and C0h + 2 in CL. DH is the highest head and DL the two hard disks.
    for (const Case& c : {Case{kSmall, 0x0f3f, 0x0302}, Case{kWide, 0xffc2, 0x0102}}) {
        Drive d(c.g);
        Registers in;
        in.set_ah(0x08);
        in.set_dl(0x80);
        // BX, ES and DI have to come back as given, unlike for a floppy drive, where they carry
        // the drive type and the parameter table's address.
        in.set_bx(0x1234);
        in.es = 0x4321;
        in.set_di(0x5678);
        const Registers out = d.call(in);
        EXPECT_FALSE(out.carry());
        EXPECT_EQ(out.ax(), 0x0000);
        EXPECT_EQ(out.cx(), c.cx) << "highest cylinder and sector";
        EXPECT_EQ(out.dx(), c.dx) << "highest head, two hard disks";
        EXPECT_EQ(out.bx(), 0x1234);
        EXPECT_EQ(out.es, 0x4321);
        EXPECT_EQ(out.di(), 0x5678);
    }
}

TEST(HardDiskFunctionAnswers, DiskTypeGivesTheImagesSectors) {
    Drive d;
    Registers in;
    in.set_ax(0x1500);
    in.set_dl(0x80);
    const Registers out = d.call(in);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ah(), 0x03);
    // CX is the high half: 4100 is 0x1004, so CX = 0 and DX = 0x1004. The count covers the whole
    // image, including the 68 sectors that CHS addresses cannot start at.
    EXPECT_EQ((std::uint32_t{out.cx()} << 16) | out.dx(), kSectors);
}

TEST(HardDiskFunctionAnswers, ExtensionsCheckNamesThePacketFunctions) {
    Drive d;
    Registers in;
    in.set_ah(0x41);
    in.set_bx(0x55aa);
    in.set_dl(0x80);
    Registers out = d.call(in);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.bx(), 0xaa55);
    EXPECT_EQ(out.ah(), 0x21) << "EDD 1.1";
    EXPECT_EQ(out.cx(), 0x0001) << "packet functions only";
    // Without 55AAh in BX the call is refused and BX stays as it was. AH and DL are still in `in`
    // from the first call.
    in.set_bx(0x1234);
    out = d.call(in);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ah(), 0x01);
    EXPECT_EQ(out.bx(), 0x1234);
    expect_status(d, 0x01);
}

// --------------------------------------------------------------------------
// CHS reads, writes and verifies against the geometry block and the store.

struct AddressCase {
    const char* name;
    ImageGeometry g;
    std::uint8_t ah, count;
    std::uint16_t cylinder;
    std::uint8_t head, sector;
    // Counted from 0 as (cylinder * heads + head) * sectors + sector - 1, with the heads and
    // sectors of the case's own geometry.
    std::int32_t first;  // image sector, -1 for a refused address
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class HardDiskAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(HardDiskAddress, ReadsTheStoreOrRefusesWithStatus04) {
    const AddressCase& c = GetParam();
    Drive d(c.g);
    Machine& m = d.lb.machine();
    // Three sectors are the most that a case in the table reads with success; the requests for 255
    // are refused and must leave this filling alone.
    m.write(kBuffer, Bytes(512 * 3, 0xee));
    const Registers out = d.call(hd_chs(c.ah, c.count, c.cylinder, c.head, c.sector));
    if (c.first < 0) {
        EXPECT_TRUE(out.carry());
        // The status is in AH and AL counts no sectors. This differs from the emulated floppy,
        // which returns a refused call's AX as it was passed.
        EXPECT_EQ(out.ax(), 0x0400) << "status 04h, nothing moved";
        EXPECT_EQ(m.read(kBuffer, 512 * 3), Bytes(512 * 3, 0xee));
        expect_status(d, 0x04);
        return;
    }
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ax(), c.count);
    const auto first = static_cast<std::uint32_t>(c.first);
    if (c.ah == 0x02) EXPECT_EQ(m.read(kBuffer, 512u * c.count), d.store(first, c.count));
    else EXPECT_EQ(m.read(kBuffer, 512 * 3), Bytes(512 * 3, 0xee)) << "verify moves nothing";
    expect_status(d, 0x00);
}

// The start is checked against the geometry but the end against the image: three sectors from 4031
// pass the last CHS sector and are read, as the image goes on to 4099. From 15/3/1, sector 3969,
// 255 sectors would end at 4224 and are refused. Cylinder 256 has a zero in CH, so a handler that
// ignored bits 6-7 of CL would read sector 0 instead of 1024.
INSTANTIATE_TEST_SUITE_P(
    Addresses, HardDiskAddress,
    testing::Values(AddressCase{"FirstSector", kSmall, 0x02, 1, 0, 0, 1, 0},
                    AddressCase{"AcrossAHead", kSmall, 0x02, 2, 0, 0, 63, 62},
                    AddressCase{"AcrossACylinder", kSmall, 0x02, 2, 0, 3, 63, 3 * 63 + 62},
                    AddressCase{"LastChsSector", kSmall, 0x02, 1, 15, 3, 63, 4031},
                    AddressCase{"PastTheLastChsSectorInTheImage", kSmall, 0x02, 3, 15, 3, 63, 4031},
                    AddressCase{"Sector0", kSmall, 0x02, 1, 0, 0, 0, -1},
                    AddressCase{"Sector64", kSmall, 0x02, 1, 0, 0, 64, -1},
                    AddressCase{"Head4", kSmall, 0x02, 1, 0, 4, 1, -1},
                    AddressCase{"Cylinder16", kSmall, 0x02, 1, 16, 0, 1, -1},
                    AddressCase{"PastTheImagesEnd", kSmall, 0x02, 255, 15, 3, 1, -1},
                    AddressCase{"WritePastTheImagesEnd", kSmall, 0x03, 255, 15, 3, 1, -1},
                    AddressCase{"VerifyHead4", kSmall, 0x04, 1, 0, 4, 1, -1},
                    AddressCase{"VerifyLastChsSector", kSmall, 0x04, 1, 15, 3, 63, 4031},
                    AddressCase{"Cylinder1023", kWide, 0x02, 1, 1023, 1, 2, 4095},
                    AddressCase{"Cylinder256", kWide, 0x02, 1, 256, 0, 1, 1024},
                    AddressCase{"Cylinder1023Sector3", kWide, 0x02, 1, 1023, 1, 3, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HardDiskWrite, ChangesTheStoreAndNotTheMachinesDisk) {
    Drive d;
    Bytes data(512 * 2);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 5);
    d.lb.machine().write(kBuffer, data);
    const Registers out = d.call(hd_chs(0x03, 2, 9, 2, 10));
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ax(), 0x0002);
    // Sector 10 counts from 1, so it adds 9: 38 * 63 + 9 = 2403.
    const std::uint32_t lba = (9 * 4 + 2) * 63 + 9;
    EXPECT_EQ(d.store(lba, 2), data);
    // The write went to memory only; the disk still holds what the image had there.
    EXPECT_EQ(d.lb.disk().read(kImageLba + lba, 1), LoaderBench::image_sector(lba));
    d.lb.machine().write(0x30000, Bytes(1024, 0));
    EXPECT_FALSE(d.call(chs_call(0x02, 2, 9, 2, 10, 0x80, 0x3000)).carry());
    EXPECT_EQ(d.lb.machine().read(0x30000, 1024), data);
}

// --------------------------------------------------------------------------
// The packet functions: 42h, 43h, 44h and 47h with a packet at 0000:0600.

struct Packet {
    // The defaults make a 16-byte packet for one sector to or from 2000:0000, which is kBuffer, so
    // that a case names only what it changes.
    std::uint8_t size = 0x10;
    std::uint16_t count = 1;
    std::uint16_t offset = 0x0000, segment = 0x2000;
    std::uint64_t lba = 0;
};

void write_packet(Machine& m, const Packet& p) {
    // Clears 24 bytes, the longest packet used here, so that the fields not set below are zero and
    // nothing of an earlier packet remains.
    m.write(kPacket, Bytes(0x18, 0));
    m.write8(kPacket, p.size);
    m.write16(kPacket + 2, p.count);
    m.write16(kPacket + 4, p.offset);
    m.write16(kPacket + 6, p.segment);
    // The 64-bit sector number goes in as two halves, the low one first.
    m.write32(kPacket + 8, static_cast<std::uint32_t>(p.lba));
    m.write32(kPacket + 12, static_cast<std::uint32_t>(p.lba >> 32));
}

Registers packet_call(std::uint8_t ah, std::uint8_t drive = 0x80) {
    Registers in;
    in.set_ah(ah);
    in.set_dl(drive);
    in.ds = 0x0000;
    // With DS = 0 the packet's linear address is also its offset.
    in.set_si(kPacket);
    return in;
}

struct PacketCase {
    const char* name;
    std::uint8_t ah;
    Packet packet;
    std::uint8_t status;  // 0: done
};

void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class HardDiskPacket : public testing::TestWithParam<PacketCase> {};

TEST_P(HardDiskPacket, MovesTheStoresSectorsOrRefusesAndCountsNone) {
    const PacketCase& c = GetParam();
    Drive d;
    Machine& m = d.lb.machine();
    const std::uint32_t buffer = SegOff{c.packet.segment, c.packet.offset}.linear();
    // A count of 0 still gets one sector of filling, so that data moved by mistake would show.
    const std::size_t span = 512u * std::max<std::uint32_t>(c.packet.count, 1);
    const Bytes fill(span, c.ah == 0x43 ? 0x5a : 0xee);  // what a write would store
    // FFFF:FFFF works out to 0x10FFEF, above conventional memory. That case only checks the
    // refusal, so its buffer is neither filled here nor compared later.
    if (buffer < 0xa0000) m.write(buffer, fill);
    write_packet(m, c.packet);
    const Registers in = packet_call(c.ah);
    const Registers out = d.call(in);
    EXPECT_EQ(out.carry(), c.status != 0);
    EXPECT_EQ(out.ah(), c.status);
    EXPECT_EQ(out.al(), in.al());
    EXPECT_EQ(out.si(), kPacket);
    // The handler writes the sectors moved back into the packet: the full count on success, 0 on a
    // refusal.
    EXPECT_EQ(m.read16(kPacket + 2), c.status != 0 ? 0 : c.packet.count) << "the count moved";
    if (c.status != 0) {
        if (buffer < 0xa0000) EXPECT_EQ(m.read(buffer, span), fill) << "nothing read";
        // Compares the whole store, since a wrongly accepted write could land far from the sector
        // asked for, such as at one wrapped to the start.
        EXPECT_EQ(d.store(0, kSectors), LoaderBench::image(kSectors)) << "nothing written";
        expect_status(d, c.status);
        return;
    }
    const auto first = static_cast<std::uint32_t>(c.packet.lba);
    switch (c.ah) {
        case 0x42: EXPECT_EQ(m.read(buffer, 512u * c.packet.count), d.store(first, c.packet.count)); break;
        case 0x43: EXPECT_EQ(d.store(first, c.packet.count), fill); break;
        default: EXPECT_EQ(m.read(buffer, span), fill) << "verify and seek move nothing";
    }
    expect_status(d, 0x00);
}

// The range check has to use the full 64 bits. 0xfffffff0 + 0x20 is 0x10 in 32 bits and would look
// inside the image, and the low half of 0x100000000 is sector 0. The end may equal the size:
// verifying 100 sectors from 4000 ends at 4100 and is done, 101 are refused. A seek with a count
// of 0 still has its sector checked, so 4100 itself is refused.
INSTANTIATE_TEST_SUITE_P(
    Packets, HardDiskPacket,
    testing::Values(
        PacketCase{"ReadFirst", 0x42, {.count = 1, .lba = 0}, 0},
        PacketCase{"ReadPastTheChsReach", 0x42, {.count = 3, .lba = 4030}, 0},
        PacketCase{"ReadLast", 0x42, {.count = 1, .lba = kSectors - 1}, 0},
        PacketCase{"ReadWhole127", 0x42, {.count = 127, .segment = 0x1000, .lba = 500}, 0},
        PacketCase{"ReadMoreThanOneMove", 0x42, {.count = 200, .segment = 0x1000, .lba = 3000}, 0},
        PacketCase{"ReadAtAnOffset", 0x42, {.count = 2, .offset = 0x0123, .segment = 0x2345, .lba = 77}, 0},
        PacketCase{"ReadNone", 0x42, {.count = 0, .lba = 10}, 0},
        PacketCase{"LongPacket", 0x42, {.size = 0x18, .count = 1, .lba = 5}, 0},
        PacketCase{"ReadPastTheEnd", 0x42, {.count = 2, .lba = kSectors - 1}, 0x04},
        PacketCase{"ReadAtTheEnd", 0x42, {.count = 1, .lba = kSectors}, 0x04},
        PacketCase{"ReadAbove4G", 0x42, {.count = 1, .lba = 0x100000000ull}, 0x04},
        PacketCase{"ReadWrappingAt4G", 0x42, {.count = 0x20, .lba = 0xfffffff0u}, 0x04},
        PacketCase{"WriteWrappingAt4G", 0x43, {.count = 0x10, .lba = 0xfffffff8u}, 0x04},
        PacketCase{"ShortPacket", 0x42, {.size = 0x0f, .count = 1, .lba = 0}, 0x01},
        PacketCase{"FlatBuffer", 0x42, {.size = 0x18, .count = 1, .offset = 0xffff, .segment = 0xffff, .lba = 0}, 0x01},
        PacketCase{"Write", 0x43, {.count = 2, .lba = 4098}, 0},
        PacketCase{"WritePastTheEnd", 0x43, {.count = 3, .lba = 4098}, 0x04},
        PacketCase{"Verify", 0x44, {.count = 100, .lba = 4000}, 0},
        PacketCase{"VerifyPastTheEnd", 0x44, {.count = 101, .lba = 4000}, 0x04},
        PacketCase{"SeekLast", 0x47, {.count = 0, .lba = kSectors - 1}, 0},
        PacketCase{"SeekPastTheEnd", 0x47, {.count = 0, .lba = kSectors}, 0x04}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HardDiskPacketWrite, ReadsBackAndLeavesTheMachinesDisk) {
    Drive d;
    Machine& m = d.lb.machine();
    Bytes data(512 * 3);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 11 + 1);
    m.write(kBuffer, data);
    // Sector 4040 lies past the 4032 that CHS addresses reach, so only packets can start there.
    write_packet(m, {.count = 3, .lba = 4040});
    EXPECT_FALSE(d.call(packet_call(0x43)).carry());
    m.write(kBuffer, Bytes(data.size(), 0));
    // Written again because the handler stores the moved count in the packet.
    write_packet(m, {.count = 3, .lba = 4040});
    EXPECT_FALSE(d.call(packet_call(0x42)).carry());
    EXPECT_EQ(m.read(kBuffer, data.size()), data);
    EXPECT_EQ(d.lb.disk().read(kImageLba + 4040, 1), LoaderBench::image_sector(4040));
}

// --------------------------------------------------------------------------
// 48h: the EDD parameters into the caller's buffer, as long as it says.

struct EddCase {
    const char* name;
    std::uint16_t buffer_size;  // the caller's
    std::uint16_t size_out;     // 0: refused
};

void PrintTo(const EddCase& c, std::ostream* os) { *os << c.name; }

class HardDiskEdd : public testing::TestWithParam<EddCase> {};

TEST_P(HardDiskEdd, FillsTheFieldsTheBufferHolds) {
    const EddCase& c = GetParam();
    Drive d;
    Machine& m = d.lb.machine();
    // A filling that the answer does not contain by itself, so both a missing field and a byte
    // written too far are visible. The size goes in afterwards, as it shares the buffer's first
    // word.
    m.write(kPacket, Bytes(0x42, 0xcc));
    m.write16(kPacket, c.buffer_size);
    const Registers out = d.call(packet_call(0x48));
    if (c.size_out == 0) {
        EXPECT_TRUE(out.carry());
        EXPECT_EQ(out.ah(), 0x01);
        EXPECT_EQ(m.read16(kPacket), c.buffer_size);
        // On a refusal the rest of the buffer has to be untouched, not just the size word.
        EXPECT_EQ(m.read(kPacket + 2, 0x40), Bytes(0x40, 0xcc));
        expect_status(d, 0x01);
        return;
    }
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ah(), 0x00);
    const Bytes buffer = m.read(kPacket, 0x42);
    EXPECT_EQ(le(buffer, 0x00, 2), c.size_out);
    EXPECT_EQ(le(buffer, 0x02, 2), 0x0002u) << "the geometry is valid";
    // Cylinders, heads and sectors per track of kSmall, each as a 32-bit number; unlike the AH=08h
    // answer these are counts and not highest numbers.
    EXPECT_EQ(le(buffer, 0x04, 4), 16u);
    EXPECT_EQ(le(buffer, 0x08, 4), 4u);
    EXPECT_EQ(le(buffer, 0x0c, 4), 63u);
    // The total is 64 bits wide, read as two halves. It is the image's size and not 16 * 4 * 63 =
    // 4032.
    EXPECT_EQ(le(buffer, 0x10, 4), kSectors);
    EXPECT_EQ(le(buffer, 0x14, 4), 0u);
    EXPECT_EQ(le(buffer, 0x18, 2), 512u);
    if (c.size_out == 0x1e) EXPECT_EQ(le(buffer, 0x1a, 4), 0xffffffffu) << "no parameter table";
    EXPECT_EQ(Bytes(buffer.begin() + c.size_out, buffer.end()), Bytes(0x42 - c.size_out, 0xcc))
        << "nothing past the answer";
    expect_status(d, 0x00);
}

// The answer has two lengths, 1Ah and 1Eh bytes. A buffer of 1Dh gets the shorter one, as the last
// four-byte field would not fit whole, and one of 42h gets no more than 1Eh. Below 1Ah the call is
// refused.
INSTANTIATE_TEST_SUITE_P(Buffers, HardDiskEdd,
                         testing::Values(EddCase{"Size1A", 0x1a, 0x1a}, EddCase{"Size1D", 0x1d, 0x1a},
                                         EddCase{"Size1E", 0x1e, 0x1e}, EddCase{"Size42", 0x42, 0x1e},
                                         EddCase{"Size19", 0x19, 0}, EddCase{"Size0", 0x00, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------------------------------
// The machine's drives: its hard disks one number up, its floppies its own.

TEST(HardDiskRouting, Drive81ReadsTheMachinesDisk80) {
    Drive d;
    const Bytes first = d.lb.disk().read(0, 1);
    // Cleared so that the match with the disk's first sector can only come from this read.
    d.lb.machine().write(kBuffer, Bytes(512, 0));
    const Registers out = d.call(chs_call(0x02, 1, 0, 0, 1, 0x81));
    const ServiceCall bios = d.lb.machine().calls_to(0x13).back();
    EXPECT_EQ(bios.in.dl(), 0x80);
    EXPECT_EQ(bios.in.ax(), 0x0201);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ax(), bios.out.ax());
    EXPECT_EQ(out.dl(), 0x81) << "DL comes back as the caller gave it";
    EXPECT_EQ(d.lb.machine().read(kBuffer, 512), first);
}

TEST(HardDiskRouting, PacketsForDrive81ReachDisk80) {
    Drive d;
    // Sector 1 of the machine's disk, not of the image: the sector number is passed on as it is,
    // and only the drive number changes.
    write_packet(d.lb.machine(), {.count = 2, .lba = 1});
    const Registers out = d.call(packet_call(0x42, 0x81));
    const ServiceCall bios = d.lb.machine().calls_to(0x13).back();
    EXPECT_EQ(bios.in.ah(), 0x42);
    EXPECT_EQ(bios.in.dl(), 0x80);
    EXPECT_EQ(bios.in.si(), kPacket);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.dl(), 0x81);
    EXPECT_EQ(d.lb.machine().read(kBuffer, 1024), d.lb.disk().read(1, 2));
}

TEST(HardDiskRouting, Drive82ReachesADiskTheMachineLacks) {
    Drive d;
    const Registers out = d.call(chs_call(0x02, 1, 0, 0, 1, 0x82));
    const ServiceCall bios = d.lb.machine().calls_to(0x13).back();
    // The handler lowers the number by one without regard to whether such a disk exists; the
    // refusal is the BIOS's and reaches the caller with the original DL.
    EXPECT_EQ(bios.in.dl(), 0x81);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ax(), bios.out.ax());
    EXPECT_EQ(out.dl(), 0x82);
}

TEST(HardDiskRouting, DriveParametersOf81CountTheEmulatedDisk) {
    Drive d;
    Registers in;
    in.set_ah(0x08);
    in.set_dl(0x81);
    const Registers out = d.call(in);
    const ServiceCall bios = d.lb.machine().calls_to(0x13).back();
    EXPECT_EQ(bios.in.dl(), 0x80);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.cx(), bios.out.cx()) << "the machine's disk's geometry";
    EXPECT_EQ(out.dh(), bios.out.dh());
    EXPECT_EQ(bios.out.dl(), 2) << "this BIOS answers the data area's count, the image counted in it";
    // The body had already raised the count in the data area, so the handler must not add the
    // image again; that would give 3.
    EXPECT_EQ(out.dl(), 2) << "the machine's disk and the image, counted once";
}

TEST(HardDiskRouting, DiskTypeOf81KeepsTheMachinesSectorCount) {
    Drive d;
    Registers in;
    in.set_ax(0x1500);
    in.set_dl(0x81);
    const Registers out = d.call(in);
    EXPECT_EQ(d.lb.machine().calls_to(0x13).back().in.dl(), 0x80);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ah(), 0x03);
    // DL is the low byte of the count here. Putting the caller's 81h back, as for a read, would
    // spoil the number.
    EXPECT_EQ((std::uint32_t{out.cx()} << 16) | out.dx(), d.lb.disk().size_in_sectors());
}

TEST(HardDiskRouting, FailedDriveParametersOf82KeepTheCallersDl) {
    Drive d;
    Registers in;
    in.set_ah(0x08);
    in.set_dl(0x82);
    const Registers out = d.call(in);
    EXPECT_TRUE(out.carry());
    // A failed call brings no disk count, so DL has to be the caller's 82h and not the 81h that
    // the BIOS was asked with.
    EXPECT_EQ(out.dl(), 0x82);
}

TEST(HardDiskRouting, FloppyDrivesReachTheBiosUntouched) {
    Drive d;
    // 7Fh is the highest number below the hard disks, the edge of the range that must pass
    // unchanged.
    for (std::uint8_t drive : {0x00, 0x01, 0x7f}) {
        Registers in = chs_call(0x02, 1, 0, 0, 1, drive);
        // Only the upper half is filled, since BX is the buffer's offset and has to stay 0 for
        // kBuffer.
        in.ebx = 0x5678'0000;
        in.esi = 0x1357'2468;
        in.edi = 0x2468'1357;
        in.ebp = 0x1122'3344;
        in.ds = 0x4321;
        in.eflags = 0x0002 | kCarryFlag | kZeroFlag;
        d.lb.machine().write(kBuffer, Bytes(512, 0));
        const Registers out = d.call(in);
        const ServiceCall bios = d.lb.machine().calls_to(0x13).back();
        EXPECT_EQ(bios.in.eax, in.eax) << int{drive};
        EXPECT_EQ(bios.in.ebx, in.ebx);
        EXPECT_EQ(bios.in.ecx, in.ecx);
        EXPECT_EQ(bios.in.edx, in.edx);
        EXPECT_EQ(bios.in.esi, in.esi);
        EXPECT_EQ(bios.in.edi, in.edi);
        EXPECT_EQ(bios.in.ebp, in.ebp);
        EXPECT_EQ(bios.in.ds, in.ds);
        EXPECT_EQ(bios.in.es, in.es);
        EXPECT_EQ(out.carry(), drive != 0x00) << "only drive 00h is there";
        if (drive == 0x00) EXPECT_EQ(d.lb.machine().read(kBuffer, 4), (Bytes{'P', 'H', 'Y', 'S'}));
    }
    Registers in;
    in.set_ah(0x08);
    in.set_dl(0x00);
    EXPECT_EQ(d.call(in).dl(), 1) << "the BIOS's own count of floppy drives";
}

// --------------------------------------------------------------------------
// The removal reaches the machine's disk 80h, not the image's.

TEST(HardDiskRemoval, PutsTheBootCodeBackOnTheMachinesDisk) {
    Drive d;
    Bytes mbr(512);
    for (std::size_t i = 0; i < mbr.size(); ++i) mbr[i] = static_cast<std::uint8_t>(i * 5 + 3);
    // Replaces the machine's MBR with a pattern, so that the bytes the removal changes can be told
    // from those it keeps.
    d.lb.disk().write(0, mbr);
    Registers in;
    // This AX and BX make the resident handler itself act instead of answering for a drive; DL
    // stays 0.
    in.set_ax(0xd700);
    in.set_bx(0x5150);
    const Registers out = d.call(in);
    EXPECT_FALSE(out.carry());
    const Bytes& file = d.lb.chain.loader;
    // Builds the expected sector: the code part comes from the copy saved in the loader file, and
    // the bytes after SAVED_MBR_CODE_SIZE keep the pattern. A removal that wrote back the whole
    // saved sector would fail here.
    std::copy(file.begin() + layout::SAVED_MBR, file.begin() + layout::SAVED_MBR + layout::SAVED_MBR_CODE_SIZE,
              mbr.begin());
    EXPECT_EQ(d.lb.disk().read(0, 1), mbr);
    EXPECT_EQ(d.store(0, 1), LoaderBench::image_sector(0)) << "the image's MBR is not the machine's";
}

}  // namespace
}  // namespace boot_tests
