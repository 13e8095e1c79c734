// The board back end inside the library: the parameter block goes to the
// board while the wait box shows "Please Wait...", and the box is gone
// afterwards.
#include "boards/board_driver.h"
#include "core/library.h"

#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/settings/module_state.h>
#include <win/kernel.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A board whose SetParams looks at the screen before it sends.
class ObservedBoard final : public ovxdi::BoardDriver {
public:
    ObservedBoard()
        : BoardDriver(CreateFileA("\\\\.\\OVXBOARD", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr)) {}
    bool Acquire(void*, AcquisitionParams*) override { return false; }
    void SetParams(AcquisitionParams* params) override {
        HWND box = ovxdi::WaitBoxWindow();
        waitText = box != nullptr ? ovx::ui::Text(ovx::ui::FindControl(box, ovxdi::kWaitBoxText)) : "(no box)";
        BoardDriver::SetParams(params);
    }
    std::string waitText;
};

TEST(BoardSetupAcquire, SendsTheBlockBehindThePleaseWaitBox) {
    ovxdi::LibraryAttach(ovx::settings::ModuleInstance());
    auto control = ovx::kernel::KernelControl::Connect();
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->CallBoard("insert hardware=3 type=0xA0"), "ok");
    ObservedBoard board;
    ASSERT_TRUE(board.IsOpen());
    board.SetHardwareType(board.GetHardwareType(0x300));
    board.SetupAcquire();
    EXPECT_TRUE(board.IsAcquiring());
    EXPECT_EQ(board.waitText, "Please Wait...");
    EXPECT_EQ(ovxdi::WaitBoxWindow(), nullptr);
    EXPECT_EQ(control->CallBoard("blocks").rfind("0x22202C ", 0), 0u);
    control->CallBoard("remove");
}

}  // namespace
