// zentrix: finds the disk sectors of the loader and of the floppy image and
// patches them into the boot record and the loader. This file only reads the
// command line, hands it to the install (install.h) and prints what that
// reports. Exit code CONFIGURATOR_SUCCESS or CONFIGURATOR_FAILURE
// (exit_codes.h).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.h"
#include "exit_codes.h"
#include "install.h"
#include "option_parser.h"
#include "stop_requests.h"
#include "version.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "text_codec.h"
#endif

namespace {

void usage() {
    std::printf(
        "zentrix -1 stage1 -2 stage2 -i dos.img \n"
        "       -1 c:\\boot\\stage1 : boot sector \n"
        "       -2 c:\\boot\\stage2 : secondary boot loader\n"
        "       -i c:\\boot\\floppy.img         : floppy disk image file\n"
        "Or \n"
        "zentrix -d device -1 stage1 -2 stage2 -i dos.img \n"
        "       -d (hd0,0)      : partition where the files are  C = (hd0,0) D=(hd0,4)\n"
        "       -1 c:\\boot\\stage1 : boot sector\n"
        "       -2 c:\\boot\\stage2 : secondary boot loader\n"
        "       -i c:\\boot\\floppy.img         : floppy disk image file\n");
}

// The command line's words in UTF-8. On Windows they are taken as UTF-16,
// so that a name outside the system's code page arrives whole.
std::vector<std::string> command_words(int argc, char** argv) {
    std::vector<std::string> words;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) words.push_back(narrow(wide[i]));
        LocalFree(wide);
        return words;
    }
#endif
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
    return words;
}

// Prints one reported line where it belongs. Windows: in the system's ANSI
// code page, which is how the setup reads the captured output.
void print(const ReportLine& line) {
    std::FILE* stream = line.stream == Stream::out ? stdout : stderr;
    // Standard error is unbuffered: what standard output holds goes first,
    // so that the lines keep their order in a captured stream.
    if (line.stream == Stream::err) std::fflush(stdout);
#ifdef _WIN32
    const std::wstring wide = widen(line.text);
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    std::fputs(text.c_str(), stream);
#else
    std::fputs(line.text.c_str(), stream);
#endif
    // Line by line: a run ended by the system keeps every line it printed
    // in a captured stream.
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words = command_words(argc, argv);
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);

    InstallRequest request;
    bool check_only = false;  // -c: compare the install with the disk, write nothing
    // Beside the usage's options, -c checks an install and -V prints the
    // version (like -h, -V installs nothing).
    OptionParser options(static_cast<int>(words.size()), pointers.data(), "d:1:2:i:hcV");
    for (int c; (c = options.next()) != -1;) {
        switch (c) {
            case 'd': request.device_text = options.value; request.device_given = true; break;
            case '1': request.stage1 = options.value; break;
            case '2': request.stage2 = options.value; break;
            case 'i': request.image = options.value; request.image_given = true; break;
            case 'c': check_only = true; break;
            case 'h': usage(); return CONFIGURATOR_FAILURE;
            case 'V': std::printf("zentrix (Quorvex) %s\n", QUORVEX_VERSION); return CONFIGURATOR_FAILURE;
            default:
                std::printf("unknown option '%c'\n", c);
                usage();
                return CONFIGURATOR_FAILURE;
        }
    }

    // The settings the environment gives, read here once and handed down.
    if (const char* disks = std::getenv("ZENTRIX_DISKS"); disks != nullptr) request.device_settings.disk_list = disks;
    if (const char* page = std::getenv("ZENTRIX_OEM_CODEPAGE"); page != nullptr) request.oem_code_page = page;

    Report report(print);
    // The check writes nothing, so a request to stop may end it where it
    // stands; only an install holds requests until a safe point.
    if (check_only) {
        const bool intact = run_check(request, report).intact;
        std::fflush(stdout);
        return intact ? CONFIGURATOR_SUCCESS : CONFIGURATOR_FAILURE;
    }
    hold_stop_requests();
    request.stop_requested = stop_requested;
    const InstallResult result = run_install(request, report);
    std::fflush(stdout);
    run_ended();
    return result.status == InstallStatus::done ? CONFIGURATOR_SUCCESS : CONFIGURATOR_FAILURE;
}
