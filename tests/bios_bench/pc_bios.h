// The PC BIOS of the bench, written in C++ behind the machine's vector table:
// INT 10h (teletype into a text transcript), 11h, 12h, 13h (floppy and hard
// disks), 15h (block move), the BIOS data area, and INT 2Fh left to the test
// (an XMS driver stand-in goes there). See bios_bench.h for how to use it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "layout.h"
#include "machine.h"
#include "virtual_disk.h"

namespace bios_bench {

// A failure to inject: the next `times` calls that match fail with `status`
// (AH, carry set, nothing transferred); later calls succeed again.
struct Failure {
    std::uint8_t vector = 0x13;
    std::uint8_t function = 0x02;          // AH of the call
    std::optional<std::uint8_t> drive;     // INT 13h: DL; none = any drive
    std::optional<std::uint64_t> lba;      // disk reads/writes: a sector the call covers; none = any
    int times = 1;
    std::uint8_t status = 0x04;            // sector not found
};

// One range of the INT 15h AX=E820h memory map.
struct MemoryRange {
    std::uint64_t base = 0;
    std::uint64_t length = 0;
    std::uint32_t type = 1;  // 1 usable, 2 reserved, ...
    friend bool operator==(const MemoryRange&, const MemoryRange&) = default;
};

// One disk read or write that named existing sectors, with its outcome.
struct Transfer {
    std::uint8_t drive = 0;
    std::uint8_t function = 0;   // AH: 02h, 03h or 42h
    std::uint64_t lba = 0;       // first sector
    std::uint32_t count = 0;     // sectors asked for
    std::uint32_t buffer = 0;    // linear address
    bool ok = false;
};

class PcBios {
public:
    // BIOS data area: equipment word, base memory size (KB), hard disk count;
    // the places the loader uses (boot/layout.def).
    static constexpr std::uint32_t kEquipmentWord = layout::BDA_EQUIPMENT_WORD;
    static constexpr std::uint32_t kBaseMemoryKb = layout::BDA_BASE_MEMORY_KB;
    static constexpr std::uint32_t kHardDiskCount = layout::BDA_HARD_DISK_COUNT;
    // Where AH=08h on a floppy points ES:DI.
    static constexpr SegOff kFloppyParameterTable{0xf000, 0xefc7};

    explicit PcBios(Machine& machine);

    // Attaches a disk as BIOS drive `drive` (00h.. floppies, 80h.. hard
    // disks) and counts it in the data area (equipment word bits 0, 6-7 for
    // floppies, 0040:0075 for hard disks).
    VirtualDisk& attach(std::uint8_t drive, VirtualDisk disk);
    VirtualDisk* disk(std::uint8_t drive);

    void set_equipment_word(std::uint16_t word);
    void set_base_memory_kb(std::uint16_t kb);
    // What INT 15h AH=88h reports: memory above 1 MB, in KB (the machine's
    // own unless set, at most FFFFh; the bench's memory itself stays as made).
    void set_extended_memory_kb(std::uint16_t kb) { extended_memory_kb_ = kb; }
    // What INT 15h AX=E820h lists, one range a call (the machine's own
    // memory unless set); AX=E801h counts the usable memory that goes on from 1 MB (up to
    // 16 MB, in KB) and from 16 MB (in 64 KB blocks) in it. Either function
    // can be switched off: it then fails with AH=86h.
    void set_memory_map(std::vector<MemoryRange> map) { memory_map_ = std::move(map); }
    const std::vector<MemoryRange>& memory_map() const { return memory_map_; }
    bool e801 = true;
    bool e820 = true;
    // When set, AX=E801h counts all memory from 1 MB up to here, whatever
    // E820h lists there (Bochs counts its ACPI tables at the top this way).
    std::optional<std::uint64_t> e801_end;

    void inject(const Failure& failure) { failures_.push_back(failure); }

    // Every character written with INT 10h AH=0Eh, control characters
    // included, in order.
    const std::string& teletype() const { return teletype_; }

    // Every disk transfer that got past the address checks, in order.
    const std::vector<Transfer>& transfers() const { return transfers_; }

    // What the BIOS keeps outside the machine's memory: the disks and their
    // contents, the failures still to come, the transcript, the transfers and
    // the memory answers. The data area lies in memory (Machine::snapshot).
    struct Snapshot {
        std::map<std::uint8_t, VirtualDisk> disks;
        std::vector<Failure> failures;
        std::string teletype;
        std::vector<Transfer> transfers;
        std::uint16_t extended_memory_kb;
        std::vector<MemoryRange> memory_map;
        bool e801, e820;
        std::optional<std::uint64_t> e801_end;
    };
    Snapshot snapshot() const;
    void restore(const Snapshot& snapshot);

private:
    void video(Registers& r);
    void disk_service(Registers& r);
    void system_service(Registers& r);
    bool injected_failure(std::uint8_t vector, Registers& r, std::optional<std::uint8_t> drive,
                          std::uint64_t first, std::uint64_t count);
    void count_drives();

    void read_write_chs(Registers& r, VirtualDisk& d, bool write);
    void drive_parameters(Registers& r, VirtualDisk& d);
    void extended_read(Registers& r, VirtualDisk& d);
    void extended_parameters(Registers& r, VirtualDisk& d);
    void block_move(Registers& r);
    void memory_sizes(Registers& r);
    void memory_map_entry(Registers& r);

    Machine& machine_;
    std::map<std::uint8_t, VirtualDisk> disks_;
    std::vector<Failure> failures_;
    std::string teletype_;
    std::vector<Transfer> transfers_;
    std::uint16_t extended_memory_kb_ = (Machine::kMemorySize - 0x100000) / 1024;
    std::vector<MemoryRange> memory_map_ = {{0, 0x9fc00, 1},
                                            {0x9fc00, 0x400, 2},
                                            {0xf0000, 0x10000, 2},
                                            {0x100000, Machine::kMemorySize - 0x100000, 1}};
};

}  // namespace bios_bench
