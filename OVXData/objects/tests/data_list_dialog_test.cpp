// The patient query dialog as a host and a user meet it: made by class
// through COM, fed by the second data library's query (which reports its
// matches through events, or only through its result list), and driven
// through the window system's automation interface.

#include "alt_library/alt_query_script.h"
#include "server_test_support.h"

#include <ovx/hhctrl/help_log.h>
#include <ovx/platform/dialog_classes.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/testing/machine.h>
#include <settings/settings_accessor.h>
#include <win/commctrl.h>
#include <win/htmlhelp.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ovxdata_test;

constexpr int kTemplate = 1020;
// Control IDs inside the dialog, looked up with FindControl. kResults is the list view of matches,
// kTotal shows the count of matches as text, and kLevel's selection index equals the level the
// search sent (1 at study level). kByDate shares 1020 with kTemplate without a clash, because one
// names a control and the other a dialog resource.
constexpr int kSearch = 1000, kResults = 1001, kFirstName = 1002, kLastName = 1003, kPatientId = 1004,
              kComments = 1005, kDateFrom = 1006, kDateTo = 1008, kStudyId = 1011, kAccession = 1012, kTotal = 1013,
              kByDate = 1020, kStudyLevel = 1021, kLevel = 1024;
// Root under HKEY_CURRENT_USER where the dialog's column order, widths and sort are stored. SetUp
// deletes the whole tree, so each test opens with default columns, and SetStored plants values
// beneath it.
constexpr char kStateKey[] = "Software\\Tamvik Technologies\\OVX DICOM for Windows";
// Settings section holding AutoQuery, InitStudyLevel and AppendWildcard. SetUp deletes all three,
// so every test starts from their defaults.
constexpr char kSettings[] = "Data\\DataListDialog";

// Returns std::system's status; the registration calls below require 0.
int RunCommand(const std::string& command) { return std::system(command.c_str()); }
// Quoted so that a path with spaces stays one argument on the command line.
const std::string kAltLibrary = std::string("\"") + OVXALTDATA_PATH + "\"";

// A study of a new patient of the default library, with every field the list shows.
struct StudyFields {
    // last, first and id go to the patient; date and the four texts go to its study.
    std::u16string last, first, id;
    DATE date;
    std::u16string description, comments, accession, studyId;
};

// Makes a patient of the default library by ProgID, fills its names, creates one study on it and
// returns that study's IDispatch. If the patient cannot be made, the EXPECT records the failure
// and an empty pointer comes back, so AddRecord then receives null.
ComPtr<IDispatch> MakeStudy(const StudyFields& f) {
    CLSID clsid{};
    CLSIDFromProgID(u"OVXData.OVXPatient", &clsid);
    ComPtr<IOVXPatient> patient;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOVXPatient::iid, patient.PutVoid()), S_OK);
    if (!patient) return {};
    Write(patient.Get(), &IOVXPatient::put_LastName, f.last);
    Write(patient.Get(), &IOVXPatient::put_FirstName, f.first);
    Write(patient.Get(), &IOVXPatient::put_IDNumber, f.id);
    ComPtr<IOVXStudy> study;
    EXPECT_EQ(patient->CreateStudy(study.Put()), S_OK);
    study->put_Date(f.date);
    Write(study.Get(), &IOVXStudy::put_Description, f.description);
    Write(study.Get(), &IOVXStudy::put_Comments, f.comments);
    Write(study.Get(), &IOVXStudy::put_Accession, f.accession);
    Write(study.Get(), &IOVXStudy::put_StudyID, f.studyId);
    ComPtr<IDispatch> record;
    // The record is the study, not the patient. The identity checks on GetSelection compare
    // against this pointer.
    study->QueryInterface(IDispatch::iid, record.PutVoid());
    return record;
}

// OLE dates worked by hand: days since 30 December 1899.
constexpr DATE k1Dec2004 = 38322, k2Jan2005 = 38354, k15Mar2010 = 40252;

// Reads one column of every row by treating each item string from ovx::ui::Items as cells
// separated by tabs. For example, with "Smith\tAnna\tP-1\t1/2/2005", column 3 skips three tabs and
// returns "1/2/2005".
std::vector<std::string> Column(HWND list, int column) {
    std::vector<std::string> out;
    for (const std::string& row : ovx::ui::Items(list)) {
        std::size_t start = 0;
        // Each pass moves start to just past the next tab, so after c passes it points at cell c.
        for (int c = 0; c < column; ++c) start = row.find('\t', start) + 1;
        // For the last cell find returns npos, and npos - start takes the rest of the row.
        out.push_back(row.substr(start, row.find('\t', start) - start));
    }
    return out;
}

// A hidden column reports width 0, which the level tests rely on.
int Width(HWND list, int column) { return int(SendMessageA(list, LVM_GETCOLUMNWIDTH, WPARAM(column), 0)); }
// Outer window width, border included. The width expectations scale this value, e.g. int(400 *
// 0.35) = 140.
int ListWidth(HWND list) {
    RECT r{};
    GetWindowRect(list, &r);
    return r.right - r.left;
}

HWND HeaderOf(HWND list) { return reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0)); }

