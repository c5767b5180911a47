/*
 * Opens the image once, notes its volume, index, size and modification time, and serves every
 * later read through that one handle or descriptor. The constructor settles hold_, and read_at
 * refuses to read unless it is held; digest and read_exactly are loops over read_at. A caller
 * takes a digest early and hands it to unchanged at the end, which compares the noted size and
 * time first and then reads all the bytes again. Failures leave their cause in reason_.
 */
#include "held_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cause_lines.h"


#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Always returns false, so that a failing step can store its cause and leave in one statement. It
// doesn't touch hold_.
bool HeldImage::fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
}

namespace {

constexpr const char* NOT_THE_ONE_LOOKED_AT = cause::IMAGE_NOT_THE_ONE_LOOKED_AT;
constexpr const char* NOT_THE_BYTES_READ = cause::IMAGE_NOT_THE_BYTES_READ;

}  // namespace

#ifdef _WIN32

namespace {

struct Stamp {
    std::uint64_t volume = 0, index = 0, size = 0;
    std::int64_t modified = 0;
};

bool stamp_of(HANDLE h, Stamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    stamp.volume = info.dwVolumeSerialNumber;
    // Widened before the shift, as shifting a 32-bit DWORD by 32 is undefined. High half 1 and low
    // half 2 give 0x100000002.
    stamp.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                               info.ftLastWriteTime.dwLowDateTime);
    return true;
}

}  // namespace

HeldImage::HeldImage(const std::string& path, const FileFacts& facts) : path_(path) {
    // Without delete sharing: no rename over it and no delete while it is
    // held. Writing stays shared, as the flush of the file before its
    // sectors are listed opens it for writing where its volume can't be
    // flushed; a write meanwhile is found by the check at the end.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only a sharing violation counts as busy: another opener's access or sharing conflicts
        // with this open. Any other error is a plain failure.
        hold_ = error == ERROR_SHARING_VIOLATION ? ImageHold::busy : ImageHold::failed;
        fail(system_message(error));
        return;
    }
    // Stored before the checks below, so that the destructor closes the handle on every early
    // return. INVALID_HANDLE_VALUE never gets here, which is why the destructor need only test for
    // null.
    handle_ = h;
    Stamp stamp;
    if (!stamp_of(h, stamp)) {
        fail(system_message(GetLastError()));
        return;
    }
    volume_ = stamp.volume;
    index_ = stamp.index;
    size_ = stamp.size;
    modified_ = stamp.modified;
    // Identity is volume and index together, as an index is unique only within its volume. Size
    // and time are not compared with `facts`; those just noted are what same_stamp compares with
    // later.
    if (volume_ != facts.volume || index_ != facts.index) {
        hold_ = ImageHold::changed;
        fail(NOT_THE_ONE_LOOKED_AT);
        return;
    }
    hold_ = ImageHold::held;
}

HeldImage::~HeldImage() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

bool HeldImage::read_at(std::uint64_t at, unsigned char* into, std::size_t length, std::size_t& got) {
    got = 0;
    if (hold_ != ImageHold::held) return false;
    HANDLE h = static_cast<HANDLE>(handle_);
    LARGE_INTEGER place;
    place.QuadPart = static_cast<LONGLONG>(at);
    // The handle has one file position that each read moves, so it is set anew before every read.
    if (!SetFilePointerEx(h, place, nullptr, FILE_BEGIN)) return fail(system_message(GetLastError()));
    DWORD read = 0;
    // ReadFile counts in 32 bits, so one call asks for at most 1 GiB. A longer request comes back
    // short, and read_exactly goes on from there.
    const DWORD asked = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    if (!ReadFile(h, into, asked, &read, nullptr)) return fail(system_message(GetLastError()));
    got = read;
    return true;
}

bool HeldImage::same_stamp() {
    Stamp now;
    if (!stamp_of(static_cast<HANDLE>(handle_), now)) return fail(system_message(GetLastError()));
    if (now.size != size_ || now.modified != modified_) return fail(cause::IMAGE_WRITTEN_WHILE_HELD);
    return true;
}

std::string HeldImage::real_path() const { return ""; }

#else

