// The binder of the acquisition library, against stand-in libraries that
// log their calls and lack entry points on purpose: the folder search and
// the companion rule, the required and optional entry points, the answers
// of the wrappers without a library, holds, and the options pushed after
// binding.

#include "app/acquisition_settings.h"
#include "device/device_library.h"
#include "fake_grab/fake_grab_folder.h"

#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ovxxray::AcquisitionSettings;
using ovxxray::DeviceLibrary;
using ovxxray::EntryPoint;
using namespace ovxxray::testing;

const std::vector<std::string> kRequired = {
    "OVX_footpedal",    "OVX_get_board_type", "OVX_get_image_size", "OVX_get_poption",
    "OVX_get_sensor_technology", "OVX_get_sensor_type", "OVX_get_serial_num", "OVX_get_woption",
    "OVX_init",         "OVX_pixel_size",     "OVX_power_off",      "OVX_power_on",
    "OVX_send_reset",   "OVX_set_poption",    "OVX_set_woption",    "OVX_take_xray"};

// A copy of this program alone in a folder, where no library of the build
// lies beside it: it makes `args[0]` current (when not empty), binds with
// the debug setting `args[1]` and writes what it saw into the report file
// `args[2]`, one "what=value" line each.
OVX_CHILD_PROCESS(LoadAlone) {
    // The report is opened before anything can fail, so the parent always finds a file to read,
    // even an empty one.
    std::ofstream report(args.at(2));
    // Exit code 2 marks a folder that could not be made current; the parent's check for 0 then
    // fails instead of reading a report that describes the wrong folder.
    if (!args[0].empty() && !SetCurrentDirectoryA(args[0].c_str())) return 2;
    // Where the platform's plain search (which ends in the current folder)
    // finds the library, and that it lets it go again.
    if (HMODULE found = LoadLibraryA("OVXGRAB.DLL")) {
        // The probe frees what it found, and "loaded before" below shows it left nothing loaded,
        // so "loaded after" reflects only what the binder did.
        char file[MAX_PATH] = {};
        GetModuleFileNameA(found, file, sizeof file);
        report << "plain search=" << file << "\n";
        FreeLibrary(found);
    }
    report << "loaded before=" << (GetModuleHandleA("OVXGRAB.DLL") != nullptr) << "\n";
    AcquisitionSettings settings;
    settings.Load();
    // The binder reads only this debug value from the child's arguments; the other settings come
    // from the stored ones.
    settings.Debug = std::atoi(args[1].c_str());
    // Boxes left from earlier are cleared so the report lists only those raised by Load and the
    // two wrapper calls below.
    ovx::ui::ClearMessageBoxes();
    DeviceLibrary lib(settings);
    lib.Load();
    report << "bound=" << lib.IsBound() << "\n";
    report << "path=" << lib.Path() << "\n";
    report << "loaded after=" << (GetModuleHandleA("OVXGRAB.DLL") != nullptr) << "\n";
    // The two wrappers run after Load, so any box they raise without a library is reported too.
    lib.GetBoardType();
    lib.GetSerialNum();
    for (const auto& box : ovx::ui::MessageBoxes())
        report << "box=" << box.caption << "|" << box.text << "|" << (box.owner == nullptr ? "no owner" : "owner") << "\n";
    return 0;
}

// SetUp clears the call log so that CallLog in each test holds only the calls that test caused.
class Binder : public testing::Test {
protected:
    void SetUp() override {
        settings.Load();
        ClearCallLog();
    }
    // Runs LoadAlone from a copy of this program in `folder` (Windows form)
    // with the built-in library names; what it reported, in its order.
    static std::vector<std::string> LoadAlone(const std::string& folder, const std::string& current, int debug) {
        SettingsAccessor store;
        // All four spellings of both keys are deleted so the child falls back to the built-in
        // library names.
        for (const char* key : {"DEVICEDLL", "Devicedll", "DEVICE", "Device"}) store.Delete("OVX", key);
        const std::string report = ovx::platform::MachineRoot() + "/alone.report";
        // A report left by an earlier run is removed first; otherwise a child that never writes
        // would seem to report the old lines.
        std::filesystem::remove(report);
        auto child = ovx::testing::StartChildInFolder(ovx::platform::HostPath(folder), "LoadAlone",
                                                      {current, std::to_string(debug), report});
        EXPECT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 0);
        std::ifstream in(report);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    AcquisitionSettings settings;
};

