/*
 * Runs the patient query dialog as a COM object. SetData hands over an IOVXDataQuery, ShowDialog
 * runs the dialog modally, and after OK GetSelection returns the record of the marked row. On
 * Search the criteria go into the query and DoQuery runs. When the query offers events, each match
 * arrives through QueryEventHost and ProcessMatch, which adds a row and pumps messages so the user
 * can sort or end the dialog mid-search; otherwise the rows are read after DoQuery. End detaches
 * events, saves the columns and clears the control handles that a still-running search tests.
 */
#include "data_list_dialog.h"

#include "context_help.h"
#include "data_list_ids.h"

#include <ovx/settings/data_app.h>
#include <ovx/settings/module_state.h>
#include <ovx/settings/ui_strings.h>
#include <settings/settings_accessor.h>
#include <settings/settings_keys.h>
#include <win/commctrl.h>
#include <win/kernel.h>
#include <win/resources.h>

#include <iterator>
#include <string>

namespace ovxdata {

using ovx::com::ComPtr;
using namespace data_list;

namespace {

// The topic opened by the Help button and by help requests away from the listed controls.
constexpr DWORD kHelpTopic = 136188;

// The controls whose help pop-up a help request over them shows, in the
// order they are tried, with the string of each.
constexpr HelpPopup kHelpPopups[] = {
    {IDC_DL_FIRST_NAME, 50012}, {IDC_DL_LAST_NAME, 50013}, {IDC_DL_PATIENT_ID, 50014}, {IDC_DL_COMMENTS, 50015},
    {IDC_DL_RESULTS, 50016},    {IDC_DL_STUDY_ID, 50017},  {IDC_DL_BY_DATE, 50018},    {IDC_DL_DATE_TO, 50019},
    {IDC_DL_DATE_FROM, 50020},  {IDC_DL_LEVEL, 50021},     {IDC_DL_TOTAL, 50022},      {IDC_DL_ACCESSION, 50023},
    {IDC_DL_SEARCH, 50024},     {IDC_DL_HELP, 50031},      {IDOK, 50025},              {IDCANCEL, 50026},
};

// The wait cursor for the life of the object.
class WaitCursor {
public:
    // SetCursor returns the cursor it replaces, and the destructor puts it back. Copying is
    // deleted so the restore happens once.
    WaitCursor() : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

// Falls back when the key cannot be read in the dialog's settings category.
bool DialogSetting(const char* key, bool fallback) {
    bool value = fallback;
    SettingsAccessor settings;
    if (!settings.ReadBool(SettingsKeys::DataListDialog::kCategory, key, value)) return fallback;
    return value;
}

// The list shows 8-bit texts of the ANSI code page.
std::string Ansi(BSTR text) {
    // Null and empty strings give an empty result. The first conversion call only measures, and
    // passing the explicit length keeps the terminator out of the result.
    if (!text) return {};
    const int wide = int(SysStringLen(text));
    if (wide == 0) return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, wide, out.data(), size, nullptr, nullptr);
    return out;
}

// A text property of a record, empty when it cannot be read.
template <class I>
std::string TextOf(I* record, HRESULT (STDMETHODCALLTYPE I::*get)(BSTR*)) {
    // text starts null, so the free does nothing when the getter fails without setting it.
    BSTR text = nullptr;
    std::string out;
    if (SUCCEEDED((record->*get)(&text))) out = Ansi(text);
    SysFreeString(text);
    return out;
}

// Puts an 8-bit text into a text criterion of the query.
void PutCriterion(IOVXDataQuery* query, HRESULT (STDMETHODCALLTYPE IOVXDataQuery::*put)(BSTR), const std::string& text) {
    // An empty text still goes out as a zero-length BSTR rather than null, so a cleared edit box
    // still sends a string.
    std::u16string wide;
    if (!text.empty()) {
        const int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0);
        wide.resize(std::size_t(size > 0 ? size : 0));
        if (size > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), wide.data(), size);
    }
    BSTR value = SysAllocStringLen(wide.data(), UINT(wide.size()));
    (query->*put)(value);
    SysFreeString(value);
}

