#include "device_session.h"

#include "device.h"

namespace {

DeviceSettings settings_in_use;
std::string last_failure;

}  // namespace

void use_device_settings(const DeviceSettings& settings) { settings_in_use = settings; }

const DeviceSettings& device_settings() { return settings_in_use; }

void set_device_failure(const std::string& reason) { last_failure = reason; }

const std::string& device_failure() { return last_failure; }
