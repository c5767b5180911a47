// The resident part on the bench: where it settles in base memory, the XMS
// check and the migration of the image under an XMS stand-in written here,
// its fatal errors, the private driver call and the removal of the saved
// MBR's boot code.
#include <gtest/gtest.h>

#include <optional>

#include <functional>

#include "loader_bench.h"
#include "messages.h"

namespace boot_tests {
namespace {

using namespace bios_bench;
using testing_support::le;

constexpr std::uint32_t kImageLba = 9000;
constexpr std::uint8_t kMultiplexEntry = 0xf0;  // a free BIOS entry the stand-in's INT 2Fh uses

Registers no_registers() { return Registers{}; }

// Runs INT 13h from 0000:0500 and returns where the run ended.
RunResult run_int13(LoaderBench& lb, Registers in) {
    lb.machine().write(0x0500, Bytes{0xcd, 0x13, 0xf4});
    in.ss = 0;
    in.set_sp(0x7000);
    in.eflags |= kInterruptFlag;
    lb.machine().set_registers(in);
    return lb.machine().run({0, 0x0500});
}

// A loader booted with a 1.44 MB (or 2.88 MB) image, base memory as given,
// once per program for each image size and base memory and restored for
// every case. Changes `before` the boot make a boot of their own, unless
// they are named (`machine`): cases that name them share one boot.
struct Booted {
    explicit Booted(std::uint32_t sectors = 2880, std::uint16_t base_kb = 640,
                    const std::function<void(LoaderBench&)>& before = {}, const std::string& machine = {})
        : booted(booted_loader(before && machine.empty()
                                   ? std::string()
                                   : std::to_string(sectors) + " sectors, " + std::to_string(base_kb) + " KB " + machine,
                               [&](LoaderBench& bench) {
                                   bench.bios().set_base_memory_kb(base_kb);
                                   bench.place_image(sectors, {{kImageLba, sectors}});
                                   if (before) before(bench);
                               })),
          lb(booted->bench),
          run(booted->run) {}
    std::shared_ptr<BootedLoader> booted;
    LoaderBench& lb;
    const RunResult& run;
};

struct ResidencyCase {
    std::uint16_t base_kb;
    std::uint16_t code_segment;
};

class Residency : public testing::TestWithParam<ResidencyCase> {};

TEST_P(Residency, TopFourKilobytesHoldTheResidentPart) {
    const ResidencyCase& c = GetParam();
    Booted b(2880, c.base_kb);
    ASSERT_EQ(b.run.reason, Stop::Address) << b.run.detail;
    Machine& m = b.lb.machine();
    EXPECT_EQ(m.read16(PcBios::kBaseMemoryKb), c.base_kb - 4);
    EXPECT_EQ(m.vector(0x13).segment, c.code_segment);
    const std::uint32_t top = (c.base_kb - 4u) * 1024u;
    const Bytes& file = b.lb.chain.loader;
    // signature, geometry block, saved MBR at 10 bytes into the reservation
    const std::uint32_t kept = layout::SAVED_MBR + layout::SECTOR_SIZE - layout::RESIDENT_PART;
    EXPECT_EQ(m.read(top + 10, kept), Bytes(file.begin() + layout::RESIDENT_PART,
                                            file.begin() + layout::RESIDENT_PART + kept));
    // the code after the image base as well
    const std::uint32_t code_at = top + 10 + (layout::LOADER_RESIDENT_CODE - layout::RESIDENT_PART);
    EXPECT_EQ(m.read(code_at, 256), Bytes(file.begin() + layout::LOADER_RESIDENT_CODE,
                                          file.begin() + layout::LOADER_RESIDENT_CODE + 256));
    // The image still answers through it.
    const Registers out = b.lb.int13(chs_call(0x02, 1, 0, 0, 2));
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(m.read(0x20000, 512), LoaderBench::image_sector(1));
}

INSTANTIATE_TEST_SUITE_P(BaseMemory, Residency,
                         testing::Values(ResidencyCase{640, 0x9915}, ResidencyCase{639, 0x98d5},
                                         ResidencyCase{512, 0x7915}));

// --------------------------------------------------------------------------
// An XMS driver stand-in: one block at a chosen linear address, moves on
// the bench's memory, every call recorded; each function can be made to fail.
struct XmsMove {
    std::uint32_t length;
    std::uint16_t source_handle;
    std::uint32_t source_offset;
    std::uint16_t destination_handle;
    std::uint32_t destination_offset;
    friend bool operator==(const XmsMove&, const XmsMove&) = default;
};

std::ostream& operator<<(std::ostream& os, const XmsMove& m) {
    return os << "{" << m.length << " from " << m.source_handle << ":" << std::hex << m.source_offset << " to "
              << m.destination_handle << ":" << m.destination_offset << std::dec << "}";
}

class XmsStandIn {
public:
    static constexpr std::uint16_t kHandle = 7;

