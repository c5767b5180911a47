// The program's texts: every visible text comes from the string table; the
// code only formats paths and system texts into them.
#pragma once

#include <initializer_list>
#include <string>

#include "Language.h"

// Text of string-table entry id in the language of this run; the empty
// text when there is none.
std::wstring LoadText(unsigned id);

// Text of string-table entry id in the language given; the empty text when
// there is none.
std::wstring LoadTextIn(unsigned id, UiLanguage language);

// fmt with each "%s" replaced by the next of args, in order ("%%" gives
// "%"); placeholders without an argument stay empty.
std::wstring FormatText(const std::wstring& fmt, std::initializer_list<std::wstring> args);

// Wide text of single-byte text in the system's ANSI code page.
std::wstring FromAnsi(const std::string& text);

// The system's own text for an error code, without its line break.
std::wstring SystemErrorText(unsigned long code);
