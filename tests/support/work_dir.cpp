/*
 * Gives each test a temporary folder with its own copies of the two boot files, and removes the
 * folder when the object goes. Tests can thus alter their copies without touching the built files.
 */
#include "work_dir.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // In blocks straight into the vector: byte by byte, a debug build spends
    // most of a test's time here on a 2.88 MB image.
    constexpr std::size_t kBlock = 1 << 20;
    Bytes bytes;
    for (;;) {
        const std::size_t had = bytes.size();
        bytes.resize(had + kBlock);
        in.read(reinterpret_cast<char*>(bytes.data() + had), kBlock);
        // Trims the block to what arrived. A file of exactly 1 MiB takes a second pass that reads
        // nothing and ends the loop.
        bytes.resize(had + static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    // Reaching the end also stops the loop, so only bad() marks a real read error.
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::uint32_t le(const Bytes& bytes, std::size_t at, int width) {
    std::uint32_t v = 0;
    // Goes from the highest byte down: 34 12 with width 2 gives 0x1234. A position past the end
    // throws through at().
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | bytes.at(at + i);
    return v;
}

fs::path built_stage1() { return QUORVEX_STAGE1; }
fs::path built_loader() { return QUORVEX_LOADER; }

WorkDir::WorkDir() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("quorvex-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
    fs::copy_file(built_stage1(), stage1());
    fs::copy_file(built_loader(), loader());
}

WorkDir::~WorkDir() {
    std::error_code ec;
    // Owner permissions are restored first, since a read-only entry can block its own removal.
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
}

std::string WorkDir::make_image(const std::string& name, std::size_t size) const {
    Bytes image(size);
    // The number is stored low byte first: sector 258, at offset 132096, starts with 02 01 00 00.
    // A tail shorter than four bytes stays zero.
    for (std::size_t at = 0; at + 4 <= size; at += 512)
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<unsigned char>((at / 512) >> (8 * i));
    write_bytes(dir_ / name, image);
    return (dir_ / name).string();
}

}  // namespace testing_support
