#pragma once
// The utility as a service technician meets it, on the simulated remote:
// an installation registered under the application paths, the application
// started (its selection runs 200 ms later), the wizard walked page by page
// from a timer inside its modal loop, and pictures of the windows.
#include "app_path_support.h"
#include "service_test_support.h"

#include "diag_app.h"

#include <ovxservice/installation.h>

#include <ovx/platform/clock.h>
#include <ovx/platform/machine_figures.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/machine.h>
#include <win/commctrl.h>
#include <win/kernel.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace diag_test {

// Mon Mar 14 2005, 09:30:15 in Central Europe (08:30:15 UTC).
inline constexpr std::int64_t kMorning = 1110789015;
inline constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// The workstation every shell test runs on: a fixed name and 2000 MB free
// on its drives (memory, screen and processor as every machine has them).
inline constexpr const char* kComputerName = "DENTAL-PC";
inline constexpr std::uint64_t kFreeDiskBytes = 2000ull << 20;

inline void SetComputerName(const char* name) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Enum\\Root\\*PNP0C01\\0000", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "ComputerName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                   static_cast<DWORD>(std::strlen(name) + 1));
    RegCloseKey(key);
}

// The computer page's report lines on that workstation (Windows XP).
inline std::vector<std::string> ComputerReportLines() {
    return {" 1. Action: The following computer info was detected 'DENTAL-PC x86 Family 6 Model 15 Stepping 6'.",
            " 2. Action: Windows NT 5.1 Build 2600 operating system was detected.",
            " 3. Action: 512 MBytes (58 % free) of RAM were detected.",
            " 4. Action: 1024 x 768 x 32 video settings were recognized on this computer.",
            " 5. Action: 2000 MBytes of free hard disk space were detected.",
            " 6. Action: The following usage of page file 1248 MBytes (72 % free) was detected.",
            // continued in the report list past 100 characters
            " 7. Action: The Intel(R) 82801DB/DBM USB Universal Host Controller - 24C2 compatible with USB",
            "        Remote was detected."};
}

// The program registered, with its folder and an empty file at its path.
inline void RegisterProgram(const std::string& program, const std::string& path) {
    RegisterAppPath(program, path);
    const std::string folder = path.substr(0, path.rfind('\\'));
    CreateDirectoryA(folder.c_str(), nullptr);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(file);
}

// What one run of the wizard showed: each page's caption and check list.
struct WizardPageSeen {
    std::string caption;
    std::vector<std::string> list;
    std::string sheetTitle;
};

class ShellFixture : public service_test::ServiceRemoteFixture {
protected:
    void SetUp() override {
        ServiceRemoteFixture::SetUp();
        ovx::platform::SetLocalTimeZone(kCentralEurope);
        ovx::platform::FixWallClock(kMorning);
        ovx::platform::SetDiskFigures(kFreeDiskBytes, 40000ull << 20);
        SetComputerName(kComputerName);
        ovx::ui::ClearDialogHandlers();
        ovxservice::Installation() = ovxservice::InstallationContext{};
    }
    void TearDown() override {
        app_.reset();
        ovx::ui::ClearDialogHandlers();
        ovx::platform::UseHostWallClock();
        ServiceRemoteFixture::TearDown();
    }

    // Starts the utility and lets its installation selection run.
    ovxdiag::DiagApp& Start() {
        app_ = std::make_unique<ovxdiag::DiagApp>();
        EXPECT_TRUE(app_->InitInstance(SW_SHOWNORMAL));
        EXPECT_TRUE(ovx::ui::RunUntil([] { return !ovxservice::TempFirmwareFolder().empty(); }, 10000));
        ovx::ui::PumpPending();
        return *app_;
    }
    HMENU ProgramMenu() const { return GetSubMenu(GetMenu(app_->MainFrame()->Window()), 1); }

    // Presses Check and walks the wizard: Next on every page, Finish on the
    // report page. `picture`: the first and the last page are rendered.
    // `toggleReport`: the report page's mode button is pressed before
    // Finish, and what it then shows is one more entry.
    std::vector<WizardPageSeen> RunWizard(const std::string& picture = "", bool toggleReport = false) {
        static std::vector<WizardPageSeen>* seen = nullptr;
        static HWND sheet = nullptr, lastPage = nullptr;
        static std::string pictureName;
        static bool toggle = false;
        std::vector<WizardPageSeen> pages;
        seen = &pages;
        sheet = lastPage = nullptr;
        pictureName = picture;
        toggle = toggleReport;
        ovx::ui::OnDialog([](HWND dialog) {
            if (!GetDlgItem(dialog, ID_WIZNEXT)) return;
            sheet = dialog;
            SetTimer(dialog, 77, 50, [](HWND, UINT, UINT_PTR, DWORD) {
                HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                if (!page || page == lastPage) return;
                lastPage = page;
                char caption[128] = {};
                GetWindowTextA(page, caption, sizeof caption);
                seen->push_back({caption, ovx::ui::Items(GetDlgItem(page, 1049)), ovx::ui::Text(sheet)});
                // The report page: its mode button, and no "Test Remote" (the hardware page has both 1079 and 1087).
                const bool last = GetDlgItem(page, 1079) != nullptr && GetDlgItem(page, 1087) == nullptr;
                if (!pictureName.empty() && (seen->size() == 1 || last)) {
                    EXPECT_TRUE(ovx::ui::RenderToPng(sheet, PicturePath(pictureName + (last ? "_report" : "_first"))));
                }
                if (last && toggle) {
                    ovx::ui::QueuePrintDialogAnswer(true);
                    ovx::ui::Click(GetDlgItem(page, 1034));  // "Print Report": the list as it shows
                    ovx::ui::Click(GetDlgItem(page, 1079));
                    seen->push_back({ovx::ui::Text(GetDlgItem(page, 1079)), ovx::ui::Items(GetDlgItem(page, 1049)),
                                     ovx::ui::Text(sheet)});
                }
                PostMessageA(sheet, PSM_PRESSBUTTON, last ? PSBTN_FINISH : PSBTN_NEXT, 0);
            });
        });
        ovx::ui::Click(app_->MainFrame()->CheckButton());
        ovx::ui::ClearDialogHandlers();
        seen = nullptr;
        return pages;
    }

    std::unique_ptr<ovxdiag::DiagApp> app_;
};

}  // namespace diag_test
