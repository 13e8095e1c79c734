// The foot pedal on its own: which serial port it takes, what it sets on
// the port, the byte its modem lines give, and the pedal library that
// takes the place of any port.
#include "boards/foot_pedal.h"
#include "pedal_support.h"

#include <ovx/testing/machine.h>
#include <win/comm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace boards_test {
namespace {

using ovxdi::FootPedal;

// Every test starts with no serial ports; the ports that Hold opens stay open until TearDown
// closes them.
class PedalOnPorts : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 1; n <= ovx::platform::kSerialPortCount; ++n) ovx::platform::RemoveSerialPort(n);
    }
    void TearDown() override {
        for (HANDLE h : held_) CloseHandle(h);
    }
    static void Install(std::initializer_list<int> ports) {
        for (int n : ports) ASSERT_TRUE(ovx::platform::InstallSerialPort(n));
    }
    // Whether a program could open the port now (a pedal holding it blocks).
    static bool Opens(int number) {
        const std::string name = "COM" + std::to_string(number);
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }
    // Keeps the port open, as another program would, until TearDown.
    void Hold(int number) {
        const std::string name = "COM" + std::to_string(number);
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        held_.push_back(h);
    }
    std::vector<HANDLE> held_;
};

class PedalTruthTable : public PedalOnPorts, public ::testing::WithParamInterface<PedalLines> {};