void SetItemText(HWND list, int row, int column, const std::string& text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// The picker's day at a time of day, as an OLE date; false when it shows none.
bool PickerDate(HWND picker, WORD hour, WORD minute, WORD second, WORD milliseconds, DATE* date) {
    // Fails when the picker does not answer GDT_VALID or the conversion fails. The picker's own
    // time of day is replaced by the one given.
    SYSTEMTIME day{};
    if (SendMessageA(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&day)) != GDT_VALID) return false;
    day.wHour = hour;
    day.wMinute = minute;
    day.wSecond = second;
    day.wMilliseconds = milliseconds;
    return SystemTimeToVariantTime(&day, date) != 0;
}

// A date that does not convert leaves the picker as it was.
void SetPickerDate(HWND picker, DATE date) {
    SYSTEMTIME day{};
    if (VariantTimeToSystemTime(date, &day)) SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&day));
}

}  // namespace

// The container that holds the query for the hidden control 1009 and
// receives its match events for the dialog. It exists only while the
// query offers the event source and the dialog is subscribed.
class QueryEventHost final : public ovx::com::Object<QueryEventHost, ovx::com::DispatchSink<DIOVXDataQueryEvents>> {
public:
    // A subscribed host, or null when the query sends no events.
    static ComPtr<QueryEventHost> Attach(IUnknown* query, OVXDataListDlg* dialog) {
        // Any failure returns null, and OnSearch then fills the list from the results after
        // DoQuery. The cookie from Advise is kept for Unadvise. point_ and dialog_ are set only
        // after Advise succeeds, so a match arriving sooner is told to stop.
        ComPtr<IConnectionPointContainer> container;
        if (!query || FAILED(query->QueryInterface(IConnectionPointContainer::iid, container.PutVoid()))) return {};
        ComPtr<IConnectionPoint> point;
        if (FAILED(container->FindConnectionPoint(DIOVXDataQueryEvents::iid, point.Put())) || !point) return {};
        ComPtr<QueryEventHost> host = ComPtr<QueryEventHost>::Adopt(Make());
        if (!host) return {};
        if (FAILED(point->Advise(host->Identity(), &host->cookie_))) return {};
        host->point_ = point;
        host->dialog_ = dialog;
        return host;
    }
    // dialog_ is cleared first, so a match arriving during or after Unadvise stops the search.
    // Resetting point_ makes a second Detach do nothing.
    void Detach() {
        dialog_ = nullptr;
        if (point_) point_->Unadvise(cookie_);
        point_.Reset();
    }

    // Continue receives 1 to go on and 0 to stop. Without a dialog the answer is stop, and the
    // call itself always succeeds.
    STDMETHODIMP ProcessMatch(IDispatch* pRecord, VARIANT_BOOL* Continue) override {
        const bool goOn = dialog_ && dialog_->ProcessMatch(pRecord);
        if (Continue) *Continue = goOn ? 1 : 0;
        return S_OK;
    }

private:
    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
    OVXDataListDlg* dialog_ = nullptr;
};

// Registers the common control classes before the template's windows, the list view and date
// pickers among them, are created.
OVXDataListDlg::OVXDataListDlg() : CDialog(IDD_DATA_LIST_DIALOG) {
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), 0x3FF};
    InitCommonControlsEx(&classes);
}

// Detaching clears the host's pointer back to this dialog, so a host still held elsewhere never
// calls into a destroyed dialog.
OVXDataListDlg::~OVXDataListDlg() {
    if (eventHost_) eventHost_->Detach();
}

// query_ is overwritten even when the interface is missing, which leaves it null; OnInitDialog
// then sets nothing up.
STDMETHODIMP OVXDataListDlg::SetData(IUnknown* pDataQuery) {
    if (!pDataQuery) return E_POINTER;
    ComPtr<IOVXDataQuery> query;
    const HRESULT hr = pDataQuery->QueryInterface(IOVXDataQuery::iid, query.PutVoid());
    query_ = query;
    return hr;
}

