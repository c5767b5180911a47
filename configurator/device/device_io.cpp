// The descriptor calls, the same on every platform: opening into the shared
// table, positioning, reads through whole aligned sectors, sector-and-offset
// reads and closing. The system calls themselves are the platform's
// (device_system.h); the Windows 9x branch is win9x_device.cpp.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cause_lines.h"
#include "device.h"
#include "device_session.h"
#include "device_slots.h"
#include "device_system.h"
#include "sector_span.h"
#include "win9x_device.h"

namespace {

// ReadFile moves at most 2 GB at once.
constexpr std::uint64_t MAX_SPAN = 0x7fffffff;

// One bounce buffer, page-aligned as raw disks and volumes need it, kept and
// grown as needed.
void* bounce_buffer(std::size_t size) {
    // Every read shares this block, so its bytes last only until the next call. `room` drops to 0
    // before the new allocation: if that fails, the block is null with no room, and the next
    // request allocates again instead of using freed memory.
    static void* block = nullptr;
    static std::size_t room = 0;
    if (size > room) {
        page_free(block, room);
        room = 0;
        block = page_alloc(size);
        if (block == nullptr) return nullptr;
        room = size;
    }
    return block;
}

std::string sector_text(std::uint64_t byte_position) { return std::to_string(byte_position / SECTOR_BYTES); }

}  // namespace

std::string device_system::failed(const char* call) { return std::string(call) + " failed"; }

void report_device_error(int line, const char* function, const char* detail, Report& report) {
    // The system's text first, before anything else can change its last error.
    const std::string text = device_system::error_text();
    report.add(Stream::out, std::string(device_system::error_words.module) + "(" + std::to_string(line) +
                                "):" + function + "\t" + text + " " + detail + "\n");
}

bool parse_disk_name(const char* name, int* disk, int* partition, Report& report) {
    // sscanf returns how many numbers it stored: "(hd0,1)" gives 2, "(hd0)" gives 1 because the
    // comma is not found, and "c:" gives 0. With 1, `partition` was not written, so it is set to
    // -1 below for the whole disk.
    const int n = std::sscanf(name, "(hd%d,%d)", disk, partition);
    if (n < 1) {
        report.set_reason(std::string(name) + " names no disk: (hdN) or (hdN,M) expected");
        return false;
    }
    if (n == 1) *partition = -1;
    return true;
}

std::string volume_unopened(const std::string& volume, const Report& report) {
    std::string line = "the volume " + volume + " can't be opened";
    if (!report.reason().empty()) line += ": " + report.reason();
    return line;
}

int device_open(const char* name, Report& report) {
    report.clear_reason();
    // The slot found here is not taken until `used` is set at the end, so a return on failure in
    // between leaves it free for the next open.
    const int fd = free_slot();
    if (fd < 0) {
        device_system::set_error(device_system::Error::too_many_open);
        report_device_error(__LINE__, "win32_open", cause::TOO_MANY_OPEN_FILES, report);
        report.set_reason(cause::ALL_SLOTS_OPEN);
        return -1;
    }
    fd_slot& slot = slot_at(fd);
    slot = fd_slot{};

    // Windows 95, 98 and Me reach volumes and disks only through vwin32.
    if (is_win9x()) {
        // A result of 0 means the name is no DOS drive, and it then takes the ordinary way below
        // even on Windows 9x.
        if (const int dos_drive = win9x_dos_drive(name); dos_drive != 0) {
            return win9x_open(fd, dos_drive, report);
        }
    }
    if (!device_system::open_name(name, slot, report)) return -1;
    if (!sector_fits(slot.start_offset)) {
        // The handle is already open but the slot is not yet marked used, so it is closed here,
        // before the slot that holds it is wiped. The start is copied first because the reason
        // still needs it.
        const std::uint64_t start = slot.start_offset;
        device_system::close(slot.handle);
        slot = fd_slot{};
        report.set_reason(std::string(name) + " starts at sector " + sector_text(start) +
                          ", past the last sector number a boot file can hold (2^32 - 1)");
        return -1;
    }
    slot.position = 0;
    slot.used = true;
    return fd;
}