// What every wrapper answers when its entry point is not there.
void ExpectNullAnswers(DeviceLibrary& lib) {
    std::int16_t w = 0, h = 0;
    char buffer[260] = {};
    char** list = nullptr;
    int version = 0;
    // A missing board-type entry answers 255, while most int wrappers answer -1; status,
    // auto-acquire and InitAcquire answer 0, and the calibration lookup answers false.
    EXPECT_EQ(lib.GetBoardType(), 255);
    EXPECT_EQ(lib.GetImageSize(1, &w, &h), -1);
    EXPECT_EQ(lib.GetSensorTechnology(), -1);
    EXPECT_EQ(lib.GetSensorType(), -1);
    EXPECT_EQ(lib.GetSerialNum(), -1);
    EXPECT_EQ(lib.GetWoption(1), -1);
    EXPECT_EQ(lib.Init(1, 2, 3, "C:\\"), -1);
    EXPECT_EQ(lib.SetWoption(1, 1), -1);
    EXPECT_EQ(lib.TakeXray(0, 0, buffer), -1);
    EXPECT_EQ(lib.GetImageStatus(), 0);
    EXPECT_EQ(lib.SetAutoAcquire(15, 15, 40, 1), 0);
    EXPECT_FALSE(lib.GetCalibrationFile(1, buffer, 259));
    EXPECT_EQ(lib.GetAllDirectoriesEx(&list), -1);
    EXPECT_EQ(lib.InitAcquire(), 0);
    // Never called by the control; harmless without the library.
    lib.Footpedal();
    lib.GetPoption(0, buffer);
    lib.PixelSize();
    lib.PowerOff();
    lib.PowerOn();
    lib.SendReset();
    lib.SetPoption(0, "x");
    lib.GetHardwareVersion(&version);
    lib.GetAllDirectories(&list);
    lib.UninitAcquire();
}

TEST_F(Binder, WithoutALibraryEveryWrapperGivesItsNullAnswer) {
    DeviceLibrary lib(settings);
    EXPECT_FALSE(lib.IsBound());
    ExpectNullAnswers(lib);
    // Neither a null path nor a file that does not exist binds, and LoadCount stays 0 after these
    // failures.
    EXPECT_FALSE(lib.Bind(nullptr));
    EXPECT_FALSE(lib.Bind("C:\\Nowhere\\OVXGRAB.DLL"));
    EXPECT_FALSE(lib.LoadFromDirectory(nullptr));
    EXPECT_FALSE(lib.LoadFromDirectory("C:\\Nowhere"));
    EXPECT_EQ(lib.LoadCount(), 0);
}

TEST_F(Binder, EachMissingRequiredEntryPointLeavesTheLibraryUnbound) {
    for (const std::string& missing : kRequired) {
        SCOPED_TRACE(missing);
        const std::string folder = "C:\\Lab\\" + missing;
        // Each variant lacks exactly one of the sixteen names in kRequired and is planted in its
        // own folder, so one case cannot bind another case's library.
        PlantLibrary(folder, "fakegrab_without_" + missing, "OVXGRAB.DLL");
        DeviceLibrary lib(settings);
        EXPECT_FALSE(lib.LoadFromDirectory(folder.c_str()));
        EXPECT_FALSE(lib.IsBound());
        EXPECT_EQ(lib.Path(), folder + "\\OVXGRAB.DLL");  // recorded also after a failed lookup
        // Has is false for every entry point, including the ones the variant exports, so nothing
        // from a partial lookup is kept.
        for (int e = 0; e < ovxxray::kEntryPointCount; ++e) EXPECT_FALSE(lib.Has(EntryPoint(e)));
        ExpectNullAnswers(lib);
        lib.Unload();  // frees the unusable library
        // An empty log shows that neither the failed load nor Unload called into the library.
        // Front() is evaluated only when the check fails, so the log then has an entry.
        EXPECT_TRUE(CallLog().empty()) << CallLog().front();
    }
}

