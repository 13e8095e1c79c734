// The control's settings: what a store without the control's keys loads
// as, the normalisations of Load, what Save writes and in which order, and
// the help entry.

#include "app/acquisition_settings.h"
#include "app/xray_app.h"

#include <ovx/hhctrl/help_log.h>
#include <ovx/platform/machine_root.h>
#include <ovx/settings/module_state.h>
#include <win/kernel.h>
#include <win/shell.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ovxxray::AcquisitionSettings;

// Asks the shell for the all-users application data folder; a failing call is recorded as a test
// failure rather than ending the test.
std::string CommonAppData() {
    char folder[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder), S_OK);
    return folder;
}

// The settings file as text (the store's own reader is not used).
std::string SettingsFileText() {
    // The Windows path is mapped to the host file system before opening, so the raw file the store
    // wrote is read, not the store's view of it.
    std::ifstream in(ovx::platform::HostPath(CommonAppData() + "\\Tamvik Technologies\\OVX\\OVXSettings.xml"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Nothing is written to the store first, so every field below must come from the defaults; Load
// still has to report success.
TEST(AcquisitionSettings, AStoreWithoutTheKeysLoadsTheDefaults) {
    AcquisitionSettings s;
    ASSERT_TRUE(s.Load());
    EXPECT_FALSE(s.Equalize);
    EXPECT_TRUE(s.Calibrate);
    EXPECT_TRUE(s.DarkSub);
    EXPECT_TRUE(s.NonLinear);
    EXPECT_FALSE(s.AutoAccept);
    EXPECT_FALSE(s.SpotRemover);
    EXPECT_FALSE(s.Acquire12Bits);
    EXPECT_FALSE(s.DynamicRangeMsg);
    EXPECT_EQ(s.Port, 768);
    EXPECT_EQ(s.EqThresh, 9950);
    EXPECT_EQ(s.EqThresh0, 0);
    EXPECT_EQ(s.EqMinCount, 9999);
    EXPECT_EQ(s.ExposureTime, 15);
    EXPECT_EQ(s.AutoThresh, 15);
    EXPECT_EQ(s.AutoCount, 40);
    EXPECT_EQ(s.FootPedal, 2);
    EXPECT_EQ(s.IntegrateTime, 7);
    EXPECT_EQ(s.VelstraIntegrateTime, 7);
    EXPECT_EQ(s.ResetDuration, 410);
    EXPECT_EQ(s.RampupImg, 6);
    EXPECT_EQ(s.Rampup, 8);
    // The default sensor folder is derived from the common application data folder with a Sensors
    // subfolder appended.
    EXPECT_EQ(std::string(s.SystemPath), CommonAppData() + "\\Tamvik Technologies\\OVX\\Sensors");
    EXPECT_STREQ(s.Device, "USBOVX.SYS");
    EXPECT_STREQ(s.DeviceDll, "OVXGRAB.dll");
    EXPECT_EQ(s.Debug, 0);
    EXPECT_EQ(s.ClearTakeLevel, 0);
    EXPECT_FALSE(s.MapAutoThresh);
    EXPECT_EQ(s.Mapping, 1);  // NON_LINEAR's default
    // Beside the module that gives the resources (here the test program).
    const std::string module = ovx::settings::ModuleFileName();
    // The default help file is the module's directory, cut at its last backslash or slash, plus
    // OVXHelp.chm; for a module "C:\T\run.exe" that gives "C:\T\OVXHelp.chm".
    EXPECT_EQ(std::string(s.HelpFile), module.substr(0, module.find_last_of("\\/")) + "\\OVXHelp.chm");
}

TEST(AcquisitionSettings, StoredValuesReplaceTheDefaults) {
    SettingsAccessor store;
    store.WriteInt("OVX", "EXP_TIME", 22);
    // Section and key are written in lower case here yet land in Port, so lookups must ignore
    // case.
    store.WriteInt("ovx", "port", 0x280);
    store.WriteBool("OVX", "EQUALIZE", true);
    store.WriteBool("OVX", "CALIBRATE", false);
    store.WriteString("OVX", "SYSTEM_PATH", "D:\\Cal");
    store.WriteString("OVX", "DEVICEDLL", "OTHER.DLL");
    // The clear-take level lives in its own subsection, not in the main OVX section.
    store.WriteInt("OVX\\ClearTake", "apply_dudirize", 3);
    store.WriteString("Help", "OVXHelp", "C:\\Docs\\X.chm");
    store.WriteInt("OVX", "Debug", 2);
    AcquisitionSettings s;
    s.Load();
    EXPECT_EQ(s.ExposureTime, 22);
    EXPECT_EQ(s.Port, 0x280);
    EXPECT_TRUE(s.Equalize);
    EXPECT_FALSE(s.Calibrate);
    EXPECT_STREQ(s.SystemPath, "D:\\Cal");
    EXPECT_STREQ(s.DeviceDll, "OTHER.DLL");
    // DEVICE was not written, so it keeps its default while DEVICEDLL beside it is replaced.
    EXPECT_STREQ(s.Device, "USBOVX.SYS");
    EXPECT_EQ(s.ClearTakeLevel, 3);
    EXPECT_STREQ(s.HelpFile, "C:\\Docs\\X.chm");
    EXPECT_EQ(s.Debug, 2);
}

TEST(AcquisitionSettings, MappingMinusOneFollowsNonLinear) {
    const struct {
        int stored;
        bool nonLinear;
        int loaded;
    } cases[] = {{-1, false, 0}, {-1, true, 1}, {2, false, 2}, {2, true, 2}, {0, true, 0}};
    for (const auto& c : cases) {
        SettingsAccessor store;
        store.WriteInt("OVX", "Mapping", c.stored);
        store.WriteBool("OVX", "NON_LINEAR", c.nonLinear);
        AcquisitionSettings s;
        s.Load();
        EXPECT_EQ(s.Mapping, c.loaded) << "stored " << c.stored << " non-linear " << c.nonLinear;
    }
}

// When either the auto threshold or the auto count loads as zero, both become zero; 20 with 0
// loads as 0 and 0, and Save then writes both zeros back.
TEST(AcquisitionSettings, AZeroThresholdOrCountTurnsBothOffAndIsSavedSo) {
    SettingsAccessor store;
    store.WriteInt("OVX", "AUTO_THRESH", 20);
    store.WriteInt("OVX", "AUTO_COUNT", 0);
    AcquisitionSettings s;
    s.Load();
    EXPECT_EQ(s.AutoThresh, 0);
    EXPECT_EQ(s.AutoCount, 0);
    s.Save();
    int thresh = -1, count = -1;
    ASSERT_TRUE(store.ReadInt("OVX", "AUTO_THRESH", thresh));
    ASSERT_TRUE(store.ReadInt("OVX", "AUTO_COUNT", count));
    EXPECT_EQ(thresh, 0);
    EXPECT_EQ(count, 0);

    // The mirror case on the same object: a zero threshold with count 33 also clears both, so a
    // second Load starts from the store again.
    store.WriteInt("OVX", "AUTO_THRESH", 0);
    store.WriteInt("OVX", "AUTO_COUNT", 33);
    s.Load();
    EXPECT_EQ(s.AutoThresh, 0);
    EXPECT_EQ(s.AutoCount, 0);
}

TEST(AcquisitionSettings, EmptyDeviceNamesKeepTheirDefaults) {
    SettingsAccessor store;
    // Empty strings count as absent here, so the defaults survive rather than being blanked.
    store.WriteString("OVX", "DEVICE", "");
    store.WriteString("OVX", "DEVICEDLL", "");
    AcquisitionSettings s;
    s.Load();
    EXPECT_STREQ(s.Device, "USBOVX.SYS");
    EXPECT_STREQ(s.DeviceDll, "OVXGRAB.dll");
}

TEST(AcquisitionSettings, FootPedalHelpAndDebugAreNeverWritten) {
    SettingsAccessor store;
    store.WriteInt("OVX", "FOOTPEDAL", 5);
    AcquisitionSettings s;
    s.Load();
    s.FootPedal = 9;
    s.Debug = 4;
    // Several saves in a row must still leave the stored pedal value and add neither the Debug nor
    // the help key.
    for (int i = 0; i < 3; ++i) s.Save();
    int pedal = 0;
    ASSERT_TRUE(store.ReadInt("OVX", "FOOTPEDAL", pedal));
    EXPECT_EQ(pedal, 5);
    EXPECT_FALSE(store.Exists("OVX", "Debug"));
    EXPECT_FALSE(store.Exists("Help", "OVXHelp"));
}

TEST(AcquisitionSettings, SaveWritesTheKeysInTheControlsOrder) {
    AcquisitionSettings s;
    s.Load();
    s.Save();
    const std::string text = SettingsFileText();
    const std::vector<std::string> order = {
        "DEVICE",         "DEVICEDLL",     "SYSTEM_PATH", "DynamicRangeMsg", "CALIBRATE",      "DARK_SUB",
        "NON_LINEAR",     "EQUALIZE",      "ACQUIRE_12BITS", "AUTO_ACCEPT",  "SPOT_REMOVER",   "EXP_TIME",
        "EQ_THRESH",      "EQ_THRESH0",    "EQ_MIN_COUNT", "AUTO_THRESH",    "AUTO_COUNT",     "INTEGRATE_TIME",
        "RESET_DURATION", "PORT",          "VELSTRA_INTEGRATE_TIME", "RAMPUP", "RAMPUP_IMG",   "MapAutoThresh",
        "Mapping"};
    std::size_t at = 0;
    for (const std::string& key : order) {
        // Keys are matched with their quotes so that DEVICE cannot match inside DEVICEDLL, and
        // each search starts after the previous hit, so a key written out of order is not found.
        const std::size_t found = text.find("\"" + key + "\"", at);
        ASSERT_NE(found, std::string::npos) << key << " missing or out of order";
        at = found + key.size();
    }
    for (const char* never : {"\"FOOTPEDAL\"", "\"Debug\"", "\"OVXHelp\""})
        EXPECT_EQ(text.find(never), std::string::npos) << never;
    SettingsAccessor store;
    int level = -1;
    // Save also writes the clear-take level, here its default 0, under its own subsection.
    EXPECT_TRUE(store.ReadInt("OVX\\ClearTake", "apply_dudirize", level));
    EXPECT_EQ(level, 0);
}

TEST(XrayApp, HelpCommandsBecomeHtmlHelpRequests) {
    // The help file is set on the application's settings directly, so every request below must
    // name this file.
    std::snprintf(ovxxray::TheApp().settings.HelpFile, MAX_PATH, "%s", "C:\\OVX\\OVXHelp.chm");
    // In HTML Help terms 15 is a context request carrying the id, and with no owner window a
    // contents request follows it, so this one call yields two requests.
    ovxxray::XrayApp::ShowHelp(152396, 1);  // context: no window, so the contents follow
    ovxxray::XrayApp::ShowHelp(152396, 7);  // nothing
    ovxxray::XrayApp::ShowHelp(5, 4);
    ovxxray::XrayApp::ShowHelp(5, 11);
    // Requests are read back from the help log kept in this process's machine root, in the order
    // they were made.
    const auto requests = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot());
    ASSERT_EQ(requests.size(), 4u);
    const unsigned commands[] = {15, 1, 0, 0};
    const std::uint64_t data[] = {152396, 0, 0, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].command, commands[i]) << i;
        EXPECT_EQ(requests[i].data, data[i]) << i;
        EXPECT_EQ(requests[i].file, "C:\\OVX\\OVXHelp.chm");
        // Owner 0 means no window owns any request.
        EXPECT_EQ(requests[i].owner, 0u);
    }
}

}  // namespace
