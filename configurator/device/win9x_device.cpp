/*
 * Reads volumes on Windows 95, 98 and Me by sending DOS absolute-read requests to the vwin32
 * device. win9x_open opens the device, reads the volume's first sector, takes the volume's place
 * on its disk from it and fills the descriptor's slot; win9x_readsector then uses the handle and
 * DOS drive number kept there. Calls to the system go through vwin32_port, so a replaced port must
 * be set before a slot is opened and stay until it is closed.
 */
#include "win9x_device.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "device.h"
#include "device_system.h"
#include "sector_span.h"

// Shared by all calls of win9x_readsector, and each piece overwrites the last, so two reads must
// not run at once.
unsigned char win9x_sector_buffer[WIN9X_BUFFER_BYTES];

namespace {

const Vwin32Port* chosen_port = nullptr;

std::uint32_t le32(const unsigned char* p) {
    // The top byte is widened before the shift, since 0x80 or more moved left by 24 would reach
    // the sign bit of int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool names(const unsigned char* sector0, std::size_t at, const char* text) {
    return std::memcmp(sector0 + at, text, std::strlen(text)) == 0;
}

std::string drive_text(int dos_drive) {
    char text[64];
    if (dos_drive >= 1 && dos_drive <= 26) std::snprintf(text, sizeof text, "drive %c:", 'A' + dos_drive - 1);
    else std::snprintf(text, sizeof text, "DOS drive %d", dos_drive);
    return text;
}

}  // namespace

const Vwin32Port& vwin32_port() { return chosen_port != nullptr ? *chosen_port : platform_vwin32_port(); }

void set_vwin32_port(const Vwin32Port* port) { chosen_port = port; }

bool is_win9x() { return vwin32_port().is_win9x() != 0; }

int win9x_dos_drive(const char* name) {
    int disk = 0, part = 0;
    // DOS counts drives from A: = 1, so (hd0) becomes 3, which is C:. One number read is enough,
    // and the partition number has no effect on the result.
    if (std::sscanf(name, "(hd%d,%d)", &disk, &part) >= 1) return disk + 3;
    if (name[0] != '\0' && name[1] == ':') {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return c - 'a' + 1;
        if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    }
    return 0;
}

bool readabsolutesectors32(std::intptr_t vwin32, int dos_drive, std::uint32_t start_sector, std::uint16_t count,
                           void* buffer) {
    const Vwin32Port& port = vwin32_port();
    DiskIo packet;
    packet.start_sector = start_sector;
    packet.count = count;
    // DOS receives 32-bit linear addresses of the packet and the buffer, so both must stay in
    // place until the call returns.
    packet.buffer = port.linear(buffer);

    DiocRegisters registers;
    std::memset(&registers, 0, sizeof registers);
    registers.reg_EAX = 0x7305;
    registers.reg_EBX = port.linear(&packet);
    registers.reg_ECX = 0xffffffffu;  // the packet form of the call
    registers.reg_EDX = static_cast<std::uint32_t>(dos_drive);
    registers.reg_ESI = 0;            // read
    registers.reg_Flags = CARRY_FLAG; // a call not carried out reads as failed

    // The control call can succeed while DOS reports an error in the carry flag, so both are
    // checked.
    return port.call(vwin32, VWIN32_DIOC_DOS_DRIVEINFO, &registers) && (registers.reg_Flags & CARRY_FLAG) == 0;
}

bool parse_boot_sector(int slot, int dos_drive, const unsigned char* sector0) {
    std::uint32_t hidden = 0;
    // The FAT32 label stands at byte 82, the FAT12 and FAT16 label at 54 and the NTFS name at 3. A
    // floppy (drive 1 or 2) is accepted without any of them and then starts at 0.
    if (names(sector0, 82, "FAT32") || names(sector0, 54, "FAT") || names(sector0, 3, "NTFS")) {
        // Byte 28 holds the count of sectors before the volume: 63 gives a start offset of 32,256
        // bytes.
        hidden = le32(sector0 + 28);
    } else if (dos_drive != 1 && dos_drive != 2) {
        return false;
    }
    slot_at(slot).start_offset = std::uint64_t{hidden} * SECTOR_BYTES;
    return true;
}

// Returns the slot, or -1 with a reason in the report. The vwin32 handle is closed on each failure
// after it was opened, and belongs to the slot on success.
int win9x_open(int slot, int dos_drive, Report& report) {
    const Vwin32Port& port = vwin32_port();
    const std::intptr_t vwin32 = port.open();
    if (vwin32 == 0) {
        report.set_reason("the vwin32 device can't be opened, so " + drive_text(dos_drive) + " can't be read");
        return -1;
    }
    // A buffer of its own: the boot sector stays apart from the reads'.
    unsigned char sector0[SECTOR_BYTES];
    if (!readabsolutesectors32(vwin32, dos_drive, 0, 1, sector0)) {
        port.close(vwin32);
        report.set_reason("the first sector of " + drive_text(dos_drive) + " can't be read");
        return -1;
    }
    if (!parse_boot_sector(slot, dos_drive, sector0)) {
        port.close(vwin32);
        report.set_reason("the boot sector of " + drive_text(dos_drive) + " names no FAT or NTFS file system");
        return -1;
    }
    fd_slot& s = slot_at(slot);
    s.handle = vwin32;
    s.dos_drive = dos_drive;
    s.volume_relative = 1;
    s.position = 0;
    s.used = true;
    return slot;
}

bool win9x_readsector(const fd_slot& slot, void* buffer, std::uint32_t sector, std::uint32_t byte_offset,
                      std::uint32_t byte_count, Report& report) {
    unsigned char* out = static_cast<unsigned char*>(buffer);
    std::uint64_t at = sector;
    std::uint32_t head = byte_offset;
    // A request that fits the buffer is one call from `sector` on; a larger
    // one goes in pieces that fill the buffer at most, the offset's whole
    // sectors moving the start so that each piece begins in its first sector.
    if (std::uint64_t{byte_offset} + byte_count > WIN9X_BUFFER_BYTES) {
        // An offset of 1300 moves the start on by 2 sectors and leaves a head of 276.
        at += byte_offset / SECTOR_BYTES;
        head = byte_offset % SECTOR_BYTES;
    }
    std::uint32_t left = byte_count;
    // The body runs at least once; a zero count at offset 0 needs no sectors, so it reads nothing
    // and succeeds.
    do {
        const std::uint32_t piece = left < WIN9X_BUFFER_BYTES - head ? left : WIN9X_BUFFER_BYTES - head;
        const std::uint64_t sectors = sectors_holding(head, piece);
        // The last sector is checked in 64 bits, before the cast below could wrap the number round
        // to a low sector.
        if (sectors > 0 && at + sectors - 1 >= SECTOR_LIMIT) {
            report.set_reason("a read past sector 2^32 - 1 of " + drive_text(slot.dos_drive));
            return false;
        }
        if (sectors > 0 &&
            !readabsolutesectors32(slot.handle, slot.dos_drive, static_cast<std::uint32_t>(at),
                                   static_cast<std::uint16_t>(sectors), win9x_sector_buffer)) {
            report.set_reason("sector " + std::to_string(at) + " of " + drive_text(slot.dos_drive) + " can't be read");
            return false;
        }
        std::memcpy(out, win9x_sector_buffer + head, piece);
        out += piece;
        left -= piece;
        // The next piece starts where this one ended: head 276 and piece 748 make 1024, so two
        // sectors on with head 0.
        at += (head + piece) / SECTOR_BYTES;
        head = (head + piece) % SECTOR_BYTES;
    } while (left > 0);
    return true;
}
