#include "path_normalise.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include "text_codec.h"
#else
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

// "/a/./b/../c" -> "/a/c", as _fullpath folds "." and ".." on Windows.
std::string fold_dots(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const auto& part : parts) out += "/" + part;
    if (out.empty()) out = "/";
    if (path.size() > 1 && path.back() == '/' && out != "/") out += "/";
    return out;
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
    absolute = fold_dots(full);
    return absolute.size() < static_cast<std::size_t>(MAX_PATH_BYTES);
#endif
}

void to_slashes(std::string& path) {
    for (char& c : path)
        if (c == '\\') c = '/';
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