// Clicks a column's title in the list's header, as a user does.
void ClickColumn(HWND list, int column) {
    // HDM_GETITEMRECT takes the header item index, so the click lands on the same column even
    // after the columns are reordered.
    RECT r{};
    SendMessageA(HeaderOf(list), HDM_GETITEMRECT, WPARAM(column), reinterpret_cast<LPARAM>(&r));
    // Clicks the centre of the title, which the header turns into a sort request.
    ovx::ui::ClickAt(HeaderOf(list), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The column that carries the header's sort mark, and its direction.
int SortMark(HWND list, bool* ascending) {
    // Attaches the wrapper to the list's own header by setting m_hWnd by hand, only to read the
    // sort mark.
    CFlatHeaderCtrl header;
    header.m_hWnd = HeaderOf(list);
    BOOL up = FALSE;
    // Returns -1 when no column carries a mark; up gets the direction.
    const int column = header.GetSortColumn(&up);
    // Detaches the handle before the wrapper is destroyed, so it no longer refers to the list's
    // header.
    header.m_hWnd = nullptr;
    // ascending may be null when only the marked column matters.
    if (ascending) *ascending = up;
    return column;
}

// Reads one BSTR criterion back from the query through a property getter pointer, so tests can see
// what the dialog sent.
std::u16string Criterion(IOVXDataQuery* query, HRESULT (STDMETHODCALLTYPE IOVXDataQuery::*get)(BSTR*)) {
    return Read(query, get);
}

class QueryDialog : public Server {
protected:
    void SetUp() override {
        Server::SetUp();
        // Registers the second library silently. ASSERT ends the test at once if this fails,
        // because NewQuery needs its ProgID.
        ASSERT_EQ(RunCommand(std::string(OVXREGSVR_PATH) + " /s " + kAltLibrary), 0);
        RegDeleteTreeA(HKEY_CURRENT_USER, kStateKey);
        for (const char* key : {"AutoQuery", "InitStudyLevel", "AppendWildcard"}) SettingsAccessor().Delete(kSettings, key);
        // Message boxes are answered with their default button, so none of them blocks a test.
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        // A fresh query per test keeps the script's counters (events, stops, searches) at zero.
        query = NewQuery();
        // The script is a second interface of the same query object, so the two share records,
        // flags and counters.
        script = ScriptOf(query.Get());
    }
    void TearDown() override {
        // Handlers are cleared first so none outlives the test. Both pointers are released before
        // the library that serves them is unregistered.
        ovx::ui::ClearDialogHandlers();
        script.Reset();
        query.Reset();
        EXPECT_EQ(RunCommand(std::string(OVXREGSVR_PATH) + " /u /s " + kAltLibrary), 0);
        Server::TearDown();
    }
    static ComPtr<IOVXDataQuery> NewQuery() {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"OVXAltData.OVXDataQuery", &clsid), S_OK);
        ComPtr<IOVXDataQuery> q;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOVXDataQuery::iid, q.PutVoid()), S_OK);
        return q;
    }
    // A null query yields a null script; otherwise the EXPECT fails if the query does not hand out
    // IAltQueryScript.
    static ComPtr<IAltQueryScript> ScriptOf(IOVXDataQuery* q) {
        ComPtr<IAltQueryScript> s;
        if (q) {
            EXPECT_EQ(q->QueryInterface(IAltQueryScript::iid, s.PutVoid()), S_OK);
        }
        return s;
    }
    static ComPtr<IOVXDataListDlg> NewDialog() {
        ComPtr<IOVXDataListDlg> d;
        EXPECT_EQ(CoCreateInstance(ovxdata::CLSID_OVXDataListDlg, nullptr, CLSCTX_INPROC_SERVER, IOVXDataListDlg::iid,
                                   d.PutVoid()),
                  S_OK);
        return d;
    }
    // The three studies most tests search for, in the order the query reports them.
    void AddThreeStudies() {
        // Report order is Smith (2 Jan 2005), jones (1 Dec 2004), Brown (15 Mar 2010). This order
        // is neither by name nor by date, so any sort shows, and the lower-case "jones" shows
        // whether case is ignored.
        studies = {MakeStudy({u"Smith", u"Anna", u"P-1", k2Jan2005, u"Bitewings", u"caries 36", u"A-7", u"S-1"}),
                   MakeStudy({u"jones", u"Bert", u"P-2", k1Dec2004, u"Full mouth", u"", u"A-8", u"S-2"}),
                   MakeStudy({u"Brown", u"Carl", u"P-3", k15Mar2010, u"Periapical", u"root", u"A-9", u"S-3"})};
        // The fixture also keeps the studies themselves for identity checks against GetSelection.
        for (const auto& s : studies) script->AddRecord(s.Get());
    }
    // Shows the dialog on `q`; `user` acts inside its loop and must end it
    // (the test's dialog is cancelled if it does not). The end code.
    int Show(IOVXDataListDlg* dialog, IOVXDataQuery* q, const std::function<void(HWND)>& user,
             LONG_PTR initParam = 0) {
        // SetData is skipped for a null query, so a test can show the dialog with no data at all.
        if (q) {
            EXPECT_EQ(dialog->SetData(q), S_OK);
        }
        // ran makes the handler act only once, and only on the dialog from kTemplate. Message
        // boxes or other windows passing through OnDialog are ignored.
        bool ran = false;
        ovx::ui::ClearDialogHandlers();
        ovx::ui::OnDialog([&](HWND dlg) {
            if (ran || ovx::ui::TemplateIdOf(dlg) != kTemplate) return;
            ran = true;
            user(dlg);
            // If user left the dialog open, Cancel ends the modal loop so ShowDialog returns
            // instead of waiting forever.
            if (IsWindow(dlg) && IsWindowVisible(dlg)) ovx::ui::Click(ovx::ui::FindControl(dlg, IDCANCEL));
        });
        // -5 matches no button ID, so a ShowDialog that never writes result shows up in the
        // expectations.
        INT result = -5;
        EXPECT_EQ(dialog->ShowDialog(0, initParam, &result), S_OK);
        ovx::ui::ClearDialogHandlers();
        // Fails when the dialog never appeared, which would otherwise pass silently.
        EXPECT_TRUE(ran);
        return result;
    }
    HWND Item(HWND dlg, int id) { return ovx::ui::FindControl(dlg, id); }

    ComPtr<IOVXDataQuery> query;
    ComPtr<IAltQueryScript> script;
    std::vector<ComPtr<IDispatch>> studies;
};

// ---- Criteria, levels and widths ----------------------------------------------------------------
struct WildcardCase {
    // Null writes nothing: SetUp deleted the value, so the default applies, and the first case
    // shows that default as on.
    const char* setting;  // null: not set (on)
    const char *last, *first, *id;
    const char16_t *sentLast, *sentFirst, *sentId;
};

