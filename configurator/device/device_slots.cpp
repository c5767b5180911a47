/*
 * Looks up descriptors in one fixed table; finding a free slot does not reserve it.
 */
#include "device_slots.h"

namespace {

fd_slot fd_table[DEVICE_SLOTS + 1];

}  // namespace

fd_slot* slot_of(int fd) { return fd >= 1 && fd <= DEVICE_SLOTS && fd_table[fd].used ? &fd_table[fd] : nullptr; }

int free_slot() {
    for (int fd = 1; fd <= DEVICE_SLOTS; ++fd)
        if (!fd_table[fd].used) return fd;
    return -1;
}

// An out-of-range number, such as 65, gets slot 0.
fd_slot& slot_at(int fd) { return fd_table[fd >= 1 && fd <= DEVICE_SLOTS ? fd : 0]; }