    XmsStandIn(LoaderBench& lb, std::uint32_t block) : lb_(lb), block_(block) {}

    // Hooks INT 2Fh with a new vector, as a manager does when it loads.
    void install() {
        Machine& m = lb_.machine();
        const SegOff entry = m.add_far_call_entry([this](Registers& r) { serve(r); });
        m.set_service(kMultiplexEntry, [entry](Registers& r) {
            if (r.ax() == 0x4300) r.set_al(0x80);
            else if (r.ax() == 0x4310) {
                r.es = entry.segment;
                r.set_bx(entry.offset);
            }
        });
        m.set_vector(0x2f, Machine::bios_entry(kMultiplexEntry));
    }

    std::vector<std::uint8_t> functions;   // AH of every call
    std::vector<XmsMove> moves;
    std::uint32_t allocated_kb = 0, reallocated_kb = 0;
    std::uint8_t fail = 0;                 // function that fails (AX = 0)
    // The highest address of its memory as function 88h answers it (XMS
    // 3.0); none: the manager does not know 88h (XMS 2.0).
    std::optional<std::uint32_t> highest;

private:
    void serve(Registers& r) {
        functions.push_back(r.ah());
        if (r.ah() == fail) {
            r.set_ax(0);
            r.set_bl(0xa0);
            return;
        }
        switch (r.ah()) {
            case 0x88:
                if (!highest) {
                    r.set_ax(0);
                    r.set_bl(0x80);
                    return;
                }
                r.eax = 0x3000;
                r.edx = 0x3000;
                r.ecx = *highest;
                r.set_bl(0);
                return;
            case 0x09:
            case 0x89:  // XMS 3.0: the size in EDX
                allocated_kb = kb_ = r.ah() == 0x89 ? r.edx : r.dx();
                r.set_dx(kHandle);
                break;
            case 0x0c:
                r.set_dx(static_cast<std::uint16_t>(block_ >> 16));
                r.set_bx(static_cast<std::uint16_t>(block_));
                break;
            case 0x0b: {
                Machine& m = lb_.machine();
                const std::uint32_t at = SegOff{r.ds, r.si()}.linear();
                const XmsMove move{m.read32(at), m.read16(at + 4), m.read32(at + 6), m.read16(at + 10),
                                   m.read32(at + 12)};
                moves.push_back(move);
                auto linear = [&](std::uint16_t handle, std::uint32_t offset) {
                    if (handle == 0) return SegOff{static_cast<std::uint16_t>(offset >> 16),
                                                   static_cast<std::uint16_t>(offset)}.linear();
                    EXPECT_EQ(handle, kHandle);
                    EXPECT_LE(std::uint64_t{offset} + move.length, std::uint64_t{kb_} * 1024) << move;
                    return block_ + offset;
                };
                m.write(linear(move.destination_handle, move.destination_offset),
                        m.read(linear(move.source_handle, move.source_offset), move.length));
                break;
            }
            case 0x0d: break;
            case 0x0f:
            case 0x8f:  // XMS 3.0: the size in EBX
                EXPECT_EQ(r.dx(), kHandle);
                reallocated_kb = kb_ = r.ah() == 0x8f ? r.ebx : r.bx();
                break;
            default:
                ADD_FAILURE() << "XMS function " << std::hex << int{r.ah()} << " is not expected";
                r.set_ax(0);
                return;
        }
        r.set_ax(1);
    }

    LoaderBench& lb_;
    std::uint32_t block_;
    std::uint32_t kb_ = 0;
};

TEST(XmsCheck, WithoutManagerOneInstallationCheckPerVectorChange) {
    Booted b;
    ASSERT_EQ(b.run.reason, Stop::Address);
    LoaderBench& lb = b.lb;
    Registers status;
    status.set_ah(0x01);
    lb.int13(status);
    EXPECT_TRUE(lb.machine().calls_to(0x2f).empty()) << "no change, no check";

    for (std::uint8_t entry : {0xf1, 0xf2}) {
        lb.machine().set_vector(0x2f, Machine::bios_entry(entry));  // a bare IRET: no manager
        for (int i = 0; i < 3; ++i) lb.int13(status);
        const auto checks = lb.machine().calls_to(entry);
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].in.ax(), 0x4300);
    }
    // still served from the store at the image base
    lb.machine().write(lb.image_base() + 512 * 3, Bytes(512, 0x3c));
    lb.int13(chs_call(0x02, 1, 0, 0, 4));
    EXPECT_EQ(lb.machine().read(0x20000, 512), Bytes(512, 0x3c));
}

// A 12 MB machine: the store ends below 12 MB, and blocks on either side of
// it, overlapping it or not, stay within the bench's 16 MB.
const std::vector<MemoryRange> kMachine12Mb = {{0, 0x9fc00, 1}, {0x100000, 0xb00000, 1}};

