// The install's decisions before anything is written (firmware, disk) and
// its entry in the Windows Boot Manager's menu through the system's
// bcdedit.exe, with the texts the user sees.
#pragma once

#include <string>

#include "BootManagerEntry.h"
#include "BootRoad.h"

// CheckBeforeWriting: the menu kind, the boot menu file (BOOT.ini road),
// the save folder -> returns when the install can boot; raises, before
// anything is written, on a UEFI machine, on a save folder on another disk
// than the one the machine starts from, and on the boot manager's road on
// a save folder without a drive letter.
void CheckBeforeWriting(BootMenuKind kind, const std::wstring& bootFile, const std::wstring& saveFolder);

// RunBcdedit: arguments -> the run of the system's bcdedit.exe (hidden, its
// output captured). A program that cannot start gives exit code
// 0xFFFFFFFF and the reason as its output.
BcdStep RunBcdedit(const std::vector<std::wstring>& arguments);

// InstallBootManagerEntry: the image copy and the boot record (short paths),
// the menu text, the runner -> the change: the entry made and its
// identifier recorded beside the image copy; an earlier entry of the same
// files replaced. Failure value: ok false, the store and the record as
// they were (see AddBootManagerEntry); the identifier not made: no steps.
BootManagerChange InstallBootManagerEntry(const std::wstring& imageCopy, const std::wstring& bootRecord,
                                          const std::wstring& menuText, const BcdRunner& run);

// BootManagerStepsText: a change -> its runs for the result view under a
// heading ("" when there were none).
std::wstring BootManagerStepsText(const BootManagerChange& change);

// BootManagerFailureText: a failed change -> the message naming the
// command that failed, its exit code and output, and what became of the
// menu: unchanged with nothing made (the failure came before an entry was
// created), the entry deleted again, or the undoing failed too.
std::wstring BootManagerFailureText(const BootManagerChange& change);
