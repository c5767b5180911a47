#include "CdImageFile.h"

#include <windows.h>

#include "CdImageLayout.h"
#include "HandleGuard.h"
#include "Texts.h"

namespace {

// The .iso opened for reading; others may read it at the same time.
class FileCdSource : public CdImageSource {
public:
    explicit FileCdSource(const std::wstring& path)
        : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {
        LARGE_INTEGER size{};
        if (IsOpen() && GetFileSizeEx(file_.handle, &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
    bool IsOpen() const { return file_.handle != INVALID_HANDLE_VALUE; }
    std::uint64_t Size() const override { return size_; }
    // Read: offset, length, room -> true with the bytes; false on a short
    // read or a failing call.
    bool Read(std::uint64_t offset, std::size_t length, unsigned char* into) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!IsOpen() || !SetFilePointerEx(file_.handle, at, nullptr, FILE_BEGIN)) return false;
        while (length > 0) {
            DWORD got = 0;
            DWORD ask = length > 0x100000 ? 0x100000 : static_cast<DWORD>(length);
            if (!ReadFile(file_.handle, into, ask, &got, nullptr) || got == 0) return false;
            into += got;
            length -= got;
        }
        return true;
    }

private:
    HandleGuard file_;
    std::uint64_t size_ = 0;
};

// The copy, made new; nobody else writes it while it is made.
class FileCdSink : public CdImageSink {
public:
    explicit FileCdSink(const std::wstring& path)
        : file_(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    bool IsOpen() const { return file_.handle != INVALID_HANDLE_VALUE; }
    // Write: bytes, count -> true once all are written; false otherwise.
    bool Write(const unsigned char* bytes, std::size_t length) override {
        while (length > 0) {
            DWORD put = 0;
            DWORD ask = length > 0x100000 ? 0x100000 : static_cast<DWORD>(length);
            if (!WriteFile(file_.handle, bytes, ask, &put, nullptr) || put == 0) return false;
            bytes += put;
            length -= put;
        }
        return true;
    }
    void Close() { file_.close(); }

private:
    HandleGuard file_;
};

// The reason a copy failed: the system's for its own calls, else the cause.
std::wstring ReasonOf(CdImageOutcome outcome, DWORD error) {
    if ((outcome == CdImageOutcome::ReadFailed || outcome == CdImageOutcome::WriteFailed) && error != 0)
        return SystemErrorText(error);
    std::string name = CdImageOutcomeName(outcome);
    return std::wstring(name.begin(), name.end());
}

}  // namespace

bool IsCdImageFile(const std::wstring& path) {
    FileCdSource iso(path);
    unsigned char head[8] = {};
    if (!iso.IsOpen() || iso.Size() < (cd_layout::PRIMARY_DESCRIPTOR_SECTOR + 1) * cd_layout::SECTOR_BYTES) return false;
    if (!iso.Read(cd_layout::PRIMARY_DESCRIPTOR_SECTOR * cd_layout::SECTOR_BYTES, sizeof head, head)) return false;
    return head[cd_layout::DESCRIPTOR_TYPE_AT] == cd_layout::TYPE_PRIMARY &&
           std::string(reinterpret_cast<const char*>(head + cd_layout::DESCRIPTOR_ID_AT), 5) == cd_layout::DESCRIPTOR_ID;
}

CdBootImage FindCdBootImageInFile(const std::wstring& path) {
    FileCdSource iso(path);
    if (!iso.IsOpen()) return CdBootImage{CdImageOutcome::ReadFailed};
    return FindCdBootImage(iso);
}

std::wstring CopyCdBootImageFile(const std::wstring& isoPath, const std::wstring& copy) {
    FileCdSource iso(isoPath);
    if (!iso.IsOpen()) return SystemErrorText(GetLastError());
    CdBootImage image = FindCdBootImage(iso);
    if (image.outcome != CdImageOutcome::Found) return ReasonOf(image.outcome, 0);
    FileCdSink sink(copy);
    if (!sink.IsOpen()) return SystemErrorText(GetLastError());
    CdImageOutcome copied = CopyCdBootImage(iso, image, sink);
    DWORD error = copied == CdImageOutcome::Copied ? 0 : GetLastError();
    sink.Close();
    if (copied == CdImageOutcome::Copied) return L"";
    DeleteFileW(copy.c_str());
    return ReasonOf(copied, error);
}
