#include "viewset/edit_view_set_dialog.h"

#include "app/xray_app.h"
#include "pages/property_page.h"
#include "ui/context_help.h"
#include "ui/dialog_init_data.h"
#include "view_set_editor_ids.h"
#include "viewset/grid_series_page.h"
#include "viewset/standard_series_page.h"

#include <ovx/platform/text.h>
#include <ovx/settings/ui_strings.h>
#include <ovxdata/classes.h>

#include <cctype>

namespace ovxxray {
namespace {

constexpr DWORD kHelpTopic = 152365;

const HelpPopup kHelp[] = {
    {IDC_SERIES_NAME, IDH_SERIES_NAME}, {IDC_SERIES_TYPE, IDH_SERIES_TYPE}, {IDC_PREVIEW_FRAME, IDH_SERIES_PREVIEW},
    {IDOK, IDH_EDITOR_OK},              {IDHELP, IDH_EDITOR_HELP},          {IDCANCEL, IDH_EDITOR_CANCEL},
};

bool IsBlankText(const std::string& text) {
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

EditViewSetDialog::EditViewSetDialog(LateBound hostViewSet, bool mirrored, HWND parent)
    : name_(ovx::settings::LoadUiString(IDS_UNTITLED, "UNTITLED")),
      hostViewSet_(std::move(hostViewSet)),
      mirrored_(mirrored),
      parent_(parent) {
    LateBound factory;
    status_ = CreateByClassId(ovxdata::CLSID_OVXDataFactory, factory);
    if (FAILED(status_)) return;
    VARIANT made;
    VariantInit(&made);
    status_ = factory.GetValue(DataFactoryDispid::kCreateUnassignedViewSet, &made);
    if (SUCCEEDED(status_) && (made.vt == VT_DISPATCH || made.vt == VT_UNKNOWN) && made.punkVal) {
        ovx::com::ComPtr<IDispatch> copy;
        status_ = made.punkVal->QueryInterface(IDispatch::iid, copy.PutVoid());
        workingCopy_ = LateBound(copy);
    } else if (SUCCEEDED(status_)) {
        status_ = E_FAIL;
    }
    VariantClear(&made);
    if (SUCCEEDED(status_)) workingCopy_.Call(ViewSetDispid::kCopyFrom, hostViewSet_.Get());
}

// The pages go before the working copy they hold a reference to.
EditViewSetDialog::~EditViewSetDialog() { pages_.clear(); }

INT_PTR EditViewSetDialog::Run() {
    if (FAILED(status_)) return -1;
    return RunModal(IDD_EDIT_VIEW_SET, parent_);
}

INT_PTR EditViewSetDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog();
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            if (id == IDC_SERIES_NAME && code == EN_CHANGE) {
                name_ = ControlText(Item(IDC_SERIES_NAME));
                workingCopy_.PutText(ViewSetDispid::kViewName, ovx::platform::AnsiToWide(name_));
            } else if (id == IDC_SERIES_TYPE && code == CBN_SELCHANGE) {
                SwitchPage();
            } else if (id == IDOK && code == BN_CLICKED) {
                OnOk();
            } else if (id == IDCANCEL && code == BN_CLICKED) {
                EndDialog(Window(), IDCANCEL);
            } else if (id == IDHELP && code == BN_CLICKED) {
                XrayApp::ShowHelp(kHelpTopic, kHelpContext);
            }
            return TRUE;
        }
        case kLayoutChanged:
            RefreshPreview();
            SetWindowLongPtrA(Window(), DWLP_MSGRESULT, 1);
            return TRUE;
        case WM_HELP:
            if (const auto* help = reinterpret_cast<const HELPINFO*>(lParam)) {
                if (!ShowHelpPopup(Window(), *help, kHelp)) XrayApp::ShowHelp(kHelpTopic, kHelpContext);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

void EditViewSetDialog::OnInitDialog() {
    ApplyDialogInitData(Window(), PageTemplateModule(IDD_EDIT_VIEW_SET), IDD_EDIT_VIEW_SET);
    if (const auto name = workingCopy_.GetText(ViewSetDispid::kViewName); name && !name->empty())
        name_ = ovx::platform::WideToAnsi(*name);
    SetDlgItemTextA(Window(), IDC_SERIES_NAME, name_.c_str());

    CreatePages();

    HWND typeList = Item(IDC_SERIES_TYPE);
    const long entries = static_cast<long>(SendMessageA(typeList, CB_GETCOUNT, 0, 0));
    long type = workingCopy_.GetNumber(ViewSetDispid::kType).value_or(0);
    if (type < 0 || type >= entries) type = 0;
    SendMessageA(typeList, CB_SETCURSEL, static_cast<WPARAM>(type), 0);
    SwitchPage();
}

void EditViewSetDialog::CreatePages() {
    RECT placement{};
    HWND frame = Item(IDC_PAGE_FRAME);
    GetWindowRect(frame, &placement);
    MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&placement), 2);
    HWND typeList = Item(IDC_SERIES_TYPE);
    // Each page counts the working copy as it is made, before any rebuild.
    auto standard = std::make_unique<StandardSeriesPage>(workingCopy_, mirrored_);
    if (standard->Create(IDD_STANDARD_SERIES, Window(), placement, typeList)) pages_.push_back(std::move(standard));
    auto grid = std::make_unique<GridSeriesPage>(workingCopy_, mirrored_);
    if (grid->Create(IDD_GRID_SERIES, Window(), placement, typeList)) pages_.push_back(std::move(grid));
}

void EditViewSetDialog::SwitchPage() {
    const LRESULT chosen = SendMessageA(Item(IDC_SERIES_TYPE), CB_GETCURSEL, 0, 0);
    SeriesPage* shown = nullptr;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const bool show = static_cast<LRESULT>(i) == chosen;
        ShowWindow(pages_[i]->Window(), show ? SW_SHOW : SW_HIDE);
        if (show) shown = pages_[i].get();
    }
    if (shown) SendMessageA(shown->Window(), kRebuildLayout, 0, 0);
}

