// A stand-in for the configurator, for the setup's success path under Wine
// (where the real one cannot read a disk): it prints the lines of a
// successful run with the paths it was given, then exits with
// STANDIN_EXIT_CODE (1, success, when unset); told another code, it ends
// as the configurator fails, with a cause line and a failure line. Its
// command line goes to the file named by STANDIN_COMMAND_LOG when that is
// set; STANDIN_DELAY_MS makes it wait that long before it prints (a run
// the window must stay alive through).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* stage1 = "";
    const char* stage2 = "";
    const char* image = "(null)";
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
    int exitCode = code != nullptr ? std::atoi(code) : 1;
    std::printf("Your Command Parameters Are :\n");
    std::printf("-d: (hd0,0)\n");
    std::printf("-1: %s\n", stage1);
    std::printf("-2: %s\n", stage2);
    std::printf("-i: %s\n", image);
    if (exitCode != 1) {
        std::printf("stage1(63)\n");
        std::printf("error stand-in told to fail with exit code %d\n", exitCode);
        std::printf("configuring stage2 failed\n");
        return exitCode;
    }
    std::printf("stage1(63)\n");
    std::printf("stage2(63+1,100+20)\n");
    std::printf("disk image(200+2880)\n");
    std::printf("disk image size 1440k\n");
    return exitCode;
}
