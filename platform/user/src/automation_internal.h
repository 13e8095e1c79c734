#pragma once
// What the window system's parts tell the automation interface, and ask it.

#include <ovx/platform/ui_automation.h>

#include <optional>
#include <string>
#include <vector>

namespace ovx::user {

// Queued answers of the common dialogs: none queued (outer nullopt), cancel
// (inner nullopt) or a path.
std::optional<std::optional<std::string>> TakeOpenFileAnswer();
std::optional<std::optional<std::string>> TakeFolderAnswer();
std::optional<bool> TakePrintAnswer();
void RecordCommonDialog(const ui::CommonDialogRecord& record);
UINT TakePopupChoice(HMENU menu, HWND owner, POINT at);
bool TrayIconSet(const ui::TrayIconRecord& record, bool add, bool modify, bool remove, UINT flags);

// List views (commctrl.cpp).
bool ListViewChooseByUser(HWND listView, int index);
std::vector<std::string> ListViewRows(HWND listView);

namespace gdi {
std::vector<std::string> PrintedDocuments();
}

}  // namespace ovx::user
