#include "BootRoad.h"

#include <windows.h>
#include <winioctl.h>

#include <cwctype>

namespace {

std::wstring EnvironmentText(const wchar_t* name) {
    wchar_t value[512] = {};
    DWORD length = GetEnvironmentVariableW(name, value, 512);
    if (length == 0 || length >= 512) return L"";
    return value;
}

wchar_t DriveLetterOf(const std::wstring& path) {
    if (path.size() < 2 || path[1] != L':' || !std::iswalpha(path[0])) return 0;
    return static_cast<wchar_t>(std::towupper(path[0]));
}

// The test switch's disk of a drive letter; -2 when the switch is unset,
// -1 when it does not name the letter.
int SwitchedDiskNumber(wchar_t letter) {
    std::wstring table = EnvironmentText(DISK_NUMBERS_VARIABLE);
    if (table.empty()) return -2;
    size_t at = 0;
    while (at < table.size()) {
        size_t end = table.find(L';', at);
        if (end == std::wstring::npos) end = table.size();
        std::wstring item = table.substr(at, end - at);
        if (item.size() >= 3 && item[1] == L':' && static_cast<wchar_t>(std::towupper(item[0])) == letter)
            return _wtoi(item.c_str() + 2);
        at = end + 1;
    }
    return -1;
}

// The disk of an open volume. Failure value: -1.
int DiskNumberOfDevice(const std::wstring& device) {
    HANDLE volume = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (volume == INVALID_HANDLE_VALUE) return -1;
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                              nullptr);
    CloseHandle(volume);
    if (!ok || number.DeviceType != FILE_DEVICE_DISK) return -1;
    return static_cast<int>(number.DeviceNumber);
}

}  // namespace

BootMenuKind BootMenuKindFor(unsigned long majorVersion) {
    return majorVersion >= 6 ? BootMenuKind::BootManager : BootMenuKind::BootIni;
}

BootMenuKind BootMenuOfThisSystem() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // A program without a compatibility manifest is told 6.2 on Windows 8.1
    // and later: still the boot manager's side of the line.
    if (!GetVersionExW(&version)) return BootMenuKind::BootIni;
    return BootMenuKindFor(version.dwMajorVersion);
}

Firmware FirmwareOfThisMachine() {
    std::wstring forced = EnvironmentText(FIRMWARE_VARIABLE);
    if (_wcsicmp(forced.c_str(), L"uefi") == 0) return Firmware::Uefi;
    if (_wcsicmp(forced.c_str(), L"bios") == 0) return Firmware::Bios;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Windows 8 and later say it directly (1 = BIOS, 2 = UEFI).
    using GetFirmwareTypeFn = BOOL(WINAPI*)(DWORD*);
    auto getFirmwareType = reinterpret_cast<GetFirmwareTypeFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetFirmwareType")));
    if (getFirmwareType != nullptr) {
        DWORD type = 0;
        if (getFirmwareType(&type) && (type == 1 || type == 2)) return type == 2 ? Firmware::Uefi : Firmware::Bios;
    }
    // Before it: reading any firmware variable fails with ERROR_INVALID_FUNCTION
    // on a BIOS machine, and with something else (no privilege, no such
    // variable) on a UEFI one.
    using GetVariableFn = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, PVOID, DWORD);
    auto getVariable = reinterpret_cast<GetVariableFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetFirmwareEnvironmentVariableW")));
    if (getVariable == nullptr) return Firmware::Bios;  // Windows 2000: no UEFI
    char value[4];
    if (getVariable(L"", L"{00000000-0000-0000-0000-000000000000}", value, sizeof value) == 0 &&
        GetLastError() == ERROR_INVALID_FUNCTION)
        return Firmware::Bios;
    return Firmware::Uefi;
}

int DiskNumberOf(const std::wstring& path) {
    wchar_t letter = DriveLetterOf(path);
    if (letter == 0) return -1;
    int switched = SwitchedDiskNumber(letter);
    if (switched != -2) return switched;
    return DiskNumberOfDevice(std::wstring(L"\\\\.\\") + letter + L":");
}

std::wstring SystemDriveRoot() {
    std::wstring drive = EnvironmentText(L"SystemDrive");
    if (drive.size() != 2) {
        wchar_t windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        drive = std::wstring(windows).substr(0, 2);
    }
    return drive + L"\\";
}

int BootDiskNumber(BootMenuKind kind, const std::wstring& bootFile) {
    if (kind == BootMenuKind::BootIni) return DiskNumberOf(bootFile);
    // The partition the boot manager was started from, as setup recorded it
    // ("\Device\HarddiskVolume1").
    if (SwitchedDiskNumber(L'C') == -2) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Setup", 0, KEY_READ, &key) == ERROR_SUCCESS) {
            wchar_t device[MAX_PATH] = {};
            DWORD size = sizeof device - sizeof(wchar_t), type = 0;
            LONG read = RegQueryValueExW(key, L"SystemPartition", nullptr, &type, reinterpret_cast<BYTE*>(device), &size);
            RegCloseKey(key);
            if (read == ERROR_SUCCESS && type == REG_SZ && device[0] == L'\\') {
                int disk = DiskNumberOfDevice(std::wstring(L"\\\\?\\GLOBALROOT") + device);
                if (disk >= 0) return disk;
            }
        }
    }
    return DiskNumberOf(SystemDriveRoot());
}