TEST_F(QueryDialog, TextCriteriaGetAWildcardUnlessTheSettingIsOff) {
    const WildcardCase cases[] = {
        {nullptr, "Smi", "Jo*", "", u"Smi*", u"Jo*", u""},
        {"1", "Smi", "Jo*", "", u"Smi*", u"Jo*", u""},
        {"0", "Smi", "Jo*", "", u"Smi", u"Jo*", u""},
    };
    for (const WildcardCase& c : cases) {
        // The text "1" becomes true and "0" becomes false.
        if (c.setting) SettingsAccessor().WriteBool(kSettings, "AppendWildcard", c.setting[0] == '1');
        ComPtr<IOVXDataListDlg> dialog = NewDialog();
        Show(dialog.Get(), query.Get(), [&](HWND dlg) {
            ovx::ui::SetText(Item(dlg, kLastName), c.last);
            ovx::ui::SetText(Item(dlg, kFirstName), c.first);
            ovx::ui::SetText(Item(dlg, kPatientId), c.id);
            ovx::ui::Click(Item(dlg, kSearch));
        });
        // With the setting on, "Smi" is sent as "Smi*" and "Jo*" is not given a second star; an
        // empty field stays empty in every case.
        EXPECT_EQ(Criterion(query.Get(), &IOVXDataQuery::get_Patient_LastName), c.sentLast);
        EXPECT_EQ(Criterion(query.Get(), &IOVXDataQuery::get_Patient_FirstName), c.sentFirst);
        EXPECT_EQ(Criterion(query.Get(), &IOVXDataQuery::get_Patient_IDNumber), c.sentId);
        // With no study field filled, DoQuery receives level 0.
        EXPECT_EQ(script->LevelAsked(), 0) << "names alone search patients";
    }
}

TEST_F(QueryDialog, AStudyFieldSwitchesToStudyLevelAndWidensTheStudyColumns) {
    AddThreeStudies();
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        HWND list = Item(dlg, kResults);
        // Measured inside the dialog loop, after the dialog has laid out its list.
        const int w = ListWidth(list);
        // Patient level: three patient columns share the list, the rest are hidden.
        EXPECT_FALSE(ovx::ui::IsChecked(Item(dlg, kStudyLevel)));
        // At level 0, columns 0 to 2 get int(w * 0.35) and columns 3 to 7 get 0; for w = 400 that
        // is 140, 140, 140, then zeros.
        for (int c = 0; c < 8; ++c) EXPECT_EQ(Width(list, c), c < 3 ? int(w * 0.35) : 0) << c;
        // Comments is a study field: filling it alone makes the search switch to study level.
        ovx::ui::SetText(Item(dlg, kComments), "caries");
        ovx::ui::Click(Item(dlg, kSearch));
        EXPECT_TRUE(ovx::ui::IsChecked(Item(dlg, kStudyLevel)));
        EXPECT_EQ(ovx::ui::Selection(Item(dlg, kLevel)), 1);
        // At study level, for w = 500 this gives 75, 75, 75, 75, 125, 125, 75, 75. Each factor is
        // applied to w and truncated separately.
        const int expected[8] = {int(w * 0.15), int(w * 0.15), int(w * 0.15), int(w * 0.15),
                                 int(w * 0.25), int(w * 0.25), int(w * 0.15), int(w * 0.15)};
        for (int c = 0; c < 8; ++c) EXPECT_EQ(Width(list, c), expected[c]) << c;
        // The script reports every record whatever the criteria, so the three studies all appear.
        EXPECT_EQ(ovx::ui::Items(list).size(), 3u);
        EXPECT_EQ(ovx::ui::Text(Item(dlg, kTotal)), "3");
    });
    EXPECT_EQ(script->LevelAsked(), 1);
    // The study comment receives the same wildcard as the names: "caries" becomes "caries*".
    EXPECT_EQ(Criterion(query.Get(), &IOVXDataQuery::get_Study_Comments), u"caries*");
}

TEST_F(QueryDialog, TheDateRangeCoversWholeDays) {
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        // The date fields stay disabled until By date is checked.
        EXPECT_FALSE(ovx::ui::IsEnabled(Item(dlg, kDateFrom)));
        ovx::ui::Check(Item(dlg, kByDate), true);
        EXPECT_TRUE(ovx::ui::IsEnabled(Item(dlg, kDateFrom)));
        EXPECT_TRUE(ovx::ui::IsEnabled(Item(dlg, kDateTo)));
        ovx::ui::SetText(Item(dlg, kDateFrom), "12/01/2004");
        ovx::ui::SetText(Item(dlg, kDateTo), "01/02/2005");
        ovx::ui::Click(Item(dlg, kSearch));
        EXPECT_TRUE(ovx::ui::IsChecked(Item(dlg, kStudyLevel))) << "a date range searches studies";
    });
    DATE start = -1, end = -1;
    query->get_Study_DateStart(&start);
    query->get_Study_DateEnd(&end);
    // The start is midnight of the first day, 38322, exactly.
    EXPECT_DOUBLE_EQ(start, k1Dec2004);
    // The end is one millisecond before the following midnight, 38354 + 86399.999 / 86400; the
    // tolerance is one second, 1 / 86400 of a day.
    EXPECT_NEAR(end, k2Jan2005 + (86400.0 - 0.001) / 86400.0, 1.0 / 86400.0);
    EXPECT_EQ(script->LevelAsked(), 1);
}

