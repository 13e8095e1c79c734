// OVXDI.so as a program loads it: the 18 exports are visible by their C
// names, process attach gives the library its resources, and the exports
// answer 0 until a device object exists.
#include <ovxdi/ovxdi.h>

#include <win/kernel.h>
#include <win/resources.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Loads the built module from OVXDI_MODULE_PATH for each test and frees it afterwards. Loading the
// module runs the library's process attach.
class OvxdiModule : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA(OVXDI_MODULE_PATH);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    // Looks up an export and casts it to the function type F. The result is null when the name is
    // not exported.
    template <typename F>
    F Export(const char* name) {
        return reinterpret_cast<F>(GetProcAddress(module_, name));
    }
    HMODULE module_ = nullptr;
};

// All 18 entry points must be found under their plain C names.
TEST_F(OvxdiModule, ExportsEveryEntryByItsCName) {
    const char* names[] = {"DI_initialize",        "DI_uninitialize",         "DI_is_initialized",
                           "DI_acquire",           "DI_get_ID_data",          "DI_get_serial_number",
                           "DI_reset",             "DI_power_on",             "DI_power_off",
                           "DI_footpedal",         "DI_get_hardware_type",    "DI_get_sensor_technology",
                           "DI_get_hardware_version", "DI_setup_acquire",     "DI_end_acquire",
                           "DI_get_image_status",  "DI_read_image",           "DI_set_auto_acquire"};
    // The failing name is streamed into the message, so each missing export is reported on its
    // own.
    for (const char* name : names) EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
    // Nothing else of the library's code is visible.
    EXPECT_EQ(GetProcAddress(module_, "_ZN5ovxdi12DebugMessageEPKci"), nullptr);
}

TEST_F(OvxdiModule, CarriesTheWaitBoxAndItsStrings) {
    // The dialog template 102 used by the wait box is in the module's resources.
    EXPECT_NE(FindResourceA(module_, MAKEINTRESOURCEA(102), RT_DIALOG), nullptr);
    const char* texts[] = {"Please Wait...", "Reading image from sensor...",
                           "Loading firmware, please wait..."};
    // String ids 101 to 103 map to texts[id - 101]. Each must load a non-empty string.
    for (int id = 101; id <= 103; ++id) {
        char text[128] = {};
        ASSERT_GT(LoadStringA(module_, static_cast<UINT>(id), text, sizeof text), 0) << id;
        EXPECT_EQ(std::string(text), texts[id - 101]);
    }
}

// Before any device object exists, each queried export answers 0. Two initialisation attempts
// fail, one with a device path and one with an empty path, and neither changes those answers.
TEST_F(OvxdiModule, AnswersZeroBeforeAndAfterAFailedInitialisation) {
    auto isInitialized = Export<std::uint8_t (*)()>("DI_is_initialized");
    auto imageStatus = Export<int (*)()>("DI_get_image_status");
    auto footpedal = Export<std::uint8_t (*)(std::uint16_t)>("DI_footpedal");
    auto initialize = Export<std::uint8_t (*)(const char*)>("DI_initialize");
    ASSERT_TRUE(isInitialized && imageStatus && footpedal && initialize);
    EXPECT_EQ(isInitialized(), 0);
    EXPECT_EQ(imageStatus(), 0);
    EXPECT_EQ(footpedal(0x300), 0);
    // A failed initialise returns 0 and leaves DI_is_initialized at 0.
    EXPECT_EQ(initialize("\\\\.\\OVX.SYS"), 0);
    EXPECT_EQ(initialize(""), 0);
    EXPECT_EQ(isInitialized(), 0);
    EXPECT_EQ(imageStatus(), 0);
}

}  // namespace
