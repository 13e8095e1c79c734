#pragma once
// The API tests' fixture: the stand-in driver reset, the library state as a
// process starts with it, no settings of the library's category, message
// boxes answered at once and recorded.

#include "fake_driver.h"

#include <ovxgrab/ovxgrab.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovxgrab::testing {

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // OVX_init_acquire and OVX_init(threshold 0, count 0, exposure 10) with a
    // calibration directory; asserts both succeed.
    void Initialise();
    // Writes a setting of category "OVX" (removed again after the test).
    void WriteSetting(const char* key, int value);
    void WriteSetting(const char* key, const char* text);
    // The texts of the message boxes captioned "ACQUIRE.DLL Message".
    static std::vector<std::string> DebugBoxes();

private:
    std::vector<std::string> settings_;
};

}  // namespace ovxgrab::testing