STDMETHODIMP OVXDataListDlg::ShowDialog(LONG hParent, LONG_PTR dwInitParam, INT* nDlgResult) {
    if (!nDlgResult) return E_POINTER;
    if (m_hWnd) return E_UNEXPECTED;  // already showing: one window per object
    // Window handles are 32-bit numbers.
    HWND parent = hParent ? reinterpret_cast<HWND>(static_cast<ULONG_PTR>(static_cast<ULONG>(hParent))) : GetActiveWindow();
    // An address means something only to a caller in this process calling
    // through the vtable; a number that came through dispatch is no text.
    initParam_ = lateBound_ ? 0 : dwInitParam;
    // Cleared so that GetSelection after a cancelled showing answers E_POINTER instead of
    // returning an earlier choice.
    selection_.Reset();
    // The template comes from the current resource handle when that handle holds
    // IDD_DATA_LIST_DIALOG, otherwise from the module itself.
    HMODULE resources = ovx::settings::CurrentResourceHandle();
    if (!FindResourceA(resources, MAKEINTRESOURCEA(IDD_DATA_LIST_DIALOG), RT_DIALOG))
        resources = ovx::settings::ModuleInstance();
    m_instance = resources;
    m_parent = parent;
    ComPtr<OVXDataListDlg> keepAlive(this);
    *nDlgResult = INT(DoModal());
    // A loop left without End (a quit message) leaves nothing subscribed or held.
    if (eventHost_) eventHost_->Detach();
    eventHost_.Reset();
    header_.UnsubclassWindow();
    list_ = levelBox_ = from_ = to_ = nullptr;
    // Answers S_OK whatever the user chose; the choice is the dialog result in *nDlgResult.
    return S_OK;
}

// E_POINTER also covers having no selection: cancelled, nothing marked, or GetData failed.
STDMETHODIMP OVXDataListDlg::GetSelection(IDispatch** pData) {
    if (!pData || !selection_) return E_POINTER;
    return selection_->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(pData));
}

// lateBound_ is true only while a call came through IDispatch, and ShowDialog reads it to ignore
// dwInitParam. The outer value is restored, so a nested dispatch call leaves the flag as it found
// it.
STDMETHODIMP OVXDataListDlg::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                    VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    const bool outer = lateBound_;
    lateBound_ = true;
    const HRESULT hr = Dual<IOVXDataListDlg>::Invoke(id, riid, lcid, flags, params, result, exception, argError);
    lateBound_ = outer;
    return hr;
}

// ---- Opening ----------------------------------------------------------------------------

BOOL OVXDataListDlg::OnInitDialog() {
    // Without a query, or without any one of the four controls, the dialog shows unwired: no
    // columns, no events, no criteria.
    if (!query_) return TRUE;
    list_ = GetDlgItem(IDC_DL_RESULTS);
    levelBox_ = GetDlgItem(IDC_DL_LEVEL);
    from_ = GetDlgItem(IDC_DL_DATE_FROM);
    to_ = GetDlgItem(IDC_DL_DATE_TO);
    if (!list_ || !levelBox_ || !from_ || !to_) return TRUE;
    for (HWND picker : {from_, to_})
        SetWindowLongA(picker, GWL_STYLE, GetWindowLongA(picker, GWL_STYLE) & ~LONG(DTS_TIMEFORMAT));
    // The header is subclassed so the CFlatHeaderCtrl can keep and draw the sort mark that
    // SortByColumn sets.
    header_.SubclassWindow(reinterpret_cast<HWND>(SendMessageA(list_, LVM_GETHEADER, 0, 0)));

    AttachEventHost();
    stopped_ = false;

    const LONG style = GetWindowLongA(list_, GWL_STYLE);
    // The list's own sort styles are removed because they would order rows by text as they are
    // inserted; ordering goes only through CompareRows. The list uses report view and shows its
    // selection even without focus.
    SetWindowLongA(list_, GWL_STYLE, (style & ~LONG(LVS_SORTASCENDING | LVS_SORTDESCENDING)) | LVS_REPORT | LVS_SHOWSELALWAYS);
    // The all-ones mask covers every extended style, so only the three named stay on.
    SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, WPARAM(0xFFFFFFFF),
                 LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_FLATSB);
    // This order is needed: the columns must exist before widths are set and LoadColumnState sizes
    // and orders them, and the level box must be filled before ApplyColumnWidths reads its
    // selection.
    InsertColumns();
    FillSearchLevels();

    ApplyColumnWidths();
    LoadColumnState(list_, header_);
    TransferCriteriaFromQuery();

    // A non-zero init parameter is taken as the address of a window title in the ANSI code page.
    if (initParam_) SetWindowTextA(m_hWnd, reinterpret_cast<const char*>(initParam_));
    RECT box{}, area{};
    GetWindowRect(m_hWnd, &box);
    if (HWND owner = GetWindow(m_hWnd, GW_OWNER)) GetWindowRect(owner, &area);
    else SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    const int width = box.right - box.left, height = box.bottom - box.top;
    // The dialog is centred on its owner, or on the work area when it has none. For example, a
    // 600-pixel-wide dialog in an area from 0 to 1920 gets its left edge at 660.
    SetWindowPos(m_hWnd, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(m_hWnd, SW_SHOW);

    FillFromResults();
    // The stored sort column was applied to a list still empty: the earlier
    // matches take the order the mark shows.
    if (const int sorted = header_.GetSortColumn(); sorted >= 0 && sorted < kColumnCount) SortByColumn(list_, header_, sorted);

    // When the query has never searched and AutoQuery is on, a Search click is posted, which the
    // modal loop delivers after OnInitDialog returns.
    SEARCH_LEVEL level = UNDEFINED_LEVEL;
    query_->get_LastSearchLevel(&level);
    if (level == UNDEFINED_LEVEL && DialogSetting(SettingsKeys::DataListDialog::AutoQuery, false))
        PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_DL_SEARCH, BN_CLICKED), 0);
    return TRUE;
}