TEST_F(Binder, MissingOptionalEntryPointsStillBind) {
    PlantLibrary("C:\\Lab\\Minimal", "fakegrab_required_only", "OVXGRAB.DLL");
    DeviceLibrary lib(settings);
    // The trailing backslash does not double the separator in the recorded path, as the next line
    // checks.
    ASSERT_TRUE(lib.LoadFromDirectory("C:\\Lab\\Minimal\\"));
    EXPECT_EQ(lib.Path(), "C:\\Lab\\Minimal\\OVXGRAB.DLL");
    // Entry points numbered below kRequiredEntryPoints are present and every later one is absent,
    // so the required ones come first in EntryPoint.
    for (int e = 0; e < ovxxray::kEntryPointCount; ++e)
        EXPECT_EQ(lib.Has(EntryPoint(e)), e < ovxxray::kRequiredEntryPoints) << ovxxray::ExportName(EntryPoint(e));
    char path[260] = {};
    char** list = nullptr;
    EXPECT_EQ(lib.GetImageStatus(), 0);
    EXPECT_EQ(lib.SetAutoAcquire(15, 15, 40, 1), 0);
    EXPECT_FALSE(lib.GetCalibrationFile(4660, path, 259));
    EXPECT_EQ(lib.GetAllDirectoriesEx(&list), -1);
    EXPECT_EQ(lib.GetSerialNum(), 4660);  // a required one answers
    ASSERT_TRUE(lib.EnsureLoaded());
    lib.Unload();
    EXPECT_FALSE(lib.IsBound());
    // Only the serial number reached the library. The optional wrappers, EnsureLoaded and Unload
    // called nothing in this variant.
    EXPECT_EQ(CallLog(), std::vector<std::string>{"OVX_get_serial_num"});
}

TEST_F(Binder, HoldsLoadOnceAndTheLastReleaseShutsDown) {
    PlantLibrary("C:\\Lab\\Full", "fakegrab_full", "OVXGRAB.DLL");
    DeviceLibrary lib(settings);
    ASSERT_TRUE(lib.LoadFromDirectory("C:\\Lab\\Full"));
    for (int e = 0; e < ovxxray::kEntryPointCount; ++e) EXPECT_TRUE(lib.Has(EntryPoint(e)));
    EXPECT_EQ(lib.GetBoardType(), 3);  // the low byte of 0x103
    ASSERT_TRUE(lib.EnsureLoaded());
    ASSERT_TRUE(lib.EnsureLoaded());
    // Two EnsureLoaded calls give a count of 2. The first Unload drops it to 1 and keeps the
    // binding without OVX_uninit_acquire; the second reaches 0, unbinds and shuts down once.
    EXPECT_EQ(lib.LoadCount(), 2);
    lib.Unload();
    EXPECT_TRUE(lib.IsBound());
    EXPECT_EQ(lib.LoadCount(), 1);
    EXPECT_TRUE(CallsOf("OVX_uninit_acquire").empty());
    lib.Unload();
    EXPECT_FALSE(lib.IsBound());
    EXPECT_EQ(lib.LoadCount(), 0);
    // Bound already: EnsureLoaded did not call OVX_init_acquire again.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"OVX_get_board_type", "OVX_uninit_acquire"}));
}

TEST_F(Binder, EnsureLoadedInitialisesAFreshBinding) {
    DeviceLibrary lib(settings);
    PlantLibrary("C:\\Lab\\Full", "fakegrab_full", "OVXGRAB.DLL");
    ASSERT_TRUE(lib.Bind("C:\\Lab\\Full\\OVXGRAB.DLL"));
    // Bind followed by Unload already shuts the library down, and LoadFromDirectory followed by
    // Unload does so a second time; hence the count of 2 below.
    lib.Unload();  // unbound again, count 0
    ASSERT_TRUE(lib.LoadFromDirectory("C:\\Lab\\Full"));
    lib.Unload();
    EXPECT_EQ(CallsOf("OVX_uninit_acquire").size(), 2u);
}

