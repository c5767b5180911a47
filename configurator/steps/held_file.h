// A boot file held by one install from its first look at the file's bytes to
// its end, so that two installs never write the same boot record or loader
// at once. Linux: an advisory lock (flock) that every zentrix takes on the
// file; a second run finds it taken and refuses. Windows: the file is opened
// for reading and writing while denying writes to every other opener, so
// that neither a second run nor another program can write it meanwhile.
//
// Writes never follow another write through one descriptor on Linux: each
// goes through a descriptor that has written nothing before (some FUSE
// drivers drop a second write through the same descriptor). The one that
// writable() opened serves the first write, and a write's descriptor stays
// open for the flush that follows it: on a FUSE driver each opening of a
// path costs a lookup of the path, slow in a large folder. On Windows the
// held handle is the only way to write the file while it is held, so every
// write goes through it.
//
// Every descriptor opened for writing is checked to be the held file (device
// and inode): a name that now leads to another file (renamed over, a link
// pointed elsewhere) fails the write before a byte is written, with
// changed() set.
#pragma once

#include <string>

#include "configure_steps.h"
#include "file_access.h"

enum class Hold {
    held,    // this run holds the file
    busy,    // another install holds it
    failed,  // the file could not be opened to hold it; error_number() says why
};

class HeldFile {
public:
    // Takes the hold on `path` (UTF-8); hold() says how that went.
    explicit HeldFile(const std::string& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    Hold hold() const { return hold_; }
    // errno-style cause of the last failure (for the perror-style line).
    int error_number() const { return error_; }
    // The system's own words for the last failure, one line.
    const std::string& reason() const { return reason_; }
    // The held file's real path as the system knows the held handle (every
    // symlink resolved), or empty where it can't tell (Windows).
    std::string real_path() const;
    // The held file's identity (volume and index), valid while held.
    const FileFacts& identity() const { return identity_; }
    // The last failure was a name that leads to another file than the held one.
    bool changed() const { return changed_; }

    // The file's bytes, read through the held handle: true, or false with
    // the cause.
    bool read_all(FileBytes& bytes);
    // Whether the file can be written: true, or false with the cause.
    bool writable();
    // Writes `bytes` at offset 0 and hands them to the system: true, or
    // false with the cause on any error or shortfall.
    bool write_all(const FileBytes& bytes);
    // Has the system write the file's data and its volume's records to the
    // device: true, or false with the system's reason when it reports an
    // error (the data may then be only in a cache).
    bool flush();

private:
    bool fail(int error_number, std::string reason);

    std::string path_;
    FileFacts identity_;
    bool changed_ = false;
    Hold hold_ = Hold::failed;
    int error_ = 0;
    std::string reason_;
#ifdef _WIN32
    void* handle_ = nullptr;  // HANDLE; null when not held
    bool writable_ = false;
#else
    bool flush_descriptor();
    int open_for_writing();
    int lock_fd_ = -1;
    int fresh_fd_ = -1;      // open for writing, nothing written through it yet
    int unflushed_fd_ = -1;  // the last write's, until its flush
#endif
};