// ---- Sorting and choosing -------------------------------------------------------------------------
TEST_F(QueryDialog, SortsByCalendarDateBothWaysAndOpensTheChosenRowsRecord) {
    AddThreeStudies();
    ComPtr<IOVXDataListDlg> dialog = NewDialog();
    const int result = Show(dialog.Get(), query.Get(), [&](HWND dlg) {
        HWND list = Item(dlg, kResults);
        ovx::ui::Check(Item(dlg, kStudyLevel), true);
        ovx::ui::Click(Item(dlg, kSearch));
        // Before any click the rows keep the report order, and the header shows no mark.
        EXPECT_EQ(Column(list, 3), (std::vector<std::string>{"1/2/2005", "12/1/2004", "3/15/2010"}));
        EXPECT_EQ(SortMark(list, nullptr), -1);
        ClickColumn(list, 3);
        bool ascending = false;
        ASSERT_EQ(SortMark(list, &ascending), 3);
        const std::vector<std::string> byDate{"12/1/2004", "1/2/2005", "3/15/2010"};
        // The test does not fix the direction of the first click. It reads the mark and expects
        // the rows in that direction.
        EXPECT_EQ(Column(list, 3), ascending ? byDate : std::vector<std::string>(byDate.rbegin(), byDate.rend()));
        ClickColumn(list, 3);
        // Seeded with the old value, so the EXPECT_NE passes only if SortMark writes a new
        // direction.
        bool second = ascending;
        ASSERT_EQ(SortMark(list, &second), 3);
        EXPECT_NE(second, ascending) << "a second click turns the order round";
        EXPECT_EQ(Column(list, 3), second ? byDate : std::vector<std::string>(byDate.rbegin(), byDate.rend()));
        // Names sort without regard to case.
        ClickColumn(list, 0);
        bool byName = false;
        SortMark(list, &byName);
        const std::vector<std::string> names{"Brown", "jones", "Smith"};
        // Ignoring case gives Brown < jones < Smith; a plain byte compare would put "jones" after
        // "Smith".
        EXPECT_EQ(Column(list, 0), byName ? names : std::vector<std::string>(names.rbegin(), names.rend()));
        // The row showing Smith is the first record the query reported.
        const std::vector<std::string> shown = Column(list, 0);
        // After the name sort Smith's row index differs from its report position, so the identity
        // check shows that the dialog maps a row to its record and not to a position.
        const int smith = int(std::find(shown.begin(), shown.end(), "Smith") - shown.begin());
        ASSERT_TRUE(ovx::ui::ChooseIndex(list, smith));
        ovx::ui::Click(Item(dlg, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    ComPtr<IDispatch> chosen;
    ASSERT_EQ(dialog->GetSelection(chosen.Put()), S_OK);
    EXPECT_TRUE(ovx::com::SameIdentity(chosen.Get(), studies[0].Get()));
}

TEST_F(QueryDialog, EnterSearchesFromTheFieldsAndOpensFromTheList) {
    AddThreeStudies();
    ComPtr<IOVXDataListDlg> dialog = NewDialog();
    const int result = Show(dialog.Get(), query.Get(), [&](HWND dlg) {
        HWND list = Item(dlg, kResults);
        SetFocus(Item(dlg, kLastName));
        // While a search field has focus, Search is the default button.
        EXPECT_EQ(LOWORD(SendMessageA(dlg, DM_GETDEFID, 0, 0)), kSearch);
        ovx::ui::Type(Item(dlg, kLastName), "S");
        ovx::ui::Key(Item(dlg, kLastName), VK_RETURN);
        // One ProcessMatch event per record: three studies, three events.
        EXPECT_EQ(script->EventsRaised(), 3);
        // The search put the focus on its first match: Enter now opens.
        EXPECT_EQ(GetFocus(), list);
        EXPECT_EQ(ovx::ui::Selection(list), 0);
        // Once focus is on the list after a search, OK is the default button, so Enter opens the
        // selected match.
        EXPECT_EQ(LOWORD(SendMessageA(dlg, DM_GETDEFID, 0, 0)), IDOK);
        ovx::ui::Key(list, VK_RETURN);
    });
    EXPECT_EQ(result, IDOK);
    ComPtr<IDispatch> chosen;
    ASSERT_EQ(dialog->GetSelection(chosen.Put()), S_OK);
    EXPECT_TRUE(ovx::com::SameIdentity(chosen.Get(), studies[0].Get()));
}

TEST_F(QueryDialog, OnlyTheCloseBoxClosesTheWindow) {
    ComPtr<IOVXDataListDlg> dialog = NewDialog();
    const int result = Show(dialog.Get(), query.Get(), [&](HWND dlg) {
        INT nested = 0;
        // A second ShowDialog on the same object while it is shown returns E_UNEXPECTED.
        EXPECT_EQ(dialog->ShowDialog(0, 0, &nested), E_UNEXPECTED) << "one window at a time";
        SendMessageA(dlg, WM_CLOSE, 0, 0);
        // Lets anything that WM_CLOSE posted run before the dialog is checked.
        ovx::ui::PumpPending();
        EXPECT_TRUE(IsWindow(dlg) && IsWindowVisible(dlg)) << "WM_CLOSE leaves the dialog open";
        ovx::ui::ClickCloseBox(dlg);
    });
    EXPECT_EQ(result, IDCANCEL);
    ComPtr<IDispatch> none;
    // After a cancel no record is chosen, and GetSelection is expected to return E_POINTER.
    EXPECT_EQ(dialog->GetSelection(none.Put()), E_POINTER);
}

// ---- Searches -----------------------------------------------------------------------------------
TEST_F(QueryDialog, EndingTheDialogWhileMatchesArriveStopsTheSearch) {
    for (const char* how : {"cancel", "close box"}) {
        // A fresh query in each round starts the event and stop counts at zero.
        ComPtr<IOVXDataQuery> q = NewQuery();
        ComPtr<IAltQueryScript> s = ScriptOf(q.Get());
        // Five records, so matches remain when the stop answer is given.
        for (int i = 0; i < 5; ++i)
            s->AddRecord(MakeStudy({u"Patient " + Wide(std::to_string(i)), u"", u"", k2Jan2005, u"", u"", u"", u""}).Get());
        ComPtr<IOVXDataListDlg> dialog = NewDialog();
        const int result = Show(dialog.Get(), q.Get(), [&](HWND dlg) {
            // Waiting in the queue: the dialog meets it between the first matches.
            if (std::string(how) == "cancel")
                PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            else
                PostMessageA(dlg, WM_NCLBUTTONDOWN, HTCLOSE, 0);
            // The posted cancel or close-box press waits in the queue. The dialog meets it while
            // handling the first event, answers stop, and the other four events are never raised.
            ovx::ui::Click(Item(dlg, kSearch));
        });
        EXPECT_EQ(result, IDCANCEL) << how;
        EXPECT_EQ(s->EventsRaised(), 1) << how;
        EXPECT_EQ(s->StopAnswers(), 1) << how;
    }
}

TEST_F(QueryDialog, AQuitMetDuringASearchIsLeftForTheLoopsOutside) {
    AddThreeStudies();
    ComPtr<IOVXDataListDlg> dialog = NewDialog();
    ASSERT_EQ(dialog->SetData(query.Get()), S_OK);
    // Show is not used: this handler presses no button, and the test expects ShowDialog to return
    // and the quit to remain queued afterwards.
    ovx::ui::OnDialog([&](HWND dlg) {
        // Posted before the search, so WM_QUIT is already waiting while the events are handled.
        PostQuitMessage(7);
        ovx::ui::Click(Item(dlg, kSearch));
        // The search still runs to its end despite the pending quit: three rows, no stop answer.
        EXPECT_EQ(ovx::ui::Items(Item(dlg, kResults)).size(), 3u) << "the search runs to its end";
    });
    INT result = 0;
    EXPECT_EQ(dialog->ShowDialog(0, 0, &result), S_OK);
    ovx::ui::ClearDialogHandlers();
    EXPECT_EQ(script->EventsRaised(), 3);
    EXPECT_EQ(script->StopAnswers(), 0);
    MSG msg{};
    // The quit, with its exit code 7, is still in the thread's queue after ShowDialog returns.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(QueryDialog, AQueryWithoutEventsFillsTheListFromItsResults) {
    AddThreeStudies();
    // With no event source, the dialog can fill its list only by walking the query's result list.
    script->SetBehaviour(kAltNoEvents);
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        ovx::ui::Check(Item(dlg, kStudyLevel), true);
        ovx::ui::Click(Item(dlg, kSearch));
        // No sort was asked, so the rows keep the report order.
        EXPECT_EQ(Column(Item(dlg, kResults), 0), (std::vector<std::string>{"Smith", "jones", "Brown"}));
        EXPECT_EQ(ovx::ui::Text(Item(dlg, kTotal)), "3");
    });
    EXPECT_EQ(script->EventsRaised(), 0);
}

TEST_F(QueryDialog, AFailedSearchKeepsTheRowsItsEventsBroughtAndAllowsAnother) {
    AddThreeStudies();
    // DoQuery raises its three events and then fails. The rows the events brought remain, and
    // Search stays enabled.
    script->SetBehaviour(kAltFailSearch);
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        ovx::ui::Click(Item(dlg, kSearch));
        EXPECT_EQ(ovx::ui::Items(Item(dlg, kResults)).size(), 3u);
        EXPECT_TRUE(ovx::ui::IsEnabled(Item(dlg, kSearch)));
    });
    // Without events a failed search lists nothing.
    ComPtr<IOVXDataQuery> q = NewQuery();
    ComPtr<IAltQueryScript> s = ScriptOf(q.Get());
    // This second query has no events and fails, so nothing reaches the list.
    s->AddRecord(studies[0].Get());
    s->SetBehaviour(kAltFailSearch | kAltNoEvents);
    Show(NewDialog().Get(), q.Get(), [&](HWND dlg) {
        ovx::ui::Click(Item(dlg, kSearch));
        EXPECT_TRUE(ovx::ui::Items(Item(dlg, kResults)).empty());
        EXPECT_TRUE(ovx::ui::IsEnabled(Item(dlg, kSearch)));
    });
}

