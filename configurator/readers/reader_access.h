// How the file-system readers reach the volume and what they share with the
// caller: one reader session, passed by reference to every operation, and
// one read function over it.
//
// The readers answer as every layer does (report.h): a routine that is done
// or has failed returns bool, false leaving the session's fs_error and the
// reason in the session's report to say why (a mount that finds another
// kind of volume says nothing); a routine that delivers an amount (bytes,
// clusters, a sector) returns it, with its failure value on its contract
// line. The device layer's error lines join the same report; its reasons
// do not replace the reader's, which words a failed read itself.
#pragma once

#include <cstdint>

#include "report.h"

// Told of each read of file data: the volume-relative sector, the byte
// offset from that sector's start and the byte count that dev_read was given.
using read_hook_fn = void (*)(void* context, std::uint32_t sector, std::int32_t byte_offset, std::int32_t byte_count);

constexpr std::int32_t GRUB_SCRATCH_SIZE = 2949120;
constexpr int reason_capacity = 240;

// Everything one mount, open and read works with. The caller sets the volume,
// the scratch block and the hook, and hands the report; the readers set the
// rest. Nothing here is shared between two sessions.
struct reader_session {
    explicit reader_session(Report& to) : report(to) {}

    // Where the reason of a failed operation goes (one line of plain
    // English, no line break, at most reason_capacity - 1 bytes), with the
    // device layer's error lines; the reason is empty when all is well.
    Report& report;
    int current_fd = -1;                        // the volume dev_read reads
    unsigned char* grub_scratch_mem = nullptr;  // the readers' working memory, GRUB_SCRATCH_SIZE bytes
    read_hook_fn read_hook = nullptr;           // installed by the caller for one whole-file read
    read_hook_fn read_hook_armed = nullptr;     // set by a reader around each read of file data
    void* hook_context = nullptr;               // handed to the hook with each read

    std::int32_t file_pos = 0;    // byte position in the open file or directory
    std::int64_t file_size = 0;   // size of the file found by the last open
    // Bytes of the file that hold its data; past them a file system gives
    // zeros, whatever its clusters hold (NTFS valid data length).
    std::int64_t valid_size = 0;
    int fs_error = 0;             // error code of the last failed operation (fs_readers.h)

    // The mounted NTFS volume's own upper-case table (65,536 units, in the
    // scratch block), or null: NTFS names are equal when their units map to
    // the same units through it.
    const std::uint16_t* upcase = nullptr;
};

// set_reason: session, printf-style format and values -> the reason in the
// session's report, cut to reason_capacity - 1 bytes. Never fails.
void set_reason(reader_session& s, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// dev_read: session, volume-relative sector, byte offset past its start,
// byte count, destination -> true with the bytes read from the session's
// volume; false when the read failed (the device layer's error line in the
// session's report, its reason not: the reader words the failure). Reports
// the read to the hook when both hook variables are set, whether or not it
// succeeded.
bool dev_read(reader_session& s, std::uint32_t sector, std::int32_t byte_offset, std::int32_t byte_count, void* buffer);
