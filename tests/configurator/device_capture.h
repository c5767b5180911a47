// Runs a device-layer call with a report lent to the layer and the standard
// streams captured: the layer must print nothing itself, and what it says
// (its error lines) comes back as the call's standard output.
#pragma once

#include <gtest/gtest.h>

#include "capture.h"
#include "device_session.h"

namespace testing_support {

template <class Step>
Captured capture_device(Step step) {
    Report said;
    Captured run;
    {
        const DeviceReportScope lent(said);
        run = capture(step);
    }
    EXPECT_EQ(run.out + run.err, "") << "the device layer never prints";
    run.out = said.text(Stream::out);
    return run;
}

}  // namespace testing_support
