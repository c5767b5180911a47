// What the device layer is told once by the front end, what it keeps of its
// last failure and where its error lines go. Shared by the descriptor
// calls, the platform files and the Windows 9x branch, so that none of them
// reaches into another for it. The layer never prints: its lines go into
// the report the caller lends it, which the front end prints in order.
#pragma once

#include <optional>
#include <string>

#include "report.h"

struct DeviceSettings {
    // Linux: the whole disks in (hdN) order, colon-separated, as the front
    // end took them from ZENTRIX_DISKS; unset, the system's own disks.
    std::optional<std::string> disk_list;
};

// use_device_settings: settings -> kept for every later call of the layer.
void use_device_settings(const DeviceSettings& settings);
// The settings in use (none given: the defaults).
const DeviceSettings& device_settings();

// Sets the text that device_failure() returns.
void set_device_failure(const std::string& reason);

// Lends `report` to the device layer while the scope lasts: its error lines
// go there, in order with the caller's own. Without one they are dropped;
// device_failure() still says why a call failed.
class DeviceReportScope {
public:
    explicit DeviceReportScope(Report& report);
    ~DeviceReportScope();
    DeviceReportScope(const DeviceReportScope&) = delete;
    DeviceReportScope& operator=(const DeviceReportScope&) = delete;

private:
    Report* previous_;
};

// device_says: text for standard output -> into the lent report, if any.
void device_says(const std::string& text);