struct MigrationCase {
    const char* name;
    std::uint32_t sectors;
    std::int32_t block;          // from the store's start (or a linear address)
    bool linear;
    std::uint16_t kb;            // the block's size: the image's
};

void PrintTo(const MigrationCase& c, std::ostream* os) { *os << c.name; }

class XmsMigration : public testing::TestWithParam<MigrationCase> {};

TEST_P(XmsMigration, MovesTheImageUnderTheBlock) {
    const MigrationCase& c = GetParam();
    Booted b(c.sectors, 640, [](LoaderBench& lb) { lb.bios().set_memory_map(kMachine12Mb); }, "on 12 MB");
    ASSERT_EQ(b.run.reason, Stop::Address);
    LoaderBench& lb = b.lb;
    const std::uint32_t base = lb.image_base();
    ASSERT_LE(base + c.sectors * 512, 0xc00000u);
    const std::uint32_t block = c.linear ? static_cast<std::uint32_t>(c.block) : base + c.block;
    XmsStandIn xms(lb, block);
    xms.highest = 0xbfffff;  // a manager that found all 12 MB, the store's range too
    xms.install();

    Registers status;
    status.set_ah(0x01);
    const std::size_t bios_moves = lb.machine().calls_to(0x15).size();
    lb.int13(status);  // the first call after the manager came
    EXPECT_EQ(xms.allocated_kb, c.kb) << "no more than the image needs";
    EXPECT_TRUE(xms.moves.empty()) << "the image is moved by the BIOS, not through the handle";
    EXPECT_EQ(xms.reallocated_kb, c.kb);
    // pieces of at most 64 KB, fewer than the distance where that is shorter
    const std::uint32_t distance = block > base ? block - base : base - block;
    const std::uint32_t piece = std::min<std::uint32_t>(distance, 65536);
    const std::size_t pieces = distance == 0 ? 0 : (c.sectors * 512 + piece - 1) / piece;
    EXPECT_EQ(lb.machine().calls_to(0x15).size() - bios_moves, pieces);
    const std::vector<std::uint8_t> order = {0x88, 0x09, 0x0c};
    ASSERT_GE(xms.functions.size(), 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(xms.functions.begin(), xms.functions.begin() + 3), order);
    EXPECT_EQ(*(xms.functions.end() - 2), 0x0d);
    EXPECT_EQ(xms.functions.back(), 0x0f);
    for (std::uint32_t i : {0u, 1u, c.sectors / 2, c.sectors - 1})
        EXPECT_EQ(lb.machine().read(block + 512 * i, 512), LoaderBench::image_sector(i)) << "image sector " << i;

    // From now on the store is the block: the old place no longer counts.
    const std::size_t calls = xms.functions.size();
    for (std::uint32_t at = base; at < base + 512 * c.sectors; at += 512)
        if (at < block || at >= block + 512 * c.sectors) lb.machine().write(at, Bytes(512, 0xe5));
    const std::uint8_t sectors_per_track = static_cast<std::uint8_t>(c.sectors / 160);
    const Registers out = lb.int13(chs_call(0x02, 3, 79, 1, sectors_per_track - 2));  // the last three
    ASSERT_FALSE(out.carry());
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(lb.machine().read(0x20000 + 512 * i, 512), LoaderBench::image_sector(c.sectors - 3 + i)) << i;
    ASSERT_EQ(xms.functions.size(), calls + 1);
    EXPECT_EQ(xms.moves.back(), (XmsMove{3 * 512, XmsStandIn::kHandle, (c.sectors - 3) * 512, 0, 0x20000000}));
    // a write goes the other way
    lb.int13(chs_call(0x03, 1, 0, 0, 1, 0x00, 0x3000, 0x0010));
    EXPECT_EQ(xms.moves.back(), (XmsMove{512, 0, 0x30000010, XmsStandIn::kHandle, 0}));
    // and the check is not run again
    lb.machine().set_vector(0x2f, Machine::bios_entry(0xf3));
    lb.int13(status);
    EXPECT_TRUE(lb.machine().calls_to(0xf3).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, XmsMigration,
    testing::Values(
        MigrationCase{"FarBelow", 2880, 0x110000, true, 1440},
        MigrationCase{"FarBelow2880", 5760, 0x110000, true, 2880},
        // overlapping: upward below the store, downward above it
        MigrationCase{"OverlappingBelow", 2880, -0x8000, false, 1440},
        MigrationCase{"AtTheStore", 2880, 0, false, 1440},
        MigrationCase{"OverlappingAbove", 2880, 0x8000, false, 1440},
        MigrationCase{"OverlappingAbove2880", 5760, 0x10000, false, 2880},
        MigrationCase{"ClearAbove", 2880, 0x200000, false, 1440},
        // Formats of 80 cylinders and 2 heads: a block of each image's own size.
        MigrationCase{"FarBelow720", 1440, 0x110000, true, 720},
        MigrationCase{"OverlappingAbove1200", 2400, 0x8000, false, 1200},
        MigrationCase{"OverlappingBelowDmf1680", 3360, -0x8000, false, 1680}),
    [](const auto& info) { return std::string(info.param.name); });

// A manager whose memory ends below the store (it counted memory through the
// hooked queries) gets nothing: the image stays where it is, hidden from the
// queries, read by block moves, and the check is not run again. A manager
// that does not answer function 88h (XMS 2.0), or whose memory reaches the
// store by one byte, gets the image moved into a block as before.
TEST(XmsMigration, OnlyWhenTheManagersMemoryReachesTheStore) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> highest;  // from the store's start; none: no 88h
        bool migrated;
    };
    for (const Case& c : {Case{"ends below the store", -1, false}, Case{"ends at the store's first byte", 0, true},
                          Case{"does not know 88h", std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        Booted b(2880, 640, [](LoaderBench& lb) { lb.bios().set_memory_map(kMachine12Mb); }, "on 12 MB");
        ASSERT_EQ(b.run.reason, Stop::Address);
        LoaderBench& lb = b.lb;
        const std::uint32_t base = lb.image_base();
        XmsStandIn xms(lb, 0x110000);
        if (c.highest) xms.highest = base + *c.highest;
        xms.install();
        Registers status;
        status.set_ah(0x01);
        lb.int13(status);
        ASSERT_FALSE(xms.functions.empty());
        EXPECT_EQ(xms.functions.front(), 0x88);
        if (c.migrated) {
            EXPECT_EQ(xms.allocated_kb, 1440);
            EXPECT_EQ(xms.functions.back(), 0x0f);
            continue;
        }
        EXPECT_EQ(xms.functions, std::vector<std::uint8_t>{0x88}) << "no block taken";
        Registers ah88;
        ah88.set_ah(0x88);
        EXPECT_EQ(0x100000 + std::uint32_t{call_interrupt(lb.bench(), 0x15, ah88).ax()} * 1024, base)
            << "still hidden";
        lb.machine().write(base + 512 * 5, Bytes(512, 0x5a));
        const std::size_t bios_calls = lb.machine().calls_to(0x15).size();
        ASSERT_FALSE(lb.int13(chs_call(0x02, 1, 0, 0, 6)).carry());
        EXPECT_EQ(lb.machine().read(0x20000, 512), Bytes(512, 0x5a)) << "read from the store where it is";
        EXPECT_EQ(lb.machine().calls_to(0x15).size(), bios_calls + 1) << "by one block move";
        lb.machine().set_vector(0x2f, Machine::bios_entry(0xf3));
        lb.int13(status);
        EXPECT_TRUE(lb.machine().calls_to(0xf3).empty()) << "the check is not run again";
        EXPECT_EQ(xms.functions.size(), 1u);
    }
}

// An image over 64 MB (a hard-disk image of 70,000 KB less half a KB, on
// 160 MB): its block, of the image's KB rounded up, through XMS 3.0's
// functions with 32-bit sizes (89h allocate, 8Fh reallocate); an XMS 2.0
// manager cannot give such a block, and the machine stops with Err 15 before
// one is asked for.
TEST(XmsMigration, ImageOver64MbTakesTheXms30Functions) {
    constexpr std::uint32_t kMemory = 160u << 20, kKb = 70000, kSectors = kKb * 2 - 1;
    for (const bool xms30 : {true, false}) {
        SCOPED_TRACE(xms30 ? "XMS 3.0" : "XMS 2.0");
        LoaderBench lb(VirtualDisk::hard_disk({4000, 255, 63}), kMemory);
        lb.place_hard_disk_image(kSectors, {{kImageLba, kSectors}});
        const RunResult booted = lb.boot();
        ASSERT_EQ(booted.reason, Stop::Address) << booted.detail;
        ASSERT_GT(lb.image_base(), 0x110000u + kSectors * 512) << "the block below the store, apart from it";
        XmsStandIn xms(lb, 0x110000);
        if (xms30) xms.highest = kMemory - 1;
        xms.install();
        Registers status;
        status.set_ah(0x01);
        const RunResult run = run_int13(lb, status);
        if (!xms30) {
            EXPECT_EQ(run.reason, Stop::Halt);
            const std::string& text = lb.bios().teletype();
            const std::string message = messages::msg_err15;
            ASSERT_GE(text.size(), message.size());
            EXPECT_EQ(text.substr(text.size() - message.size()), message);
            EXPECT_EQ(xms.functions, std::vector<std::uint8_t>{0x88}) << "no block asked for";
            continue;
        }
        ASSERT_EQ(run.reason, Stop::Halt) << run.detail;
        EXPECT_EQ(run.regs.at().linear(), 0x0502u) << "the call came back";
        EXPECT_EQ(xms.functions, (std::vector<std::uint8_t>{0x88, 0x89, 0x0c, 0x0d, 0x8f}));
        EXPECT_EQ(xms.allocated_kb, kKb);
        EXPECT_EQ(xms.reallocated_kb, kKb);
        bool same = true;
        for (std::uint32_t i = 0; i < kSectors && same; i += 97)
            same = lb.machine().read(0x110000 + 512 * i, 512) == LoaderBench::image_sector(i);
        EXPECT_TRUE(same) << "the image in the block";
        EXPECT_EQ(lb.machine().read(0x110000 + 512 * (kSectors - 1), 512), LoaderBench::image_sector(kSectors - 1));
    }
}

struct XmsErrorCase {
    std::uint8_t failing;
    const char* message;
};

class XmsErrors : public testing::TestWithParam<XmsErrorCase> {};

TEST_P(XmsErrors, StopTheMachine) {
    Booted b;
    ASSERT_EQ(b.run.reason, Stop::Address);
    XmsStandIn xms(b.lb, 0x110000);
    xms.fail = GetParam().failing;
    xms.install();
    Registers status;
    status.set_ah(0x01);
    const RunResult run = run_int13(b.lb, status);
    EXPECT_EQ(run.reason, Stop::Halt);
    EXPECT_NE(run.regs.at().linear(), 0x0502u) << "the call must not return";
    const std::string& text = b.lb.bios().teletype();
    EXPECT_EQ(text.substr(text.size() - std::string(GetParam().message).size()), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Functions, XmsErrors,
                         testing::Values(XmsErrorCase{0x09, messages::msg_err15},
                                         XmsErrorCase{0x0c, messages::msg_err15},
                                         XmsErrorCase{0x0f, messages::msg_err16}));

TEST(XmsErrors, FailedBiosMoveIntoTheBlockStopsTheMachine) {
    Booted b;
    ASSERT_EQ(b.run.reason, Stop::Address);
    XmsStandIn xms(b.lb, 0x110000);
    xms.install();
    b.lb.bios().inject({.vector = 0x15, .function = 0x87, .times = 1, .status = 0x03});
    Registers status;
    status.set_ah(0x01);
    const RunResult run = run_int13(b.lb, status);
    EXPECT_EQ(run.reason, Stop::Halt);
    const std::string& text = b.lb.bios().teletype();
    const std::string message = messages::msg_err17;
    ASSERT_GE(text.size(), message.size());
    EXPECT_EQ(text.substr(text.size() - message.size()), message);
}

// --------------------------------------------------------------------------
// The BIOS's memory queries as a program asks them: before the loader hooks
// them, while the image store lies outside any XMS block, and after the
// migration into one.
constexpr std::uint32_t kSmap = 0x534d4150;
constexpr std::uint32_t kEntryBuffer = 0x0600;

struct MemoryAnswers {
    std::uint16_t ah88;
    bool e801;                               // answered (carry clear)
    std::uint16_t ax, bx, cx, dx;            // E801h
    std::vector<MemoryRange> map;            // E820h
    friend bool operator==(const MemoryAnswers&, const MemoryAnswers&) = default;
};

std::ostream& operator<<(std::ostream& os, const MemoryAnswers& a) {
    os << std::hex << "{88h " << a.ah88 << "; E801h ";
    if (a.e801) os << a.ax << " " << a.bx << " " << a.cx << " " << a.dx;
    else os << "none";
    os << "; E820h";
    for (const MemoryRange& m : a.map) os << " [" << m.base << "+" << m.length << " type " << m.type << "]";
    return os << std::dec << "}";
}

// Asks the three, E820h with entries of `entry_size` bytes to a buffer full
// of CCh, and checks what a BIOS must keep: the signature, the size
// answered, nothing written past it, the attributes of 24-byte entries.
MemoryAnswers ask_memory(Bench& bench, std::uint32_t entry_size) {
    MemoryAnswers a{};
    Registers in;
    in.set_ah(0x88);
    a.ah88 = call_interrupt(bench, 0x15, in).ax();
    in = {};
    in.set_ax(0xe801);
    const Registers e801 = call_interrupt(bench, 0x15, in);
    a.e801 = !e801.carry();
    if (a.e801) {
        a.ax = e801.ax();
        a.bx = e801.bx();
        a.cx = e801.cx();
        a.dx = e801.dx();
    }
    std::uint32_t next = 0;
    do {
        in = {};
        in.eax = 0xe820;
        in.edx = kSmap;
        in.ebx = next;
        in.ecx = entry_size;
        in.set_di(kEntryBuffer);
        bench.machine.write(kEntryBuffer, Bytes(32, 0xcc));
        const Registers out = call_interrupt(bench, 0x15, in);
        if (out.carry()) {
            ADD_FAILURE() << "E820h failed after " << a.map.size() << " entries";
            break;
        }
        EXPECT_EQ(out.eax, kSmap);
        EXPECT_EQ(out.ecx, entry_size >= 24 ? 24u : 20u);
        EXPECT_EQ(out.edx, kSmap);
        const Machine& m = bench.machine;
        EXPECT_EQ(m.read32(kEntryBuffer + 20), entry_size >= 24 ? 1u : 0xccccccccu);
        EXPECT_EQ(m.read32(kEntryBuffer + 24), 0xccccccccu);
        a.map.push_back({m.read32(kEntryBuffer) | std::uint64_t{m.read32(kEntryBuffer + 4)} << 32,
                         m.read32(kEntryBuffer + 8) | std::uint64_t{m.read32(kEntryBuffer + 12)} << 32,
                         m.read32(kEntryBuffer + 16)});
        next = out.ebx;
    } while (next != 0 && a.map.size() < 32);
    return a;
}

struct MemoryCase {
    const char* name;
    std::vector<MemoryRange> map;
    bool e801;
    std::uint32_t sectors;
    std::uint32_t entry_size;
    MemoryAnswers before;   // the BIOS's own, and again after the migration
    MemoryAnswers hooked;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

const std::vector<MemoryRange> kLowMemory = {{0, 0x9fc00, 1}, {0x9fc00, 0x400, 2}, {0xf0000, 0x10000, 2}};

std::vector<MemoryRange> low_memory_and(std::vector<MemoryRange> more) {
    std::vector<MemoryRange> map = kLowMemory;
    map.insert(map.end(), more.begin(), more.end());
    return map;
}

// `answers` with the resident part's reservation left out of E820h as well:
// the usable range under 640 KB ends where INT 12h says base memory ends
// (`base_kb`), the rest of it up to 640 KB is reserved.
MemoryAnswers resident_reserved(MemoryAnswers answers, std::uint32_t base_kb = 636) {
    const std::uint64_t from = std::uint64_t{base_kb} * 1024, to = 0xa0000;
    std::vector<MemoryRange> map;
    for (const MemoryRange& r : answers.map) {
        const std::uint64_t end = r.base + r.length;
        if (r.type != 1 || end <= from || r.base >= to) {
            map.push_back(r);
            continue;
        }
        if (r.base < from) map.push_back({r.base, from - r.base, 1});
        map.push_back({std::max(r.base, from), std::min(end, to) - std::max(r.base, from), 2});
        if (end > to) map.push_back({to, end - to, 1});
    }
    answers.map = map;
    return answers;
}

class MemoryQueries : public testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryQueries, LeaveTheStoreOutUntilTheMigration) {
    const MemoryCase& c = GetParam();
    Booted b(c.sectors, 640, [&](LoaderBench& lb) {
        lb.bios().set_memory_map(c.map);
        lb.bios().e801 = c.e801;
        EXPECT_EQ(ask_memory(lb.bench(), c.entry_size), c.before) << "the BIOS's own";
    });
    ASSERT_EQ(b.run.reason, Stop::Address) << b.run.detail;
    const MemoryAnswers hooked = ask_memory(b.lb.bench(), c.entry_size);
    EXPECT_EQ(hooked, resident_reserved(c.hooked)) << "store at " << std::hex << b.lb.image_base();
    ASSERT_GE(hooked.map.size(), 2u);
    EXPECT_EQ(hooked.map[0], (MemoryRange{0, 0x9f000, 1})) << "636 KB, as INT 12h says";
    EXPECT_EQ(hooked.map[1], (MemoryRange{0x9f000, 0xc00, 2})) << "the resident part";

    XmsStandIn xms(b.lb, 0x110000);
    xms.install();
    Registers status;
    status.set_ah(0x01);
    b.lb.int13(status);
    ASSERT_FALSE(xms.functions.empty());
    ASSERT_EQ(xms.functions.back(), 0x0f) << "migrated";
    EXPECT_EQ(ask_memory(b.lb.bench(), c.entry_size), resident_reserved(c.before)) << "after the migration";
    // A program that takes base memory below the loader's: E820h follows INT 12h.
    b.lb.machine().write16(layout::BDA_BASE_MEMORY_KB, 630);
    EXPECT_EQ(ask_memory(b.lb.bench(), c.entry_size), resident_reserved(c.before, 630)) << "INT 12h at 630 KB";
}

INSTANTIATE_TEST_SUITE_P(
    Machines, MemoryQueries,
    testing::Values(
        // 16 MB: the store at E90000h-FF8000h, 1 MB + 13,888 KB; E820h hides
        // it up to the next 64 KB boundary, as E801h's blocks do
        MemoryCase{"Mb16With1440k", low_memory_and({{0x100000, 0xf00000, 1}}), true, 2880, 24,
                   {15360, true, 15360, 0, 15360, 0, low_memory_and({{0x100000, 0xf00000, 1}})},
                   {13888, true, 13888, 0, 13888, 0,
                    low_memory_and({{0x100000, 0xd90000, 1}, {0xe90000, 0x170000, 2}})}},
        // the store up to 16 MB: nothing usable above it
        MemoryCase{"Mb16With2880k", low_memory_and({{0x100000, 0xf00000, 1}}), true, 5760, 20,
                   {15360, true, 15360, 0, 15360, 0, low_memory_and({{0x100000, 0xf00000, 1}})},
                   {12480, true, 12480, 0, 12480, 0, low_memory_and({{0x100000, 0xc30000, 1}, {0xd30000, 0x2d0000, 2}})}},
        // no E801h: E820h places the store at the top of the range to 16 MB,
        // below the reserved entry that overlaps that range's end; the range
        // is cut around it, its part above the store given as the BIOS gives
        // it; a range above 4 GB stays as it is; AH=88h ends below the store
        MemoryCase{"OverlappedRangeWithoutE801",
                   low_memory_and({{0x100000, 0xf00000, 1}, {0xff0000, 0x10000, 2}, {0x100000000, 0x40000000, 1}}),
                   false, 2880, 24,
                   {15360, false, 0, 0, 0, 0,
                    low_memory_and({{0x100000, 0xf00000, 1}, {0xff0000, 0x10000, 2}, {0x100000000, 0x40000000, 1}})},
                   {13824, false, 0, 0, 0, 0,
                    low_memory_and({{0x100000, 0xd80000, 1},
                                    {0xe80000, 0x170000, 2},
                                    {0xff0000, 0x10000, 1},
                                    {0xff0000, 0x10000, 2},
                                    {0x100000000, 0x40000000, 1}})}},
        // 12 MB with a reserved hole at 8 MB: the store goes to the top of the
        // range above the hole and only that range is cut; E801h counts up to
        // the hole as the BIOS does, AH=88h ends below the store
        MemoryCase{"Mb12WithAHole", low_memory_and({{0x100000, 0x700000, 1}, {0x800000, 0x100000, 2}, {0x900000, 0x300000, 1}}),
                   true, 2880, 24,
                   {15360, true, 7168, 0, 7168, 0,
                    low_memory_and({{0x100000, 0x700000, 1}, {0x800000, 0x100000, 2}, {0x900000, 0x300000, 1}})},
                   {9792, true, 7168, 0, 7168, 0,
                    low_memory_and({{0x100000, 0x700000, 1},
                                    {0x800000, 0x100000, 2},
                                    {0x900000, 0x190000, 1},
                                    {0xa90000, 0x170000, 2}})}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every other INT 15h function reaches the BIOS with the caller's registers
// and comes back as the BIOS answers it.
TEST(MemoryQueries, OtherFunctionsPassUnchanged) {
    Booted b;
    ASSERT_EQ(b.run.reason, Stop::Address);
    for (std::uint32_t eax : {0xc000u, 0xe881u, 0xe980u, 0x8a00u, 0x12340088u}) {
        Registers in;
        in.eax = eax;
        in.ebx = 0x11223344;
        in.ecx = 0x55667788;
        in.edx = 0x99aabbcc;
        in.esi = 0x1357;
        in.set_di(0x2468);
        in.es = 0x1000;
        in.ds = 0x2000;
        const std::size_t calls = b.lb.machine().calls_to(0x15).size();
        const Registers out = call_interrupt(b.lb.bench(), 0x15, in);
        const auto bios = b.lb.machine().calls_to(0x15);
        ASSERT_EQ(bios.size(), calls + 1) << std::hex << eax;
        const ServiceCall& call = bios.back();
        EXPECT_EQ(call.in.eax, eax);
        EXPECT_EQ(call.in.ebx, in.ebx);
        EXPECT_EQ(call.in.ecx, in.ecx);
        EXPECT_EQ(call.in.edx, in.edx);
        EXPECT_EQ(call.in.esi, in.esi);
        EXPECT_EQ(call.in.es, in.es);
        EXPECT_EQ(call.in.ds, in.ds);
        EXPECT_EQ(out.eax, call.out.eax);
        EXPECT_EQ(out.carry(), call.out.carry());
    }
}

TEST(PrivateCall, PresenceCheckAnswersWithTheCallersFlags) {
    Booted b;
    Registers in;
    in.set_ax(0xd701);
    in.set_bx(0x5150);
    in.set_dl(0x80);
    in.eflags = 0x0002 | kCarryFlag | kZeroFlag;
    const std::size_t bios_calls = b.lb.machine().calls_to(0x13).size();
    const Registers out = b.lb.int13(in);
    EXPECT_EQ(out.ax(), 0x5150);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.eflags & kZeroFlag, kZeroFlag);
    EXPECT_EQ(b.lb.machine().calls_to(0x13).size(), bios_calls);
    in.eflags = 0x0002;
    EXPECT_FALSE(b.lb.int13(in).carry());
}

TEST(PrivateCall, OtherKeysAndFunctionsAreOrdinaryRequests) {
    Booted b;
    Registers in;
    in.set_ax(0xd701);
    in.set_bx(0x0000);
    in.set_dl(0x80);
    Registers out = b.lb.int13(in);
    EXPECT_EQ(b.lb.machine().calls_to(0x13).back().in.ax(), 0xd701);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ah(), 0x01);  // the BIOS does not know D7h

    in.set_ax(0xd702);
    in.set_bx(0x5150);
    in.set_dl(0x00);  // emulated drive: not one of its functions, so passed on
    out = b.lb.int13(in);
    EXPECT_EQ(b.lb.machine().calls_to(0x13).back().in.ax(), 0xd702);
    EXPECT_EQ(b.lb.machine().calls_to(0x13).back().in.dl(), 0x00);
}

// An MBR whose every byte is its offset, a partition table and signature.
Bytes old_mbr() {
    Bytes mbr(512);
    for (std::size_t i = 0; i < mbr.size(); ++i) mbr[i] = static_cast<std::uint8_t>(i * 5 + 3);
    mbr[510] = 0x55;
    mbr[511] = 0xaa;
    return mbr;
}

Bytes restored_mbr(const Bytes& loader) {
    Bytes mbr = old_mbr();
    std::copy(loader.begin() + layout::SAVED_MBR, loader.begin() + layout::SAVED_MBR + layout::SAVED_MBR_CODE_SIZE,
              mbr.begin());
    return mbr;
}

Registers removal_call() {
    Registers in;
    in.set_ax(0xd700);
    in.set_bx(0x5150);
    in.set_dl(0x00);
    return in;
}

TEST(Removal, PutsTheBootCodeBackAndKeepsBytes440To511) {
    Booted b;
    b.lb.disk().write(0, old_mbr());
    const Registers out = b.lb.int13(removal_call());
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ax(), 0xd700);
    EXPECT_EQ(b.lb.disk().read(0, 1), restored_mbr(b.lb.chain.loader));
    // the saved MBR carried is a boot program, not zeros
    EXPECT_EQ(le(b.lb.chain.loader, layout::SAVED_MBR + 510, 2), 0xaa55u);
    EXPECT_NE(b.lb.disk().read(0, 1), old_mbr());
}

struct RemovalFailure {
    std::uint8_t function;
    int times;
    bool ok;
};

class RemovalRetries : public testing::TestWithParam<RemovalFailure> {};

TEST_P(RemovalRetries, FiveAttemptsForEachStep) {
    const RemovalFailure& c = GetParam();
    Booted b;
    b.lb.disk().write(0, old_mbr());
    b.lb.bios().inject({.function = c.function, .drive = 0x80, .lba = 0, .times = c.times});
    const Registers out = b.lb.int13(removal_call());
    EXPECT_EQ(out.carry(), !c.ok);
    EXPECT_EQ(out.ax(), 0xd700);
    EXPECT_EQ(b.lb.disk().read(0, 1), c.ok ? restored_mbr(b.lb.chain.loader) : old_mbr());
}

INSTANTIATE_TEST_SUITE_P(Steps, RemovalRetries,
                         testing::Values(RemovalFailure{0x02, 4, true}, RemovalFailure{0x02, 5, false},
                                         RemovalFailure{0x03, 4, true}, RemovalFailure{0x03, 5, false}));

TEST(Removal, AtBootWhenTheFlagIsOne) {
    Booted b(2880, 640, [](LoaderBench& lb) {
        lb.disk().write(0, old_mbr());
        lb.chain.loader.at(layout::AUTO_REMOVAL_FLAG) = 1;
    });
    ASSERT_EQ(b.run.reason, Stop::Address) << b.run.detail;
    EXPECT_EQ(b.lb.disk().read(0, 1), restored_mbr(b.lb.chain.loader));
}

TEST(Removal, FailingAtBootStopsTheLoader) {
    Booted b(2880, 640, [](LoaderBench& lb) {
        lb.disk().write(0, old_mbr());
        lb.chain.loader.at(layout::AUTO_REMOVAL_FLAG) = 1;
        lb.bios().inject({.function = 0x03, .drive = 0x80, .lba = 0, .times = 5});
    });
    EXPECT_EQ(b.run.reason, Stop::Halt) << b.run.detail;
    const std::string& text = b.lb.bios().teletype();
    EXPECT_NE(text.find(std::string(messages::msg_done) + messages::msg_err14), std::string::npos)
        << text;
    EXPECT_EQ(b.lb.disk().read(0, 1), old_mbr());
}

}  // namespace
}  // namespace boot_tests
