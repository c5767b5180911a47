// Runs a device-layer call with the standard streams captured: the layer
// must print nothing itself, and what it says (its error lines) into the
// report the call is handed comes back as the call's standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "capture.h"
#include "report.h"

namespace testing_support {

// capture_device: the report the call is handed, the call -> its result,
// and as `out` the lines it added to the report.
template <class Step>
Captured capture_device(Report& report, Step step) {
    const std::size_t before = report.lines().size();
    Captured run = capture(step);
    EXPECT_EQ(run.out + run.err, "") << "the device layer never prints";
    run.out.clear();
    for (std::size_t i = before; i < report.lines().size(); ++i)
        if (report.lines()[i].stream == Stream::out) run.out += report.lines()[i].text;
    return run;
}

}  // namespace testing_support
