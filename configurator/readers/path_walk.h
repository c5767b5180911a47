// The path walk both readers share: it splits a path into its parts, asks
// the file system to look each one up in the folder reached so far, and
// words every failure of the walk itself (a file where a folder must be, a
// name that is missing, ambiguous or malformed) the same way for both.
#pragma once

#include "name_match.h"
#include "reader_access.h"

enum class component_search { found, not_found, ambiguous, failed };

// One file system's side of the walk. Every routine takes the session; a
// false result ends the open with the session's error and reason as the
// routine left them (except where said).
struct path_lookup {
    const char* entries_word;   // what two matching entries are called: "entries", "files"
    bool fat_names;             // names as FAT takes them (make_path_name)
    char stream_mark;           // ends the last part and names a stream ('\0': none)
    bool type_checked_first;    // a part after a file fails before its name is read
    int max_depth;              // deepest folder index; -1: no limit
    // enter: makes folder `depth` of the walk (0 = the root) the current
    // one; false when it can't be read.
    bool (*enter)(reader_session& s, int depth);
    // open_stream: at the path's end (`rest` is "" or starts with the
    // stream mark) opens the current entry's data; false with the error
    // and a reason worded by the file system.
    bool (*open_stream)(reader_session& s, const char* start, char* rest);
    // is_folder: whether the current entry is a folder.
    bool (*is_folder)(reader_session& s);
    // find: looks `name` (the part of the path that `end` ends, where the
    // find may write as long as it restores it) up in the current folder;
    // on `found` the entry becomes the current one, at once or through
    // enter(depth + 1). `failed`
    // with error 2 means the current entry is no folder (the walk words it).
    component_search (*find)(reader_session& s, int depth, const path_name& name, char* end);
    // too_deep: sets the error and reason for a path deeper than max_depth.
    void (*too_deep)(reader_session& s);
};

// Opens `path` through `fs`: the result of open_stream, or false with
// fs_error and a reason.
bool walk_path(reader_session& s, char* path, const path_lookup& fs);
