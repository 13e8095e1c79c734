// Sensor, interface-box and installation queries.

#include "api_test_support.h"

#include "api/library_state.h"

#include <ovx/platform/ui_automation.h>
#include <win/kernel.h>
#include <win/registry.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ovxgrab::testing {
namespace {

using QueryTest = ApiTest;

// The test expects -3 from a size query made before Initialise. After that the first query reads
// the identification and answers 1500 × 2000. A repeat for the same serial is answered without
// touching the device. Only a different serial triggers a second read.
TEST_F(QueryTest, ImageSizeFromTheIdentificationAndItsCache) {
    std::int16_t w = -1, h = -1;
    EXPECT_EQ(OVX_get_image_size(1000001, &w, &h), -3) << "before OVX_init";
    Initialise();
    Fake().idWidth = 1500;
    Fake().idHeight = 2000;
    EXPECT_EQ(OVX_get_image_size(1000001, &w, &h), 0);
    EXPECT_EQ(w, 1500);
    EXPECT_EQ(h, 2000);
    // Shrinking the fake's width shows whether the next call reaches the device. The expected 1500
    // and the unchanged idReads of 1 show it did not.
    Fake().idWidth = 10;
    EXPECT_EQ(OVX_get_image_size(1000001, &w, &h), 0);
    EXPECT_EQ(w, 1500) << "answered from the cache";
    EXPECT_EQ(Fake().idReads, 1);

    // Another serial asks again.
    EXPECT_EQ(OVX_get_image_size(1000002, &w, &h), 0);
    // Serial 1000002 is not the cached one, so the identification is read again and now answers
    // the width 10 set above.
    EXPECT_EQ(w, 10);
    EXPECT_EQ(Fake().idReads, 2);
}

// Each of the serials 0, 0x7FFF and 0xFFFF must be rejected with -4 and have both outputs zeroed.
// The rejection must also drop the cached size, so the next query for 1000001 reads the
// identification a second time.
TEST_F(QueryTest, ImageSizeOfInvalidSerialsClearsTheCache) {
    Initialise();
    std::int16_t w = 0, h = 0;
    ASSERT_EQ(OVX_get_image_size(1000001, &w, &h), 0);
    for (int serial : {0, 0x7FFF, 0xFFFF}) {
        // Presetting the outputs to 5 makes the expected zeros prove the call wrote them, rather
        // than leaving values from the previous query.
        w = h = 5;
        EXPECT_EQ(OVX_get_image_size(serial, &w, &h), -4) << serial;
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
    ASSERT_EQ(OVX_get_image_size(1000001, &w, &h), 0);
    EXPECT_EQ(Fake().idReads, 2) << "the cache was cleared";

    // With the identification failing, a new serial gets -1 and zeroed outputs. The final check
    // expects 1000001, answered from the cache before, to fail too, so the failure must have
    // emptied the cache.
    Fake().idSucceeds = false;
    w = h = 5;
    EXPECT_EQ(OVX_get_image_size(1000009, &w, &h), -1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(OVX_get_image_size(1000001, &w, &h), -1) << "the failure cleared the cache";
}

// One row of the serial table: the board type given to the fake, and the values its successive
// serial reads return. It also holds the serial OVX_get_serial_num must answer and the exact
// number of reads it may make.
struct SerialCase {
    const char* name;
    int hardwareType;
    std::vector<int> reads;
    int expected;
    std::size_t readsMade;
};

class SerialNumbers : public ApiTest, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(SerialNumbers, StableReadOnLegacyBoards) {
    Fake().hardwareType = GetParam().hardwareType;
    Fake().serials = GetParam().reads;
    // The read count is compared exactly, so a change in how often a board is re-read fails these
    // cases even when the answer is right.
    EXPECT_EQ(OVX_get_serial_num(), GetParam().expected);
    EXPECT_EQ(Fake().serialReads, GetParam().readsMade);
}

// Worked cases. For type 1 with reads 0, 1234, 1234, the zero does not count and the second 1234
// confirms the first, giving 1234 after three reads. For type 2 with eleven distinct values, the
// call stops at ten reads and answers 0. Types 6 and 3 are read once, so type 6 answers its first
// value, 0.
INSTANTIATE_TEST_SUITE_P(Queries, SerialNumbers,
                         ::testing::Values(SerialCase{"SettlesAfterThreeReads", 1, {0, 1234, 1234}, 1234, 3},
                                           SerialCase{"NeverRepeats", 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 10},
                                           SerialCase{"ZerosNeverCount", 1, {0}, 0, 10},
                                           SerialCase{"RepeatsOnTheTenthRead", 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, 9, 10},
                                           SerialCase{"UsbRemoteReadsOnce", 6, {0, 1234, 1234}, 0, 1},
                                           SerialCase{"NoResetBoardReadsOnce", 3, {4321}, 4321, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of the sensor-type table: whether the identification read succeeds, the type byte it
// carries, the serial seen when it fails, and the expected type.
struct SensorTypeCase {
    const char* name;
    bool idSucceeds;
    std::uint8_t typeByte;
    int serial;
    int expected;
};

class SensorTypes : public ApiTest, public ::testing::WithParamInterface<SensorTypeCase> {};

// With the identification, the type is the low four bits of the byte: 0xA2 gives 2 and 0xB0 gives
// 0. Without it, serials starting 1, 2, 3, 4 and 9 give 1, 2, 0, 2 and 2. Serials 0, 0x7FFF,
// 0xFFFF and negative ones give 15.
TEST_P(SensorTypes, FromIdentificationElseSerialsFirstDigit) {
    Fake().idSucceeds = GetParam().idSucceeds;
    Fake().sensorTypeByte = GetParam().typeByte;
    Fake().serials = {GetParam().serial};
    EXPECT_EQ(OVX_get_sensor_type(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Queries, SensorTypes,
                         ::testing::Values(SensorTypeCase{"IdentificationLowNibble", true, 0xA2, 3001, 2},
                                           SensorTypeCase{"IdentificationZero", true, 0xB0, 1001, 0},
                                           SensorTypeCase{"Serial1", false, 0, 1001, 1},
                                           SensorTypeCase{"Serial2", false, 0, 2001, 2},
                                           SensorTypeCase{"Serial3", false, 0, 3001, 0},
                                           SensorTypeCase{"Serial4", false, 0, 4001, 2},
                                           SensorTypeCase{"Serial9", false, 0, 9001, 2},
                                           SensorTypeCase{"SerialZero", false, 0, 0, 15},
                                           SensorTypeCase{"Serial7FFF", false, 0, 0x7FFF, 15},
                                           SensorTypeCase{"SerialFFFF", false, 0, 0xFFFF, 15},
                                           SensorTypeCase{"NegativeSerial", false, 0, -5, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueryTest, PixelSizeByTechnology) {
    const struct {
        int technology;
        // EXPECT_EQ compares the doubles exactly, so OVX_pixel_size must return exactly 40.0 for
        // technologies 2, 5 and 6, and 48.0 for 0, 1, 8 and 9.
        double micrometres;
    } cases[] = {{0, 48.0}, {1, 48.0}, {2, 40.0}, {5, 40.0}, {6, 40.0}, {8, 48.0}, {9, 48.0}};
    for (const auto& c : cases) {
        Fake().technology = c.technology;
        EXPECT_EQ(OVX_pixel_size(), c.micrometres) << c.technology;
        EXPECT_EQ(OVX_get_sensor_technology(), c.technology);
    }
}

TEST_F(QueryTest, FootPedalBitsAreTheInvertedSwitchBits) {
    const struct {
        std::uint8_t pedal;
        int bits;
    } cases[] = {{0xFF, 0}, {0x00, 3}, {0x20, 1}, {0x10, 2}, {0xCF, 3}, {0x0F, 3}, {0xEF, 1}};
    for (const auto& c : cases) {
        Fake().pedal = c.pedal;
        EXPECT_EQ(OVX_footpedal(), c.bits) << int{c.pedal};
    }
}

TEST_F(QueryTest, VersionIdentificationAndStatus) {
    int version = 0;
    // A null pointer answers 0, as does a failed version read. A successful read answers 1 and
    // stores the fake's version 0x0102.
    EXPECT_EQ(OVX_get_hardware_version(nullptr), 0);
    EXPECT_EQ(OVX_get_hardware_version(&version), 1);
    EXPECT_EQ(version, 0x0102);
    Fake().versionSucceeds = false;
    EXPECT_EQ(OVX_get_hardware_version(&version), 0);

    ID_DATA record{};
    EXPECT_EQ(OVX_get_id_data(nullptr), -1);
    // The record's first byte acts as a size. With it 0 the call fails before asking the device,
    // which the unchanged idReads of 0 confirms.
    EXPECT_EQ(OVX_get_id_data(&record), -1) << "size byte 0";
    EXPECT_EQ(Fake().idReads, 0);
    record.bytes[0] = 46;
    EXPECT_EQ(OVX_get_id_data(&record), 0);
    EXPECT_EQ(record.bytes[1], 0xA1);
    Fake().idSucceeds = false;
    EXPECT_EQ(OVX_get_id_data(&record), -1);

    // The status and the board type are expected to come back as the fake reports them:
    // IMAGE_STATUS_READY as 5, and hardware type 2 as board 2.
    Fake().imageStatus = IMAGE_STATUS_READY;
    EXPECT_EQ(OVX_get_image_status(), 5);
    Fake().hardwareType = 2;
    EXPECT_EQ(OVX_get_board_type(), 2);
}

TEST_F(QueryTest, MessageBoxIsTaskModalAndAnswersTheTextLengths) {
    // The return is the sum of the text and caption lengths: 9 for "No sensor" plus 7 for
    // "Acquire". An empty text with a null caption answers 0, so a null caption counts as length
    // zero.
    EXPECT_EQ(OVX_MessageBox(nullptr, "No sensor", "Acquire"), 9 + 7);
    ASSERT_EQ(ovx::ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].text, "No sensor");
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].caption, "Acquire");
    EXPECT_TRUE(ovx::ui::MessageBoxes()[0].type & MB_TASKMODAL);
    EXPECT_EQ(OVX_MessageBox(nullptr, "", nullptr), 0);
}

TEST_F(QueryTest, DebugBoxesAndTheirLevels) {
    // At level 3, TraceAtLeast shows a message whose level is at most the current one, so 3
    // appears and 4 does not. TraceExactly needs an equal level, so 3 appears and 1 does not.
    // printf-style arguments are formatted into the box text.
    State().debugLevel = 3;
    DebugBox("hello");
    TraceAtLeast(3, "at least %d", 3);
    TraceAtLeast(4, "not shown");
    TraceExactly(3, "exactly %s", "three");
    TraceExactly(1, "not shown");
    EXPECT_EQ(DebugBoxes(), (std::vector<std::string>{"hello", "at least 3", "exactly three"}));
    ASSERT_FALSE(ovx::ui::MessageBoxes().empty());
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].owner, nullptr);
    EXPECT_TRUE(ovx::ui::MessageBoxes()[0].type & MB_TASKMODAL);
}

TEST_F(QueryTest, DebugLevelComesFromTheSettingAtInitialisation) {
    // The "debug" setting is read by OVX_init_acquire. Level 1 is enough for the serial query to
    // report its result in a debug box.
    WriteSetting("debug", 1);
    ASSERT_EQ(OVX_init_acquire(), 1);
    EXPECT_EQ(OVX_get_serial_num(), 1000001);
    EXPECT_EQ(DebugBoxes(), std::vector<std::string>{"get serial num returning 1000001"});
}

// ---- Application directories ----------------------------------------------

class DirectoriesTest : public ApiTest {
protected:
    // Each subkey of this key names one application through its AppDir string. TearDown deletes
    // the whole tree so that no test sees another's applications.
    static constexpr const char* kKey = "SOFTWARE\\Tamvik Technologies\\OVX";

    void TearDown() override {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKey);
        ApiTest::TearDown();
    }
    static void AddApplication(const std::string& subkey, const std::string& appDir) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kKey) + "\\" + subkey).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The byte count includes the terminating NUL, hence size() + 1. A failed ASSERT leaves
        // only this helper, not the test.
        ASSERT_EQ(RegSetValueExA(key, "AppDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(appDir.c_str()),
                                 static_cast<DWORD>(appDir.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void AddProgram(const std::string& folder, const char* program) {
        // An existing folder is accepted, so several applications may share or reuse a folder. The
        // program is an empty file created inside the Obj subfolder.
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CreateDirectoryA((folder + "\\Obj").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        HANDLE file = CreateFileA((folder + "\\Obj\\" + program).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    // Each entry and then the array are released with std::free, matching how the list is handed
    // over. A negative count becomes {"failed"}, so comparisons print it plainly.
    static std::vector<std::string> List() {
        char** list = nullptr;
        int count = OVX_get_all_directories(&list);
        std::vector<std::string> found;
        if (count < 0) return {"failed"};
        for (int i = 0; i < count; ++i) {
            found.emplace_back(list[i]);
            std::free(list[i]);
        }
        std::free(list);
        return found;
    }
};

TEST_F(DirectoriesTest, MissingKeyFails) {
    char** list = nullptr;
    EXPECT_EQ(OVX_get_all_directories(&list), -1);
    EXPECT_EQ(OVX_get_all_directories_ex(nullptr), -1);
}

// Of five applications, "C" repeats "A" in other letters, "D" has neither OVX.EXE nor DAVO.EXE,
// and "E" has no folder. Only two entries remain, in subkey order. "C:\Davo\" gains no doubled
// backslash before Obj.
TEST_F(DirectoriesTest, ListsEachProgramFolderOnce) {
    AddProgram("C:\\OVX", "OVX.EXE");
    AddProgram("C:\\Davo\\", "DAVO.EXE");
    AddProgram("C:\\Other", "OTHER.EXE");
    AddApplication("A", "C:\\OVX");
    AddApplication("B", "C:\\Davo\\");
    AddApplication("C", "c:\\ovx");     // the first one again, in other letters
    AddApplication("D", "C:\\Other");   // neither program
    AddApplication("E", "C:\\Missing");
    EXPECT_EQ(List(), (std::vector<std::string>{"C:\\OVX\\Obj", "C:\\Davo\\Obj"}));

    // Into the caller's buffers; with no list, the number of subkeys.
    EXPECT_EQ(OVX_get_all_directories_ex(nullptr), 5);
    char** empty = nullptr;
    // A pointer to a null list answers 0 and writes nothing.
    EXPECT_EQ(OVX_get_all_directories_ex(&empty), 0);
    // The caller supplies five 260-byte buffers preset to 'x'. Only the first two receive paths,
    // and the third keeps its 'x', so nothing is written past the returned count.
    std::vector<std::vector<char>> buffers(5, std::vector<char>(260, 'x'));
    std::vector<char*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    char** list = pointers.data();
    ASSERT_EQ(OVX_get_all_directories_ex(&list), 2);
    EXPECT_STREQ(buffers[0].data(), "C:\\OVX\\Obj");
    EXPECT_STREQ(buffers[1].data(), "C:\\Davo\\Obj");
    EXPECT_EQ(buffers[2][0], 'x');
}

// The calibration search asks for the list and frees it, also an empty one
// (the sanitizer build's leak checker sees a list kept).
TEST_F(DirectoriesTest, ACalibrationSearchOverApplicationsWithoutAProgramFindsNothing) {
    AddProgram("C:\\Other", "OTHER.EXE");
    AddApplication("Other", "C:\\Other");
    OVX_set_woption(WOPT_SEARCH_DIRS, 1);
    char path[kOvxPathOptionBytes] = "unchanged";
    // With searching enabled and no application holding a program, the search answers 0 and leaves
    // the caller's path untouched.
    EXPECT_EQ(OVX_get_calibration_file(1234, path, sizeof path), 0);
    EXPECT_STREQ(path, "unchanged");
}

TEST_F(DirectoriesTest, PathsTooLongForTheBuffersAreSkipped) {
    // "C:\" + 250 characters + "\Obj" is 257, "+ \OVX.EXE" is 265: too long.
    std::string folder = "C:\\" + std::string(250, 'L');
    AddProgram(folder, "OVX.EXE");
    AddApplication("Long", folder);
    // The over-long application is left out entirely rather than cut short, so the list is empty
    // instead of "failed".
    EXPECT_TRUE(List().empty());
}

}  // namespace
}  // namespace ovxgrab::testing