TEST_P(PedalTruthTable, TheSwitchLinesGiveThePedalByte) {
    ASSERT_NO_FATAL_FAILURE(Install({2}));
    FootPedal pedal(2);
    ASSERT_TRUE(pedal.IsOpen());
    ASSERT_TRUE(ovx::platform::SetSerialModemStatus(2, GetParam().lines));
    EXPECT_EQ(pedal.State(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(Lines, PedalTruthTable, ::testing::ValuesIn(kPedalTruthTable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PedalOnPorts, RaisesRtsAndDropsDtrLeavingTheRestOfThePortAlone) {
    ASSERT_NO_FATAL_FAILURE(Install({3}));
    {
        // Sets up the port as another program might leave it: 1200 baud, DTR on, RTS off, parity
        // 2. The pedal must turn RTS on and DTR off and keep the baud rate and parity.
        HANDLE port = CreateFileA("COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        dcb.BaudRate = 1200;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.Parity = 2;
        ASSERT_TRUE(SetCommState(port, &dcb));
        CloseHandle(port);
    }
    FootPedal pedal(3);
    ASSERT_TRUE(pedal.IsOpen());
    DCB dcb{};
    // Reads the settings the platform holds for COM3 while the pedal has it open.
    ASSERT_TRUE(ovx::platform::ReadSerialPortSettings(3, &dcb));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.BaudRate, 1200u);
    EXPECT_EQ(dcb.Parity, 2);
}

struct PortChoice {
    const char* name;
    // The port number passed to FootPedal.
    int setting;
    std::vector<int> installed;
    std::vector<int> held;  // open elsewhere
    int taken;              // 0: none
};
void PrintTo(const PortChoice& c, std::ostream* out) { *out << c.name; }

class PedalPortChoice : public PedalOnPorts, public ::testing::WithParamInterface<PortChoice> {};

TEST_P(PedalPortChoice, TakesTheSetPortOrTheFirstThatOpens) {
    const PortChoice& c = GetParam();
    for (int n : c.installed) ASSERT_TRUE(ovx::platform::InstallSerialPort(n));
    for (int n : c.held) ASSERT_NO_FATAL_FAILURE(Hold(n));
    {
        FootPedal pedal(c.setting);
        EXPECT_EQ(pedal.IsOpen(), c.taken != 0);
        EXPECT_EQ(pedal.PortNumber(), c.taken);
        for (int n : c.installed) {
            // A port is free when it is neither the one taken nor a held one; the pedal keeps its
            // port to itself while it is open.
            const bool free = n != c.taken && std::find(c.held.begin(), c.held.end(), n) == c.held.end();
            EXPECT_EQ(Opens(n), free) << "COM" << n;
        }
        if (c.taken == 0) {
            // With no port taken, State answers 255.
            EXPECT_EQ(pedal.State(), 255);
        }
    }
    // Given back when the pedal goes.
    if (c.taken != 0) {
        // Once the pedal is destroyed its port opens again.
        EXPECT_TRUE(Opens(c.taken));
    }
}

// Ports 2 and 1 are named exactly, and if the named port is missing or busy no other port is
// taken. 7, 0 and -1 try ports 1 to 4 in order and pass over missing or busy ones, and with no
// ports at all nothing is taken.
INSTANTIATE_TEST_SUITE_P(
    Ports, PedalPortChoice,
    ::testing::Values(PortChoice{"TheSetPort", 2, {1, 2, 3}, {}, 2},
                      PortChoice{"TheSetPortMissingIsNotReplaced", 2, {1, 3, 4}, {}, 0},
                      PortChoice{"TheSetPortBusyIsNotReplaced", 1, {1, 2}, {1}, 0},
                      PortChoice{"SevenTriesOneToFourInOrder", 7, {3, 4}, {}, 3},
                      PortChoice{"ZeroTriesOneToFourInOrder", 0, {1, 2}, {}, 1},
                      PortChoice{"ABusyPortIsPassedOver", -1, {1, 2}, {1}, 2},
                      PortChoice{"NoPortAtAll", 7, {}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the pedal library -----------------------------------------------------------

TEST_F(PedalOnPorts, TheLibraryIsOpenedReadAndClosed) {
    // With the library installed the pedal uses it instead of COM1, so PortNumber is 0. The
    // library is opened once when the pedal is built and closed once when it goes.
    ASSERT_NO_FATAL_FAILURE(Install({1, 2}));
    InstalledPedalLibrary library(PEDAL_LIBRARY_PATH);
    {
        FootPedal pedal(1);
        EXPECT_TRUE(pedal.IsOpen());
        EXPECT_EQ(pedal.PortNumber(), 0);
        EXPECT_EQ(library->opens, 1);
        EXPECT_EQ(library->closes, 0);
        for (std::uint8_t state : {0x00, 0xDF, 0x5A, 0xFF}) {
            library->state = state;
            EXPECT_EQ(pedal.State(), state);
        }
        // No port is touched.
        EXPECT_TRUE(Opens(1));
        // Raising CTS on COM1 does not change the answer, which still comes from the library.
        ASSERT_TRUE(ovx::platform::SetSerialModemStatus(1, MS_CTS_ON));
        library->state = 0x77;
        EXPECT_EQ(pedal.State(), 0x77);
    }
    EXPECT_EQ(library->closes, 1);
    EXPECT_EQ(library->opens, 1);
}

// A pedal library whose close throws, as a library written in C++ may: the
// pedal still goes, and the program with it goes on. Exit codes other than 0
// name the step that failed (128 + 6: the program was ended).
OVX_CHILD_PROCESS(PedalWhoseCloseThrows) {
    // Runs in a child process, so an exception that ended the program would show only as the exit
    // code.
    InstalledPedalLibrary library(PEDAL_LIBRARY_PATH);
    library->closeThrows = true;
    {
        FootPedal pedal(0);
        if (!pedal.IsOpen()) return 10;
    }
    // The close is counted before it throws, so 1 means the pedal called it exactly once.
    return library->closes == 1 ? 0 : 11;
}

TEST_F(PedalOnPorts, ALibraryWhoseCloseThrowsStillLetsThePedalGo) {
    // A child that the throw ended gives a non-zero exit code, and the test fails only on that.
    ovx::testing::ChildProcess child = ovx::testing::StartChild("PedalWhoseCloseThrows");
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(PedalOnPorts, ALibraryWithoutItsReaderAnswers255) {
    ASSERT_NO_FATAL_FAILURE(Install({1}));
    // A library without OVX_get_footpedal is still opened and used in place of COM1, so State
    // answers 255 even with CTS on.
    InstalledPedalLibrary library(PEDAL_LIBRARY_NO_GET_PATH);
    FootPedal pedal(1);
    EXPECT_TRUE(pedal.IsOpen());
    EXPECT_EQ(library->opens, 1);
    ASSERT_TRUE(ovx::platform::SetSerialModemStatus(1, MS_CTS_ON));
    EXPECT_EQ(pedal.State(), 255);
}

TEST_F(PedalOnPorts, ALibraryWithoutOpenAndCloseIsStillRead) {
    InstalledPedalLibrary library(PEDAL_LIBRARY_NO_OPEN_CLOSE_PATH);
    {
        FootPedal pedal(0);
        EXPECT_TRUE(pedal.IsOpen());
        library->state = 0xEF;
        EXPECT_EQ(pedal.State(), 0xEF);
        // Without open and close the library is still read, and exactly one read is counted for
        // one State call.
        EXPECT_EQ(library->gets, 1);
    }
    EXPECT_EQ(library->opens, 0);
    EXPECT_EQ(library->closes, 0);
}

}  // namespace
}  // namespace boards_test
