// The install kept for administrators: whoever may write the boot record,
// the loader or the image can run code of their own before any operating
// system at the next start of the menu line. On volumes that keep
// permissions (NTFS) the folder the setup makes and every file it writes
// get a descriptor of their own that lets Administrators and SYSTEM change
// them and everyone else (Users) only read and run them, with nothing
// inherited from the folders above.
#pragma once

#include <string>

// The environment variable that names the save folder's file system for
// tests ("FAT32" and the like: a file system that keeps no permissions),
// where the test machine's volumes all keep them.
inline constexpr wchar_t FILE_SYSTEM_VARIABLE[] = L"QUORVEX_FILE_SYSTEM";

// The environment variable that names a file to which every descriptor set
// is also appended (a line each: the path, a tab, the self-relative
// descriptor in hexadecimal), for tests under Wine, whose file systems keep
// no descriptors to read back.
inline constexpr wchar_t SECURITY_RECORD_VARIABLE[] = L"QUORVEX_SECURITY_RECORD";

struct VolumePermissions {
    bool kept = true;        // the volume keeps security descriptors
    std::wstring fileSystem; // its file system's name ("NTFS", "FAT32"), "" when the system does not say
};

// PermissionsOfVolume: a path -> whether the volume that holds it keeps
// permissions (FILE_PERSISTENT_ACLS), and its file system's name. Failure
// value: kept true with an empty name (the system does not say; the
// protection is then tried and its own failure reported).
VolumePermissions PermissionsOfVolume(const std::wstring& path);

// ProtectPath: a file or folder path, whether it is a folder -> true when
// its descriptor is exactly Administrators and SYSTEM full control, Users
// read and run (for a folder, inherited by what is made in it), nothing
// inherited from above. Failure value: false with the system's text in
// *reason.
bool ProtectPath(const std::wstring& path, bool folder, std::wstring* reason);

// OpenToOthers: a folder -> true when someone other than Administrators,
// SYSTEM, the system's services and the user running the setup may add, change, delete or rename
// entries in it or change its permissions (an entry of its descriptor
// allows it, or it has no list of entries at all).
// Failure value: false (the descriptor can't be read).
bool OpenToOthers(const std::wstring& folder);
