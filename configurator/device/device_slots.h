// The descriptor table shared by every platform: slots 1 to 64, each naming
// one open disk, partition, volume or file. Slot 0 is never handed out, so
// that a descriptor is always a positive number.
#pragma once

#include <cstdint>

constexpr int DEVICE_SLOTS = 64;

struct fd_slot {
    bool used = false;
    std::intptr_t handle = 0;       // the system's handle (HANDLE, file descriptor or vwin32)
    std::uint64_t start_offset = 0; // bytes from the disk's start to the partition or volume
    std::int64_t position = 0;      // absolute byte position; -1 after a failed positioning
    int volume_relative = 0;        // 1: the handle itself starts at start_offset
    int dos_drive = 0;              // Windows 9x: the DOS drive number; 0 elsewhere
};

// slot_of: descriptor -> its slot while open, or null.
fd_slot* slot_of(int fd);
// free_slot: () -> the lowest free descriptor, or -1 when all 64 are open.
int free_slot();
// slot_at: descriptor 1..64 -> its slot, open or not (for filling it in).
fd_slot& slot_at(int fd);
