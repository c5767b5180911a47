// Small stdio helpers shared by the patching steps.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens an existing file for reading and writing as untranslated bytes;
// on failure reports `what` in perror style and returns null.
std::FILE* open_for_update(const char* path, const char* what = "open failed\n");

// The file's length in bytes, or -1.
std::int64_t file_size(std::FILE* f);

// Reads or writes exactly `n` bytes at `offset`; false on any shortfall.
bool read_at(std::FILE* f, std::int64_t offset, void* buffer, std::size_t n);
bool write_at(std::FILE* f, std::int64_t offset, const void* buffer, std::size_t n);