void EditViewSetDialog::RefreshPreview() {}

void EditViewSetDialog::ShowMessage(UINT text, const char* fallback) {
    MessageBoxA(Window(), ovx::settings::LoadUiString(text, fallback).c_str(), "", MB_OK);
}

void EditViewSetDialog::OnOk() {
    name_ = ControlText(Item(IDC_SERIES_NAME));
    if (IsBlankText(name_)) {
        ShowMessage(IDS_NAME_MISSING, "Please enter a name for this series");
        return;
    }
    if (workingCopy_.GetNumber(ViewSetDispid::kCount).value_or(0) <= 0) {
        ShowMessage(IDS_NO_VIEW_BOXES, "Please create some viewboxes for this series.");
        return;
    }
    workingCopy_.PutText(ViewSetDispid::kViewName, ovx::platform::AnsiToWide(name_));
    TransferImages();
    hostViewSet_.Call(ViewSetDispid::kClear);
    hostViewSet_.Call(ViewSetDispid::kCopyFrom, workingCopy_.Get());
    EndDialog(Window(), IDOK);
}

void EditViewSetDialog::TransferImages() {
    using namespace ViewSetItemDispid;
    const long hostCount = hostViewSet_.GetNumber(ViewSetDispid::kCount).value_or(0);
    const long copyCount = workingCopy_.GetNumber(ViewSetDispid::kCount).value_or(0);
    for (long i = 1; i <= hostCount; ++i) {
        const LateBound taken = hostViewSet_.GetObject(ViewSetDispid::kItem, i);
        const std::u16string image = taken ? taken.GetText(kImageUID).value_or(u"") : u"";
        if (image.empty()) continue;
        const std::optional<long> orientation = taken.GetNumber(kOrientation);
        for (long j = i; j <= copyCount; ++j) {
            const LateBound slot = workingCopy_.GetObject(ViewSetDispid::kItem, j);
            if (!slot || !slot.GetText(kImageUID).value_or(u"x").empty()) continue;
            if (slot.GetNumber(kOrientation) != orientation) continue;
            slot.PutText(kImageUID, image);
            break;
        }
    }
}

}  // namespace ovxxray
