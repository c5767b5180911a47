// zentrix: finds the disk sectors of the loader and of the floppy image and
// patches them into the boot record and the loader. Exit code 1 on success,
// 0 on every failure.
#include <cstdio>
#include <string>

#include "blocklist_builder.h"
#include "configure_steps.h"
#include "device.h"
#include "option_parser.h"
#include "path_normalise.h"

namespace {

constexpr int SUCCESS = 1;
constexpr int FAILURE = 0;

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

// How the C library prints a missing string.
const char* shown(const char* text) { return text != nullptr ? text : "(null)"; }

// The blocklist text of one file: NTFS first, then FAT. Null after the
// failure line is printed.
const char* blocklist_of(const char* device, const char* path) {
    blocklist_reset();
    const char* text = ntfs_blocklist(device, path);
    if (text == nullptr) {
        std::printf(" ntfs blocklist failed\n");
        return nullptr;
    }
    if (*text == '\0') text = fat_blocklist(device, path);
    if (text == nullptr || *text == '\0') {
        std::printf(" fat blocklist failed\n");
        return nullptr;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string device_text = "(hd0,0)";
    bool device_given = false;
    const char* stage1_arg = "c:\\boot\\stage1";
    const char* stage2_arg = "c:\\boot\\stage2";
    const char* image_arg = nullptr;

    OptionParser options(argc, argv, "d:1:2:i:h");
    for (int c; (c = options.next()) != -1;) {
        switch (c) {
            case 'd': device_text = options.value; device_given = true; break;
            case '1': stage1_arg = options.value; break;
            case '2': stage2_arg = options.value; break;
            case 'i': image_arg = options.value; break;
            case 'h': usage(); return FAILURE;
            default:
                std::printf("unknown option '%c'\n", c);
                usage();
                return FAILURE;
        }
    }

    std::string stage1, stage2, image;
    if (!make_absolute(stage1_arg, stage1) || !make_absolute(stage2_arg, stage2) ||
        (image_arg != nullptr && !make_absolute(image_arg, image))) {
        std::printf("invalid path \n-1: %s\n-2: %s\n-i: %s\n", stage1_arg, stage2_arg, shown(image_arg));
        return FAILURE;
    }
    for (std::string* path : {&stage1, &stage2, &image}) {
        to_slashes(*path);
        fold_case(*path);
    }

    if (!device_given) {
        int disk = 0, partition = 0;
        if (logical_to_physical(stage2.c_str(), &disk, &partition)) {
            char text[32];
            std::snprintf(text, sizeof text, "(hd%d,%d)", disk, partition);
            device_text = text;
        }
    }

    std::printf("Your Command Parameters Are :\n");
    std::printf("-d: %s\n", device_text.c_str());
    std::printf("-1: %s\n", stage1.c_str());
    std::printf("-2: %s\n", stage2.c_str());
    std::printf("-i: %s\n", image_arg != nullptr ? image.c_str() : shown(nullptr));

    const char* loader_list = blocklist_of(device_text.c_str(), stage2.c_str());
    if (loader_list == nullptr) return FAILURE;
    int first_sector = 0;
    if (std::sscanf(loader_list, "%d", &first_sector) != 1) {
        std::printf("cannot parse blocklist\n");
        return FAILURE;
    }
    if (configure_stage1(stage1.c_str(), first_sector) < 0) {
        std::printf("configuring stage1 failed\n");
        return FAILURE;
    }
    if (configure_stage2(stage2.c_str(), loader_list) < 0) {
        std::printf("configuring stage2 failed\n");
        return FAILURE;
    }
    clear_auto_removal_flag(stage2.c_str());
    if (image_arg == nullptr) return SUCCESS;

    const char* image_list = blocklist_of(device_text.c_str(), image.c_str());
    if (image_list == nullptr) return FAILURE;
    if (configure_disk_image(stage2.c_str(), image.c_str(), image_list) < 0) {
        std::printf("configuring disk image failed\n");
        return FAILURE;
    }
    if (patch_disk_geometry(image.c_str(), stage2.c_str()) < 0) {
        std::printf("patch for 2880k disk image failed\n");
        return FAILURE;
    }
    return SUCCESS;
}
