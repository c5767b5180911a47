// Files read and written piece by piece: an image of hundreds of megabytes
// is never held whole. The reader is the CD reader's source, the writer
// its sink, and a whole file is copied through them as a CD's boot image is.
#pragma once

#include <cstdint>
#include <string>

#include "CdBootImage.h"
#include "HandleGuard.h"

// A file opened for reading; others may read it at the same time. Size is
// 0 when it could not be opened.
class FileReader : public CdImageSource {
public:
    explicit FileReader(const std::wstring& path);
    bool IsOpen() const;
    std::uint64_t Size() const override { return size_; }
    // Read: offset, length, room -> true with the bytes. Failure value:
    // false on a short read or a failing call (GetLastError says why).
    bool Read(std::uint64_t offset, std::size_t length, unsigned char* into) override;

private:
    HandleGuard file_;
    std::uint64_t size_ = 0;
};

// A file made new (one of that name replaced); nobody else writes it while
// it is made.
class FileWriter : public CdImageSink {
public:
    explicit FileWriter(const std::wstring& path);
    bool IsOpen() const;
    // Write: bytes, count -> true once all are written. Failure value: false.
    bool Write(const unsigned char* bytes, std::size_t length) override;
    // WriteZeros: count -> true once that many zero bytes follow. Failure
    // value: false.
    bool WriteZeros(std::uint64_t count);
    void Close() { file_.close(); }

private:
    HandleGuard file_;
};

// ReasonOfCopy: a copy's outcome, the system's error code it left -> the
// system's text for a failing read or write, else the outcome's name.
std::wstring ReasonOfCopy(CdImageOutcome outcome, unsigned long error);

// CopyFileInPieces: path of a file, path of its copy -> "" with the copy
// written 1 MB at a time (a file of that name replaced). Failure value: the
// system's reason; a partial copy is deleted again.
std::wstring CopyFileInPieces(const std::wstring& from, const std::wstring& to);
