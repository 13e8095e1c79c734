// The sensor-information dialog on the simulated remote: each sensor kind
// the simulator offers, decoded by the rules of the identification block
// (names by byte 0, the configured serial number, size, revision and BIOS
// word); the raw dump against the simulator's own block; the error boxes.
#include "shell_test_support.h"

#include "resource_ids.h"
#include "sensor_info.h"

namespace {

// One simulator configuration and the fourteen lines the dialog should list for it; `what` names
// the test instance and is all that PrintTo prints.
struct SensorCase {
    const char* what;
    const char* configuration;
    std::vector<std::string> fields;
};
void PrintTo(const SensorCase& c, std::ostream* os) { *os << c.what; }

// Builds the fourteen expected "label\tvalue" lines; only type, size, serial, firmware revision,
// minimal version and BIOS vary, and the fixed width and height match what the test appends to
// every configuration.
std::vector<std::string> Fields(const char* type, const char* size, const char* serial, const char* revision,
                                const char* minimal, const char* bios) {
    return {std::string("Sensor Type\t") + type, std::string("Sensor Size\t") + size,
            std::string("Serial Number\t") + serial, "Lot number\tN20260042", "Wafer number\tW07", "Die number\tB19",
            "Phosphor Lot number\tP00000315", "Production Date\t20/26/1214", "Sensor Width\t1600",
            "Sensor Height\t1200", "Sensor OEM\t0", std::string("Firmware revision\t") + revision,
            std::string("OVX minimal version\t") + minimal, std::string("CPU BIOS revision\t") + bios};
}

class SensorDialog : public diag_test::ShellFixture {
protected:
    // What the dialog's two lists held; selection stays -1 when the handler never found the fields
    // list, as when no sensor dialog opened.
    struct Shown {
        std::vector<std::string> hex, fields;
        int selection = -1;
    };
    // Runs the dialog; what its lists showed after it opened.
    Shown RunDialog(const std::string& picture = "") {
        // These are static because the handler passed to OnDialog captures nothing; they point at
        // this call's result, so one RunDialog must finish before the next begins.
        static Shown* shown = nullptr;
        static std::string pictureName;
        Shown result;
        shown = &result;
        pictureName = picture;
        ovx::ui::OnDialog([](HWND dialog) {
            HWND fields = GetDlgItem(dialog, IDC_SENSOR_FIELDS);
            // Dialogs without the fields list, such as the error boxes, are passed over untouched.
            if (!fields) return;
            shown->hex = ovx::ui::Items(GetDlgItem(dialog, IDC_SENSOR_HEX));
            shown->fields = ovx::ui::Items(fields);
            shown->selection = ovx::ui::Selection(fields);
            if (!pictureName.empty()) {
                EXPECT_TRUE(ovx::ui::RenderToPng(dialog, diag_test::PicturePath(pictureName)));
            }
            // Posting Close only after the lists are read lets DoModal return; without it the test
            // would stay in the modal loop.
            PostMessageA(dialog, WM_COMMAND, IDC_SENSOR_CLOSE, 0);
        });
        ovxdiag::SensorIdDialog dialog;
        // Every test expects 0 here, including those where no remote answers and only error boxes
        // appear.
        EXPECT_EQ(dialog.DoModal(nullptr), 0);
        // Cleared so that the handler, whose statics point at this call's result, catches no later
        // dialog.
        ovx::ui::ClearDialogHandlers();
        return result;
    }
};

class SensorKinds : public SensorDialog, public ::testing::WithParamInterface<SensorCase> {};

TEST_P(SensorKinds, AreDecodedFromTheirIdentificationBlock) {
    const SensorCase& c = GetParam();
    // The width and height are appended so the fixed Sensor Width and Height lines of Fields hold
    // for every kind.
    Plug(std::string(c.configuration) + " width=1600 height=1200");
    const Shown shown = RunDialog();
    EXPECT_EQ(shown.fields, c.fields);
    EXPECT_EQ(shown.selection, 0);
    // The dump is the simulator's own block, sixteen bytes a line.
    const std::vector<std::uint8_t> id = SimId();
    // 128 bytes make eight rows of sixteen; each byte prints as "%02x " with a trailing space,
    // e.g. 0x0a gives "0a ", which with its terminator fits the four-char buffer.
    ASSERT_EQ(id.size(), 128u);
    ASSERT_EQ(shown.hex.size(), 8u);
    for (std::size_t row = 0; row < 8; ++row) {
        std::string expected;
        for (std::size_t i = 0; i < 16; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x ", id[row * 16 + i]);
            expected += byte;
        }
        EXPECT_EQ(shown.hex[row], expected) << row;
    }
}

// In the ccd case, revision 0x34 with suffix 1 and protocol 3 reads "34.01 /3", level 26 gives
// "2.60", and BIOS word 0x0203 (515) shows as "1.512", three less. Kinds with no serial configured
// all show 1000001. Level 0 falls back to the revision, e.g. 0x17 gives "1.84", and the wireless
// kind's 0x40 has no minimal version.
INSTANTIATE_TEST_SUITE_P(
    Simulator, SensorKinds,
    ::testing::Values(
        SensorCase{"ccd", "sensor=ccd size=2 serial=12345 revision=0x34 suffix=1 protocol=3 level=26 bios=0x0203",
                   Fields("not available", "Size 2", "12345", "34.01 /3", "2.60", "1.512")},
        SensorCase{"ccd9", "sensor=ccd9 size=1 serial=7 revision=0x23 suffix=9 protocol=255 level=0",
                   Fields("CCD", "Size 1", "7", "23.ff /0", "2.50", "1.255")},
        SensorCase{"aps", "sensor=aps serial=4000000000 revision=0x29 suffix=0x12 protocol=0 level=24",
                   Fields("APS (obsolete)", "Size 0", "4000000000", "29.12 /0", "2.60", "1.255")},
        SensorCase{"vlsta", "sensor=vlsta size=15 revision=0x17 level=0", Fields("APS", "Size 15", "1000001", "17.ff /0", "1.84", "1.255")},
        SensorCase{"vlstb", "sensor=vlstb size=3 revision=0x31 level=99 protocol=1",
                   Fields("APS", "Size 3", "1000001", "31.00 /1", "9.90", "1.255")},
        SensorCase{"emulator", "sensor=emulator revision=0x19 level=0", Fields("Emulator", "Size 0", "1000001", "19.ff /0", "2.10", "1.255")},
        SensorCase{"wireless", "sensor=wireless revision=0x40 protocol=0 level=0", Fields("not available", "Size 0", "1000001", "40.00 /0", "not available", "1.255")},
        SensorCase{"redirect", "redirect=0x93 revision=0x33 protocol=0 level=0", Fields("not available", "Size 0", "1000001", "33.00 /0", "2.60", "1.255")}),
    [](const auto& info) { return std::string(info.param.what); });

// Nothing is plugged, so exactly one error box appears and the fields list never fills.
TEST_F(SensorDialog, WithoutARemoteSaysSo) {
    const Shown shown = RunDialog();
    EXPECT_TRUE(shown.fields.empty());
    ASSERT_EQ(service_test::BoxTexts(), std::vector<std::string>{"Cannot establish USB communication"});
    EXPECT_EQ(ovx::ui::MessageBoxes()[0].caption, "Diagnostic Utility Error");
}

TEST_F(SensorDialog, AFailedReadShowsTheReadIdError) {
    Plug("sensor=ccd");
    // The fault must be accepted before the dialog runs, so that reading the block fails.
    ASSERT_EQ(Call("fault stall 72"), "ok");
    const Shown shown = RunDialog();
    EXPECT_TRUE(shown.fields.empty());
    const std::vector<std::string> boxes = service_test::BoxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Error 001 encountered. Reset the USB device.");
    // rfind with position 0 is a starts-with test; only the box's prefix is checked.
    EXPECT_EQ(boxes[1].rfind("Read ID error = ", 0), 0u) << boxes[1];
}

// Only type, size and serial are configured, yet all fourteen lines still appear in the rendered
// picture.
TEST_F(SensorDialog, AsAPicture) {
    Plug("sensor=ccd9 size=2 serial=12345");
    EXPECT_EQ(RunDialog("sensor_info").fields.size(), 14u);
}

}  // namespace
