// A program file's version resource, read as data (the file is never run
// nor loaded as code).
#pragma once

#include <string>

// ProductNameOf: path of a program file -> the "ProductName" of its version
// resource (the first string table that holds one). Failure value: "" (no
// such file, not a program, no version resource or no product name).
std::wstring ProductNameOf(const std::wstring& path);
