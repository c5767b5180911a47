/*
 * Keeps one process-wide copy of the settings, replaced whole on each call.
 */
#include "device_session.h"

namespace {

DeviceSettings settings_in_use;

}  // namespace

void use_device_settings(const DeviceSettings& settings) { settings_in_use = settings; }

const DeviceSettings& device_settings() { return settings_in_use; }