TEST_F(Binder, CompanionRuleFollowsTheDeviceSettings) {
    struct Case {
        const char* name;
        const char* devicedll;  // null: not set
        const char* device;     // null: not set
        const char* library;    // planted library file
        std::vector<std::string> companions;
        bool binds;
    };
    // Without Devicedll and Device, the binder needs OVXGRAB.DLL with OVXDI.DLL beside it. A
    // Devicedll naming the default library still needs OVXDI.DLL, whatever Device says. OTHER.DLL
    // needs the Device companion, OTHERDI.DLL. With only Devicedll=OTHER.DLL set, OTHER.DLL plus
    // OTHERDI.DLL fails, but OVXGRAB.DLL plus OVXDI.DLL binds.
    const Case cases[] = {
        {"built-in names", nullptr, nullptr, "OVXGRAB.DLL", {"OVXDI.DLL"}, true},
        {"no companion", nullptr, nullptr, "OVXGRAB.DLL", {}, false},
        {"default library ignores Device", "ovxgrab.dll", "USBOVX.SYS", "OVXGRAB.DLL", {"USBOVX.SYS"}, false},
        {"default library needs OVXDI", "ovxgrab.dll", "USBOVX.SYS", "ovxgrab.dll", {"OVXDI.DLL"}, true},
        {"other library and companion", "OTHER.DLL", "OTHERDI.DLL", "OTHER.DLL", {"OTHERDI.DLL"}, true},
        {"other library without its companion", "OTHER.DLL", "OTHERDI.DLL", "OTHER.DLL", {"OVXDI.DLL"}, false},
        {"only Devicedll set", "OTHER.DLL", nullptr, "OTHER.DLL", {"OTHERDI.DLL"}, false},
        {"only Devicedll set, built-in files", "OTHER.DLL", nullptr, "OVXGRAB.DLL", {"OVXDI.DLL"}, true},
    };
    // Each case gets a fresh numbered folder, C:\Rules\1 to C:\Rules\8, so files planted for one
    // case are not found by the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsAccessor store;
        // Every spelling is deleted before the mixed-case ones are written, so a setting from the
        // previous case cannot leak into this one.
        for (const char* key : {"DEVICEDLL", "Devicedll", "DEVICE", "Device"}) store.Delete("OVX", key);
        if (c.devicedll) store.WriteString("OVX", "Devicedll", c.devicedll);
        if (c.device) store.WriteString("OVX", "Device", c.device);
        const std::string folder = "C:\\Rules\\" + std::to_string(++n);
        PlantLibrary(folder, "fakegrab_full", c.library, c.companions);
        DeviceLibrary lib(settings);
        EXPECT_EQ(lib.LoadFromDirectory(folder.c_str()), c.binds);
        if (c.binds) {
            EXPECT_EQ(lib.Path(), folder + "\\" + c.library);
        }
    }
}

using Report = std::vector<std::string>;

// The planted library is the only one of that name the process could find,
// and the platform's plain search does find it there.
TEST_F(Binder, ALibraryPlantedInTheCurrentFolderIsNeverBound) {
    PlantLibrary("C:\\Planted", "fakegrab_full", "OVXGRAB.DLL");
    // The plain search finds the planted file in C:\Planted, yet the binder reports bound=0, an
    // empty path and nothing loaded afterwards: the current folder is not among the places it
    // looks.
    EXPECT_EQ(LoadAlone("C:\\Bare", "C:\\Planted", 0),
              (Report{"plain search=C:\\Planted\\OVXGRAB.so", "loaded before=0", "bound=0", "path=",
                      "loaded after=0"}));
    EXPECT_TRUE(CallLog().empty()) << CallLog().front();
}

TEST_F(Binder, TheDebugSettingReportsTheLoad) {
    // Nothing to bind anywhere.
    EXPECT_EQ(LoadAlone("C:\\Alone", "", 1),
              (Report{"loaded before=0", "bound=0", "path=", "loaded after=0",
                      "box=OVXXray|Unable to find OVXGRAB.DLL|no owner"}));
    // A library beside the program.
    PlantLibrary("C:\\Alone", "fakegrab_full", "OVXGRAB.DLL");
    // After a successful bind the library stays loaded ("loaded after=1"). The path is reported
    // under the .DLL name, although the plain search shows the planted .so file.
    const Report bound = {"plain search=C:\\Alone\\OVXGRAB.so", "loaded before=0", "bound=1",
                          "path=C:\\Alone\\OVXGRAB.DLL", "loaded after=1"};
    Report shown = bound;
    shown.push_back("box=OVXXray|Successful load of DLL: C:\\Alone\\OVXGRAB.DLL|no owner");
    EXPECT_EQ(LoadAlone("C:\\Alone", "", 1), shown);
    // Without the setting: no box.
    EXPECT_EQ(LoadAlone("C:\\Alone", "", 0), bound);
}

