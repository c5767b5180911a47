/* Preloaded into zentrix by the fault-table tests: fails chosen system calls
 * with EIO, as a failing disk or file system would. QUORVEX_FAULT lists the
 * calls to fail, "KIND N" pairs separated by commas: the Nth call of KIND in
 * the process fails. Kinds: pwrite (a write of a boot file), fsync, syncfs,
 * readback (a pread of the volume after the first pwrite: the read-backs of
 * the install and of its undo). Every other call goes through untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { PWRITE, FSYNC, SYNCFS, READBACK, KINDS };
static const char* const names[KINDS] = {"pwrite", "fsync", "syncfs", "readback"};
static int counts[KINDS];
static int written;

/* Whether this call, the next of `kind`, is one to fail. */
static int fails(int kind) {
    const int n = ++counts[kind];
    const char* list = getenv("QUORVEX_FAULT");
    if (list == NULL) return 0;
    const size_t length = strlen(names[kind]);
    for (const char* at = list; *at != 0;) {
        while (*at == ',' || *at == ' ') ++at;
        if (strncmp(at, names[kind], length) == 0 && at[length] == ' ' && atoi(at + length + 1) == n) return 1;
        while (*at != 0 && *at != ',') ++at;
    }
    return 0;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    written = 1;
    if (fails(PWRITE)) {
        errno = EIO;
        return -1;
    }
    return NEXT(pwrite)(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) { return pwrite(fd, buffer, count, offset); }

int fsync(int fd) {
    if (fails(FSYNC)) {
        errno = EIO;
        return -1;
    }
    return NEXT(fsync)(fd);
}

int syncfs(int fd) {
    if (fails(SYNCFS)) {
        errno = EIO;
        return -1;
    }
    return NEXT(syncfs)(fd);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (written && fails(READBACK)) {
        errno = EIO;
        return -1;
    }
    return NEXT(pread)(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) { return pread(fd, buffer, count, offset); }
