// The NT boot menu file (BOOT.ini) as the install changes it: the menu
// text checked for what the line can carry, the file rewritten whole beside
// itself and put in its place in one step, its attributes kept.
#pragma once

#include <string>

#include "WholeFile.h"

enum class MenuTextCheck {
    Ok,
    Empty,       // nothing at all (a blank is a text)
    BreaksLine,  // a double quote, CR or LF would end the quoted value early
    NotAnsi,     // the ANSI code page cannot hold it: the menu would show "?"
};

// CheckMenuText: menu text -> Ok or what is wrong; offending receives the
// characters the ANSI code page cannot hold (for NotAnsi).
MenuTextCheck CheckMenuText(const std::wstring& text, std::wstring* offending = nullptr);

// CharactersOutsideAnsi: text -> each character the system's ANSI code
// page cannot hold, once, in order ("" when it holds them all).
std::wstring CharactersOutsideAnsi(const std::wstring& text);

// ToAnsi: text -> its bytes in the system's ANSI code page. Failure value:
// false in *exact when a character had no place there.
std::string ToAnsi(const std::wstring& text, bool* exact);

using BootMenuWrite = FileWrite;

// WriteBootMenuEntry: boot file, key (the boot record's short path) and the
// menu text, both in ANSI bytes -> the file with "timeout" in "boot loader"
// set to 30 where it read as 0, and key="text" in "operating systems". The
// file is either the old one or the new one whole, with its attributes as
// they were. Failure value: ok false with the reason; the file unchanged.
BootMenuWrite WriteBootMenuEntry(const std::wstring& bootFile, const std::string& key, const std::string& menuText);
