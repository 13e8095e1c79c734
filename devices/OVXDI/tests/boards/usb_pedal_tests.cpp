// The USB sensor back end's foot pedal, on the simulated remote: the port
// from FOOTPEDAL_COM (default 1) or the pedal library, seen through
// DI_footpedal and through the acquisition library's OVX_footpedal.
#include "../sensor/library_support.h"
#include "boards_support.h"
#include "pedal_support.h"

#include <ovx/platform/ui_automation.h>

#include <algorithm>
#include <string>
#include <vector>

namespace boards_test {
namespace {

// The simulated sensor every test in this file starts.
constexpr const char* kRemote = "sensor=vlsta serial=4242 width=64 height=80 revision=0x34";

void RemoveAllPorts() {
    // Ports 1 to kSerialPortCount inclusive are removed, so only the ports a test installs exist.
    for (int n = 1; n <= ovx::platform::kSerialPortCount; ++n) ovx::platform::RemoveSerialPort(n);
}

class UsbPedal : public sensor_test::LibraryOnSimulator {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LibraryOnSimulator::SetUp());
        RemoveAllPorts();
        // Removing both spellings of the setting leaves the default of port 1 in force unless a
        // test writes one.
        ForgetPedalPort();
    }
    std::uint8_t Footpedal() {
        // The export is looked up on each call. A missing export is recorded as a failure and
        // answers 0, a value no row of the truth table expects, so it cannot pass unnoticed.
        auto footpedal = reinterpret_cast<decltype(&DI_footpedal)>(GetProcAddress(library_, "DI_footpedal"));
        EXPECT_NE(footpedal, nullptr);
        return footpedal != nullptr ? footpedal(0x300) : 0;
    }
    static bool Opens(const char* name) {
        // A share mode of 0 asks for the port exclusively, so this fails while the back end holds
        // it; the handle is closed at once so that probing does not hold the port.
        HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }
};

class UsbPedalLines : public UsbPedal, public ::testing::WithParamInterface<PedalLines> {};

TEST_P(UsbPedalLines, ThePedalOnComOneByDefault) {
    ASSERT_TRUE(ovx::platform::InstallSerialPort(1));
    ASSERT_NO_FATAL_FAILURE(Start(kRemote));
    // The lines are set after Start, so the pedal is read at each call rather than once at start.
    ASSERT_TRUE(ovx::platform::SetSerialModemStatus(1, GetParam().lines));
    EXPECT_EQ(Footpedal(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Lines, UsbPedalLines, ::testing::ValuesIn(kPedalTruthTable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbPedal, ThePortOfTheSettingIsNotReplacedByAnother) {
    ASSERT_TRUE(ovx::platform::InstallSerialPort(1));
    ASSERT_TRUE(ovx::platform::SetSerialModemStatus(1, MS_CTS_ON));
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "FOOTPEDAL_COM", 3));
    ASSERT_NO_FATAL_FAILURE(Start(kRemote));
    // The setting names port 3, which is not installed, and the back end answers 255 instead of
    // using port 1 with CTS on.
    EXPECT_EQ(Footpedal(), 255);
    // Port 1 was never opened.
    EXPECT_TRUE(Opens("COM1"));
}

TEST_F(UsbPedal, ThePortIsHeldUntilTheBackEndGoes) {
    ASSERT_TRUE(ovx::platform::InstallSerialPort(2));
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "FOOTPEDAL_COM", 2));
    ASSERT_NO_FATAL_FAILURE(Start(kRemote));
    ASSERT_TRUE(ovx::platform::SetSerialModemStatus(2, MS_DSR_ON));
    EXPECT_EQ(Footpedal(), 0xEF);
    // While the back end lives, no one else can open its port.
    EXPECT_FALSE(Opens("COM2"));
    di_.uninitialize();
    // The port is released once uninitialize removes the back end.
    EXPECT_TRUE(Opens("COM2"));
}