std::int64_t device_seek(int fd, std::int64_t offset, Report& report) {
    fd_slot* s = slot_of(fd);
    if (s == nullptr) {
        device_system::set_error(device_system::Error::bad_handle);
        report_device_error(__LINE__, "win32_lseek", device_system::failed(device_system::error_words.seek).c_str(),
                            report);
        report.set_reason("descriptor " + std::to_string(fd) + " is not open");
        return -1;
    }
    // A volume's handle counts from the volume's own start, a disk's from the start of the disk.
    // With a partition at byte 32256, offset 512 means byte 512 in the first case and 32768 in the
    // second.
    const std::uint64_t base = s->volume_relative ? 0 : s->start_offset;
    // Adding 1 before negating keeps the lowest 64-bit value from overflowing. With a base of
    // 1024, offset -1024 is allowed and lands on byte 0, while -1025 gives 1025 > 1024 and is
    // refused.
    const bool before_start = offset < 0 && static_cast<std::uint64_t>(-(offset + 1)) + 1 > base;
    // The unsigned sum wraps as wanted for a negative offset: 1024 and -512 give 512. It means
    // nothing when before_start is set, which is why that is tested first and the seek is then not
    // tried.
    const std::uint64_t distance = base + static_cast<std::uint64_t>(offset);
    if (before_start || distance > static_cast<std::uint64_t>(INT64_MAX) || !device_system::seek(s->handle, distance)) {
        if (before_start) device_system::set_error(device_system::Error::bad_parameter);
        report_device_error(__LINE__, "win32_lseek", device_system::failed(device_system::error_words.seek).c_str(),
                            report);
        report.set_reason("can't position at byte " + std::to_string(offset));
        // A failed seek leaves no position, so device_read refuses this descriptor until a later
        // seek succeeds, rather than reading from the old place.
        s->position = -1;
        return -1;
    }
    s->position = static_cast<std::int64_t>(distance);
    return s->position;
}

std::int64_t device_read(int fd, void* buffer, std::int64_t count, Report& report) {
    fd_slot* s = slot_of(fd);
    // Comes before the checks, so a read of nothing succeeds whatever the descriptor or its
    // position.
    if (count == 0) return 0;
    if (s == nullptr || count < 0 || s->position < 0) {
        device_system::set_error(s == nullptr ? device_system::Error::bad_handle : device_system::Error::bad_parameter);
        report_device_error(__LINE__, "win32_read", device_system::failed(device_system::error_words.read).c_str(),
                            report);
        report.set_reason(s == nullptr ? "descriptor " + std::to_string(fd) + " is not open"
                                       : std::string(cause::NO_VALID_POSITION));
        return -1;
    }
    // Raw disks take only whole sectors at sector boundaries. With 512-byte sectors, 100 bytes at
    // position 1000 become a span from byte 512 with a length of 1024, and the wanted bytes start
    // 488 into it (the head).
    const SectorSpan span = span_around(static_cast<std::uint64_t>(s->position), static_cast<std::uint64_t>(count));
    // The limit is on the rounded span, not on `count`: a count of 0x7fffffff already rounds up to
    // 0x80000000 and is refused. This end and the next leave a reason but add no error line.
    if (span.length > MAX_SPAN) {
        report.set_reason(cause::READ_OVER_2_GB);
        return -1;
    }
    unsigned char* bounce = static_cast<unsigned char*>(bounce_buffer(static_cast<std::size_t>(span.length)));
    if (bounce == nullptr) {
        report.set_reason("no memory for a read of " + std::to_string(span.length) + " bytes");
        return -1;
    }
    std::size_t got = 0;
    const bool read = device_system::read_at(s->handle, span.aligned, bounce, static_cast<std::size_t>(span.length), got);
    s->position = static_cast<std::int64_t>(span.aligned);
    if (!read) {
        report_device_error(__LINE__, "win32_read", device_system::failed(device_system::error_words.read).c_str(),
                            report);
        report.set_reason("sector " + sector_text(span.aligned) + " can't be read");
        return -1;
    }
    // Past the end of a file the request reads as zeros; only what was
    // really read from the request on counts, not the span's head.
    std::memset(bounce + got, 0, static_cast<std::size_t>(span.length) - got);
    std::memcpy(buffer, bounce + span.head, static_cast<std::size_t>(count));
    // In the example above, a file that ends at byte 1050 gives got = 538, so 538 - 488 = 50 bytes
    // count as delivered and the other 50 are zeros. A file that ends before the position gives a
    // negative number, returned as 0; a full span gives 536, cut to the 100 asked for.
    const std::int64_t delivered = static_cast<std::int64_t>(got) - static_cast<std::int64_t>(span.head);
    return delivered < 0 ? 0 : (delivered < count ? delivered : count);
}

