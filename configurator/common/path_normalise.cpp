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

// "/a/./b//c" -> "/a/b/c": "." and empty parts never change where a path
// leads. False when it holds "..", which only the system's walk can follow.
bool fold_plain(const std::string& path, std::string& folded) {
    folded.clear();
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part == "..") return false;
        if (!part.empty() && part != ".") folded += "/" + part;
        at = end + 1;
    }
    if (folded.empty()) folded = "/";
    if (path.size() > 1 && path.back() == '/' && folded != "/") folded += "/";
    return true;
}

// A path with "..": its folder resolved by the system and the last name
// kept as given, so that a symlink named as the file is printed by its own
// name; a path whose folder does not resolve stays as it is, for the system
// to refuse. Without "..", the plain fold, which asks the volume nothing.
std::string resolve_folder(const std::string& full) {
    std::string folded;
    if (fold_plain(full, folded)) return folded;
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
