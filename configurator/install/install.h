// The whole install as one call: given the command line's settings it works
// out the device, checks the three files, lists the loader's and the image's
// sectors, patches the boot record and the loader in memory, writes them only
// when every check has passed, and proves by reading the disk back that the
// boot code will find what it needs. It never prints: every line goes into
// the result's report, in the order the front end must print it.
#pragma once

#include <functional>
#include <string>

#include "device_session.h"
#include "report.h"

struct InstallRequest {
    std::string device_text = "(hd0,0)";  // -d
    bool device_given = false;
    std::string stage1 = "c:\\boot\\stage1";  // -1, the boot record, as given (UTF-8)
    std::string stage2 = "c:\\boot\\stage2";  // -2, the loader
    std::string image;                        // -i, the image: a floppy's or a hard disk's
    bool image_given = false;
    // Taken once from the environment by the front end and handed down.
    DeviceSettings device_settings;  // the (hdN) disk list (ZENTRIX_DISKS)
    std::string oem_code_page;       // iconv name of FAT's 8.3 code page where the system has none (ZENTRIX_OEM_CODEPAGE)
    // What asked the run to stop ("SIGTERM", "Ctrl+C", ...), or null. Asked
    // at the run's safe points: before the first write the run ends there,
    // after it the files are put back first. Unset: nothing stops it.
    std::function<const char*()> stop_requested;
};

enum class InstallStatus {
    done,         // both files written and every listed sector verified on the disk
    refused,      // a check failed; nothing was written
    undone,       // writing or verifying failed; the original bytes were put back
    damaged,      // writing or verifying failed and the original bytes could not all be put back
};

struct InstallResult {
    InstallStatus status = InstallStatus::refused;
    std::string reason;  // the line naming the cause, when not done
};

// Runs the install. Lines go to `report` as they come.
InstallResult run_install(const InstallRequest& request, Report& report);
