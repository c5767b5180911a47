// Files and folders for the setup's tests, made and read through the
// Windows API (under Wine on the session's drives).
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace files {

// A fresh empty folder (an earlier one of that name goes, whatever its
// files' attributes).
std::wstring FreshFolder(const std::wstring& path);
void RemoveTree(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
// A file of size bytes with a recognisable pattern.
void MakeFile(const std::wstring& path, long size);
bool Exists(const std::wstring& path);
DWORD Attributes(const std::wstring& path);
std::wstring ShortName(const std::wstring& path);
std::wstring LongName(const std::wstring& path);
// Whether the name (the part after the last backslash) has the 8.3 shape.
bool Is83(const std::wstring& name);
// What a folder holds, one level: each entry's name (lower case) with its
// bytes and its hidden, system and read-only attributes (a folder as
// "<folder>"), so that two listings compare byte for byte.
std::map<std::wstring, std::string> Listing(const std::wstring& folder);
std::wstring Narrow(const std::wstring& wide);  // for messages
std::string Utf8(const std::wstring& wide);

}  // namespace files