TEST_F(QueryDialog, ReopeningShowsTheEarlierMatchesAtTheirLevel) {
    AddThreeStudies();
    bool byDate = false;
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        // Accession is a study field, so this search runs at study level and both fields gain a
        // star.
        ovx::ui::SetText(Item(dlg, kAccession), "A-");
        ovx::ui::SetText(Item(dlg, kLastName), "S");
        ovx::ui::Click(Item(dlg, kSearch));
        ClickColumn(Item(dlg, kResults), 3);
        // Records the direction the first click gave, for the reopened dialog to match.
        SortMark(Item(dlg, kResults), &byDate);
    });
    // Events counted so far, so the second showing can prove that it does not search.
    const int eventsBefore = script->EventsRaised();
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        // In the order of the sort mark that was left on the dates (the
        // query reported them in neither order).
        bool ascending = !byDate;
        EXPECT_EQ(SortMark(Item(dlg, kResults), &ascending), 3);
        EXPECT_EQ(ascending, byDate);
        const std::vector<std::string> dates{"12/1/2004", "1/2/2005", "3/15/2010"};
        EXPECT_EQ(Column(Item(dlg, kResults), 3), byDate ? dates : std::vector<std::string>(dates.rbegin(), dates.rend()));
        EXPECT_EQ(Column(Item(dlg, kResults), 0).size(), 3u);
        EXPECT_EQ(ovx::ui::Text(Item(dlg, kTotal)), "3");
        EXPECT_TRUE(ovx::ui::IsChecked(Item(dlg, kStudyLevel)));
        // The reopened fields show the criteria as the query holds them, wildcards included.
        EXPECT_EQ(ovx::ui::Text(Item(dlg, kAccession)), "A-*");
        EXPECT_EQ(ovx::ui::Text(Item(dlg, kLastName)), "S*");
        EXPECT_GT(Width(Item(dlg, kResults), 4), 0) << "study columns show";
    });
    EXPECT_EQ(script->EventsRaised(), eventsBefore) << "reopening does not search again";
}

