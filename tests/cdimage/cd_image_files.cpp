/*
 * Builds the inputs of the CD image tests by running xorriso and sfdisk, and provides the
 * in-memory and file-backed ends that the reader under test reads from and writes to. make_iso
 * lays out a folder, has xorriso turn it into an .iso, then asks xorriso in a second run where the
 * catalog and image landed, so that tests compare the reader with an independent answer. Tool
 * failures throw with the tool's output, while the sources and the sink report a planned failure
 * by returning false.
 */
#include "cd_image_files.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <stdexcept>

#include "CdImageLayout.h"
#include "run_process.h"

namespace cd_testing {

namespace fs = std::filesystem;
using testing_support::run_process;

namespace {

// The mkisofs options that make the image the default entry with each emulation.
std::vector<std::string> emulation_options(Emulation emulation) {
    switch (emulation) {
    case Emulation::Floppy: return {};
    case Emulation::HardDisk: return {"-hard-disk-boot"};
    case Emulation::None: return {"-no-emul-boot", "-boot-load-size", "4"};
    }
    return {};
}

// number_after: report text, the start of one of its lines, the field's
// index after it -> that field as a number. Throws when the line is missing.
std::uint32_t number_after(const std::string& report, const std::string& line_start, int field) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 can match only at the line's start, so it is a prefix test.
        if (line.rfind(line_start, 0) != 0) continue;
        std::istringstream words(line.substr(line_start.size()));
        std::string word;
        // Fields count from 0: field 7 takes eight words and keeps the last.
        for (int i = 0; i <= field; ++i) words >> word;
        return static_cast<std::uint32_t>(std::stoul(word));
    }
    throw std::runtime_error("xorriso's report has no line \"" + line_start + "\":\n" + report);
}

}  // namespace

fs::path make_iso(const fs::path& dir, const std::string& name, const fs::path& image, Emulation emulation,
                  ElToritoPlaces* places) {
    const fs::path root = dir / (name + ".root");
    fs::create_directories(root);
    // The fixed name boot.img is what -b names below, relative to the root folder.
    fs::copy_file(image, root / "boot.img", fs::copy_options::overwrite_existing);
    const fs::path iso = dir / (name + ".iso");
    std::vector<std::string> args = {"-as", "mkisofs", "-quiet", "-o", iso.string(), "-b", "boot.img", "-c", "boot.cat"};
    for (const std::string& option : emulation_options(emulation)) args.push_back(option);
    args.push_back(root.string());
    const auto made = run_process(QUORVEX_XORRISO, args);
    if (made.exit_code != 0) throw std::runtime_error("xorriso failed for " + name + ":\n" + made.out + made.err);
    const auto report = run_process(QUORVEX_XORRISO, {"-indev", iso.string(), "-report_el_torito", "plain"});
    places->catalog_sector = number_after(report.out, "El Torito catalog  :", 0);
    // The word at index 7 is the image's start in 2048-byte CD sectors; a report without the line
    // makes number_after throw.
    places->image_sector = number_after(report.out, "El Torito boot img :", 7);
    return iso;
}

Bytes pattern_bytes(std::size_t count, std::uint32_t seed) {
    // The standard fixes mt19937's sequence, so a seed gives the same bytes on every run.
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
    return bytes;
}

void partition_disk(const fs::path& disk, const std::string& script) {
    const fs::path script_file = disk.string() + ".sfdisk";
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // sfdisk reads it.
    std::ofstream(script_file) << script;
    // The paths reach the shell as $0, $1 and $2, so spaces or quotes in them need no escaping.
    const auto run = run_process("/bin/sh", {"-c", "exec \"$0\" --no-reread --no-tell-kernel \"$1\" < \"$2\"",
                                             QUORVEX_SFDISK, disk.string(), script_file.string()});
    if (run.exit_code != 0) throw std::runtime_error("sfdisk failed on " + disk.string() + ":\n" + run.out + run.err);
}

void put_le32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    // Lowest byte first: 10240 (0x2800) is stored as 00 28 00 00.
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

void fix_validation_checksum(Bytes& iso, std::size_t catalog_at) {
    const std::size_t checksum_at = catalog_at + cd_layout::VALIDATION_CHECKSUM_AT;
    // The old checksum must not count in the sum that replaces it.
    iso.at(checksum_at) = iso.at(checksum_at + 1) = 0;
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < cd_layout::CATALOG_ENTRY_BYTES; at += 2)
        sum += iso.at(catalog_at + at) | iso.at(catalog_at + at + 1) << 8;
    // A sum of 0x155AA keeps 0x55AA and gives 0xAA56, which add up to 0x10000; the outer mask
    // turns 0x10000 into 0 when the sum is already 0.
    const std::uint32_t word = (0x10000 - (sum & 0xFFFF)) & 0xFFFF;
    iso.at(checksum_at) = static_cast<unsigned char>(word);
    iso.at(checksum_at + 1) = static_cast<unsigned char>(word >> 8);
}

FileSource::FileSource(const fs::path& path) : in_(path, std::ios::binary), size_(fs::file_size(path)) {
    if (!in_) throw std::runtime_error("cannot open " + path.string());
}

bool FileSource::Read(std::uint64_t offset, std::size_t length, unsigned char* into) {
    // Counting comes first, so fail_at 0 matches no read, and a failed read adds nothing to
    // bytes_read.
    if (++reads == fail_at) return false;
    bytes_read += length;
    if (length > largest_read) largest_read = length;
    // A short read leaves the stream failed, and seekg would then do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(length));
    return in_.gcount() == static_cast<std::streamsize>(length);
}

// Throws instead of returning false, so a stray read cannot pass for an ordinary read failure.
// Comparing length with size_ - offset avoids the overflow that offset + length could have.
bool BytesSource::Read(std::uint64_t offset, std::size_t length, unsigned char* into) {
    // The reader promises to ask only for bytes inside the file.
    if (offset > size_ || length > size_ - offset)
        throw std::logic_error("read of " + std::to_string(length) + " bytes at " + std::to_string(offset) +
                               " past the end of " + std::to_string(size_));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), length, into);
    return true;
}

bool BytesSink::Write(const unsigned char* data, std::size_t length) {
    // The refused write stores nothing, but bytes from earlier writes stay for the test to check.
    if (++writes == fail_at) return false;
    bytes.insert(bytes.end(), data, data + length);
    return true;
}

std::string first_difference(const Bytes& got, const Bytes& expected) {
    if (got == expected) return "";
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    // When one string is a prefix of the other, the offset is the shorter length.
    return "got " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size()) +
           "; first difference at byte " + std::to_string(at);
}

}  // namespace cd_testing
