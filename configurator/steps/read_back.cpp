/*
 * Compares a file with the disk sectors said to hold it, in chunks of up to SECTORS_PER_READ. Each
 * chunk is read from the volume's device, the matching stretch is fetched from a ByteSource, and
 * the two are compared sector by sector up to the file's end. The overload that takes the bytes in
 * memory wraps them as a source and hands over to the streaming one. After the device is open, a
 * failure or mismatch clears `same` and leaves the loops, so the one close at the end serves every
 * outcome.
 */
#include "read_back.h"

#include <algorithm>
#include <cstring>

#include "device.h"
#include "disk_units.h"

namespace {

constexpr std::uint32_t SECTORS_PER_READ = 64;

}  // namespace

ReadBack read_back(const char* device, const std::string& path, const std::vector<SectorRun>& runs,
                   const FileBytes& bytes, Report& report) {
    // Needs no bounds check: the loop below caps each request at `size - at`.
    const ByteSource held = [&](std::uint64_t at, unsigned char* into, std::size_t length, std::string&) {
        std::memcpy(into, bytes.data() + at, length);
        return true;
    };
    return read_back(device, path, runs, bytes.size(), held, report);
}

ReadBack read_back(const char* device, const std::string& path, const std::vector<SectorRun>& runs,
                   std::uint64_t size, const ByteSource& source, Report& report) {
    ReadBack result;
    std::string volume, inner;
    if (!split_volume_path(path.c_str(), volume, inner)) volume = device;
    const int fd = device_open(volume.c_str(), report);
    if (fd < 0) {
        result.reason = volume_unopened(volume, report);
        return result;
    }
    const std::uint64_t part_start = device_part_start(fd);

    std::vector<unsigned char> buffer(SECTORS_PER_READ * SECTOR_BYTES), file(SECTORS_PER_READ * SECTOR_BYTES);
    std::uint64_t at = 0;  // file offset of the next sector
    // Set only once the volume is open, so the early return above still reports false.
    result.same = true;
    for (const SectorRun& run : runs) {
        for (std::uint32_t done = 0; done < run.count && result.same;) {
            const std::uint32_t n = std::min(run.count - done, SECTORS_PER_READ);
            const std::uint64_t sector = static_cast<std::uint64_t>(run.start) + done;
            // Runs count from the disk's start, the device read from the volume's: with the volume
            // at 2048, sector 2050 is read as 2. A smaller sector would wrap the unsigned
            // subtraction.
            if (sector < part_start) {
                result.same = false;
                result.reason = "sector " + std::to_string(sector) + " lies before the volume";
                break;
            }
            const std::uint64_t relative = sector - part_start;
            if (!device_read_sectors(fd, buffer.data(), static_cast<std::uint32_t>(relative), 0,
                                 static_cast<std::int32_t>(n * SECTOR_BYTES), report)) {
                result.same = false;
                result.reason = "sector " + std::to_string(sector) + " can't be read";
                break;
            }
            // With 512-byte sectors, a 1300-byte file in a run of four asks for 1300 bytes; the
            // third sector is compared over 276 bytes and the fourth not at all.
            const std::size_t wanted =
                at < size ? static_cast<std::size_t>(std::min<std::uint64_t>(n * SECTOR_BYTES, size - at)) : 0;
            std::string why;
            if (wanted > 0 && !source(at, file.data(), wanted, why)) {
                result.same = false;
                result.reason = "the file can't be read at byte " + std::to_string(at) + (why.empty() ? "" : ": " + why);
                break;
            }
            for (std::uint32_t i = 0; i < n; ++i, at += SECTOR_BYTES) {
                if (at >= size) break;
                const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(SECTOR_BYTES, size - at));
                if (std::memcmp(buffer.data() + i * SECTOR_BYTES, file.data() + i * SECTOR_BYTES, length) != 0) {
                    result.same = false;
                    result.first_differing = static_cast<std::uint32_t>(sector + i);
                    break;
                }
                ++result.sectors;
            }
            done += n;
        }
        if (!result.same) break;
    }
    device_close(fd, report);
    return result;
}
