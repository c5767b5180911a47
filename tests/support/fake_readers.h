// Scripted stand-ins for the FAT and NTFS readers, for testing the blocklist
// builder on its own. A volume is of a kind when its first bytes read
// "FAKEFAT" or "FAKENTFS"; the files and the reads that fetch their data are
// set by the test. Each data read is armed for the hook and followed by an
// unarmed metadata read, which must not be listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct FakeRead {
    std::uint32_t sector;
    std::int32_t byte_offset;
    std::int32_t byte_count;
};

struct FakeFile {
    std::string path;  // as the reader must be asked for it
    std::vector<FakeRead> reads;
};

extern std::vector<FakeFile> fake_files;
// Every path a fake reader was asked to open, in order.
extern std::vector<std::string> fake_opened_paths;

}  // namespace testing_support
