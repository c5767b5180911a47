// A test suite that shares one loop disk (a primary partition and two
// logical drives) among its tests; making it takes about a second. Tests
// skip, with the reason, where the machine can't make one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "loop_disk.h"

namespace testing_support {

class LoopDiskSuite : public testing::Test {
protected:
    static void SetUpTestSuite() {
        skip_reason_ = LoopDisk::missing_prerequisite();
        if (!skip_reason_.empty()) return;
        disk_ = new LoopDisk;
        if (!disk_->error().empty()) skip_reason_ = "can't make the disk: " + disk_->error();
    }
    static void TearDownTestSuite() {
        delete disk_;
        disk_ = nullptr;
    }
    void SetUp() override {
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    }

    static inline LoopDisk* disk_ = nullptr;
    static inline std::string skip_reason_;
};

}  // namespace testing_support