bool device_read_sectors(int fd, void* buffer, std::uint32_t sector, std::int32_t byte_offset, std::int32_t byte_count,
                         Report& report) {
    // Tested before the casts to unsigned below, which would turn -1 into 4294967295.
    if (byte_offset < 0 || byte_count < 0) {
        device_system::set_error(device_system::Error::bad_parameter);
        report_device_error(__LINE__, "win32_readsector", cause::LSEEK_FAILED, report);
        report.set_reason("a read of " + std::to_string(byte_count) + " bytes at offset " +
                          std::to_string(byte_offset));
        return false;
    }
    if (is_win9x()) {
        // A vwin32 drive reads by sector number straight away and so goes round device_seek and
        // the slot's position.
        const fd_slot* s = slot_of(fd);
        if (s != nullptr && s->dos_drive != 0)
            return win9x_readsector(*s, buffer, sector, static_cast<std::uint32_t>(byte_offset),
                                    static_cast<std::uint32_t>(byte_count), report);
    }
    // The offset may reach into later sectors: sector 10 with offset 600 is byte 5720, which is
    // byte 88 of sector 11. When the seek fails it has already added its own line and reason; the
    // line here follows it and leaves the reason alone.
    if (device_seek(fd, static_cast<std::int64_t>(sector_byte(sector, static_cast<std::uint32_t>(byte_offset))),
                    report) < 0) {
        report_device_error(__LINE__, "win32_readsector", cause::LSEEK_FAILED, report);
        return false;
    }
    // Only -1 is a failure. A read that runs past the end of a file is still true, with zeros in
    // the rest of the buffer.
    return device_read(fd, buffer, byte_count, report) >= 0;
}

bool device_close(int fd, Report& report) {
    fd_slot* s = slot_of(fd);
    if (s == nullptr) {
        device_system::set_error(device_system::Error::bad_handle);
        report_device_error(__LINE__, "win32_close", device_system::failed(device_system::error_words.close).c_str(),
                            report);
        report.set_reason("descriptor " + std::to_string(fd) + " is not open");
        return false;
    }
    // The slot is emptied before the system call, from a copy, so that it is free even when
    // closing fails; a second close of the same descriptor is then refused and can't reach the old
    // handle.
    const fd_slot closing = *s;
    *s = fd_slot{};
    // A handle goes back to the side that opened it: a slot with a DOS drive belongs to vwin32,
    // the rest to the platform.
    const bool closed = closing.dos_drive != 0 ? vwin32_port().close(closing.handle) != 0
                                               : device_system::close(closing.handle);
    if (!closed) {
        report_device_error(__LINE__, "win32_close", device_system::failed(device_system::error_words.close).c_str(),
                            report);
        report.set_reason("descriptor " + std::to_string(fd) + " can't be closed");
        return false;
    }
    return true;
}

std::uint32_t device_part_start(int fd) {
    const fd_slot* s = slot_of(fd);
    // device_open turns away a start that doesn't fit 32 bits on its ordinary way, so the cast
    // loses nothing there: byte 32256 gives sector 63.
    return s != nullptr ? static_cast<std::uint32_t>(s->start_offset / SECTOR_BYTES) : 0;
}
