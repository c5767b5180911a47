/* Preloaded into zentrix by the fault-table tests: fails chosen system calls
 * with EIO, as a failing disk or file system would, or kills the process at
 * one, as a power cut or a killed task would. QUORVEX_FAULT lists the calls,
 * "[ACTION ]KIND N" entries separated by commas: the Nth call of KIND in the
 * process is met by ACTION. Kinds: pwrite (a write of a boot file), fsync,
 * syncfs, readback (a pread of the volume after the first pwrite: the
 * read-backs of the install and of its undo). Actions: none (the call fails
 * with EIO), "kill" (SIGKILL before the call is made), "tear" (a pwrite
 * writes the first half of its bytes, then SIGKILL), "sleep" (the call waits
 * until the test lets it go on: the shim makes the file QUORVEX_FAULT_MARK
 * and waits until it is removed, at most QUORVEX_FAULT_DELAY_MS, 20000 if
 * unset; then the call is made), "int", "term", "hup" (that signal is raised
 * at the process, then the call is made). Every other call goes through
 * untouched. When QUORVEX_FAULT_COUNTS names a file, the number of
 * calls of each kind is written there at a normal exit ("pwrite 2\n...").
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

enum { PWRITE, FSYNC, SYNCFS, READBACK, KINDS };
enum Action { PASS, FAIL, KILL, TEAR, SLEEP };
static const char* const names[KINDS] = {"pwrite", "fsync", "syncfs", "readback"};
static int counts[KINDS];
static int written;

/* Makes the mark and waits until the test removes it (or the delay ends). */
static void wait_for_test(void) {
    const char* mark = getenv("QUORVEX_FAULT_MARK");
    const char* delay = getenv("QUORVEX_FAULT_DELAY_MS");
    long left = delay != NULL ? atol(delay) : 20000;
    if (mark == NULL) return;
    FILE* f = fopen(mark, "w");
    if (f == NULL) return;
    fprintf(f, "%d\n", (int)getpid());
    fclose(f);
    struct stat st;
    const struct timespec step = {0, 10 * 1000 * 1000};
    for (; left > 0 && stat(mark, &st) == 0; left -= 10) nanosleep(&step, NULL);
}

/* The words of the actions and what each does. */
static const struct {
    const char* word;
    enum Action action;
    int signal;
} words[] = {{"kill ", KILL, SIGKILL}, {"tear ", TEAR, 0},      {"sleep ", SLEEP, 0},
             {"int ", PASS, SIGINT},   {"term ", PASS, SIGTERM}, {"hup ", PASS, SIGHUP}};

/* The action for this call, the next of `kind`. */
static enum Action action(int kind) {
    const int n = ++counts[kind];
    const char* list = getenv("QUORVEX_FAULT");
    if (list == NULL) return PASS;
    const size_t length = strlen(names[kind]);
    for (const char* at = list; *at != 0;) {
        while (*at == ',' || *at == ' ') ++at;
        enum Action met = FAIL;
        int signal = 0;
        for (size_t w = 0; w < sizeof words / sizeof words[0]; ++w) {
            if (strncmp(at, words[w].word, strlen(words[w].word)) != 0) continue;
            met = words[w].action;
            signal = words[w].signal;
            at += strlen(words[w].word);
            break;
        }
        if (strncmp(at, names[kind], length) == 0 && at[length] == ' ' && atoi(at + length + 1) == n) {
            if (signal != 0) raise(signal);
            if (met == SLEEP) wait_for_test();
            return met == SLEEP ? PASS : met;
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
