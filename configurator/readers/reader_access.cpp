/*
 * Words a reader's failures and carries its volume reads to the device layer, everything passing
 * through the one session. The name helpers set the error code, format the reason and return
 * false, so a reader can end with their result.
 */
#include "reader_access.h"

#include <cstdarg>
#include <cstdio>

#include "device.h"
#include "fs_readers.h"
#include "name_match.h"

void set_reason(reader_session& s, const char* format, ...) {
    char reason[reason_capacity];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    s.report.set_reason(reason);
}

bool dev_read(reader_session& s, std::uint32_t sector, std::int32_t byte_offset, std::int32_t byte_count, void* buffer) {
    bool result = false;
    {
        const ReasonKept reader_words_it(s.report);
        result = device_read_sectors(s.current_fd, buffer, sector, byte_offset, byte_count, s.report);
    }
    // Called once the device read has ended, with no way to change its result.
    if (s.read_hook != nullptr && s.read_hook_armed != nullptr)
        s.read_hook(s.hook_context, sector, byte_offset, byte_count);
    return result;
}

bool name_not_found(reader_session& s, const char* name, int length, path_part folder) {
    s.fs_error = FS_ERR_NOT_FOUND;
    // The lengths bound both texts through %.*s, so neither needs a terminating zero.
    set_reason(s, "no file or folder \"%.*s\" in \"%.*s\"", length, name, folder.length, folder.text);
    return false;
}

bool name_ambiguous(reader_session& s, const char* name, int length, path_part folder, const char* what) {
    s.fs_error = FS_ERR_AMBIGUOUS;
    set_reason(s, "several %s in \"%.*s\" match \"%.*s\" when case is ignored, none exactly", what, folder.length,
               folder.text, length, name);
    return false;
}
