#include "device_session.h"

#include "device.h"

namespace {

DeviceSettings settings_in_use;
std::string last_failure;
Report* lent_report = nullptr;

}  // namespace

void use_device_settings(const DeviceSettings& settings) { settings_in_use = settings; }

const DeviceSettings& device_settings() { return settings_in_use; }

void set_device_failure(const std::string& reason) { last_failure = reason; }

const std::string& device_failure() { return last_failure; }

DeviceReportScope::DeviceReportScope(Report& report) : previous_(lent_report) { lent_report = &report; }

DeviceReportScope::~DeviceReportScope() { lent_report = previous_; }

void device_says(const std::string& text) {
    if (lent_report != nullptr) lent_report->add(Stream::out, text);
}