TEST_F(QueryDialog, OpensWithTheQuerysDatesAndARangeThatNeverEndsBeforeItStarts) {
    AddThreeStudies();
    LONG total = 0;
    // Searching directly at level 1 marks the query as having searched at study level before the
    // dialog opens.
    ASSERT_EQ(query->DoQuery(Long(1), &total), S_OK);  // a study-level search happened
    // A start after the end: 15 Mar 2010 to 1 Dec 2004.
    query->put_Study_DateStart(k15Mar2010);
    query->put_Study_DateEnd(k1Dec2004);
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        EXPECT_TRUE(ovx::ui::IsChecked(Item(dlg, kByDate)));
        EXPECT_TRUE(ovx::ui::IsEnabled(Item(dlg, kDateFrom)));
        EXPECT_EQ(ovx::ui::Text(Item(dlg, kDateFrom)), "03/15/2010");
        // The To field is expected to be raised to the start, so the range is one day, not a
        // negative one.
        EXPECT_EQ(ovx::ui::Text(Item(dlg, kDateTo)), "03/15/2010");
    });
    // A query that never searched opens at study level only when the setting says so.
    for (bool initStudyLevel : {false, true}) {
        SettingsAccessor().WriteBool(kSettings, "InitStudyLevel", initStudyLevel);
        // A query that has never searched; its date and comment criteria are set but shown only at
        // study level.
        ComPtr<IOVXDataQuery> q = NewQuery();
        q->put_Study_DateStart(k2Jan2005);
        Write(q.Get(), &IOVXDataQuery::put_Study_Comments, u"root");
        Show(NewDialog().Get(), q.Get(), [&](HWND dlg) {
            EXPECT_EQ(ovx::ui::IsChecked(Item(dlg, kStudyLevel)), initStudyLevel);
            EXPECT_EQ(ovx::ui::IsChecked(Item(dlg, kByDate)), initStudyLevel);
            EXPECT_EQ(ovx::ui::Text(Item(dlg, kComments)), initStudyLevel ? "root" : "");
            // The date column, 3, has width only at study level.
            EXPECT_EQ(Width(Item(dlg, kResults), 3) > 0, initStudyLevel);
        });
    }
}

TEST_F(QueryDialog, AutoQuerySearchesAtOnceOnlyForAQueryThatNeverSearched) {
    AddThreeStudies();
    // Without events the search runs whole before anyone can act in the dialog.
    script->SetBehaviour(kAltNoEvents);
    // AutoQuery searches as the dialog opens, but only for a query that has never searched.
    SettingsAccessor().WriteBool(kSettings, "AutoQuery", true);
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        EXPECT_EQ(ovx::ui::Items(Item(dlg, kResults)).size(), 3u);
    });
    EXPECT_EQ(script->Searches(), 1);
    // PumpPending lets any queued automatic search run before the test's dialog is cancelled; the
    // count must stay at 1.
    Show(NewDialog().Get(), query.Get(), [&](HWND) { ovx::ui::PumpPending(); });
    EXPECT_EQ(script->Searches(), 1) << "the query has searched already";
    // Off (the default): nothing until Search.
    SettingsAccessor().Delete(kSettings, "AutoQuery");
    ComPtr<IOVXDataQuery> q = NewQuery();
    ComPtr<IAltQueryScript> s = ScriptOf(q.Get());
    Show(NewDialog().Get(), q.Get(), [&](HWND) { ovx::ui::PumpPending(); });
    EXPECT_EQ(s->Searches(), 0);
}

// ---- Outside input ----------------------------------------------------------------------------------
TEST_F(QueryDialog, OddRecordsShowWithoutHarm) {
    // A long name, to show that the list takes overlong text.
    const std::u16string longText(5000, u'x');
    // Empty texts and date 0.0, the first day of the OLE scale.
    script->AddRecord(MakeStudy({u"", u"", u"", 0.0, u"", u"", u"", u""}).Get());
    // ü exists in Windows-1252 but Ł does not, so one name converts and the other loses a letter.
    script->AddRecord(MakeStudy({longText, u"M\u00fcller", u"\u0141ukasz", k2Jan2005, u"", u"", u"", u""}).Get());
    // Count reports three for two records, and without events the dialog walks indices 0 to 2 of
    // the result list.
    script->SetBehaviour(kAltCountTooHigh | kAltNoEvents);
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        ovx::ui::Check(Item(dlg, kStudyLevel), true);
        ovx::ui::Click(Item(dlg, kSearch));
        HWND list = Item(dlg, kResults);
        // The third index brings no record, so no row is added, yet the total counts every index
        // walked.
        ASSERT_EQ(ovx::ui::Items(list).size(), 2u) << "the index past the list adds no row";
        EXPECT_EQ(ovx::ui::Text(Item(dlg, kTotal)), "3") << "every index walked counts";
        // Day 0 of the OLE scale; texts in Windows-1252, "?" where it has no letter.
        EXPECT_EQ(Column(list, 3)[0], "12/30/1899");
        EXPECT_EQ(Column(list, 1)[1], "M\xfcller");
        EXPECT_EQ(Column(list, 2)[1], "?ukasz");
        EXPECT_EQ(Column(list, 0)[1].substr(0, 10), "xxxxxxxxxx");
        // No expectations here: sorting by date and name over these rows must simply run.
        ClickColumn(list, 3);
        ClickColumn(list, 0);
    });
}

