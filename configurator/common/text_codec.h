// Text in the configurator is UTF-8 from the command line to the printed
// line; Windows wants UTF-16 at its W calls and gives its error texts so.
// The conversions live here, below every layer that talks to the system.
#pragma once

#include <string>

#ifdef _WIN32
// widen: UTF-8 -> UTF-16 for the Windows calls; bytes that are not UTF-8
// come out as U+FFFD (and then name nothing the system can open).
std::wstring widen(const std::string& utf8);
// narrow: UTF-16 -> UTF-8.
std::string narrow(const std::wstring& wide);
// system_message: a Windows error code -> the system's text for it in UTF-8,
// without its trailing line break and full stop; "system error N" when the
// system has none.
std::string system_message(unsigned long error);
#endif
