/*
 * Moves file contents through Win32 handles in calls of at most 1 MB, and copies a whole file by
 * joining a reader and a writer through CopyImageBytes. The constructors only try to open, so
 * CopyFileInPieces asks IsOpen before going on. The reason for a failure travels in the thread's
 * last error code, which has to be fetched before another system call can replace it.
 */
#include "FileStreams.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "Texts.h"

namespace {

// The most bytes one system call is asked to move.
constexpr DWORD kCallBytes = 0x100000;

}  // namespace

FileReader::FileReader(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                        nullptr)) {
    LARGE_INTEGER size{};
    if (IsOpen() && GetFileSizeEx(file_.handle, &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
}

bool FileReader::IsOpen() const { return file_.handle != INVALID_HANDLE_VALUE && file_.handle != nullptr; }

// Seeks to the absolute offset on every call, so reads may come in any order.
bool FileReader::Read(std::uint64_t offset, std::size_t length, unsigned char* into) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!IsOpen() || !SetFilePointerEx(file_.handle, at, nullptr, FILE_BEGIN)) return false;
    while (length > 0) {
        DWORD got = 0;
        DWORD ask = length > kCallBytes ? kCallBytes : static_cast<DWORD>(length);
        if (!ReadFile(file_.handle, into, ask, &got, nullptr)) return false;
        // ReadFile reports success with 0 bytes at the end of the file, so an error code is set
        // here for the caller to find.
        if (got == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        into += got;
        length -= got;
    }
    return true;
}

FileWriter::FileWriter(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}

bool FileWriter::IsOpen() const { return file_.handle != INVALID_HANDLE_VALUE && file_.handle != nullptr; }

bool FileWriter::Write(const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        DWORD put = 0;
        DWORD ask = length > kCallBytes ? kCallBytes : static_cast<DWORD>(length);
        // A write that moves nothing counts as failure, otherwise the loop would never end.
        if (!WriteFile(file_.handle, bytes, ask, &put, nullptr) || put == 0) return false;
        bytes += put;
        length -= put;
    }
    return true;
}

bool FileWriter::WriteZeros(std::uint64_t count) {
    // One buffer of at most 1 MB serves every round: 2.5 MB of zeros go out as 1, 1 and 0.5 MB.
    const std::vector<unsigned char> zeros(static_cast<std::size_t>(std::min<std::uint64_t>(count, kCallBytes)));
    for (std::uint64_t left = count; left > 0;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        if (!Write(zeros.data(), length)) return false;
        left -= length;
    }
    return true;
}

std::wstring ReasonOfCopy(CdImageOutcome outcome, unsigned long error) {
    if ((outcome == CdImageOutcome::ReadFailed || outcome == CdImageOutcome::WriteFailed) && error != 0)
        return SystemErrorText(error);
    std::string name = CdImageOutcomeName(outcome);
    return std::wstring(name.begin(), name.end());
}

std::wstring CopyFileInPieces(const std::wstring& from, const std::wstring& to) {
    FileReader source(from);
    // The source is opened first, so a missing one leaves an existing target untouched.
    if (!source.IsOpen()) return SystemErrorText(GetLastError());
    FileWriter copy(to);
    if (!copy.IsOpen()) return SystemErrorText(GetLastError());
    const CdImageOutcome copied = CopyImageBytes(source, 0, source.Size(), copy);
    // Taken before Close and DeleteFileW, which may change the error code.
    const DWORD error = copied == CdImageOutcome::Copied ? 0 : GetLastError();
    // The writer shares its file with nobody, so the partial copy can be deleted only once the
    // handle is closed.
    copy.Close();
    if (copied == CdImageOutcome::Copied) return L"";
    DeleteFileW(to.c_str());
    return ReasonOfCopy(copied, error);
}