TEST_F(QueryDialog, WithoutAQueryNothingIsSearchedOrChosen) {
    ComPtr<IOVXDataListDlg> dialog = NewDialog();
    // A null query is refused with E_POINTER.
    EXPECT_EQ(dialog->SetData(nullptr), E_POINTER);
    INT result = 0;
    // A null result pointer is refused before any dialog is shown.
    EXPECT_EQ(dialog->ShowDialog(0, 0, nullptr), E_POINTER);
    // Shown with no data: Search does nothing, and OK still ends the dialog with IDOK but chooses
    // no record.
    result = Show(dialog.Get(), nullptr, [&](HWND dlg) {
        ovx::ui::Click(Item(dlg, kSearch));
        ovx::ui::Click(Item(dlg, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    ComPtr<IDispatch> none;
    EXPECT_EQ(dialog->GetSelection(none.Put()), E_POINTER);
}

// ---- Column state -----------------------------------------------------------------------------------
void SetStored(const std::string& key, const char* name, DWORD value) {
    HKEY k = nullptr;
    // Creates or opens a subkey under the state root. The ASSERT only leaves this helper, not the
    // test.
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, (std::string(kStateKey) + "\\" + key).c_str(), &k), ERROR_SUCCESS);
    // Stores the value as a four-byte REG_DWORD, so negative numbers arrive as their unsigned bit
    // pattern.
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
}

std::vector<int> OrderOf(HWND list) {
    // Filled with -1 first, so entries the list leaves unwritten show in the comparison.
    std::vector<int> order(8, -1);
    SendMessageA(list, LVM_GETCOLUMNORDERARRAY, 8, reinterpret_cast<LPARAM>(order.data()));
    return order;
}

// Another process arranges the columns and sorts by the study date.
OVX_CHILD_PROCESS(ArrangeQueryColumns) {
    // The child process needs its own COM apartment; failing to get one gives exit code 1.
    if (FAILED(CoInitialize(nullptr))) return 1;
    int rc = 0;
    {
        CLSID clsid{};
        CLSIDFromProgID(u"OVXAltData.OVXDataQuery", &clsid);
        ComPtr<IOVXDataQuery> q;
        ComPtr<IOVXDataListDlg> dialog;
        // Exit code 2 when either object cannot be made; the parent sees it through Wait.
        if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOVXDataQuery::iid, q.PutVoid()) != S_OK ||
            CoCreateInstance(ovxdata::CLSID_OVXDataListDlg, nullptr, CLSCTX_INPROC_SERVER, IOVXDataListDlg::iid,
                             dialog.PutVoid()) != S_OK)
            return 2;
        dialog->SetData(q.Get());
        ovx::ui::OnDialog([&](HWND dlg) {
            HWND list = ovx::ui::FindControl(dlg, kResults);
            // Study level, so the date column has width and can be clicked.
            ovx::ui::Check(ovx::ui::FindControl(dlg, kStudyLevel), true);  // the date column shows
            // Moves column 3 to the first position and leaves the others in order.
            const int order[8] = {3, 0, 1, 2, 4, 5, 6, 7};
            SendMessageA(list, LVM_SETCOLUMNORDERARRAY, 8, reinterpret_cast<LPARAM>(order));
            ClickColumn(list, 3);
            bool ascending = false;
            // rc 3 when the click did not leave the mark on column 3.
            if (SortMark(list, &ascending) != 3) rc = 3;
            ovx::ui::Click(ovx::ui::FindControl(dlg, IDCANCEL));
        });
        INT result = 0;
        // rc 4 when the dialog does not run or does not end with IDCANCEL.
        if (dialog->ShowDialog(0, 0, &result) != S_OK || result != IDCANCEL) rc = 4;
    }
    // The inner braces release both pointers before COM is shut down.
    CoUninitialize();
    return rc;
}

TEST_F(QueryDialog, TheColumnArrangementCarriesToTheNextOpeningInAnyProcess) {
    // Runs the child process and waits for it; only exit code 0 lets the test go on.
    auto child = ovx::testing::StartChild("ArrangeQueryColumns");
    ASSERT_EQ(child.Wait(), 0);
    AddThreeStudies();
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        HWND list = Item(dlg, kResults);
        // The order and the sort mark set in the child appear in this process.
        EXPECT_EQ(OrderOf(list), (std::vector<int>{3, 0, 1, 2, 4, 5, 6, 7}));
        EXPECT_EQ(SortMark(list, nullptr), 3);
    });
    // A stored order that loses a column and a negative width are not taken.
    SetStored("Data\\Data List Dialog\\Column1", "Order", 3);
    // The bit pattern of -40, read as a negative width and rejected, so column 0 falls back to
    // int(w * 0.35).
    SetStored("Data\\Data List Dialog\\Column0", "Width", DWORD(-40));
    // Sort column -1 means no sort column: the rows are unsorted and carry no mark.
    SetStored("Data\\Data List Dialog", "Sort Column", DWORD(-1));
    SetStored("Data\\Data List Dialog\\Column2", "Ascending", 7);  // any number: a flag
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        HWND list = Item(dlg, kResults);
        EXPECT_EQ(OrderOf(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(SortMark(list, nullptr), -1) << "no sort column: unsorted, no mark";
        EXPECT_EQ(Width(list, 0), int(ListWidth(list) * 0.35));
        // The stored flag 7 is "ascending": the next click turns it to descending.
        ClickColumn(list, 2);
        // Seeded true, so EXPECT_FALSE needs SortMark to write the direction.
        bool ascending = true;
        EXPECT_EQ(SortMark(list, &ascending), 2);
        EXPECT_FALSE(ascending);
    });
    // A value of the wrong type counts as absent.
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, (std::string(kStateKey) + "\\Data\\Data List Dialog").c_str(), &k),
              ERROR_SUCCESS);
    // A REG_SZ "3" of two bytes with its terminator: the wrong type, so it counts as absent and no
    // mark shows.
    RegSetValueExA(k, "Sort Column", 0, REG_SZ, reinterpret_cast<const BYTE*>("3"), 2);
    RegCloseKey(k);
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) { EXPECT_EQ(SortMark(Item(dlg, kResults), nullptr), -1); });
}