TEST_F(Binder, OptionsArePushedInTheLibrarysOrder) {
    PlantLibrary("C:\\Lab\\Full", "fakegrab_full", "OVXGRAB.DLL");
    settings.Calibrate = true;
    settings.Equalize = false;
    settings.EqThresh = 9950;
    settings.DarkSub = true;
    settings.EqMinCount = 9999;
    settings.EqThresh0 = 7;
    settings.Port = 768;
    settings.IntegrateTime = 7;
    settings.ResetDuration = 410;
    settings.NonLinear = true;
    settings.Acquire12Bits = true;
    settings.MapAutoThresh = false;
    settings.Mapping = 2;
    settings.AutoThresh = 15;
    settings.AutoCount = 40;
    settings.ExposureTime = 20;
    std::snprintf(settings.SystemPath, MAX_PATH, "%s", "C:\\Sensors");
    DeviceLibrary lib(settings);
    // Without a binding, ApplyAcquisitionOptions reaches no entry point, so the log stays empty.
    ovxxray::ApplyAcquisitionOptions(lib, settings);  // unbound: nothing
    EXPECT_TRUE(CallLog().empty());
    ASSERT_TRUE(lib.LoadFromDirectory("C:\\Lab\\Full"));
    ovxxray::ApplyAcquisitionOptions(lib, settings);
    // OVX_init receives AutoThresh 15, AutoCount 40, ExposureTime 20 and SystemPath; then each
    // option goes through OVX_set_woption as an index and value pair, in this fixed order rather
    // than by index.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{
                             "OVX_init 15 40 20 C:\\Sensors",
                             "OVX_set_woption 1 1", "OVX_set_woption 0 0", "OVX_set_woption 4 9950",
                             "OVX_set_woption 2 1", "OVX_set_woption 3 1", "OVX_set_woption 6 9999",
                             "OVX_set_woption 5 7", "OVX_set_woption 7 768", "OVX_set_woption 10 7",
                             "OVX_set_woption 11 410", "OVX_set_woption 8 1", "OVX_set_woption 9 1",
                             "OVX_set_woption 13 0", "OVX_set_woption 14 2", "OVX_set_woption 15 0"}));
    // Values are pushed as 16 bits.
    ClearCallLog();
    // 70000 does not fit in 16 bits: 70000 - 65536 = 4464 is what reaches the library for index 4.
    settings.EqThresh = 70000;
    ovxxray::ApplyAcquisitionOptions(lib, settings);
    EXPECT_EQ(CallsOf("OVX_set_woption 4 "), std::vector<std::string>{"OVX_set_woption 4 4464"});
}

TEST_F(Binder, ARefusedInitPushesNoOption) {
    PlantLibrary("C:\\Lab\\Full", "fakegrab_full", "OVXGRAB.DLL");
    // The fake OVX_init returns this value, so init answers -3.
    setenv("FAKEGRAB_INIT", "-3", 1);
    DeviceLibrary lib(settings);
    ASSERT_TRUE(lib.LoadFromDirectory("C:\\Lab\\Full"));
    ovxxray::ApplyAcquisitionOptions(lib, settings);
    unsetenv("FAKEGRAB_INIT");
    // A refused init stops the push: the single logged call is the init itself, checked by its
    // prefix.
    ASSERT_EQ(CallLog().size(), 1u);
    EXPECT_EQ(CallLog()[0].rfind("OVX_init ", 0), 0u);
}

TEST(SerialNumbers, TheUnprogrammedValuesAreInvalid) {
    for (int serial : {0, 0x7FFF, 0xFFFF}) EXPECT_FALSE(ovxxray::IsValidSerialNumber(serial)) << serial;
    // Only the three exact values fail; their neighbours, -1 and 0x10000 included, pass, so the
    // check compares exact values rather than ranges.
    for (int serial : {-1, 1, 4660, 0x7FFE, 0x8000, 0xFFFE, 0x10000}) EXPECT_TRUE(ovxxray::IsValidSerialNumber(serial)) << serial;
}

}  // namespace