// Any earlier host is detached first, so this dialog keeps a single subscription to the query.
void OVXDataListDlg::AttachEventHost() {
    if (eventHost_) eventHost_->Detach();
    eventHost_ = QueryEventHost::Attach(query_.Get(), this);
}

void OVXDataListDlg::InsertColumns() {
    RECT r{};
    GetWindowRect(list_, &r);
    // Every column starts at 20% of the list's width (100 pixels for a 500-pixel list) until
    // ApplyColumnWidths replaces it.
    const int width = int((r.right - r.left) * 0.2);
    for (int c = 0; c < kColumnCount; ++c) {
        std::string title = ovx::settings::LoadUiString(ColumnTitleId(c));
        LVCOLUMNA column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = width;
        column.pszText = title.data();
        column.iSubItem = c;
        SendMessageA(list_, LVM_INSERTCOLUMNA, WPARAM(c), reinterpret_cast<LPARAM>(&column));
    }
}

void OVXDataListDlg::FillSearchLevels() {
    for (UINT id : {IDS_DL_LEVEL_PATIENT, IDS_DL_LEVEL_STUDY, IDS_DL_LEVEL_SERIES, IDS_DL_LEVEL_IMAGE}) {
        const std::string name = ovx::settings::LoadUiString(id);
        SendMessageA(levelBox_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    SEARCH_LEVEL level = UNDEFINED_LEVEL;
    query_->get_LastSearchLevel(&level);
    // The combo index doubles as the query's search level. An undefined level selects 0 (patient),
    // and OnSearch passes the index to DoQuery.
    SendMessageA(levelBox_, CB_SETCURSEL, WPARAM(level == UNDEFINED_LEVEL ? 0 : level), 0);
}

void OVXDataListDlg::ApplyColumnWidths() {
    if (!list_) return;
    RECT r{};
    GetWindowRect(list_, &r);
    int widths[kColumnCount];
    // CB_GETCURSEL gives -1 when nothing is selected, which ColumnWidths sizes like the patient
    // level.
    ColumnWidths(int(SendMessageA(levelBox_, CB_GETCURSEL, 0, 0)), r.right - r.left, widths);
    for (int c = 0; c < kColumnCount; ++c) SendMessageA(list_, LVM_SETCOLUMNWIDTH, WPARAM(c), widths[c]);
}

// ---- Criteria ---------------------------------------------------------------------------

std::string OVXDataListDlg::CriterionText(int control) const {
    HWND edit = GetDlgItem(control);
    const int length = edit ? GetWindowTextLengthA(edit) : 0;
    if (length <= 0) return {};
    // The buffer also holds the terminator, and the string is cut back to the characters actually
    // copied.
    std::string text(std::size_t(length) + 1, '\0');
    const int got = GetWindowTextA(edit, text.data(), length + 1);
    text.resize(std::size_t(got > 0 ? got : 0));
    return text;
}

void OVXDataListDlg::TransferCriteriaToQuery() {
    const bool wildcard = DialogSetting(SettingsKeys::DataListDialog::AppendWildcard, true);
    auto withWildcard = [&](std::string text) {
        // A trailing asterisk is added unless the text is empty or already ends with one, so "smi"
        // becomes "smi*". The setting defaults to on.
        if (wildcard && !text.empty() && text.back() != '*') text += '*';
        return text;
    };
    struct TextCriterion {
        int control;
        HRESULT (STDMETHODCALLTYPE IOVXDataQuery::*put)(BSTR);
    };
    const TextCriterion criteria[] = {
        {IDC_DL_FIRST_NAME, &IOVXDataQuery::put_Patient_FirstName}, {IDC_DL_LAST_NAME, &IOVXDataQuery::put_Patient_LastName},
        {IDC_DL_PATIENT_ID, &IOVXDataQuery::put_Patient_IDNumber},  {IDC_DL_ACCESSION, &IOVXDataQuery::put_Study_Accession},
        {IDC_DL_STUDY_ID, &IOVXDataQuery::put_Study_IDNumber},      {IDC_DL_COMMENTS, &IOVXDataQuery::put_Study_Comments},
    };
    bool study = false;
    for (std::size_t i = 0; i < std::size(criteria); ++i) {
        const std::string text = withWildcard(CriterionText(criteria[i].control));
        PutCriterion(query_.Get(), criteria[i].put, text);
        // Entries 3 to 5 (accession, study id, comments) are study criteria; filling any one of
        // them makes the search study level.
        if (i >= 3 && !text.empty()) study = true;
    }
    const bool byDate = IsDlgButtonChecked(m_hWnd, IDC_DL_BY_DATE) == BST_CHECKED;
    study = study || byDate;
    if (byDate) {
        DATE date = 0;
        // From starts at midnight and To ends at 23:59:59.999, so the whole last day is included.
        // A picker showing no date writes nothing for that bound.
        if (PickerDate(from_, 0, 0, 0, 0, &date)) query_->put_Study_DateStart(date);
        if (PickerDate(to_, 23, 59, 59, 999, &date)) query_->put_Study_DateEnd(date);
    } else {
        // Zero means no date, and TransferCriteriaFromQuery tests dates with > 0 when the dialog
        // reopens.
        query_->put_Study_DateStart(0);
        query_->put_Study_DateEnd(0);
    }
    // The study box, a study criterion or a date range each give the study level and leave the box
    // checked. For example, only a last name with both boxes clear gives the patient level, index
    // 0.
    if (IsDlgButtonChecked(m_hWnd, IDC_DL_STUDY_LEVEL) == BST_CHECKED || study) {
        CheckDlgButton(m_hWnd, IDC_DL_STUDY_LEVEL, BST_CHECKED);
        study = true;
    }
    SetSearchLevel(study);
}

void OVXDataListDlg::TransferCriteriaFromQuery() {
    struct TextCriterion {
        int control;
        HRESULT (STDMETHODCALLTYPE IOVXDataQuery::*get)(BSTR*);
    };
    auto show = [&](const TextCriterion& c) {
        BSTR text = nullptr;
        if (SUCCEEDED((query_.Get()->*c.get)(&text))) SetDlgItemTextA(m_hWnd, c.control, Ansi(text).c_str());
        SysFreeString(text);
    };
    for (const TextCriterion& c : {TextCriterion{IDC_DL_FIRST_NAME, &IOVXDataQuery::get_Patient_FirstName},
                                   TextCriterion{IDC_DL_LAST_NAME, &IOVXDataQuery::get_Patient_LastName},
                                   TextCriterion{IDC_DL_PATIENT_ID, &IOVXDataQuery::get_Patient_IDNumber}})
        show(c);
    CheckDlgButton(m_hWnd, IDC_DL_BY_DATE, BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_DL_STUDY_LEVEL, BST_UNCHECKED);

    SEARCH_LEVEL level = UNDEFINED_LEVEL;
    query_->get_LastSearchLevel(&level);
    // Any defined level other than patient counts as study. Before any search, the InitStudyLevel
    // setting decides, and it defaults to patient.
    const bool study = level != UNDEFINED_LEVEL ? level != PATIENT_LEVEL
                                                : DialogSetting(SettingsKeys::DataListDialog::InitStudyLevel, false);
    if (study) {
        DATE start = 0, end = 0;
        if (SUCCEEDED(query_->get_Study_DateStart(&start)) && start > 0) {
            CheckDlgButton(m_hWnd, IDC_DL_BY_DATE, BST_CHECKED);
            SetPickerDate(from_, start);
        }
        if (SUCCEEDED(query_->get_Study_DateEnd(&end)) && end > 0) {
            CheckDlgButton(m_hWnd, IDC_DL_BY_DATE, BST_CHECKED);
            // The range never ends before it starts.
            DATE from = 0;
            if (PickerDate(from_, 0, 0, 0, 0, &from) && from > end) end = from;
            SetPickerDate(to_, end);
        }
        // The study texts are shown only at study level; at patient level those edit boxes keep
        // whatever text they already have.
        for (const TextCriterion& c : {TextCriterion{IDC_DL_ACCESSION, &IOVXDataQuery::get_Study_Accession},
                                       TextCriterion{IDC_DL_STUDY_ID, &IOVXDataQuery::get_Study_IDNumber},
                                       TextCriterion{IDC_DL_COMMENTS, &IOVXDataQuery::get_Study_Comments}})
            show(c);
        CheckDlgButton(m_hWnd, IDC_DL_STUDY_LEVEL, BST_CHECKED);
    }
    SetSearchLevel(study);
}

void OVXDataListDlg::SetSearchLevel(bool study) {
    // Index 1 is study and 0 is patient, so a series or image choice in the box is replaced here.
    // The widths and the date pickers follow the new state.
    SendMessageA(levelBox_, CB_SETCURSEL, study ? 1 : 0, 0);
    ApplyColumnWidths();
    EnableDatePickers();
}

void OVXDataListDlg::EnableDatePickers() {
    const BOOL byDate = IsDlgButtonChecked(m_hWnd, IDC_DL_BY_DATE) == BST_CHECKED;
    EnableWindow(from_, byDate);
    EnableWindow(to_, byDate);
}

// ---- Searching ---------------------------------------------------------------------------

void OVXDataListDlg::OnSearch() {
    if (!query_ || !list_) return;
    WaitCursor wait;
    // New rows arrive unsorted, so the header mark is removed; the ascending flags are kept.
    header_.SetSortColumn(-1, FALSE);
    query_->Clear();
    TransferCriteriaToQuery();
    stopped_ = false;

    SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);
    SetTotal(0);
    HWND search = GetDlgItem(IDC_DL_SEARCH);
    // Disabled while the query runs, so a click delivered by PumpMessages cannot start a search
    // inside this one.
    EnableWindow(search, FALSE);

    VARIANT level;
    VariantInit(&level);
    level.vt = VT_I4;
    // A VT_I4 holding the level box's index, which TransferCriteriaToQuery has just set to 0 or 1.
    level.lVal = LONG(SendMessageA(levelBox_, CB_GETCURSEL, 0, 0));
    LONG total = 0;
    // With an event host the rows arrive through ProcessMatch while the
    // search runs; the dialog may even end meanwhile.
    const bool rowsByEvents = bool(eventHost_);
    const HRESULT hr = query_->DoQuery(level, &total);
    if (SUCCEEDED(hr) && !rowsByEvents) FillFromResults();

    EnableWindow(search, TRUE);
    if (!list_) return;  // ended while the search ran
    // When matches exist and no row is marked, row 0 becomes marked, selected and focused.
    // Focusing the list makes OK the default button through NM_SETFOCUS.
    if (total > 0 && SendMessageA(list_, LVM_GETSELECTIONMARK, 0, 0) == -1) {
        SendMessageA(list_, LVM_SETSELECTIONMARK, 0, 0);
        LVITEMA state{};
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(list_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        SetFocus(list_);
    }
}

bool OVXDataListDlg::ProcessMatch(IDispatch* record) {
    // Each match is appended after the rows already present, then queued input is handled, so the
    // user can sort or end the dialog between matches.
    if (list_) AddResultRow(int(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0)), record);
    PumpMessages();
    // The search goes on only while nothing has stopped it and the dialog exists, is visible and
    // is enabled. End hides the window, so OK or Cancel halts the search at the next match.
    return !stopped_ && m_hWnd && IsWindowVisible(m_hWnd) && IsWindowEnabled(m_hWnd);
}

// Lets the user sort, cancel or close between matches.
void OVXDataListDlg::PumpMessages() {
    // A local WinApp is used when the module has no application object.
    ovx::settings::WinApp plain;
    ovx::settings::WinApp* app = ovx::settings::ModuleApp();
    if (!app) app = &plain;
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // The quit stays in the queue for the loops outside the search.
        if (msg.message == WM_QUIT) break;
        // When PumpMessage returns false, a quit is posted again with the peeked message's wParam
        // and pumping stops.
        if (!app->PumpMessage()) {
            PostQuitMessage(int(msg.wParam));
            break;
        }
    }
    // Idle processing then runs with a rising count until OnIdle returns false.
    for (LONG count = 0; app->OnIdle(count); ++count) {
    }
}