// ---- Hosts, help and the picture ------------------------------------------------------------------------
TEST_F(QueryDialog, ALateBoundHostGetsTheSameResultsAndNoTitleFromANumber) {
    AddThreeStudies();
    ComPtr<IDispatch> dialog;
    ASSERT_EQ(CoCreateInstance(ovxdata::CLSID_OVXDataListDlg, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid,
                               dialog.PutVoid()),
              S_OK);
    VARIANT q;
    VariantInit(&q);
    // The VARIANT is never cleared, so it borrows the query's reference without adding one.
    q.vt = VT_UNKNOWN;
    q.punkVal = query.Get();
    DISPPARAMS setData{&q, nullptr, 1, 0};
    ASSERT_EQ(dialog->Invoke(1001, IID_NULL, 0, DISPATCH_METHOD, &setData, nullptr, nullptr, nullptr), S_OK);
    std::string caption;
    ovx::ui::OnDialog([&](HWND dlg) {
        caption = ovx::ui::Text(dlg);
        ovx::ui::Check(Item(dlg, kStudyLevel), true);
        ovx::ui::Click(Item(dlg, kSearch));
        // With no sort the rows keep report order, so index 2 is Brown, studies[2].
        ASSERT_TRUE(ovx::ui::ChooseIndex(Item(dlg, kResults), 2));
        ovx::ui::Click(Item(dlg, IDOK));
    });
    static const char kTitle[] = "Choose a patient";
    // Given in declared order here and reversed below, because IDispatch::Invoke takes arguments
    // last first.
    VARIANT args[2];  // hParent, dwInitParam: the address of a text, as a number
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0] = Long(0);
    args[1].vt = VT_I8;
    // The title's address as a 64-bit integer.
    args[1].llVal = reinterpret_cast<LONGLONG>(kTitle);
    VARIANT reversed[2] = {args[1], args[0]};
    DISPPARAMS show{reversed, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(dialog->Invoke(1002, IID_NULL, 0, DISPATCH_METHOD, &show, &result, nullptr, nullptr), S_OK);
    ovx::ui::ClearDialogHandlers();
    // Either integer type is accepted for the returned button.
    EXPECT_TRUE(result.vt == VT_I4 || result.vt == VT_INT) << result.vt;
    EXPECT_EQ(result.lVal, IDOK);
    // Late bound, the number is not read as a text address, so the default caption stays.
    EXPECT_EQ(caption, "Patient Query Dialog");
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT chosen;
    VariantInit(&chosen);
    ASSERT_EQ(dialog->Invoke(1003, IID_NULL, 0, DISPATCH_METHOD, &none, &chosen, nullptr, nullptr), S_OK);
    ASSERT_EQ(chosen.vt, VT_DISPATCH);
    EXPECT_TRUE(ovx::com::SameIdentity(chosen.pdispVal, studies[2].Get()));
    VariantClear(&chosen);

    // Through the vtable the same number is the text's address.
    ComPtr<IOVXDataListDlg> early;
    ASSERT_EQ(dialog->QueryInterface(IOVXDataListDlg::iid, early.PutVoid()), S_OK);
    // Through the vtable the same value is the title's address, and it becomes the caption.
    Show(early.Get(), query.Get(), [&](HWND dlg) { caption = ovx::ui::Text(dlg); }, reinterpret_cast<LONG_PTR>(kTitle));
    EXPECT_EQ(caption, kTitle);
}

TEST_F(QueryDialog, HelpShowsAPopUpOverItsControlsInTableOrderElseTheTopic) {
    // The help log only grows, so the test counts the entries that existed before it ran.
    const auto before = ovx::hhctrl::ReadHelpRequests(ovx::testing::RootPath()).size();
    RECT comments{}, search{};
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        GetWindowRect(Item(dlg, kComments), &comments);
        GetWindowRect(Item(dlg, kSearch), &search);
        ovx::ui::Help(Item(dlg, kComments), POINT{comments.left + 3, comments.top + 2});
        ovx::ui::Help(Item(dlg, kSearch), POINT{search.left + 5, search.top + 5});
        // A point outside every control, so the dialog is expected to open its topic instead of a
        // pop-up.
        ovx::ui::Help(dlg, POINT{-50, -50});
        // 9 is IDHELP, the dialog's Help button: a fourth request.
        ovx::ui::Click(Item(dlg, 9));
    });
    const auto requests = ovx::hhctrl::ReadHelpRequests(ovx::testing::RootPath());
    ASSERT_EQ(requests.size(), before + 4);
    EXPECT_EQ(requests[before].command, unsigned(HH_DISPLAY_TEXT_POPUP));
    EXPECT_EQ(requests[before].popupId, 50015u);
    // The pop-up's x is the point's x, and its y is 8 pixels below the control's bottom edge.
    EXPECT_EQ(requests[before].popupX, comments.left + 3);
    EXPECT_EQ(requests[before].popupY, comments.bottom + 8);
    EXPECT_EQ(requests[before + 1].popupId, 50024u);
    EXPECT_EQ(requests[before + 1].popupY, search.bottom + 8);
    // The dialog help and the Help button both open the same context topic.
    for (std::size_t i : {before + 2, before + 3}) {
        EXPECT_EQ(requests[i].command, unsigned(HH_HELP_CONTEXT));
        EXPECT_EQ(requests[i].data, 136188u);
    }
}

TEST_F(QueryDialog, RendersWithItsMatchesAndTheSortMark) {
    AddThreeStudies();
    const char* folder = std::getenv("OVX_RENDER_DIR");
    // Writes into OVX_RENDER_DIR when it is set, else into the test root.
    const std::string path = std::string(folder ? folder : ovx::testing::RootPath().c_str()) + "/query_dialog.png";
    bool ascending = false;
    int marked = -1;
    std::vector<std::string> names, dates;
    std::string total;
    Show(NewDialog().Get(), query.Get(), [&](HWND dlg) {
        ovx::ui::SetText(Item(dlg, kComments), "");
        ovx::ui::Check(Item(dlg, kStudyLevel), true);
        ovx::ui::Click(Item(dlg, kSearch));
        ClickColumn(Item(dlg, kResults), 3);
        // Rendered after the sort, so the picture shows the mark and the ordered rows.
        EXPECT_TRUE(ovx::ui::RenderToPng(dlg, path));
        marked = SortMark(Item(dlg, kResults), &ascending);
        names = Column(Item(dlg, kResults), 0);
        dates = Column(Item(dlg, kResults), 3);
        total = ovx::ui::Text(Item(dlg, kTotal));
    });
    EXPECT_TRUE(ovx::testing::Exists(path));
    EXPECT_EQ(script->LevelAsked(), 1) << "a study-level search";
    EXPECT_EQ(total, "3");
    // The mark on the study dates; whole rows in date order, its way round.
    EXPECT_EQ(marked, 3);
    // By date the names run jones (1 Dec 2004), Smith (2 Jan 2005), Brown (15 Mar 2010), and both
    // lists are reversed when descending.
    std::vector<std::string> byDate{"12/1/2004", "1/2/2005", "3/15/2010"}, namesByDate{"jones", "Smith", "Brown"};
    if (!ascending) {
        std::reverse(byDate.begin(), byDate.end());
        std::reverse(namesByDate.begin(), namesByDate.end());
    }
    EXPECT_EQ(dates, byDate);
    EXPECT_EQ(names, namesByDate);
}

}  // namespace
