#pragma once
// The remote test and the hardware page on the simulated remote: a fresh
// installation context with its temporary firmware folder, a faster clock,
// the remote test run from a timer inside its modal loop until a condition
// holds, what it showed, and pictures read back.
#include "app_path_support.h"
#include "service_test_support.h"

#include "remote_test_dialog.h"
#include "resource_ids.h"

#include <ovxservice/installation.h>

#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/sim/remote.h>
#include <ovx/testing/machine.h>
#include <ovx/testing/png_picture.h>
#include <win/kernel.h>
#include <win/profile.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace remote_test {

inline void SetUsb(const char* key, const std::string& value) {
    ASSERT_TRUE(WritePrivateProfileStringA("USB", key, value.c_str(), "ovx.ini"));
}

using diag_test::PicturePath;
using diag_test::RegisterAppPath;

using ovx::testing::Picture;
using ovx::testing::ReadPng;

// What one run of the remote test showed when it was closed.
struct TestSeen {
    INT_PTR result = -1;
    bool reached = false;  // the condition held before the time ran out
    int step = 0, status = 0;
    std::vector<std::string> lines;
    std::vector<COLORREF> colours;
    std::vector<RECT> lineRects;  // each line's place in the dialog's picture
    bool repeatShown = false;
    int images = 0, notFound = 0, statusFailures = 0, imageFailures = 0;
    double testA = 0, testB = 0;
    std::string picture;  // host path of the picture taken before closing, if asked for
};

class RemoteFixture : public service_test::ServiceRemoteFixture {
protected:
    void SetUp() override {
        ServiceRemoteFixture::SetUp();
        ovx::ui::ClearDialogHandlers();
        ovxservice::Installation() = ovxservice::InstallationContext{};
        ASSERT_TRUE(ovxservice::NewTempFirmwareFolder());
        UseTimeScale(10);
    }
    void TearDown() override {
        ovx::ui::ClearDialogHandlers();
        ovxservice::Installation() = ovxservice::InstallationContext{};
        ServiceRemoteFixture::TearDown();
    }

    using Condition = std::function<bool(ovxdiag::TestRemoteDialog&, HWND)>;

    // Runs the remote test until `done` holds (looked at every 50 ms),
    // renders it when `picture` is named, then presses Close. The bound is
    // a safety net in real time: the faster platform clock says nothing of
    // how long a loaded machine takes to run the steps.
    TestSeen RunTest(Condition done, const std::string& picture = "", int limitRealMs = 120000) {
        struct Context {
            ovxdiag::TestRemoteDialog* dialog;
            Condition done;
            std::string picture;
            std::chrono::steady_clock::time_point deadline;
            TestSeen* seen;
        };
        static Context* context = nullptr;
        ovxdiag::TestRemoteDialog dialog;
        TestSeen seen;
        Context here{&dialog, std::move(done), picture,
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(limitRealMs), &seen};
        context = &here;
        ovx::ui::OnDialog([](HWND window) {
            if (!GetDlgItem(window, IDC_TEST_REPEAT) || !GetDlgItem(window, IDC_TEST_LINE_FIRST)) return;
            SetTimer(window, 77, 50, [](HWND window, UINT, UINT_PTR, DWORD) {
                Context& c = *context;
                const bool reached = c.done(*c.dialog, window);
                if (!reached && std::chrono::steady_clock::now() < c.deadline) return;
                KillTimer(window, 77);
                TestSeen& s = *c.seen;
                s.reached = reached;
                s.step = c.dialog->Step();
                s.status = c.dialog->Status();
                RECT frame{};
                GetWindowRect(window, &frame);
                for (int line = 1; line <= ovxdiag::kTestLines; ++line) {
                    HWND control = GetDlgItem(window, IDC_TEST_LINE_FIRST + line - 1);
                    s.lines.push_back(ovx::ui::Text(control));
                    s.colours.push_back(c.dialog->LineColour(line));
                    RECT at{};
                    GetWindowRect(control, &at);
                    s.lineRects.push_back(RECT{at.left - frame.left, at.top - frame.top, at.right - frame.left,
                                               at.bottom - frame.top});
                }
                s.repeatShown = ovx::ui::IsVisible(GetDlgItem(window, IDC_TEST_REPEAT));
                s.images = c.dialog->ImagesTaken();
                s.notFound = c.dialog->TimesNotFound();
                s.statusFailures = c.dialog->FailedStatusReads();
                s.imageFailures = c.dialog->FailedImageReads();
                s.testA = c.dialog->TestA();
                s.testB = c.dialog->TestB();
                if (!c.picture.empty()) {
                    s.picture = PicturePath(c.picture);
                    EXPECT_TRUE(ovx::ui::RenderToPng(window, s.picture));
                }
                PostMessageA(window, WM_COMMAND, IDOK, 0);
            });
        });
        seen.result = dialog.DoModal(nullptr);
        ovx::ui::ClearDialogHandlers();
        context = nullptr;
        return seen;
    }

    static Condition Finished() {
        return [](ovxdiag::TestRemoteDialog& d, HWND) { return d.Step() == ovxdiag::kResultsShownStep; };
    }
    static Condition StoppedAt(int step) {
        return [step](ovxdiag::TestRemoteDialog& d, HWND) { return d.Step() == step && d.Status() == ovxdiag::kStepFailed; };
    }
};

}  // namespace remote_test