TEST_F(UsbPedal, ThePedalLibraryAnswersInsteadOfAnyPort) {
    ASSERT_TRUE(ovx::platform::InstallSerialPort(1));
    ASSERT_TRUE(ovx::platform::SetSerialModemStatus(1, MS_CTS_ON));
    InstalledPedalLibrary library(PEDAL_LIBRARY_PATH);
    // DEBUG is 1 only around Start, so only the traces of construction are shown.
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "DEBUG", 1));
    ASSERT_NO_FATAL_FAILURE(Start(kRemote));
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "DEBUG", 0));
    // The construction traces the port it was given and that a pedal loaded.
    std::vector<std::string> texts;
    for (const auto& box : ovx::ui::MessageBoxes()) texts.push_back(box.text);
    auto port = std::find(texts.begin(), texts.end(), "Footpedal port 1");
    auto loaded = std::find(texts.begin(), texts.end(), "Footpedal loaded");
    EXPECT_NE(port, texts.end());
    EXPECT_NE(loaded, texts.end());
    // The port is traced before the pedal library loads.
    EXPECT_LT(port - texts.begin(), loaded - texts.begin());

    EXPECT_EQ(library->opens, 1);
    library->state = 0x6B;
    EXPECT_EQ(Footpedal(), 0x6B);
    // With the library present, port 1 is left unopened even though it exists and has a line set.
    EXPECT_TRUE(Opens("COM1"));
    di_.uninitialize();
    // Uninitialising closes the library's pedal once.
    EXPECT_EQ(library->closes, 1);
}

TEST_F(UsbPedal, NoPedalTracesNoLoadAndAnswers255) {
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "DEBUG", 1));
    ASSERT_NO_FATAL_FAILURE(Start(kRemote));
    ASSERT_TRUE(SettingsAccessor().WriteInt("OVX", "DEBUG", 0));
    for (const auto& box : ovx::ui::MessageBoxes()) EXPECT_NE(box.text, "Footpedal loaded");
    // With neither a library nor any port installed, the answer is 255.
    EXPECT_EQ(Footpedal(), 255);
}

// --- through the acquisition library ---------------------------------------------

class UsbPedalThroughTheAcquisitionLibrary : public ::testing::TestWithParam<PedalLines> {
protected:
    void SetUp() override {
        ovx::platform::SetTimeScale(200);
        // Message boxes are answered with their default button, so a trace cannot block the test.
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        RemoveAllPorts();
        ForgetPedalPort();
        const std::string system = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System);
        ASSERT_TRUE(CopyFileA(USBOVX2_CURRENT, (system + "\\usbovx2.sys").c_str(), FALSE));
        ASSERT_TRUE(SettingsAccessor().WriteString("USB", "upgrade_override", "YES"));
        control_ = ovx::kernel::KernelControl::Connect();
        ASSERT_NE(control_, nullptr);
        // Any simulated devices left from earlier tests are unplugged before one is plugged; Plug
        // must return a value above 0.
        for (int port : control_->Ports()) control_->Unplug(port);
        LONG status = -1;
        ASSERT_GT(control_->Plug("ovxsim", kRemote, &status), 0);
        ASSERT_NO_FATAL_FAILURE(ovx_.Load());
    }
    void TearDown() override {
        ovx_.Close();
        // control_ is null when SetUp stopped before connecting.
        if (control_)
            for (int port : control_->Ports()) control_->Unplug(port);
    }

    std::unique_ptr<ovx::kernel::KernelControl> control_;
    AcquisitionLibrary ovx_;
};

TEST_P(UsbPedalThroughTheAcquisitionLibrary, GivesThePressedSwitches) {
    ASSERT_TRUE(ovx::platform::InstallSerialPort(1));
    ASSERT_NO_FATAL_FAILURE(ovx_.Open("USBOVX.SYS"));
    ASSERT_TRUE(ovx::platform::SetSerialModemStatus(1, GetParam().lines));
    // For example, CtsOnly gives 0xDF, which makes 2, and Neither gives 255, which makes 0.
    EXPECT_EQ(ovx_.footpedal(), PressedSwitches(GetParam().state));
}

INSTANTIATE_TEST_SUITE_P(Lines, UsbPedalThroughTheAcquisitionLibrary, ::testing::ValuesIn(kPedalTruthTable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbPedalThroughTheAcquisitionLibrary, GivesThePedalLibrarysSwitches) {
    InstalledPedalLibrary library(PEDAL_LIBRARY_PATH);
    ASSERT_NO_FATAL_FAILURE(ovx_.Open("USBOVX.SYS"));
    const std::uint8_t states[] = {0xCF, 0xDF, 0xEF, 0xFF};
    // 0xCF has bits 4 and 5 clear, which gives 3; 0xDF and 0xEF clear one bit each; 0xFF gives 0.
    const int pressed[] = {3, 2, 1, 0};
    for (int i = 0; i < 4; ++i) {
        library->state = states[i];
        EXPECT_EQ(ovx_.footpedal(), pressed[i]) << i;
    }
}

}  // namespace
}  // namespace boards_test
