// A console program for the process-runner tests: what it writes where is
// chosen by its first argument.
//   stderr TEXT    TEXT on standard error only
//   count N        the numbers 0 to N-1, one "%07d" line each, on stdout
//   args           each argument after it on a line of its own
//   exit N         nothing; exit code N
//   record F TEXT  TEXT into the file F (a stand-in for a viewer)
// Without arguments (a stand-in for a tool started bare) it writes
// "started" into the file that TEST_CHILD_STARTED names, if any.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        const char* started = std::getenv("TEST_CHILD_STARTED");
        FILE* file = started != nullptr ? std::fopen(started, "wb") : nullptr;
        if (file == nullptr) return 3;
        std::fputs("started", file);
        std::fclose(file);
        return 0;
    }
    if (std::strcmp(argv[1], "stderr") == 0 && argc > 2) {
        std::fputs(argv[2], stderr);
        return 0;
    }
    if (std::strcmp(argv[1], "count") == 0 && argc > 2) {
        long n = std::strtol(argv[2], nullptr, 10);
        for (long i = 0; i < n; ++i) std::printf("%07ld\n", i);
        return 0;
    }
    if (std::strcmp(argv[1], "args") == 0) {
        for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
        return 0;
    }
    if (std::strcmp(argv[1], "exit") == 0 && argc > 2) return std::atoi(argv[2]);
    if (std::strcmp(argv[1], "record") == 0 && argc > 3) {
        FILE* file = std::fopen(argv[2], "wb");
        if (file == nullptr) return 4;
        std::fputs(argv[3], file);
        std::fclose(file);
        return 0;
    }
    return 3;
}
