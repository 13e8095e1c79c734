#pragma once
// The check pages as a technician meets them, one wizard at a time with the
// pages a test chooses: the machine's figures and system set by the test,
// the pages' lists, fields and rows read through automation while the
// wizard runs, buttons pressed, and a test program playing the programs of the
// system that the pages start.
#include "app_path_support.h"
#include "report.h"
#include "wizard_sheet.h"

#include <ovxservice/installation.h>

#include <ovx/platform/clock.h>
#include <ovx/platform/machine_figures.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/system_version.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/handled_messages.h>
#include <ovx/testing/machine.h>
#include <win/commctrl.h>
#include <win/kernel.h>
#include <win/objbase.h>
#include <win/profile.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace page_test {

// Mon Mar 14 2005, 09:30:15 in Central Europe.
inline constexpr std::int64_t kMorning = 1110789015;
inline constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

inline std::string ReadText(const std::string& windowsPath) {
    std::ifstream file(ovx::platform::HostPath(windowsPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}
inline void WriteText(const std::string& windowsPath, const std::string& text) {
    std::ofstream(ovx::platform::HostPath(windowsPath), std::ios::binary | std::ios::trunc) << text;
}
inline bool Exists(const std::string& windowsPath) {
    return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}
inline void SetIni(const char* key, const char* value) { WritePrivateProfileStringA("OVX", key, value, "ovx.ini"); }

inline void SetRegistryText(const std::string& key, const char* name, const std::string& value) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(opened);
}

inline void RegisterProgram(const std::string& program, const std::string& path) {
    diag_test::RegisterAppPath(program, path);
}

// How many lines of the whole report contain the text.
inline long ReportCount(const std::string& text) {
    const std::vector<std::string> report = ovxdiag::ReadReportLines(true);
    return std::count_if(report.begin(), report.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

using diag_test::PicturePath;

// What a page showed.
struct PageSeen {
    std::vector<std::string> list;           // the check list
    std::vector<std::string> secondList;     // the library or calibration list
    std::map<int, std::string> fields;       // value fields by control id
    std::vector<ovxdiag::RowStatus> rows;
};

class PageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ovx::platform::SetLocalTimeZone(kCentralEurope);
        ovx::platform::FixWallClock(kMorning);
        ovx::platform::SetDiskFigures(2000ull << 20, 40000ull << 20);
        SetRegistryText("Enum\\Root\\*PNP0C01\\0000", "ComputerName", "DENTAL-PC");
        ovx::ui::ClearDialogHandlers();
        ovx::ui::ClearMessageBoxes();
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        CreateDirectoryA("C:\\OVX", nullptr);
        CreateDirectoryA("C:\\SystemProgram", nullptr);
        ovxservice::Installation() = ovxservice::InstallationContext{};
        ovxservice::Installation().installFolder = "C:\\OVX\\";
    }
    void TearDown() override {
        ovx::ui::ClearDialogHandlers();
        ovx::platform::UseHostWallClock();
        CoUninitialize();
    }

    // The installation the utility examines: its program (its kind follows
    // from the name) and the device the selection found.
    void Select(const std::string& program, int deviceType = ovxservice::kCurrentRemote) {
        ovxservice::Installation().selectedProgram = program;
        ovxservice::Installation().deviceType = deviceType;
    }

    // Places the test program as a program of the system folder, behaving as `mode`.
    void PlaceSystemProgram(const char* program, const char* mode) {
        ASSERT_TRUE(CopyFileA(SYSTEM_PROGRAM, (std::string("C:\\WINDOWS\\system32\\") + program).c_str(), FALSE));
        WriteText("C:\\SystemProgram\\mode", mode);
    }
    std::string SystemProgramRuns() { return ReadText("C:\\SystemProgram\\runs.txt"); }

    // Reads the page as it stands.
    PageSeen Look(HWND page, const ovxdiag::CheckPage& checks, int rows, std::initializer_list<int> fieldIds) {
        PageSeen seen;
        seen.list = ovx::ui::Items(GetDlgItem(page, 1049));
        if (HWND second = GetDlgItem(page, 1050)) seen.secondList = ovx::ui::Items(second);
        for (int id : fieldIds) seen.fields[id] = ovx::ui::Text(GetDlgItem(page, id));
        for (int row = 0; row < rows; ++row) seen.rows.push_back(checks.StatusOf(row));
        return seen;
    }

    // Runs the wizard with the pages of `mask`. On its first page `act` runs
    // (it may press the page's buttons and pump messages); then the wizard
    // is cancelled, unless `act` returns false (it moved the wizard on
    // itself: the next pages are not acted on).
    void RunWizard(unsigned mask, std::function<bool(HWND sheet, HWND page)> act) {
        static std::function<bool(HWND, HWND)>* action = nullptr;
        static HWND sheetWindow = nullptr;
        action = &act;
        sheetWindow = nullptr;
        ovx::ui::OnDialog([](HWND dialog) {
            if (!GetDlgItem(dialog, ID_WIZNEXT) || sheetWindow) return;
            sheetWindow = dialog;
            SetTimer(dialog, 77, 50, [](HWND, UINT, UINT_PTR, DWORD) {
                KillTimer(sheetWindow, 77);
                HWND page = PropSheet_GetCurrentPageHwnd(sheetWindow);
                if ((*action)(sheetWindow, page)) PostMessageA(sheetWindow, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
            });
        });
        sheet_.Run(nullptr, mask);
        ovx::ui::ClearDialogHandlers();
        action = nullptr;
    }

    ovxdiag::DiagWizardSheet sheet_;
};

}  // namespace page_test
