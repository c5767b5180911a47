// The Windows 95, 98 and Me branch of the device layer: volumes reached
// through the system's vwin32 device by their DOS drive number, read with
// INT 21h function 7305h (extended absolute disk read), placed on their disk
// by the hidden-sectors count of their own boot sector. Only reading.
//
// The packets and registers are built here on every platform; the three
// system calls behind them (opening vwin32, DeviceIoControl, the version
// check) go through a port that a test replaces with a stand-in.
#pragma once

#include <cstdint>

#include "device_slots.h"
#include "report.h"

// The platform's DIOC_REGISTERS: passed as both input and output.
struct DiocRegisters {
    std::uint32_t reg_EBX;
    std::uint32_t reg_EDX;
    std::uint32_t reg_ECX;
    std::uint32_t reg_EAX;
    std::uint32_t reg_EDI;
    std::uint32_t reg_ESI;
    std::uint32_t reg_Flags;
};
static_assert(sizeof(DiocRegisters) == 28, "DIOC_REGISTERS is seven 32-bit values");

// The platform's DISKIO transfer packet, packed.
#pragma pack(push, 1)
struct DiskIo {
    std::uint32_t start_sector;
    std::uint16_t count;
    std::uint32_t buffer;  // linear address
};
#pragma pack(pop)
static_assert(sizeof(DiskIo) == 10, "DISKIO is 10 bytes");

// VWIN32_DIOC_DOS_DRIVEINFO: the INT 21h function 73h service.
constexpr std::uint32_t VWIN32_DIOC_DOS_DRIVEINFO = 6;
constexpr std::uint32_t CARRY_FLAG = 1;
constexpr std::uint32_t WIN9X_BUFFER_BYTES = 32768;

struct Vwin32Port {
    // () -> nonzero on Windows 95, 98 and Me.
    int (*is_win9x)();
    // () -> a handle of "\\.\vwin32", or 0 when it can't be opened.
    std::intptr_t (*open)();
    // handle, control code, registers -> nonzero when DeviceIoControl
    // succeeded; the registers come back as the system left them.
    int (*call)(std::intptr_t vwin32, std::uint32_t control, DiocRegisters* registers);
    // handle -> nonzero when closed.
    int (*close)(std::intptr_t vwin32);
    // memory -> the 32-bit linear address the system knows it by.
    std::uint32_t (*linear)(const void* address);
};

// The port in use: the platform's own unless a test has set another.
const Vwin32Port& vwin32_port();
// set_vwin32_port: port, or null for the platform's own. The port must
// outlive its use.
void set_vwin32_port(const Vwin32Port* port);
// The platform's own port (win32_device.cpp, linux_device.cpp).
const Vwin32Port& platform_vwin32_port();

// Every Windows 9x sector read lands here before its slice is copied out.
extern unsigned char win9x_sector_buffer[WIN9X_BUFFER_BYTES];

// win9x_dos_drive: a device name -> its DOS drive number (letter index + 1;
// N + 3 for (hdN,M) and (hdN)), or 0 for a plain file.
int win9x_dos_drive(const char* name);

// win9x_open: a free slot, DOS drive number, report -> the slot, filled in
// and in use, or -1 with the reason in the report (nothing printed).
int win9x_open(int slot, int dos_drive, Report& report);

// readabsolutesectors32: vwin32 handle, DOS drive, volume-relative start
// sector, sector count, destination -> true; false when the call failed or
// came back with carry set (its caller words the reason).
[[nodiscard]] bool readabsolutesectors32(std::intptr_t vwin32, int dos_drive, std::uint32_t start_sector,
                                         std::uint16_t count, void* buffer);

// parse_boot_sector: slot, DOS drive, the volume's sector 0 -> true with the
// slot's start_offset set to hidden sectors x 512; false for a hard-disk
// volume whose boot sector names no FAT or NTFS (its caller words the reason).
[[nodiscard]] bool parse_boot_sector(int slot, int dos_drive, const unsigned char* sector0);

// win9x_readsector: open 9x slot, destination, volume-relative sector, byte
// offset, byte count, report -> true; false with the reason in the report.
// Requests past the buffer are split.
[[nodiscard]] bool win9x_readsector(const fd_slot& slot, void* buffer, std::uint32_t sector, std::uint32_t byte_offset,
                                    std::uint32_t byte_count, Report& report);
