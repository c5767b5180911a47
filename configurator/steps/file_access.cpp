#include "file_access.h"

namespace {

int seek_to(std::FILE* f, std::int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence);
#else
    return fseeko(f, static_cast<off_t>(offset), whence);
#endif
}

std::int64_t tell(std::FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return ftello(f);
#endif
}

}  // namespace

std::FILE* open_for_update(const char* path, const char* what) {
    std::FILE* f = std::fopen(path, "r+b");
    if (f == nullptr) std::perror(what);
    return f;
}

std::int64_t file_size(std::FILE* f) {
    if (seek_to(f, 0, SEEK_END) != 0) return -1;
    return tell(f);
}

bool read_at(std::FILE* f, std::int64_t offset, void* buffer, std::size_t n) {
    return seek_to(f, offset, SEEK_SET) == 0 && std::fread(buffer, 1, n, f) == n;
}

bool write_at(std::FILE* f, std::int64_t offset, const void* buffer, std::size_t n) {
    return seek_to(f, offset, SEEK_SET) == 0 && std::fwrite(buffer, 1, n, f) == n && std::fflush(f) == 0;
}
