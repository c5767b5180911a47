/*
 * Picks the report lines out of the serial output once, in the constructor, and answers the tests'
 * questions from that list, kept in the order of arrival.
 */
#include "diag_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace boot_tests {

DiagReport::DiagReport(const std::string& serial) {
    std::istringstream in(serial);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Whatever stands before the mark on the same line is dropped, so a line begins with its
        // mark when prefixes are compared.
        const auto at = line.find("DIAG ");
        if (at != std::string::npos) lines_.push_back(line.substr(at));
    }
}

// Compares whole lines, which is why trailing CRs and spaces are cut first; "DIAG checksum k=1 OK"
// does not count as "DIAG checksum OK".
bool DiagReport::has(const std::string& wanted) const {
    for (const auto& l : lines_)
        if (l == wanted) return true;
    return false;
}

std::string DiagReport::line(const std::string& prefix) const {
    for (const auto& l : lines_)
        if (l.rfind(prefix, 0) == 0) return l;
    return {};
}

std::vector<std::string> DiagReport::lines_with(const std::string& prefix) const {
    std::vector<std::string> found;
    // Searching backwards from position 0 can match only at the start.
    for (const auto& l : lines_)
        if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
}

std::string DiagReport::text() const {
    std::string all;
    for (const auto& l : lines_) all += l + '\n';
    return all;
}

void expect_emulated_drive_passes(const DiagReport& report, const std::vector<std::string>& sizes) {
    EXPECT_TRUE(report.has("DIAG drive=00")) << report.text();
    EXPECT_TRUE(report.has("DIAG private present")) << report.text();
    EXPECT_TRUE(report.has("DIAG bounds OK")) << report.text();
    for (const auto& k : sizes) EXPECT_TRUE(report.has("DIAG checksum k=" + k + " OK")) << report.text();
    EXPECT_TRUE(report.has("DIAG checksum OK")) << report.text();
    EXPECT_TRUE(report.has("DIAG write OK")) << report.text();
    EXPECT_TRUE(report.done()) << report.text();
}

}  // namespace boot_tests
