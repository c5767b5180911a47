#include "path_normalise.h"

#include <cctype>
#include <cstdlib>

#ifdef _WIN32
#include "text_codec.h"
#else
#include <climits>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

// The real path of an existing `path`, as the system resolves it (each
// ".." through the symlink it follows), or false.
bool resolved(const std::string& path, std::string& real) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return false;
    real = buffer;
    return true;
}

// The folder resolved by the system and the last name kept as given, so
// that a symlink named as the file is printed by its own name; a path
// whose folder does not resolve stays as it is, for the system to refuse.
std::string resolve_folder(const std::string& full) {
    std::size_t slash = full.size();
    while (slash > 1 && full[slash - 1] == '/') --slash;
    const std::size_t cut = full.rfind('/', slash - 1);
    const std::string name = full.substr(cut + 1, slash - cut - 1);
    std::string real;
    if (name.empty() || name == "." || name == "..") return resolved(full, real) ? real : full;
    const std::string folder = cut == 0 ? "/" : full.substr(0, cut);
    if (!resolved(folder, real)) return full;
    return (real == "/" ? "" : real) + "/" + name + (slash < full.size() ? "/" : "");
}

}  // namespace
#endif

bool make_absolute(const char* path, std::string& absolute) {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH_BYTES];
    if (_wfullpath(buffer, widen(path).c_str(), MAX_PATH_BYTES) == nullptr) return false;
    absolute = narrow(buffer);
    return true;
#else
    std::string full;
    if (path[0] == '/') {
        full = path;
    } else {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) return false;
        full = std::string(cwd) + "/" + path;
    }
    absolute = resolve_folder(full);
    return absolute.size() < static_cast<std::size_t>(MAX_PATH_BYTES);
#endif
}

void to_slashes(std::string& path) {
#ifdef _WIN32
    for (char& c : path)
        if (c == '\\') c = '/';
#else
    (void)path;
#endif
}

std::string real_file_path(const std::string& path) {
#ifdef _WIN32
    return path;
#else
    std::string real;
    return resolved(path, real) ? real : path;
#endif
}

void fold_case(std::string& path) {
#ifdef _WIN32
    // ASCII letters only: the bytes of other characters are parts of UTF-8
    // sequences.
    for (char& c : path)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#else
    (void)path;
#endif
}
