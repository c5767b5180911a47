/*
 * Finds installs through the boot menus and through folders, and deletes their files. The two menu
 * readers and the folder search accept a ".bin" only after IsOurBootRecord has compared its bytes
 * with the payload carried as a resource, so a file name alone is not enough. LeftoverInstalls
 * needs the installs the menu names, so the menu readers have to run before it. RemoveInstallFiles
 * touches files only, not the menu line or entry.
 */
#include "InstallRemoval.h"

#include <windows.h>

#include <cwctype>

#include "BootMenuFile.h"
#include "Files.h"
#include "InstallFiles.h"
#include "ProfileText.h"
#include "VersionInfo.h"
#include "Texts.h"
#include "WholeFile.h"
#include "layout.h"
#include "payloads.h"

namespace {

// The program's own boot record as it carries it. Failure value: "".
std::string ShippedBootRecord() {
    // Resource memory stays mapped with the module, so nothing is freed here. The copy takes its
    // length from SizeofResource because the record is binary and may hold zero bytes.
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, PAYLOAD_NAME(PAYLOAD_BOOT_RECORD), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (found == nullptr) return "";
    HGLOBAL loaded = LoadResource(self, found);
    const char* bytes = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    return bytes != nullptr ? std::string(bytes, SizeofResource(self, found)) : "";
}

// Lines end at LF; the CRs before it (one, or more from a program that
// writes CR LF through a text-mode stream) are not part of them.
std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    // A final LF adds no empty line: "a\n" gives one line, "a\n\n" gives "a" and "". Without a
    // last LF, end is the text's size, and end + 1 stops the loop.
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(at, end - at);
        while (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::wstring Trimmed(const std::wstring& text) {
    size_t first = text.find_first_not_of(L" \t");
    // Text of blanks only has to leave here, since substr would throw when given npos as its
    // start.
    if (first == std::wstring::npos) return L"";
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

bool EndsWithBin(const std::wstring& text) {
    // The size must exceed 4, so a bare ".bin" without a name before it does not count.
    return text.size() > 4 && _wcsicmp(text.c_str() + text.size() - 4, L".bin") == 0;
}

}  // namespace

bool IsOurBootRecord(const std::wstring& path) {
    // The payload is read once, at the first call. If it can't be loaded, its size is wrong and no
    // file is taken for ours. The size of the file on disk is checked before its contents, so a
    // large stranger is not read whole.
    static const std::string shipped = ShippedBootRecord();
    std::string bytes;
    if (shipped.size() != layout::STAGE1_SIZE || FileSizeOf(path) != static_cast<long>(layout::STAGE1_SIZE) ||
        !ReadWholeFile(path, &bytes) || bytes.size() != layout::STAGE1_SIZE)
        return false;
    // Compares the bytes from "from" up to, but not including, "to" at the same offsets in both
    // records. Bytes outside the two ranges below may differ.
    auto same = [&](size_t from, size_t to) { return bytes.compare(from, to - from, shipped, from, to - from) == 0; };
    return same(layout::STAGE1_VERSION, layout::STAGE1_VERSION + 2) && same(layout::STAGE1_CODE, layout::STAGE1_SIZE);
}

std::vector<KnownInstall> BootIniInstalls(const std::string& bootIniText) {
    std::vector<KnownInstall> installs;
    for (const ProfileEntry& entry : ProfileEntries(bootIniText, "operating systems")) {
        std::wstring path = FromAnsi(entry.key);
        // The length test guards path[1]. The colon test drops keys that are no drive path, such
        // as "multi(0)disk(0)...", before the disk is touched.
        if (path.size() < 3 || path[1] != L':' || !IsExistingFile(path) || !IsOurBootRecord(path)) continue;
        installs.push_back({BootMenuKind::BootIni, path, FromAnsi(entry.value), entry.key, L""});
    }
    return installs;
}

std::vector<KnownInstall> BootManagerInstalls(const std::wstring& listing) {
    std::vector<KnownInstall> installs;
    std::wstring identifier, partition, path, description;
    // Ends one block of the listing. The entry counts only if its identifier equals the one in the
    // record file beside the boot record, so another entry naming the same ".bin" is left out. The
    // four values are cleared whether or not it counted, or a partition from one block could join
    // a path from the next.
    auto close = [&] {
        if (!identifier.empty() && !partition.empty() && !path.empty()) {
            std::wstring bootRecord = partition + path;
            if (IsExistingFile(bootRecord) && IsOurBootRecord(bootRecord) &&
                _wcsicmp(ReadEntryRecord(ChangeExtension(bootRecord, ENTRY_RECORD_EXTENSION)).c_str(),
                         identifier.c_str()) == 0)
                installs.push_back({BootMenuKind::BootManager, bootRecord, description, "", identifier});
        }
        description.clear();
        identifier.clear();
        partition.clear();
        path.clear();
    };
    // Entries are blocks of lines, a blank line between them; each line is
    // a label, blanks, and a value.
    for (const std::wstring& line : Lines(listing + L"\n\n")) {
        std::wstring text = Trimmed(line);
        // The two LFs appended to the listing guarantee a blank line at the end, so the last block
        // is closed too.
        if (text.empty()) {
            close();
            continue;
        }
        size_t gap = text.find_first_of(L" \t");
        std::wstring value = gap == std::wstring::npos ? L"" : Trimmed(text.substr(gap));
        // The first identifier of a block is the entry's own. Later ones in the same block are
        // values of other elements and must not replace it.
        if (identifier.empty() && IsEntryIdentifier(value)) identifier = value;
        // "description" has 11 characters, so a gap at 11 means the label is exactly that word and
        // not a longer one starting with it.
        if (gap == 11 && _wcsnicmp(text.c_str(), L"description", 11) == 0) description = value;
        // "partition=C:" is 10 + 2 = 12 characters, and substr(10, 2) gives "C:". Joined with a
        // path such as "\boot\a.bin" it becomes "C:\boot\a.bin".
        if (value.size() == 12 && _wcsnicmp(value.c_str(), L"partition=", 10) == 0 && value[11] == L':')
            partition = value.substr(10, 2);
        if (!value.empty() && value[0] == L'\\' && EndsWithBin(value)) path = value;
    }
    return installs;
}

bool IsOurConfigurator(const std::wstring& path) {
    return IsExistingFile(path) && ProductNameOf(path) == L"Quorvex";
}

namespace {

const wchar_t CONFIGURATOR_NAME[] = L"zentrix.exe";

// The boot records of ours in the folder that are not known yet, added.
void AddLeftoverBootRecords(const std::wstring& folder, const std::vector<KnownInstall>& named,
                            std::vector<KnownInstall>* leftovers) {
    // Looks in the leftovers found so far as well, so a folder passed twice does not list its
    // records twice.
    auto known = [&](const std::wstring& bootRecord) {
        for (const std::vector<KnownInstall>* list : {&named, static_cast<const std::vector<KnownInstall>*>(leftovers)})
            for (const KnownInstall& install : *list)
                if (SameFile(install.bootRecord, bootRecord)) return true;
        return false;
    };
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(JoinPath(folder, L"*.bin").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // The last value of the entry pushed below is inMenu, false here. Its kind is only a
        // filler, as no menu names the file.
        std::wstring bootRecord = JoinPath(folder, found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsOurBootRecord(bootRecord) &&
            !known(bootRecord))
            leftovers->push_back({BootMenuKind::BootIni, bootRecord, L"", "", L"", false});
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// The folder's configurator, added when it is ours, beside no install
// listed (the check of such an install writes and deletes it anyway) and
// not listed yet.
void AddLoneConfigurator(const std::wstring& folder, const std::vector<KnownInstall>& named,
                         std::vector<KnownInstall>* leftovers) {
    const std::wstring configurator = JoinPath(folder, CONFIGURATOR_NAME);
    if (!IsOurConfigurator(configurator)) return;
    for (const std::vector<KnownInstall>* list : {&named, static_cast<const std::vector<KnownInstall>*>(leftovers)})
        for (const KnownInstall& install : *list) {
            // A lone configurator keeps its own path in bootRecord, so that is compared directly.
            // For other installs the path is built from their folder.
            const std::wstring beside =
                install.loneConfigurator ? install.bootRecord : JoinPath(FolderOf(install.bootRecord), CONFIGURATOR_NAME);
            if (SameFile(beside, configurator)) return;
        }
    KnownInstall lone{BootMenuKind::BootIni, configurator, L"", "", L"", false};
    lone.loneConfigurator = true;
    leftovers->push_back(lone);
}

}  // namespace

std::vector<KnownInstall> LeftoverInstalls(const std::vector<std::wstring>& folders,
                                           const std::vector<KnownInstall>& named) {
    // With "a.bin" of ours and "zentrix.exe" in one folder, the first pass lists "a.bin" and the
    // second then adds nothing.
    std::vector<KnownInstall> leftovers;
    for (const std::wstring& folder : folders)
        if (IsExistingFolder(folder)) AddLeftoverBootRecords(folder, named, &leftovers);
    // Every boot record first: a configurator beside any of them is theirs.
    for (const std::wstring& folder : folders)
        if (IsExistingFolder(folder)) AddLoneConfigurator(folder, named, &leftovers);
    return leftovers;
}

std::wstring FolderOfInstall(const KnownInstall& install) { return FolderOf(install.bootRecord); }

std::vector<std::wstring> InstallFilesOf(const std::wstring& bootRecord) {
    // ProtectInstallFiles walks this same list, so an extension added here is both protected after
    // an install and deleted at removal.
    std::vector<std::wstring> files = {bootRecord};
    for (const wchar_t* extension : {L".dsk", L".img", ENTRY_RECORD_EXTENSION})
        files.push_back(ChangeExtension(bootRecord, extension));
    return files;
}

std::vector<std::wstring> FilesOfListed(const KnownInstall& install) {
    // Without this, the configurator's path would also yield "zentrix.dsk" and "zentrix.img",
    // files that are not part of it.
    if (install.loneConfigurator) return {install.bootRecord};
    return InstallFilesOf(install.bootRecord);
}

std::wstring RemoveInstallFiles(const KnownInstall& install) {
    // A file that can't be deleted does not stop the others. The names are parted by CR LF, with
    // none after the last.
    std::wstring left;
    for (const std::wstring& file : FilesOfListed(install))
        if (!ForceDeleteFile(file)) left += (left.empty() ? L"" : L"\r\n") + file;
    return left;
}
