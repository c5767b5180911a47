// Runs a step with its standard output and standard error captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace testing_support {

struct Captured {
    int result;
    std::string out;
    std::string err;
};

template <class Step>
Captured capture(Step step) {
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = step();
    std::fflush(stdout);
    std::fflush(stderr);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {result, out, err};
}

}  // namespace testing_support
