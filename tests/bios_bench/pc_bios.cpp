/*
 * Answers the bench's BIOS interrupts in C++: a service gets the caller's registers, works on them
 * and leaves its result there, with the carry flag telling failure from success in the disk and
 * INT 15h services. The constructor ties the services to their vectors; INT 13h and 15h then
 * branch on AH, after a look at the failures a test has injected. Disk requests are checked,
 * turned into a linear sector number, logged and then copied between a VirtualDisk and machine
 * memory. Drive counts and base memory size live in the machine's memory, while disks, logs and
 * memory answers live in the object, so saving the whole state takes a snapshot of both.
 */
#include "pc_bios.h"

#include <algorithm>

namespace bios_bench {

namespace {

constexpr std::uint8_t kStatusBadCommand = 0x01;
constexpr std::uint8_t kStatusSectorNotFound = 0x04;
constexpr std::uint8_t kStatusDmaBoundary = 0x09;
constexpr std::uint8_t kStatusBlockMoveError = 0x03;
constexpr std::uint8_t kStatusUnsupported = 0x86;

// AL keeps the caller's value. Functions that answer in AH or in the whole of AX clear the carry
// themselves instead, since this would wipe AH.
void succeed(Registers& r) {
    r.set_ah(0);
    r.set_carry(false);
}

// Touches AH and carry alone; extended_read() relies on this when it reads the injected status
// back from AH.
void fail(Registers& r, std::uint8_t status) {
    r.set_ah(status);
    r.set_carry(true);
}

bool is_floppy(std::uint8_t drive) { return drive < 0x80; }

}  // namespace

// The services capture `this`, so the object must stay at its address for as long as the machine
// may call them. The sizes below subtract 1 MB unsigned, so the machine needs at least that much;
// 16 MB gives 15360 KB.
PcBios::PcBios(Machine& machine) : machine_(machine) {
    // the machine's own memory unless a test says otherwise
    extended_memory_kb_ =
        static_cast<std::uint16_t>(std::min<std::uint32_t>((machine.memory_size() - 0x100000) / 1024, 0xffff));
    // The last default range is the one that starts at 1 MB, so its length alone depends on the
    // machine.
    memory_map_.back().length = machine.memory_size() - 0x100000;
    machine_.set_service(0x10, [this](Registers& r) { video(r); });
    // Read from the data area at the call, so a change made there by a test or by the running code
    // shows in the answer.
    machine_.set_service(0x11, [this](Registers& r) { r.set_ax(machine_.read16(kEquipmentWord)); });
    machine_.set_service(0x12, [this](Registers& r) { r.set_ax(machine_.read16(kBaseMemoryKb)); });
    machine_.set_service(0x13, [this](Registers& r) { disk_service(r); });
    machine_.set_service(0x15, [this](Registers& r) { system_service(r); });
    // INT 2Fh stays a bare IRET until a test puts a driver there: an
    // installation check then finds nothing.
    set_equipment_word(0x0020);  // 80x25 colour, no floppy drive
    set_base_memory_kb(640);
    machine_.write8(kHardDiskCount, 0);
}

// A disk already under this number is replaced. The reference points into disks_, so fetch it anew
// with disk() after restore(), which assigns the whole map.
VirtualDisk& PcBios::attach(std::uint8_t drive, VirtualDisk disk) {
    VirtualDisk& attached = disks_[drive] = std::move(disk);
    count_drives();
    return attached;
}

VirtualDisk* PcBios::disk(std::uint8_t drive) {
    auto found = disks_.find(drive);
    return found == disks_.end() ? nullptr : &found->second;
}

// The values follow the order of the fields in Snapshot; new state has to be added there, here and
// in restore().
PcBios::Snapshot PcBios::snapshot() const {
    return {disks_, failures_, teletype_, transfers_, extended_memory_kb_, memory_map_, e801, e820, e801_end};
}

// Does not recount the drives: their counts are in machine memory and come back with
// Machine::restore.
void PcBios::restore(const Snapshot& s) {
    disks_ = s.disks;
    failures_ = s.failures;
    teletype_ = s.teletype;
    transfers_ = s.transfers;
    extended_memory_kb_ = s.extended_memory_kb;
    memory_map_ = s.memory_map;
    e801 = s.e801;
    e820 = s.e820;
    e801_end = s.e801_end;
}

void PcBios::set_equipment_word(std::uint16_t word) { machine_.write16(kEquipmentWord, word); }
void PcBios::set_base_memory_kb(std::uint16_t kb) { machine_.write16(kBaseMemoryKb, kb); }

void PcBios::count_drives() {
    const auto floppies = std::count_if(disks_.begin(), disks_.end(), [](auto& d) { return is_floppy(d.first); });
    const auto hard_disks = static_cast<long>(disks_.size()) - floppies;
    // Clears the floppy bits (0, 6 and 7) and keeps the rest. Two floppies on 0020h give 0020h | 1
    // | (1 << 6) = 0061h; the two-bit field holds the count less one, hence the cap at four.
    std::uint16_t word = machine_.read16(kEquipmentWord) & ~0x00c1u;
    if (floppies > 0) word |= 0x0001 | static_cast<std::uint16_t>(((std::min<long>(floppies, 4) - 1) << 6));
    set_equipment_word(word);
    machine_.write8(kHardDiskCount, static_cast<std::uint8_t>(hard_disks));
}

// The first match in injection order is used up by one and its status put in the registers; on
// true the caller must return without doing the work. Spent entries stay in the list and are
// skipped.
bool PcBios::injected_failure(std::uint8_t vector, Registers& r, std::optional<std::uint8_t> drive,
                              std::uint64_t first, std::uint64_t count) {
    for (auto& f : failures_) {
        if (f.times <= 0 || f.vector != vector || f.function != r.ah()) continue;
        // INT 15h passes no drive, so a failure that names one never matches there.
        if (f.drive && drive != f.drive) continue;
        // A failure at sector 10 hits a call for 8 to 11 (first 8, count 4) but not one that
        // starts at 11. Calls without sectors pass 0 and ~0, which lets practically any sector
        // number match.
        if (f.lba && (*f.lba < first || *f.lba >= first + count)) continue;
        --f.times;
        fail(r, f.status);
        return true;
    }
    return false;
}

void PcBios::video(Registers& r) {
    switch (r.ah()) {
        case 0x0e: teletype_.push_back(static_cast<char>(r.al())); break;
        case 0x0f:  // video mode: 80x25 colour text, page 0
            // AH = 50h is 80 columns, AL = 03h the mode.
            r.set_ax(0x5003);
            r.set_bh(0);
            break;
        default: break;
    }
}

void PcBios::disk_service(Registers& r) {
    const std::uint8_t drive = r.dl();
    VirtualDisk* d = disk(drive);
    const std::uint8_t function = r.ah();
    // Reads, writes and packet reads check their own sectors against the
    // injected failures; the other functions are matched here.
    const bool checks_sectors = function == 0x02 || function == 0x03 || function == 0x42;
    // Comes before the test for a missing disk, so an injected status wins over "bad command" even
    // on a drive with nothing attached.
    if (!checks_sectors && injected_failure(0x13, r, drive, 0, ~0ull)) return;
    if (d == nullptr) {
        fail(r, kStatusBadCommand);
        return;
    }
    switch (function) {
        case 0x00: succeed(r); break;
        case 0x02: read_write_chs(r, *d, false); break;
        case 0x03: read_write_chs(r, *d, true); break;
        case 0x08: drive_parameters(r, *d); break;
        case 0x15:  // a hard disk's type and size; floppies do not answer here
            if (is_floppy(drive)) {
                fail(r, kStatusBadCommand);
                break;
            }
            // AH = 3 means a hard disk here, not an error. CX:DX is the sector count: 123456h
            // gives CX = 0012h, DX = 3456h.
            r.set_ah(0x03);
            r.set_cx(static_cast<std::uint16_t>(d->size_in_sectors() >> 16));
            r.set_dx(static_cast<std::uint16_t>(d->size_in_sectors()));
            r.set_carry(false);
            break;
        case 0x41:
            if (!d->extensions || r.bx() != 0x55aa) {
                fail(r, kStatusBadCommand);
                break;
            }
            // The swapped signature tells the caller that the extensions are there; AH carries
            // their version.
            r.set_bx(0xaa55);
            r.set_cx(d->extension_support);
            r.set_ah(d->extension_version);
            r.set_carry(false);
            break;
        case 0x42: extended_read(r, *d); break;
        case 0x48: extended_parameters(r, *d); break;
        default: fail(r, kStatusBadCommand); break;
    }
}

// AH=02h/03h. A transfer stays within one track, as on the strictest
// BIOSes; on a floppy it must not cross a 64 KB boundary either (DMA).
void PcBios::read_write_chs(Registers& r, VirtualDisk& d, bool write) {
    const std::uint32_t count = r.al();
    const std::uint32_t sector = r.cl() & 0x3fu;
    // CL holds the sector in bits 0-5 and cylinder bits 8-9 in bits 6-7: CH = 05h, CL = 41h is
    // sector 1 of cylinder 105h.
    const std::uint32_t cylinder = r.ch() | ((r.cl() & 0xc0u) << 2);
    const std::uint32_t head = r.dh();
    const Geometry& g = d.geometry;
    if (count == 0) {
        fail(r, kStatusBadCommand);
        return;
    }
    // Sectors count from 1. With 18 a track, two from sector 17 end at 18 and pass; three would
    // end at 19 and are refused.
    if (sector == 0 || sector + count - 1 > g.sectors || head >= g.heads || cylinder >= g.cylinders) {
        fail(r, kStatusSectorNotFound);
        return;
    }
    // With 2 heads and 18 sectors, cylinder 1, head 0, sector 1 is (1 * 2 + 0) * 18 + 1 - 1 = 36.
    const std::uint64_t lba = (std::uint64_t{cylinder} * g.heads + head) * g.sectors + sector - 1;
    // The image may hold fewer sectors than its geometry promises.
    if (lba + count > d.size_in_sectors()) {
        fail(r, kStatusSectorNotFound);
        return;
    }
    const std::uint32_t buffer = SegOff{r.es, r.bx()}.linear();
    const std::uint32_t bytes = count * VirtualDisk::kSectorSize;
    // Logged as failed first, so an injected failure or a DMA refusal below still leaves its
    // entry.
    transfers_.push_back({r.dl(), r.ah(), lba, count, buffer, false});
    if (injected_failure(0x13, r, r.dl(), lba, count)) return;
    // Compares the 64 KB block of the first and the last byte: 512 bytes at 1FE00h end at 1FFFFh
    // and pass, 1024 end at 201FFh and fail.
    if (is_floppy(r.dl()) && (buffer >> 16) != ((buffer + bytes - 1) >> 16)) {
        fail(r, kStatusDmaBoundary);
        return;
    }
    transfers_.back().ok = true;
    if (write) d.write(lba, machine_.read(buffer, bytes));
    else machine_.write(buffer, d.read(lba, count));
    // The count came from AL, so it fits in a byte and AH becomes 0, the success status.
    r.set_ax(static_cast<std::uint16_t>(count));
    r.set_carry(false);
}

void PcBios::drive_parameters(Registers& r, VirtualDisk& d) {
    if (!d.drive_parameters) {
        fail(r, kStatusBadCommand);
        return;
    }
    const Geometry& g = d.geometry;
    // CHS calls have ten bits for the cylinder, so larger disks report 1023 = 3FFh: CH = FFh and
    // both top bits of CL set.
    const std::uint32_t last_cylinder = std::min<std::uint32_t>(g.cylinders, 1024) - 1;
    r.set_ax(0);
    r.set_ch(static_cast<std::uint8_t>(last_cylinder));
    r.set_cl(static_cast<std::uint8_t>((g.sectors & 0x3f) | ((last_cylinder >> 2) & 0xc0)));
    r.set_dh(static_cast<std::uint8_t>(g.heads - 1));
    if (is_floppy(r.dl())) {
        // DL is both input and output: the drive type has to be tested before this overwrites it
        // with the number of drives.
        r.set_dl(static_cast<std::uint8_t>(std::count_if(disks_.begin(), disks_.end(),
                                                         [](auto& e) { return is_floppy(e.first); })));
        r.set_bl(d.floppy_type);
        r.es = kFloppyParameterTable.segment;
        r.set_di(kFloppyParameterTable.offset);
    } else {
        r.set_dl(machine_.read8(kHardDiskCount));
    }
    r.set_carry(false);
}

// AH=42h: the disk address packet at DS:SI. Up to 127 sectors a call, the
// limit of the first extensions and of many BIOSes since.
void PcBios::extended_read(Registers& r, VirtualDisk& d) {
    const std::uint32_t packet = SegOff{r.ds, r.si()}.linear();
    // A packet shorter than 16 bytes is refused before its fields are read, and its count is left
    // alone.
    if (!d.extensions || machine_.read8(packet) < 0x10) {
        fail(r, kStatusBadCommand);
        return;
    }
    const std::uint32_t count = machine_.read16(packet + 2);
    const std::uint32_t buffer = SegOff{machine_.read16(packet + 6), machine_.read16(packet + 4)}.linear();
    const std::uint64_t lba = machine_.read32(packet + 8) | (std::uint64_t{machine_.read32(packet + 12)} << 32);
    // The packet's count doubles as the number of sectors transferred, so a refusal sets it to 0.
    auto refuse = [&](std::uint8_t status) {
        machine_.write16(packet + 2, 0);
        fail(r, status);
    };
    if (count == 0 || count > 127) return refuse(kStatusBadCommand);
    if (lba + count > d.size_in_sectors()) return refuse(kStatusSectorNotFound);
    transfers_.push_back({r.dl(), r.ah(), lba, count, buffer, false});
    // injected_failure() has already put its status in AH; refuse() zeroes the count and sets the
    // same status again.
    if (injected_failure(0x13, r, r.dl(), lba, count)) return refuse(r.ah());
    transfers_.back().ok = true;
    machine_.write(buffer, d.read(lba, count));
    succeed(r);
}

void PcBios::extended_parameters(Registers& r, VirtualDisk& d) {
    const std::uint32_t buffer = SegOff{r.ds, r.si()}.linear();
    if (!d.extensions || machine_.read16(buffer) < 0x1a) {
        fail(r, kStatusBadCommand);
        return;
    }
    const Geometry& g = d.geometry;
    const std::uint64_t total = d.size_in_sectors();
    const std::uint64_t per_cylinder = std::uint64_t{g.heads} * g.sectors;
    machine_.write16(buffer, 0x1a);
    machine_.write16(buffer + 2, 0x0002);  // the CHS fields are valid
    // Worked out from the disk's size, not from g.cylinders: 20160 sectors at 16 * 63 = 1008 a
    // cylinder give 20. An empty geometry gives 0 instead of a division by zero.
    machine_.write32(buffer + 4, static_cast<std::uint32_t>(per_cylinder ? total / per_cylinder : 0));
    machine_.write32(buffer + 8, g.heads);
    machine_.write32(buffer + 12, g.sectors);
    machine_.write32(buffer + 16, static_cast<std::uint32_t>(total));
    machine_.write32(buffer + 20, static_cast<std::uint32_t>(total >> 32));
    machine_.write16(buffer + 24, VirtualDisk::kSectorSize);
    succeed(r);
}

void PcBios::system_service(Registers& r) {
    if (injected_failure(0x15, r, std::nullopt, 0, ~0ull)) return;
    switch (r.ah()) {
        case 0x87: block_move(r); break;
        case 0x88:  // extended memory above 1 MB, in KB
            r.set_ax(extended_memory_kb_);
            r.set_carry(false);
            break;
        case 0xe8:
            // A function switched off answers just like an unknown one.
            if (r.al() == 0x01 && e801) memory_sizes(r);
            else if (r.al() == 0x20 && e820) memory_map_entry(r);
            else fail(r, kStatusUnsupported);
            break;
        default: fail(r, kStatusUnsupported); break;
    }
}

// AX=E801h: AX = CX = KB of usable memory from 1 MB on, up to 16 MB;
// BX = DX = 64 KB blocks of usable memory from 16 MB on.
void PcBios::memory_sizes(Registers& r) {
    // Finds where the usable memory that goes on from `from` ends. Ranges may come in any order,
    // so passes repeat until none extends the end: 1-2 MB and 2-4 MB lead to 4 MB. If nothing
    // usable covers `from`, it comes back itself and the size is 0.
    auto usable_from = [&](std::uint64_t from) {
        // Never below `from`, or the subtractions further down would wrap.
        if (e801_end) return std::max(from, *e801_end);
        std::uint64_t end = from;
        for (bool grew = true; grew;) {
            grew = false;
            for (const MemoryRange& m : memory_map_)
                if (m.type == 1 && m.base <= end && end < m.base + m.length) {
                    end = m.base + m.length;
                    grew = true;
                }
        }
        return end;
    };
    // Capped at 16 MB, so AX is at most 3C00h (15 MB in KB); the part above is counted separately,
    // even if there is a hole below 16 MB. Usable memory up to 64 MB gives 768 blocks.
    const std::uint64_t low_end = std::min<std::uint64_t>(usable_from(0x100000), 0x1000000);
    const auto kb = static_cast<std::uint16_t>((low_end - 0x100000) / 1024);
    const auto blocks = static_cast<std::uint16_t>(std::min<std::uint64_t>((usable_from(0x1000000) - 0x1000000) >> 16, 0xffff));
    r.set_ax(kb);
    r.set_cx(kb);
    r.set_bx(blocks);
    r.set_dx(blocks);
    r.set_carry(false);
}

// AX=E820h: the range EBX of the map into ES:DI (20 bytes, or 24 with the
// extended attributes when ECX asks for them), EBX = the next one, 0 after
// the last.
void PcBios::memory_map_entry(Registers& r) {
    constexpr std::uint32_t kSmap = 0x534d4150;
    // EBX is an index into memory_map_; checking it here also covers an empty map.
    if (r.edx != kSmap || r.ecx < 20 || r.ebx >= memory_map_.size()) {
        fail(r, kStatusUnsupported);
        return;
    }
    const MemoryRange& m = memory_map_[r.ebx];
    const std::uint32_t at = SegOff{r.es, r.di()}.linear();
    machine_.write32(at, static_cast<std::uint32_t>(m.base));
    machine_.write32(at + 4, static_cast<std::uint32_t>(m.base >> 32));
    machine_.write32(at + 8, static_cast<std::uint32_t>(m.length));
    machine_.write32(at + 12, static_cast<std::uint32_t>(m.length >> 32));
    machine_.write32(at + 16, m.type);
    const std::uint32_t size = r.ecx >= 24 ? 24 : 20;
    if (size == 24) machine_.write32(at + 20, 1);  // enabled
    r.eax = kSmap;
    r.ecx = size;
    // With four ranges EBX goes 0, 1, 2, 3 and back to 0, which ends the caller's loop.
    r.ebx = r.ebx + 1 < memory_map_.size() ? r.ebx + 1 : 0;
    r.set_carry(false);
}

// AH=87h: CX words from descriptor 2's base to descriptor 3's base of the
// table at ES:SI.
void PcBios::block_move(Registers& r) {
    const std::uint32_t table = SegOff{r.es, r.si()}.linear();
    // A descriptor is 8 bytes with its base split up: bits 0-15 at offset 2, 16-23 at 4, 24-31 at
    // 7. Descriptor 2 thus starts at table + 16, and a 10h at its offset 4 alone means 100000h.
    auto base = [&](std::uint32_t descriptor) {
        const std::uint32_t at = table + descriptor * 8;
        return machine_.read16(at + 2) | (std::uint32_t{machine_.read8(at + 4)} << 16) |
               (std::uint32_t{machine_.read8(at + 7)} << 24);
    };
    const std::uint32_t words = r.cx();
    const std::uint32_t source = base(2);
    const std::uint32_t destination = base(3);
    const std::uint32_t bytes = words * 2;
    // At most 8000h words, that is 64 KB. The size is taken from the memory's end rather than
    // added to the base, because a base near 4 GB would wrap the sum and pass.
    if (words > 0x8000 || source > machine_.memory_size() - bytes || destination > machine_.memory_size() - bytes) {
        fail(r, kStatusBlockMoveError);
        return;
    }
    // read() returns a copy of the bytes, so overlapping source and destination come out right.
    machine_.write(destination, machine_.read(source, bytes));
    succeed(r);
}

}  // namespace bios_bench
