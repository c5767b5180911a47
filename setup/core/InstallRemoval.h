// The installs this program made on this machine, found again, and their
// removal: the BOOT.ini line or the boot manager entry, then the files of
// the install (image copy, boot record, loader, identifier record).
#pragma once

#include <string>
#include <vector>

#include "BootManagerEntry.h"
#include "BootRoad.h"

struct KnownInstall {
    BootMenuKind kind = BootMenuKind::BootIni;
    std::wstring bootRecord;  // full path of the ".bin" (of the ".exe" for a lone configurator)
    std::wstring menuText;    // as the menu shows it ("" when unknown)
    std::string iniKey;       // BOOT.ini road: the line's key as written
    std::wstring identifier;  // boot manager road: the entry
    bool inMenu = true;       // false: files no menu line names (an older version's, a run cut short)
    bool loneConfigurator = false;  // our "zentrix.exe" in a save folder, no install beside it
};

// IsOurBootRecord: path -> whether the file is one of this program's boot
// records: 512 bytes, the boot code and signature of the boot record payload
// (the fields the configurator patches aside) and its version word.
bool IsOurBootRecord(const std::wstring& path);

// BootIniInstalls: the BOOT.ini text -> the "operating systems" lines whose
// key is an existing file that is one of our boot records.
std::vector<KnownInstall> BootIniInstalls(const std::string& bootIniText);

// BootManagerInstalls: the output of "bcdedit /enum all /v" -> the boot
// sector entries whose boot record is one of ours and whose identifier is
// the one recorded beside it. Only values are read (identifiers,
// "partition=X:", a path ending in ".bin"), never the labels, which
// bcdedit prints in the system's language; but the menu text, the value
// of the element "description", whose name bcdedit keeps in every
// language ("" where no such line is found).
std::vector<KnownInstall> BootManagerInstalls(const std::wstring& listing);

// IsOurConfigurator: path -> whether the file is this program's
// configurator: a program file whose version resource names the product
// Quorvex. Failure value: false.
bool IsOurConfigurator(const std::wstring& path);

// LeftoverInstalls: folders to look in, the installs the menu names -> the
// boot records of ours in those folders that none of them is (compared by
// file identity), each as an install not in the menu; then each folder's
// "zentrix.exe" of ours that lies beside none of those installs, as a lone
// configurator.
std::vector<KnownInstall> LeftoverInstalls(const std::vector<std::wstring>& folders,
                                           const std::vector<KnownInstall>& named);

// FolderOfInstall: an install -> the folder its boot record lies in.
std::wstring FolderOfInstall(const KnownInstall& install);

// InstallFiles: boot record path -> the files of its install, existing or
// not: the ".bin", the ".dsk", the image copy ".img" and the ".entry".
std::vector<std::wstring> InstallFilesOf(const std::wstring& bootRecord);

// FilesOfListed: a listed install -> the files its removal deletes, existing
// or not (a lone configurator: the file alone).
std::vector<std::wstring> FilesOfListed(const KnownInstall& install);

// RemoveInstallFiles: a listed install -> its files that could not be
// deleted ("" when all are gone). Folders stay.
std::wstring RemoveInstallFiles(const KnownInstall& install);