HeldImage::HeldImage(const std::string& path, const FileFacts& facts) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // When the open fails, fstat is not called, so errno is still the open's. When fstat fails,
    // the destructor closes the descriptor.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        fail(std::strerror(errno));
        return;
    }
    volume_ = static_cast<std::uint64_t>(st.st_dev);
    index_ = static_cast<std::uint64_t>(st.st_ino);
    size_ = static_cast<std::uint64_t>(st.st_size);
    // One count of nanoseconds: 2 s and 5 ns give 2000000005. same_stamp must compute it the same
    // way to compare.
    modified_ = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (volume_ != facts.volume || index_ != facts.index) {
        hold_ = ImageHold::changed;
        fail(NOT_THE_ONE_LOOKED_AT);
        return;
    }
    hold_ = ImageHold::held;
    // Checked at the end by the real path: no symlink on the way to follow.
    if (const std::string real = path_of_descriptor(fd_); !real.empty()) path_ = real;
}

HeldImage::~HeldImage() {
    if (fd_ >= 0) ::close(fd_);
}

// pread takes its own offset, so reads don't depend on one another's position. A call interrupted
// by a signal is repeated; a short read is handed on as it is, with `got` telling how much came.
bool HeldImage::read_at(std::uint64_t at, unsigned char* into, std::size_t length, std::size_t& got) {
    got = 0;
    if (hold_ != ImageHold::held) return false;
    for (;;) {
        const ssize_t n = ::pread(fd_, into, length, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        got = static_cast<std::size_t>(n);
        return true;
    }
}

bool HeldImage::same_stamp() {
    struct stat held, named;
    if (::fstat(fd_, &held) != 0) return fail(std::strerror(errno));
    const std::int64_t modified = static_cast<std::int64_t>(held.st_mtim.tv_sec) * 1000000000 + held.st_mtim.tv_nsec;
    if (static_cast<std::uint64_t>(held.st_size) != size_ || modified != modified_)
        return fail(cause::IMAGE_WRITTEN_WHILE_HELD);
    // The descriptor keeps working after its file is renamed or deleted, so fstat alone can't
    // notice that; only looking the name up again can.
    if (::stat(path_.c_str(), &named) != 0)
        return fail(std::string("its name can't be looked up (") + std::strerror(errno) + "): it was moved or deleted");
    if (static_cast<std::uint64_t>(named.st_dev) != volume_ || static_cast<std::uint64_t>(named.st_ino) != index_)
        return fail(cause::IMAGE_REPLACED_WHILE_HELD);
    return true;
}

std::string HeldImage::real_path() const { return hold_ == ImageHold::held ? path_ : ""; }

#endif

// The pieces the image is read in: large enough for few calls, small
// enough for a machine of little memory.
namespace {
constexpr std::size_t PIECE = 256 * 1024;
}  // namespace

// digest.bytes is both the count so far and the offset of the next read. The end is where a read
// gives nothing, not the size noted at opening, so bytes added since are counted too. On false,
// `digest` is only partly filled.
bool HeldImage::digest(ImageDigest& digest) {
    digest = ImageDigest{};
    std::vector<unsigned char> piece(PIECE);
    std::uint32_t state = CRC32_START;
    for (;;) {
        std::size_t got = 0;
        if (!read_at(digest.bytes, piece.data(), piece.size(), got)) return false;
        if (got == 0) break;
        if (digest.bytes < digest.first_sector.size()) {
            // The first sector may arrive over several short reads: after 200 bytes, a read of
            // 1000 adds just the 312 still wanted, at offset 200.
            const std::size_t n = std::min<std::size_t>(got, digest.first_sector.size() - digest.bytes);
            std::memcpy(digest.first_sector.data() + digest.bytes, piece.data(), n);
        }
        state = crc32_update(state, piece.data(), got);
        digest.bytes += got;
    }
    digest.crc = crc32_end(state);
    return true;
}

// Keeps asking for the rest after a short read. For 66 bytes at 446, if 60 come and then none, it
// reports an end before byte 512. On false, `into` may be partly written.
bool HeldImage::read_exactly(std::uint64_t at, unsigned char* into, std::size_t length) {
    for (std::size_t done = 0; done < length;) {
        std::size_t got = 0;
        if (!read_at(at + done, into + done, length - done, got)) return false;
        if (got == 0) return fail("it ends before byte " + std::to_string(at + length));
        done += got;
    }
    return true;
}

// The parameter hides the method of the same name, hence this->. first_sector needs no comparison
// of its own, as the CRC covers those bytes.
bool HeldImage::same_bytes(const ImageDigest& digest) {
    ImageDigest now;
    if (!this->digest(now)) return false;
    if (now.bytes != digest.bytes || now.crc != digest.crc) return fail(NOT_THE_BYTES_READ);
    return true;
}

// The stamp goes first: it costs a few system calls, and a mismatch there spares reading the whole
// image again.
bool HeldImage::unchanged(const ImageDigest& digest) { return same_stamp() && same_bytes(digest); }
