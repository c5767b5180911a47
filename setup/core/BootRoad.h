// Which boot menu this system starts through, whether its firmware can run
// a 16-bit boot record at all, and on which disk a path lies: what the
// install decides before it writes anything.
#pragma once

#include <string>

enum class BootMenuKind {
    BootIni,      // Windows NT 4, 2000, XP, Server 2003: the NT boot loader reads BOOT.ini
    BootManager,  // Windows Vista and later: the Windows Boot Manager's BCD store
};

// BootMenuKindFor: the major version the system reports -> the menu it
// starts through (5 and below: BOOT.ini).
BootMenuKind BootMenuKindFor(unsigned long majorVersion);

// BootMenuOfThisSystem: -> the menu of the running Windows, by the version
// it reports.
BootMenuKind BootMenuOfThisSystem();

enum class Firmware { Bios, Uefi };

// The environment variable that forces the firmware answer ("uefi" or
// "bios") for tests.
inline constexpr wchar_t FIRMWARE_VARIABLE[] = L"QUORVEX_FIRMWARE";

// FirmwareOfThisMachine: -> how the machine started: GetFirmwareType where
// the system has it, else a firmware variable read that fails with
// ERROR_INVALID_FUNCTION on a BIOS machine (any other answer means UEFI).
Firmware FirmwareOfThisMachine();

// The environment variable that gives the disk of each drive letter for
// tests ("C:0;D:0;E:1"), where the system's disk requests cannot answer
// (Wine).
inline constexpr wchar_t DISK_NUMBERS_VARIABLE[] = L"QUORVEX_DISK_NUMBERS";

// DiskNumberOf: a path starting with a drive letter -> the number of the
// physical disk its volume lies on. Failure value: -1 (not a drive path,
// or the system cannot tell, as for a volume spanning disks).
int DiskNumberOf(const std::wstring& path);

// BootDiskNumber: the menu kind and the boot menu file -> the disk the
// BIOS started: the BOOT.ini file's disk, or the disk of the system
// partition the boot manager lives on (the system drive's when the system
// does not name it). Failure value: -1 (cannot tell).
int BootDiskNumber(BootMenuKind kind, const std::wstring& bootFile);

// SystemDriveRoot: -> the system drive with its backslash ("C:\").
std::wstring SystemDriveRoot();
