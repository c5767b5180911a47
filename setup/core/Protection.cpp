#include "Protection.h"

#include <windows.h>

#include <aclapi.h>

#include <string>
#include <vector>

#include "Texts.h"

namespace {

// Windows NT 4 has no inheritance to block: there the descriptor is set
// without the flag. The functions are looked up, not imported, so that the
// program starts on every system from NT 4 on.
using SetNamedSecurityInfoFn = DWORD(WINAPI*)(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
using GetNamedSecurityInfoFn = DWORD(WINAPI*)(LPCWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                                              PACL*, PSECURITY_DESCRIPTOR*);

template <class Function>
Function Advapi(const char* name) {
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    if (advapi == nullptr) advapi = LoadLibraryW(L"advapi32.dll");
    return advapi != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(advapi, name)))
                             : nullptr;
}

// A well-known SID of the NT authority, freed with the object.
class WellKnownSid {
public:
    WellKnownSid(DWORD first, DWORD second = 0) {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        AllocateAndInitializeSid(&nt, second != 0 ? 2 : 1, first, second, 0, 0, 0, 0, 0, 0, &sid_);
    }
    ~WellKnownSid() {
        if (sid_ != nullptr) FreeSid(sid_);
    }
    WellKnownSid(const WellKnownSid&) = delete;
    WellKnownSid& operator=(const WellKnownSid&) = delete;
    PSID get() const { return sid_; }

private:
    PSID sid_ = nullptr;
};

constexpr DWORD READ_AND_RUN = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

// The three entries in `acl` (room made by the caller); false when the
// system refuses one.
bool FillAcl(std::vector<unsigned char>& room, bool folder) {
    WellKnownSid admins(SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    WellKnownSid system(SECURITY_LOCAL_SYSTEM_RID);
    WellKnownSid users(SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS);
    if (admins.get() == nullptr || system.get() == nullptr || users.get() == nullptr) return false;
    room.assign(sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(admins.get())), 0);
    PACL acl = reinterpret_cast<PACL>(room.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(room.size()), ACL_REVISION)) return false;
    const struct {
        PSID sid;
        DWORD mask;
    } entries[] = {{admins.get(), FILE_ALL_ACCESS}, {system.get(), FILE_ALL_ACCESS}, {users.get(), READ_AND_RUN}};
    for (const auto& entry : entries) {
        if (!AddAccessAllowedAce(acl, ACL_REVISION, entry.mask, entry.sid)) return false;
        // AddAccessAllowedAceEx is not in NT 4: the flags go into the header.
        void* ace = nullptr;
        if (folder && GetAce(acl, acl->AceCount - 1, &ace))
            static_cast<ACE_HEADER*>(ace)->AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    }
    return true;
}

// The user running the setup (an administrator: the setup asks to run as
// one), whose own entries don't open a folder to others.
bool IsThisUser(PSID sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    unsigned char room[256];
    DWORD size = 0;
    bool same = GetTokenInformation(token, TokenUser, room, sizeof room, &size) &&
                EqualSid(sid, reinterpret_cast<TOKEN_USER*>(room)->User.Sid);
    CloseHandle(token);
    return same;
}

bool Trusted(PSID sid) {
    WellKnownSid admins(SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    WellKnownSid system(SECURITY_LOCAL_SYSTEM_RID);
    if (sid == nullptr || !IsValidSid(sid)) return false;
    if (EqualSid(sid, admins.get()) || EqualSid(sid, system.get()) || IsThisUser(sid)) return true;
    // NT SERVICE\... (TrustedInstaller among them): S-1-5-80-...
    const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    return memcmp(authority, &nt, sizeof nt) == 0 && *GetSidSubAuthorityCount(sid) >= 1 &&
           *GetSidSubAuthority(sid, 0) == SECURITY_SERVICE_ID_BASE_RID;
}

constexpr DWORD CHANGES = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                          GENERIC_WRITE | GENERIC_ALL;

bool AclOpenToOthers(PACL acl) {
    if (acl == nullptr) return true;  // no list: everyone may do everything
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace)) continue;
        const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        const ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & CHANGES) != 0 && !Trusted(const_cast<DWORD*>(&allowed->SidStart))) return true;
    }
    return false;
}

