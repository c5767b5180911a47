// The shared path walk (path_walk.h).
#include "path_walk.h"

#include "fs_readers.h"

namespace {

// Walks a path one part at a time through the file system's path_lookup routines. Each pass enters
// the folder or entry reached so far, then either opens its stream at the path's end or has find
// look up the next part. A part used as the wrong kind is worded here, naming the part before the
// given position.
bool wrong_type(reader_session& s, const char* start, const char* at, bool folder) {
    s.fs_error = FS_ERR_BAD_TYPE;
    const path_part named = part_before(start, at);
    set_reason(s, folder ? "\"%.*s\" is a folder, not a file" : "\"%.*s\" is a file, not a folder", named.length,
               named.text);
    return false;
}

}  // namespace

bool walk_path(reader_session& s, char* path, const path_lookup& fs) {
    const char* const start = path;
    path_name name;
    for (int depth = 0;; ++depth) {
        if (!fs.enter(s, depth)) return false;
        // Tested before the slashes are skipped, so "a/b" opens b on the third pass, while "a/"
        // goes on to the folder error below.
        if (*path == 0 || (fs.stream_mark != 0 && *path == fs.stream_mark)) return fs.open_stream(s, start, path);
        // Comes after the end test, so an entry found in the deepest allowed folder can still be
        // opened.
        if (fs.max_depth >= 0 && depth > fs.max_depth) {
            fs.too_deep(s);
            return false;
        }
        while (*path == '/') ++path;
        if (fs.type_checked_first && !fs.is_folder(s)) return wrong_type(s, start, path, false);
        if (*path == 0) return wrong_type(s, start, path, fs.is_folder(s));  // a path that ends in '/' names a folder
        char* end = path;
        while (*end != 0 && *end != '/' && (fs.stream_mark == 0 || *end != fs.stream_mark)) ++end;
        const int length = static_cast<int>(end - path);
        if (!make_path_name(path, length, fs.fat_names, name)) {
            s.fs_error = FS_ERR_NOT_FOUND;
            set_reason(s, "the name \"%.*s\" is not UTF-8 or is longer than 255 characters", length, path);
            return false;
        }
        const component_search result = fs.find(s, depth, name, end);
        const path_part folder = part_before(start, path);
        switch (result) {
        case component_search::found: break;
        case component_search::failed:
            // The walk's own wording replaces the reason here; other failures keep what find set.
            if (s.fs_error == FS_ERR_BAD_TYPE) return wrong_type(s, start, path, false);
            return false;
        case component_search::not_found: return name_not_found(s, path, length, folder);
        case component_search::ambiguous: return name_ambiguous(s, path, length, folder, fs.entries_word);
        }
        path = end;
    }
}
