// What the device layer is told once by the front end, shared by the
// descriptor calls, the platform files and the Windows 9x branch, so that
// none of them reaches into another for it. It keeps no failure: reasons and
// error lines go into the report each call is handed.
#pragma once

#include <optional>
#include <string>

struct DeviceSettings {
    // Linux: the whole disks in (hdN) order, colon-separated, as the front
    // end took them from ZENTRIX_DISKS; unset, the system's own disks.
    std::optional<std::string> disk_list;
};

// use_device_settings: settings -> kept for every later call of the layer.
void use_device_settings(const DeviceSettings& settings);
// The settings in use (none given: the defaults).
const DeviceSettings& device_settings();
