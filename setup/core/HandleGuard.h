// Closes a system handle when it goes out of scope (for the core's units
// that open files, pipes, processes and tokens).
#pragma once

#include <windows.h>

struct HandleGuard {
    HANDLE handle = nullptr;
    HandleGuard() = default;
    explicit HandleGuard(HANDLE owned) : handle(owned) {}
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    ~HandleGuard() { close(); }
    void close() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = nullptr;
    }
};
