#include "held_image.h"

#include <cerrno>
#include <cstring>


#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool HeldImage::fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
}

namespace {

constexpr const char* NOT_THE_ONE_LOOKED_AT = "its name now leads to another file than the one this run looked at";
constexpr const char* NOT_THE_BYTES_READ = "its bytes are no longer the ones read";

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
        hold_ = error == ERROR_SHARING_VIOLATION ? ImageHold::busy : ImageHold::failed;
        fail(system_message(error));
        return;
    }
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

bool HeldImage::read_all(FileBytes& bytes) {
    if (hold_ != ImageHold::held) return false;
    HANDLE h = static_cast<HANDLE>(handle_);
    bytes.clear();
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return fail(system_message(GetLastError()));
    unsigned char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, chunk, sizeof chunk, &got, nullptr)) return fail(system_message(GetLastError()));
        if (got == 0) return true;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

bool HeldImage::unchanged(const FileBytes& bytes) {
    Stamp now;
    if (!stamp_of(static_cast<HANDLE>(handle_), now)) return fail(system_message(GetLastError()));
    if (now.size != size_ || now.modified != modified_) return fail("it was written while the run held it");
    return same_bytes(bytes);
}

bool HeldImage::same_bytes(const FileBytes& bytes) {
    HANDLE h = static_cast<HANDLE>(handle_);
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return fail(system_message(GetLastError()));
    unsigned char chunk[65536];
    for (std::size_t at = 0;;) {
        DWORD got = 0;
        if (!ReadFile(h, chunk, sizeof chunk, &got, nullptr)) return fail(system_message(GetLastError()));
        if (got == 0) return at == bytes.size() || fail(NOT_THE_BYTES_READ);
        if (at + got > bytes.size() || std::memcmp(chunk, bytes.data() + at, got) != 0) return fail(NOT_THE_BYTES_READ);
        at += got;
    }
}


std::string HeldImage::real_path() const { return ""; }

#else

HeldImage::HeldImage(const std::string& path, const FileFacts& facts) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        fail(std::strerror(errno));
        return;
    }
    volume_ = static_cast<std::uint64_t>(st.st_dev);
    index_ = static_cast<std::uint64_t>(st.st_ino);
    size_ = static_cast<std::uint64_t>(st.st_size);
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

bool HeldImage::read_all(FileBytes& bytes) {
    if (hold_ != ImageHold::held) return false;
    bytes.clear();
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t n = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) return true;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

bool HeldImage::unchanged(const FileBytes& bytes) {
    struct stat held, named;
    if (::fstat(fd_, &held) != 0) return fail(std::strerror(errno));
    const std::int64_t modified = static_cast<std::int64_t>(held.st_mtim.tv_sec) * 1000000000 + held.st_mtim.tv_nsec;
    if (static_cast<std::uint64_t>(held.st_size) != size_ || modified != modified_)
        return fail("it was written while the run held it");
    if (::stat(path_.c_str(), &named) != 0)
        return fail(std::string("its name can't be looked up (") + std::strerror(errno) + "): it was moved or deleted");
    if (static_cast<std::uint64_t>(named.st_dev) != volume_ || static_cast<std::uint64_t>(named.st_ino) != index_)
        return fail("another file was put in its place while the run held it");
    return same_bytes(bytes);
}

bool HeldImage::same_bytes(const FileBytes& bytes) {
    unsigned char chunk[65536];
    for (std::size_t at = 0;;) {
        const ssize_t n = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        const std::size_t got = static_cast<std::size_t>(n);
        if (got == 0) return at == bytes.size() || fail(NOT_THE_BYTES_READ);
        if (at + got > bytes.size() || std::memcmp(chunk, bytes.data() + at, got) != 0) return fail(NOT_THE_BYTES_READ);
        at += got;
    }
}

std::string HeldImage::real_path() const { return hold_ == ImageHold::held ? path_ : ""; }

#endif
