/*
 * Edits a working copy of the host's view set, made through the data factory, so the host changes
 * only on OK. OnInitDialog fills the name and type list, creates the preview and both series
 * pages, then shows the page chosen by the copy's type; a kLayoutChanged message redraws the
 * preview. OnOK checks the name and item count, moves host images onto the copy, then clears the
 * host and copies the working copy into it.
 */
#include "viewset/edit_view_set_dialog.h"

#include "app/xray_app.h"
#include "pages/property_page.h"
#include "ui/context_help.h"
#include "ui/control_text.h"
#include "ui/dialog_init_data.h"
#include "view_set_editor_ids.h"
#include "viewset/grid_series_page.h"
#include "viewset/standard_series_page.h"

#include <ovx/settings/ui_strings.h>
#include <ovxdata/classes.h>

#include <cctype>

namespace ovxxray {
namespace {

constexpr DWORD kHelpTopic = 152365;
constexpr COLORREF kPreviewBackground = RGB(0, 0, 0);
constexpr COLORREF kPreviewBoxes = RGB(255, 255, 255);

// Controls with their own pop-up; help over any other part opens the editor's help topic.
const HelpPopup kHelp[] = {
    {IDC_SERIES_NAME, IDH_SERIES_NAME}, {IDC_SERIES_TYPE, IDH_SERIES_TYPE}, {IDC_PREVIEW_FRAME, IDH_SERIES_PREVIEW},
    {IDOK, IDH_EDITOR_OK},              {IDHELP, IDH_EDITOR_HELP},          {IDCANCEL, IDH_EDITOR_CANCEL},
};

// Also true for empty text, so an empty name counts as missing.
bool IsBlankText(const std::string& text) {
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

EditViewSetDialog::EditViewSetDialog(LateBound hostViewSet, bool mirrored, HWND parent)
    : CDialog(IDD_EDIT_VIEW_SET, parent, PageTemplateModule(IDD_EDIT_VIEW_SET)),
      name_(ovx::settings::LoadUiString(IDS_UNTITLED, "UNTITLED")),
      hostViewSet_(std::move(hostViewSet)),
      mirrored_(mirrored) {
    LateBound factory;
    status_ = CreateByClassId(ovxdata::CLSID_OVXDataFactory, factory);
    // A failed factory leaves status_ failed, and DoModal then returns -1 without showing the
    // dialog.
    if (FAILED(status_)) return;
    workingCopy_ = factory.GetObject(dispid::kFactoryCreateUnassignedViewSet, &status_);
    if (SUCCEEDED(status_)) workingCopy_.Call(dispid::kViewSetCopyFrom, hostViewSet_.Get());
}

// The pages and the preview go before the working copy they hold.
EditViewSetDialog::~EditViewSetDialog() {
    pages_.clear();
    preview_.SetViewSet(nullptr);
}

INT_PTR EditViewSetDialog::DoModal() {
    if (FAILED(status_)) return -1;
    return CDialog::DoModal();
}

BOOL EditViewSetDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // Each edit keystroke writes the name into the working copy at once, so the copy always
    // carries the typed name.
    if (id == IDC_SERIES_NAME && code == EN_CHANGE) {
        name_ = ControlText(GetDlgItem(IDC_SERIES_NAME));
        workingCopy_.PutText(dispid::kViewSetViewName, name_);
        return TRUE;
    }
    if (id == IDC_SERIES_TYPE && code == CBN_SELCHANGE) {
        SwitchPage();
        return TRUE;
    }
    if (id == IDHELP && code == BN_CLICKED) {
        XrayApp::ShowHelp(kHelpTopic, kHelpContext);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL EditViewSetDialog::OnMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    switch (message) {
        // Redraws the preview from the working copy; the result 1 marks the message handled.
        case kLayoutChanged:
            RefreshPreview();
            *result = 1;
            return TRUE;
        case WM_HELP:
            if (const auto* help = reinterpret_cast<const HELPINFO*>(lParam)) {
                // A listed control gets its pop-up; anywhere else opens the help topic.
                if (!ShowHelpPopup(m_hWnd, *help, kHelp)) XrayApp::ShowHelp(kHelpTopic, kHelpContext);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL EditViewSetDialog::OnInitDialog() {
    // Fills the type list from the template's initial data first, since its entry count bounds the
    // type chosen below.
    ApplyDialogInitData(m_hWnd, PageTemplateModule(IDD_EDIT_VIEW_SET), IDD_EDIT_VIEW_SET);
    if (const auto name = workingCopy_.GetText(dispid::kViewSetViewName); name && !name->empty())
        name_ = *name;
    SetDlgItemTextA(m_hWnd, IDC_SERIES_NAME, name_.c_str());

    CreatePreview();
    CreatePages();

    HWND typeList = GetDlgItem(IDC_SERIES_TYPE);
    const long entries = static_cast<long>(SendMessageA(typeList, CB_GETCOUNT, 0, 0));
    long type = workingCopy_.GetNumber(dispid::kViewSetType).value_or(0);
    // A type outside the list falls back to the first entry: with 2 entries, type 5 or -1 selects
    // entry 0.
    if (type < 0 || type >= entries) type = 0;
    SendMessageA(typeList, CB_SETCURSEL, static_cast<WPARAM>(type), 0);
    SwitchPage();
    return TRUE;
}

void EditViewSetDialog::CreatePreview() {
    HWND frame = GetDlgItem(IDC_PREVIEW_FRAME);
    RECT inside{};
    GetClientRect(frame, &inside);
    // The preview is a child of the frame and fills its client area; if it cannot be made,
    // RefreshPreview later does nothing.
    if (!preview_.Create(nullptr, "MiniView", WS_CHILD | WS_VISIBLE, inside, frame, IDC_PREVIEW_FRAME)) return;
    preview_.SetViewSet(workingCopy_.Get());
    preview_.SetMirrored(mirrored_);
    RefreshPreview();
}

void EditViewSetDialog::CreatePages() {
    RECT placement{};
    GetWindowRect(GetDlgItem(IDC_PAGE_FRAME), &placement);
    // Turns the frame's screen rectangle into dialog client coordinates; the two corners are the
    // RECT's two POINTs.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&placement), 2);
    HWND typeList = GetDlgItem(IDC_SERIES_TYPE);
    // Each page counts the working copy as it is made, before any rebuild.
    auto standard = std::make_unique<StandardSeriesPage>(workingCopy_, mirrored_);
    // Only a page that was placed is kept.
    if (standard->Place(m_hWnd, placement, typeList)) pages_.push_back(std::move(standard));
    auto grid = std::make_unique<GridSeriesPage>(workingCopy_, mirrored_);
    if (grid->Place(m_hWnd, placement, typeList)) pages_.push_back(std::move(grid));
}

void EditViewSetDialog::SwitchPage() {
    const LRESULT chosen = SendMessageA(GetDlgItem(IDC_SERIES_TYPE), CB_GETCURSEL, 0, 0);
    SeriesPage* shown = nullptr;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        // Page index i matches list entry i; a selection of -1 (none) hides every page.
        const bool show = static_cast<LRESULT>(i) == chosen;
        ShowWindow(pages_[i]->GetSafeHwnd(), show ? SW_SHOW : SW_HIDE);
        if (show) shown = pages_[i].get();
    }
    // The shown page is told to rebuild its layout at once.
    if (shown) SendMessageA(shown->GetSafeHwnd(), kRebuildLayout, 0, 0);
}

void EditViewSetDialog::RefreshPreview() {
    if (!preview_.GetSafeHwnd()) return;
    preview_.CreateBoxes();
    preview_.SetBackgroundColor(kPreviewBackground);
    preview_.SetBoxColor(kPreviewBoxes);
    preview_.SetBoxDisplayFlags(false, false, false, false);
    preview_.RecalcLayout();
    InvalidateRect(preview_.GetSafeHwnd(), nullptr, TRUE);
}

void EditViewSetDialog::ShowMessage(UINT text, const char* fallback) {
    MessageBoxA(m_hWnd, ovx::settings::LoadUiString(text, fallback).c_str(), "", MB_OK);
}

void EditViewSetDialog::OnOK() {
    name_ = ControlText(GetDlgItem(IDC_SERIES_NAME));
    // Returning without EndDialog keeps the dialog open so a name can be entered.
    if (IsBlankText(name_)) {
        ShowMessage(IDS_NAME_MISSING, "Please enter a name for this series");
        return;
    }
    if (workingCopy_.GetNumber(dispid::kViewSetCount).value_or(0) <= 0) {
        ShowMessage(IDS_NO_VIEW_BOXES, "Please create some viewboxes for this series.");
        return;
    }
    workingCopy_.PutText(dispid::kViewSetViewName, name_);
    // Runs before the clear, while the host still holds its items.
    TransferImages();
    hostViewSet_.Call(dispid::kViewSetClear);
    hostViewSet_.Call(dispid::kViewSetCopyFrom, workingCopy_.Get());
    EndDialog(IDOK);
}

void EditViewSetDialog::TransferImages() {
    const long hostCount = hostViewSet_.GetNumber(dispid::kViewSetCount).value_or(0);
    const long copyCount = workingCopy_.GetNumber(dispid::kViewSetCount).value_or(0);
    // Items are numbered from 1.
    for (long i = 1; i <= hostCount; ++i) {
        const LateBound taken = hostViewSet_.Item(i);
        const std::string image = taken ? taken.GetText(dispid::kItemImageUid).value_or("") : "";
        if (image.empty()) continue;
        const std::optional<long> orientation = taken.GetNumber(dispid::kItemOrientation);
        // For example, if host item 2 holds an image and copy item 2 already has one, the image
        // goes to copy item 3 when it is empty and has the same orientation, else to a later one.
        for (long j = i; j <= copyCount; ++j) {
            const LateBound slot = workingCopy_.Item(j);
            // An unreadable image id counts as filled through the "x" default, so that slot is
            // skipped.
            if (!slot || !slot.GetText(dispid::kItemImageUid).value_or("x").empty()) continue;
            if (slot.GetNumber(dispid::kItemOrientation) != orientation) continue;
            slot.PutText(dispid::kItemImageUid, image);
            break;
        }
    }
}

}  // namespace ovxxray
