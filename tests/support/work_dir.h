// A fresh folder per test with copies of the assembled boot files in it, and
// small helpers to read and make files there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<unsigned char>;

Bytes read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const Bytes& bytes);
std::uint32_t le(const Bytes& bytes, std::size_t at, int width);

class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    // Copies of the boot files as the build assembled them.
    std::string stage1() const { return (dir_ / "stage1.bin").string(); }
    std::string loader() const { return (dir_ / "loader.dsk").string(); }
    // A file of `size` bytes whose every 512-byte sector starts with its number.
    std::string make_image(const std::string& name, std::size_t size) const;

private:
    std::filesystem::path dir_;
};

// The boot files as assembled by this build.
std::filesystem::path built_stage1();
std::filesystem::path built_loader();

}  // namespace testing_support
