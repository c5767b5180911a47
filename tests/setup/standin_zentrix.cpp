// A stand-in for the configurator, for the setup's success path under Wine
// (where the real one cannot read a disk): it prints the lines of a
// successful run with the paths it was given, then exits with
// STANDIN_EXIT_CODE (CONFIGURATOR_SUCCESS when unset); told another code, it ends
// as the configurator fails, with a cause line and a failure line. Its
// command line goes to the file named by STANDIN_COMMAND_LOG when that is
// set; STANDIN_DELAY_MS makes it wait that long before it prints (a run
// the window must stay alive through). With -c it answers as the check
// does, from the file STANDIN_STATE_FILE names ("intact" when unset or
// missing, else the word it holds: "moved" or "missing"); a successful run
// without -c makes that file say "intact", as a repair does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exit_codes.h"

namespace {

// The check's lines for the state in STANDIN_STATE_FILE; its exit code.
int Check(const char* stage1, const char* stage2, const char* image) {
    char state[32] = "intact";
    if (const char* name = std::getenv("STANDIN_STATE_FILE")) {
        if (FILE* file = std::fopen(name, "rb")) {
            size_t n = std::fread(state, 1, sizeof state - 1, file);
            state[n] = '\0';
            std::fclose(file);
        }
    }
    const bool intact = std::strcmp(state, "intact") == 0;
    const char* image_line = intact ? "intact" : std::strcmp(state, "moved") == 0 ? "moved since the install" : "missing";
    std::printf("boot record %s: intact\nloader %s: intact\nfloppy image %s: %s\n", stage1, stage2, image, image_line);
    std::printf(intact ? "check: the install is intact\n" : "check: the install is not intact\n");
    return intact ? CONFIGURATOR_SUCCESS : CONFIGURATOR_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    const char* stage1 = "";
    const char* stage2 = "";
    const char* image = "(null)";
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-c") == 0) check = true;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-1") == 0) stage1 = argv[++i];
        else if (std::strcmp(argv[i], "-2") == 0) stage2 = argv[++i];
        else if (std::strcmp(argv[i], "-i") == 0) image = argv[++i];
    }
    if (const char* log = std::getenv("STANDIN_COMMAND_LOG")) {
        if (FILE* file = std::fopen(log, "ab")) {
            std::fprintf(file, "%s\n", GetCommandLineA());
            std::fclose(file);
        }
    }
    if (const char* delay = std::getenv("STANDIN_DELAY_MS")) Sleep(static_cast<DWORD>(std::atoi(delay)));
    const char* code = std::getenv("STANDIN_EXIT_CODE");
    int exitCode = code != nullptr ? std::atoi(code) : CONFIGURATOR_SUCCESS;
    std::printf("Your Command Parameters Are :\n");
    std::printf("-d: (hd0,0)\n");
    std::printf("-1: %s\n", stage1);
    std::printf("-2: %s\n", stage2);
    std::printf("-i: %s\n", image);
    if (check) return Check(stage1, stage2, image);
    if (exitCode != CONFIGURATOR_SUCCESS) {
        std::printf("stage1(63)\n");
        std::printf("error stand-in told to fail with exit code %d\n", exitCode);
        std::printf("configuring stage2 failed\n");
        return exitCode;
    }
    if (const char* name = std::getenv("STANDIN_STATE_FILE")) {
        if (FILE* file = std::fopen(name, "wb")) {
            std::fputs("intact", file);
            std::fclose(file);
        }
    }
    std::printf("stage1(63)\n");
    std::printf("stage2(63+1,100+20)\n");
    std::printf("disk image(200+2880)\n");
    std::printf("disk image size 1440k\n");
    return exitCode;
}