void OVXDataListDlg::AddResultRow(int row, IDispatch* record) {
    ComPtr<IOVXPatient> patient;
    // A record without the patient interface adds no row and leaves the total unchanged.
    if (!record || FAILED(record->QueryInterface(IOVXPatient::iid, patient.PutVoid())) || !patient) return;
    std::string lastName = TextOf(patient.Get(), &IOVXPatient::get_LastName);
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = lastName.data();
    // The item data is row + 1, the same 1-based index FillFromResults passed to GetData. Sorting
    // keeps it with the row, so OnOpen can fetch the record, and it gives CellText a distinct,
    // non-zero key.
    item.lParam = row + 1;
    const int inserted = int(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (inserted < 0) return;
    SetItemText(list_, inserted, 1, TextOf(patient.Get(), &IOVXPatient::get_FirstName));
    SetItemText(list_, inserted, 2, TextOf(patient.Get(), &IOVXPatient::get_IDNumber));
    ComPtr<IOVXStudy> study;
    if (SUCCEEDED(record->QueryInterface(IOVXStudy::iid, study.PutVoid())) && study) {
        DATE date = 0;
        BSTR text = nullptr;
        // The date column shows the date only, written in the user's default locale, which
        // ParseDate reads back when sorting. Without a study interface, columns 3 to 7 stay empty.
        if (SUCCEEDED(study->get_Date(&date)) &&
            SUCCEEDED(VarBstrFromDate(date, LOCALE_USER_DEFAULT, VAR_DATEVALUEONLY, &text)))
            SetItemText(list_, inserted, kDateColumn, Ansi(text));
        SysFreeString(text);
        SetItemText(list_, inserted, 4, TextOf(study.Get(), &IOVXStudy::get_Description));
        SetItemText(list_, inserted, 5, TextOf(study.Get(), &IOVXStudy::get_Comments));
        SetItemText(list_, inserted, 6, TextOf(study.Get(), &IOVXStudy::get_Accession));
        SetItemText(list_, inserted, 7, TextOf(study.Get(), &IOVXStudy::get_StudyID));
    }
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    // LVM_GETITEMRECT takes the rectangle kind in the left field. The row's bounds are repainted
    // at once, so matches show while a search is pumping messages.
    if (SendMessageA(list_, LVM_GETITEMRECT, WPARAM(inserted), reinterpret_cast<LPARAM>(&bounds)))
        InvalidateRect(list_, &bounds, TRUE);
    SetTotal(row + 1);
}

void OVXDataListDlg::FillFromResults() {
    if (!query_ || !list_) return;
    WaitCursor wait;
    SEARCH_LEVEL level = UNDEFINED_LEVEL;
    query_->get_LastSearchLevel(&level);
    // Before any search has run, the list is left alone.
    if (level == UNDEFINED_LEVEL) return;
    SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);
    LONG count = 0;
    if (FAILED(query_->get_Count(&count)) || count < 0) count = 0;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDispatch> record;
        // GetData is 1-based. Records that fail are skipped, yet the total still shows the
        // reported count.
        if (SUCCEEDED(query_->GetData(i + 1, record.Put())) && record) AddResultRow(int(i), record.Get());
    }
    SetTotal(int(count));
}

