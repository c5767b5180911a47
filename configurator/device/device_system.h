// What each platform's device file provides to the shared device layer: the
// system calls on a handle and the opening of a name. Nothing here prints:
// error lines go through report_device_error into the report handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device_session.h"
#include "device_slots.h"
#include "report.h"

namespace device_system {

// Errors the shared layer sets before it reports its own failures, so that
// the error line carries the platform's text for them.
enum class Error { bad_handle, bad_parameter, no_memory, too_many_open };

// The words of the platform's error lines: the module, and the system call
// each kind of failure names, so that a Linux run speaks of open and lseek,
// a Windows run of CreateFile and SetFilePointer.
struct ErrorWords {
    const char* module;
    const char* open;
    const char* seek;
    const char* read;
    const char* close;
};
extern const ErrorWords error_words;

// failed: a system call's name -> "<name> failed".
std::string failed(const char* call);

// set_error: the error -> the system's last error becomes it.
void set_error(Error error);

// error_text: () -> the system's text for its last error (errno on Linux,
// GetLastError on Windows), one line in UTF-8.
std::string error_text();

// seek: handle, absolute byte position -> true when the handle can be (and
// on Windows is) positioned there; false with the system's error set.
bool seek(std::intptr_t handle, std::uint64_t at);

// read_at: handle, absolute byte position, buffer, size -> true with `got`
// bytes read (fewer only at the end of a file); false with the system's
// error set.
bool read_at(std::intptr_t handle, std::uint64_t at, void* buffer, std::size_t size, std::size_t& got);

// close: handle -> true when the system closed it.
bool close(std::intptr_t handle);

// open_name: a device name that the Windows 9x branch does not take, its
// slot, report -> true with handle, start_offset and volume_relative filled
// in; false with the error line and the reason in the report.
bool open_name(const char* name, fd_slot& slot, Report& report);

}  // namespace device_system

// report_device_error: source line, operation, detail, report -> the
// layer's error line "module(line):operation<TAB>system text detail" with
// the system's text for its last error, among the report's lines. Never fails.
void report_device_error(int line, const char* function, const char* detail, Report& report);

// parse_disk_name: "(hdN,M)" or "(hdN)", report -> true with the disk and
// partition (-1 for the whole disk); false with the reason in the report
// when it names no disk.
[[nodiscard]] bool parse_disk_name(const char* name, int* disk, int* partition, Report& report);
