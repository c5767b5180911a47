/*
 * Stands in for the device layer with global tables that a test fills before it runs the install.
 * Listing calls answer straight from those tables, while sector reads map a sector number back
 * through the listed runs to an offset in a real file and read it there. Flushes are where write
 * faults are played: they count per file name and may rewrite the real file or report an error.
 * All of this state outlives a test, so it has to be reset before the next one.
 */
#include "install_doubles.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "device.h"

namespace install_doubles {

std::map<std::string, PretendFile> files;
std::map<std::uint32_t, std::vector<unsigned char>> stale_sectors;
std::vector<std::uint32_t> unreadable_sectors;
std::string on_second_disk;
std::vector<std::string> flushed;
std::string dropping_writes_to;
std::vector<unsigned char> kept_bytes;
std::map<std::string, int> frozen_from_flush;
std::map<std::string, int> failing_flush;
std::function<void()> on_volume_open;

namespace {
std::map<std::string, int> flushes;  // per file name, this run's count
std::map<std::string, std::vector<unsigned char>> frozen;
}  // namespace

// Flush counts run on across several installs until this is called, so a test that wants "the
// first flush" again must reset first.
void reset() {
    frozen_from_flush.clear();
    failing_flush.clear();
    on_volume_open = nullptr;
    flushes.clear();
    frozen.clear();
    files.clear();
    stale_sectors.clear();
    unreadable_sectors.clear();
    on_second_disk.clear();
    flushed.clear();
    dropping_writes_to.clear();
    kept_bytes.clear();
}

// The size is taken now, so the file must exist, and one that later changes length has to be
// listed again.
PretendFile listed_at(const std::string& path, std::uint32_t start) {
    PretendFile f;
    f.path = path;
    f.listed.status = ListStatus::listed;
    f.listed.size = std::filesystem::file_size(path);
    // Rounds up to whole sectors: 1474560 bytes give 2880, one byte more gives 2881, and an empty
    // file gives a run of 0.
    f.listed.runs = {{start, static_cast<std::uint32_t>((f.listed.size + 511) / 512)}};
    return f;
}

namespace {

std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The bytes of `sector` as the pretend disk holds them.
bool sector_bytes(std::uint32_t sector, unsigned char* out) {
    // Checked first, so an unreadable sector fails even if replacement bytes are set for it.
    if (std::find(unreadable_sectors.begin(), unreadable_sectors.end(), sector) != unreadable_sectors.end()) return false;
    std::memset(out, 0, 512);
    if (auto stale = stale_sectors.find(sector); stale != stale_sectors.end()) {
        std::memcpy(out, stale->second.data(), 512);
        return true;
    }
    for (const auto& [name, f] : files) {
        std::uint64_t at = 0;
        for (const SectorRun& run : f.listed.runs) {
            // Subtracting instead of adding start and count keeps a run near the top of the range
            // from wrapping: 0xffffff00 + 2880 would become 2624 in 32 bits.
            if (sector >= run.start && sector - run.start < run.count) {
                std::ifstream in(f.path, std::ios::binary);
                // With runs {1000,30} and {3000,32}, sector 3005 is at 30 * 512 + 5 * 512 = 17920
                // in the file.
                in.seekg(static_cast<std::streamoff>(at + std::uint64_t{sector - run.start} * 512));
                // A partial last sector fills only part of the buffer; the rest stays zero from
                // the memset.
                in.read(reinterpret_cast<char*>(out), 512);
                return true;
            }
            at += std::uint64_t{run.count} * 512;
        }
    }
    // A sector in no listed run reads successfully as zeros.
    return true;
}

}  // namespace
}  // namespace install_doubles

using namespace install_doubles;

FileSectors list_file_sectors(const char*, const char* path, Report& report) {
    auto f = files.find(name_of(path));
    if (f != files.end()) {
        if (f->second.listed.status != ListStatus::listed) report.set_reason(f->second.reason);
        return f->second.listed;
    }
    report.set_reason("no such file");
    return FileSectors{};
}

std::uint64_t sector_total(const std::vector<SectorRun>& runs) {
    std::uint64_t total = 0;
    for (const SectorRun& run : runs) total += run.count;
    return total;
}

bool logical_to_physical(const char* path, int* disk, int* partition, Report&) {
    *disk = !on_second_disk.empty() && std::string(path).find(on_second_disk) != std::string::npos ? 1 : 0;
    *partition = 0;
    return true;
}

bool split_volume_path(const char*, std::string&, std::string&) { return false; }

// Flushed through a descriptor or by path: the same to the pretend file
// system.
bool flush_open_file(int, const char* path, std::string& reason) { return flush_file(path, reason); }

bool flush_file(const char* path, std::string& reason) {
    flushed.emplace_back(path);
    const std::string name = name_of(path);
    // Counted before the faults below, which compare against it, so the first flush is 1.
    const int count = ++flushes[name];
    if (!dropping_writes_to.empty() && name == dropping_writes_to) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(kept_bytes.data()), static_cast<std::streamsize>(kept_bytes.size()));
    }
    if (auto f = frozen_from_flush.find(name); f != frozen_from_flush.end() && count >= f->second) {
        // With N = 1 the first flush saves the patched bytes and the second, after the undo,
        // writes them back over the restored ones.
        if (count == f->second) {
            std::ifstream in(path, std::ios::binary);
            frozen[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(frozen[name].data()),
                      static_cast<std::streamsize>(frozen[name].size()));
        }
    }
    // Only the Nth flush fails, and any rewrite above has already happened by then.
    if (auto f = failing_flush.find(name); f != failing_flush.end() && count == f->second) {
        reason = "fsync failed: Input/output error";
        return false;
    }
    return true;
}

// One descriptor, the whole pretend disk, starting at sector 0.
int device_open(const char*, Report&) {
    if (on_volume_open) on_volume_open();
    return 1;
}
bool device_close(int, Report&) { return true; }
std::string volume_unopened(const std::string& volume, const Report&) {
    return "the volume " + volume + " can't be opened";
}
std::uint32_t device_part_start(int) { return 0; }

bool device_read_sectors(int, void* buffer, std::uint32_t sector, std::int32_t byte_offset, std::int32_t byte_count,
                         Report&) {
    // Takes whole sectors only; a request of 100 bytes fails.
    if (byte_offset != 0 || byte_count % 512 != 0) return false;
    // One bad sector fails the whole request, and the caller isn't told which it was; sectors
    // before it are already in the buffer.
    for (std::int32_t i = 0; i < byte_count / 512; ++i)
        if (!sector_bytes(sector + static_cast<std::uint32_t>(i),
                          static_cast<unsigned char*>(buffer) + 512 * i))
            return false;
    return true;
}
