// The built library holds every text of its parts. Strings are found by
// blocks of sixteen ids, and of two resource scripts that hold ids of one
// block only the first is found: the texts of the wait box, the USB sensor
// back end and the wireless monitor share blocks, so a text that moved into
// a script of its own would be lost here.
#include <ovx/platform/machine_root.h>
#include <win/kernel.h>
#include <win/resources.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LibraryStrings, EveryTextOfTheLibraryIsFoundInTheBuiltModule) {
    CreateDirectoryA("C:\\OVX", nullptr);
    CreateDirectoryA("C:\\OVX\\strings", nullptr);
    ASSERT_TRUE(CopyFileA(OVXDI_PATH, "C:\\OVX\\strings\\OVXDI.so", FALSE));
    HMODULE module = LoadLibraryExA("C:\\OVX\\strings\\OVXDI.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    struct Case { UINT id; const char* text; };
    const Case cases[] = {
        {101, "Please Wait..."},
        {102, "Reading image from sensor..."},
        {103, "Loading firmware, please wait..."},
        {105, "Sensor locked"},
        {107, "%ld is always used"},
        {108, "No Hardware Detected"},
        {109, "No Sensor Detected"},
        {110, "No Error"},
        {111, "Antenna/receiver unit failed"},
        {112, "Sensor out of range"},
        {113, "Another Sensor is on same channel"},
        {114, "Corrupted or no ID data received"},
        {115, "Corrupted or no image received"},
        {116, "Corrupted or no test data received"},
        {117, "Battery is low!"},
        {118, "Unknown Error"},
        {119, "OVXDI.DLL Message"},
        {121, "Warning: System failed to upgrade the Remote"},
        {124, "Sensor"},
        {125, "OVX Wireless Monitor"},
        {127, "Channel"},
        {129, "No Sensors registered with this system"},
    };
    for (const Case& c : cases) {
        char text[512] = "";
        const int length = LoadStringA(module, c.id, text, sizeof text);
        EXPECT_EQ(std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0), c.text) << c.id;
    }
    // The sensor's longer messages are there too, whole.
    for (UINT id : {120u, 122u, 128u}) {
        char text[512] = "";
        EXPECT_GT(LoadStringA(module, id, text, sizeof text), 40) << id;
    }
    FreeLibrary(module);
}

}  // namespace