// The test switch's record of a descriptor set: the list, marked protected
// as the system marks it, made self-relative by the system.
void Record(const std::wstring& path, PACL acl) {
    wchar_t file[MAX_PATH] = {};
    if (GetEnvironmentVariableW(SECURITY_RECORD_VARIABLE, file, MAX_PATH) == 0) return;
    using SetControlFn = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL, SECURITY_DESCRIPTOR_CONTROL);
    auto setControl = Advapi<SetControlFn>("SetSecurityDescriptorControl");
    SECURITY_DESCRIPTOR absolute;
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE);
    if (setControl != nullptr) setControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    unsigned char bytes[1024];
    DWORD size = sizeof bytes;
    if (!MakeSelfRelativeSD(&absolute, bytes, &size)) return;
    int n = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string line(static_cast<size_t>(n > 1 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, line.data(), n, nullptr, nullptr);
    line += '\t';
    for (DWORD i = 0; i < size; ++i) {
        static const char digits[] = "0123456789ABCDEF";
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 15];
    }
    line += "\r\n";
    HANDLE out = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE) WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
}

// The root of the volume that holds the path: GetVolumePathNameW from
// Windows 2000 on (a folder mounted as a volume has its own), else the
// drive's root.
bool VolumeRoot(const std::wstring& path, wchar_t (&root)[MAX_PATH]) {
    using Fn = BOOL(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
    auto get = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetVolumePathNameW")));
    if (get != nullptr) return get(path.c_str(), root, MAX_PATH) != 0;
    if (path.size() < 2 || path[1] != L':') return false;
    root[0] = path[0];
    root[1] = L':';
    root[2] = L'\\';
    root[3] = L'\0';
    return true;
}

}  // namespace

VolumePermissions PermissionsOfVolume(const std::wstring& path) {
    VolumePermissions answer;
    wchar_t forced[32] = {};
    if (GetEnvironmentVariableW(FILE_SYSTEM_VARIABLE, forced, 32) > 0) {
        answer.fileSystem = forced;
        answer.kept = answer.fileSystem == L"NTFS";
        return answer;
    }
    wchar_t root[MAX_PATH] = {}, name[MAX_PATH] = {};
    DWORD flags = 0;
    if (!VolumeRoot(path, root)) return answer;
    if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, name, MAX_PATH)) return answer;
    answer.fileSystem = name;
    answer.kept = (flags & FILE_PERSISTENT_ACLS) != 0;
    return answer;
}

bool ProtectPath(const std::wstring& path, bool folder, std::wstring* reason) {
    auto set = Advapi<SetNamedSecurityInfoFn>("SetNamedSecurityInfoW");
    std::vector<unsigned char> room;
    if (set == nullptr || !FillAcl(room, folder)) {
        *reason = SystemErrorText(set == nullptr ? ERROR_PROC_NOT_FOUND : GetLastError());
        return false;
    }
    std::wstring name = path;
    PACL acl = reinterpret_cast<PACL>(room.data());
    // Where the system keeps permissions in the file's mode (Wine), a new
    // list can change its read-only attribute: the attributes are kept.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    DWORD error = set(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                      nullptr, nullptr, acl, nullptr);
    if (error == ERROR_INVALID_PARAMETER)  // NT 4: no such flag
        error = set(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
    if (attributes != INVALID_FILE_ATTRIBUTES && GetFileAttributesW(path.c_str()) != attributes)
        SetFileAttributesW(path.c_str(), attributes);
    if (error == ERROR_SUCCESS) {
        Record(path, acl);
        return true;
    }
    *reason = SystemErrorText(error);
    return false;
}

bool OpenToOthers(const std::wstring& folder) {
    auto get = Advapi<GetNamedSecurityInfoFn>("GetNamedSecurityInfoW");
    if (get == nullptr) return false;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (get(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr, &descriptor) !=
        ERROR_SUCCESS)
        return false;
    const bool open = AclOpenToOthers(acl);
    LocalFree(descriptor);
    return open;
}
