/* Preloaded into zentrix by the fault-table tests: fails chosen system calls
 * with EIO, as a failing disk or file system would, or kills the process at
 * one, as a power cut or a killed task would. QUORVEX_FAULT lists the calls,
 * "[ACTION ]KIND N" entries separated by commas: the Nth call of KIND in the
 * process is met by ACTION. Kinds: pwrite (a write of a boot file), fsync,
 * syncfs, readback (a pread of the volume after the first pwrite: the
 * read-backs of the install and of its undo). Actions: none (the call fails
 * with EIO), "kill" (SIGKILL before the call is made), "tear" (a pwrite
 * writes the first half of its bytes, then SIGKILL). Every other call goes
 * through untouched. When QUORVEX_FAULT_COUNTS names a file, the number of
 * calls of each kind is written there at a normal exit ("pwrite 2\n...").
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { PWRITE, FSYNC, SYNCFS, READBACK, KINDS };
enum Action { PASS, FAIL, KILL, TEAR };
static const char* const names[KINDS] = {"pwrite", "fsync", "syncfs", "readback"};
static int counts[KINDS];
static int written;

/* The action for this call, the next of `kind`. */
static enum Action action(int kind) {
    const int n = ++counts[kind];
    const char* list = getenv("QUORVEX_FAULT");
    if (list == NULL) return PASS;
    const size_t length = strlen(names[kind]);
    for (const char* at = list; *at != 0;) {
        while (*at == ',' || *at == ' ') ++at;
        enum Action met = FAIL;
        if (strncmp(at, "kill ", 5) == 0) {
            met = KILL;
            at += 5;
        } else if (strncmp(at, "tear ", 5) == 0) {
            met = TEAR;
            at += 5;
        }
        if (strncmp(at, names[kind], length) == 0 && at[length] == ' ' && atoi(at + length + 1) == n) {
            if (met == KILL) raise(SIGKILL);
            return met;
        }
        while (*at != 0 && *at != ',') ++at;
    }
    return PASS;
}

__attribute__((destructor)) static void write_counts(void) {
    const char* path = getenv("QUORVEX_FAULT_COUNTS");
    if (path == NULL) return;
    FILE* f = fopen(path, "w");
    if (f == NULL) return;
    for (int kind = 0; kind < KINDS; ++kind) fprintf(f, "%s %d\n", names[kind], counts[kind]);
    fclose(f);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    written = 1;
    switch (action(PWRITE)) {
        case PASS: break;
        case TEAR:
            NEXT(pwrite)(fd, buffer, count / 2, offset);
            raise(SIGKILL);
            break;
        default: errno = EIO; return -1;
    }
    return NEXT(pwrite)(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) { return pwrite(fd, buffer, count, offset); }

int fsync(int fd) {
    if (action(FSYNC) != PASS) {
        errno = EIO;
        return -1;
    }
    return NEXT(fsync)(fd);
}

int syncfs(int fd) {
    if (action(SYNCFS) != PASS) {
        errno = EIO;
        return -1;
    }
    return NEXT(syncfs)(fd);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (written && action(READBACK) != PASS) {
        errno = EIO;
        return -1;
    }
    return NEXT(pread)(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) { return pread(fd, buffer, count, offset); }