void OVXDataListDlg::SetTotal(int total) { SetDlgItemInt(m_hWnd, IDC_DL_TOTAL, UINT(total), FALSE); }

// ---- Choosing and ending ----------------------------------------------------------------

void OVXDataListDlg::OnOpen() {
    if (query_ && list_) {
        // With no mark, a failed item lookup or a failed GetData, selection_ stays null and
        // GetSelection answers E_POINTER.
        const int mark = int(SendMessageA(list_, LVM_GETSELECTIONMARK, 0, 0));
        if (mark >= 0) {
            // The row's item data is its index in the query's results, wherever it shows now.
            LVITEMA item{};
            item.mask = LVIF_PARAM;
            item.iItem = mark;
            if (SendMessageA(list_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) {
                ComPtr<IDispatch> record;
                if (SUCCEEDED(query_->GetData(LONG(item.lParam), record.Put()))) selection_ = record;
            }
        }
    }
    // Set before End, so a search still delivering matches stops at its next ProcessMatch. OK ends
    // the dialog even when nothing was chosen.
    stopped_ = true;
    End(IDOK);
}

void OVXDataListDlg::End(int code) {
    // The event host goes first, so no match adds rows while the list is saved and released. The
    // columns are saved while list_ still names the list, and the null handles are what OnSearch
    // and ProcessMatch test once the query returns control.
    if (eventHost_) eventHost_->Detach();
    eventHost_.Reset();
    if (list_) SaveColumnState(list_, header_);
    header_.UnsubclassWindow();
    list_ = levelBox_ = from_ = to_ = nullptr;
    // Hidden at once: a search still running sees that the dialog has gone.
    ShowWindow(m_hWnd, SW_HIDE);
    EndDialog(code);
}

// ---- Columns, buttons and help --------------------------------------------------------------

void OVXDataListDlg::OnColumnClick(int column) {
    if (!list_ || column < 0 || column >= kColumnCount) return;
    // A fresh flag is false, so the first click makes it true and sorts ascending; the next click
    // sorts descending.
    Ascending(column) = !Ascending(column);
    SortByColumn(list_, header_, column);
}

void OVXDataListDlg::SetDefaultButton(int id) {
    const int other = id == IDOK ? IDC_DL_SEARCH : IDOK;
    // With the list focused, Enter opens the marked row; elsewhere it searches. DM_GETDEFID
    // answers with defaultButton_, so the dialog manager agrees with the drawn button style.
    SendMessageA(GetDlgItem(id), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    SendMessageA(GetDlgItem(other), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    defaultButton_ = id;
}

void OVXDataListDlg::OnHelpInfo(const HELPINFO& info) { ShowContextHelp(m_hWnd, info, kHelpPopups, kHelpTopic); }

BOOL OVXDataListDlg::OnCommand(WPARAM wParam, LPARAM) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // Only a selection change in the level box is handled, by resizing the columns for the new
    // level; the box's other notifications go unhandled.
    if (id == IDC_DL_LEVEL) {
        if (code == CBN_SELCHANGE) ApplyColumnWidths();
        return code == CBN_SELCHANGE;
    }
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
        case IDC_DL_SEARCH: OnSearch(); return TRUE;
        case IDOK: OnOpen(); return TRUE;
        case IDCANCEL:
            stopped_ = true;
            End(IDCANCEL);
            return TRUE;
        case IDC_DL_HELP: OpenHelpTopic(kHelpTopic); return TRUE;
        case IDC_DL_BY_DATE: EnableDatePickers(); return TRUE;
        case IDC_DL_STUDY_LEVEL:
            // The study-level box moves the level box between study (1) and patient (0) and
            // resizes the columns to match.
            SendMessageA(levelBox_, CB_SETCURSEL, IsDlgButtonChecked(m_hWnd, IDC_DL_STUDY_LEVEL) == BST_CHECKED ? 1 : 0, 0);
            ApplyColumnWidths();
            return TRUE;
        default: return FALSE;
    }
}

BOOL OVXDataListDlg::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (!hdr || hdr->idFrom != IDC_DL_RESULTS) return FALSE;
    *result = 0;
    // Only notifications from the results list are handled. Focus entering or leaving the list
    // swaps the default button.
    if (hdr->code == NM_DBLCLK) OnOpen();
    else if (hdr->code == NM_SETFOCUS) SetDefaultButton(IDOK);
    else if (hdr->code == NM_KILLFOCUS) SetDefaultButton(IDC_DL_SEARCH);
    else if (hdr->code == LVN_COLUMNCLICK) OnColumnClick(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
    else return FALSE;
    return TRUE;
}

BOOL OVXDataListDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        // DC_HASDEFID in the high word tells the dialog manager that the low word holds a valid
        // default button id.
        case DM_GETDEFID:
            *result = MAKELRESULT(defaultButton_, DC_HASDEFID);
            return TRUE;
        case WM_NCLBUTTONDOWN:
            // A press on the close box ends the dialog with IDCANCEL right away; presses elsewhere
            // in the frame go on to default handling.
            if (wParam != HTCLOSE) return FALSE;
            stopped_ = true;
            End(IDCANCEL);
            *result = 0;
            return TRUE;
        case WM_CLOSE:
            // The dialog stays open: only Cancel and the close box end it.
            stopped_ = true;
            *result = 0;
            return TRUE;
        case WM_DESTROY:
            // Stops any search still pumping messages; returning FALSE lets the default
            // destruction go on.
            stopped_ = true;
            return FALSE;
        case WM_HELP:
            // The request counts as handled whether or not a HELPINFO came with it.
            if (lParam) OnHelpInfo(*reinterpret_cast<const HELPINFO*>(lParam));
            *result = TRUE;
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace ovxdata
