// Calibration files as the host, the diagnostic utility and a user meet
// them: the control's ICalibProps (the folder, the lookup through the
// acquisition library, the installation of one file, by vtable and late
// bound by dispid) and the calibration page (the list, install, a new
// folder, the scan of older installations' folders), driven through the
// window system's automation.

#include "page_host.h"

#include <ovx/platform/text.h>
#include <win/kernel.h>
#include <win/profile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

using namespace ovxxray::testing;
using ovx::com::ComPtr;

// Identifiers handed to PageHost::Item to reach the page's folder text, its Install, Scan and
// Change Path buttons and its file list.
enum : int { kPathEdit = 205, kInstall = 9044, kList = 9045, kScan = 9046, kChangePath = 9049 };

// Each byte becomes one UTF-16 unit unchanged, which is right for the plain ASCII paths these
// tests pass.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Returns a VT_BSTR VARIANT that owns a newly allocated string; the caller must VariantClear it,
// as the tests do after each use.
VARIANT Text(const std::string& s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(Wide(s).c_str());
    return v;
}

// The page's list order is not relied on; rows are compared after sorting so only their content
// matters.
std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Each test gets a registered, created control, its ICalibProps, the folder C:\Cal as SysPath
// (existing on disk), a connected property sink and empty message-box and call records.
class Calibration : public HostedControlTest {
protected:
    void SetUp() override {
        unsetenv("FAKEGRAB_CALIBRATION");
        unsetenv("FAKEGRAB_DIRECTORIES");
        HostedControlTest::SetUp();
        // An ASSERT failing in the base SetUp only returns from that call, so this check stops the
        // steps below from using a null control_.
        if (HasFatalFailure()) return;
        ASSERT_EQ(control_->QueryInterface(ICalibProps::iid, calib_.PutVoid()), S_OK);
        // Set before the sink is connected, so this change leaves no entries in sink_->heard.
        SetSysPath("C:\\Cal");
        // HostFile maps the Windows-style path onto the host file system; the folder must exist
        // for copies into it to succeed.
        std::filesystem::create_directories(HostFile("C:\\Cal"));
        sink_ = ComPtr<PropertySink>::Adopt(PropertySink::Make());
        Connect(control_.Get(), sink_->Identity(), IPropertyNotifySink::iid);
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        ovx::ui::ClearMessageBoxes();
        // The steps above can log calls of their own; clearing here leaves CallsOf with only what
        // the test itself causes.
        ClearCallLog();
    }
    void TearDown() override {
        // The page holds the control it was given, so it goes first, then calib_, before the base
        // releases the control and ends COM.
        page_.reset();
        calib_.Reset();
        HostedControlTest::TearDown();
    }
    // The BSTR is freed right after the call, and the result is returned so tests can check
    // refused paths.
    HRESULT SetSysPath(const std::string& path) {
        BSTR b = SysAllocString(Wide(path).c_str());
        const HRESULT hr = calib_->put_SysPath(b);
        SysFreeString(b);
        return hr;
    }
    // A null BSTR reads as empty text; EXPECT rather than ASSERT because the helper returns a
    // value.
    std::string SysPath() {
        BSTR b = nullptr;
        EXPECT_EQ(calib_->get_SysPath(&b), S_OK);
        std::string s = ovx::platform::WideToAnsi(b ? b : u"");
        SysFreeString(b);
        return s;
    }
    // Replaces any earlier page and activates a calibration page bound to this test's control.
    PageHost& ShowPage() {
        page_ = std::make_unique<PageHost>(ovxxray::CLSID_CalibProps, control_.Get());
        EXPECT_EQ(page_->Activate(), S_OK);
        return *page_;
    }
    // The list's rows, each with tab-separated columns, sorted.
    std::vector<std::string> Rows() { return Sorted(ovx::ui::Items(page_->Item(kList))); }

    ComPtr<ICalibProps> calib_;
    ComPtr<PropertySink> sink_;
    std::unique_ptr<PageHost> page_;
};

// ---- ICalibProps ---------------------------------------------------------------------------------
TEST_F(Calibration, SysPathIsTheFolderPutWithTheChangeProtocol) {
    // ICalibProps converts to IDispatch directly, so late-bound calls here go through the
    // interface's own dispatch.
    IDispatch* dispatch = calib_.Get();
    sink_->heard.clear();
    VARIANT folder = Text("D:\\Sensors\\Cal");
    // A put by dispid must ask the sinks first (OnRequestEdit) and announce afterwards
    // (OnChanged), in that order, each with dispid 3126.
    ASSERT_EQ(PutProperty(dispatch, 3126, folder), S_OK);
    VariantClear(&folder);
    EXPECT_EQ(sink_->heard, (std::vector<std::string>{"request 3126", "changed 3126"}));
    std::u16string text;
    GetProperty(dispatch, 3126, &text);
    EXPECT_EQ(text, u"D:\\Sensors\\Cal");
    EXPECT_EQ(DispidOf(dispatch, u"SysPath"), 3126);

    // "C:\" is 3 characters, plus 256 gives 259, which is accepted; one more character gives 260
    // and E_INVALIDARG, with the stored folder unchanged.
    const std::string longest = "C:\\" + std::string(256, 'p');  // 259 characters: fits
    EXPECT_EQ(SetSysPath(longest), S_OK);
    EXPECT_EQ(SysPath(), longest);
    EXPECT_EQ(SetSysPath(longest + "q"), E_INVALIDARG);
    EXPECT_EQ(SysPath(), longest) << "a refused path changes nothing";

    // A sink refusing the edit makes the put return the sink's own answer, and the folder stays as
    // it was.
    sink_->requestAnswer = E_ACCESSDENIED;
    EXPECT_EQ(SetSysPath("C:\\Elsewhere"), E_ACCESSDENIED);
    EXPECT_EQ(SysPath(), longest);
    EXPECT_EQ(calib_->get_SysPath(nullptr), E_POINTER);
}

TEST_F(Calibration, AFileIsAvailableWhenTheLibraryFindsOne) {
    // Starts non-zero so the test proves the method writes 0 when nothing is found.
    VARIANT_BOOL found = 1;
    BSTR path = nullptr;
    ASSERT_EQ(calib_->IsCalibrationFileAvailable(4660, &path, &found), S_OK);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(path, nullptr);
    // The lookup passes the serial 4660 straight to the library; the second logged number equals
    // the 259-character limit SysPath accepts.
    EXPECT_EQ(CallsOf("OVX_get_calibration_file"), std::vector<std::string>{"OVX_get_calibration_file 4660 259"});

    setenv("FAKEGRAB_CALIBRATION", "C:\\Cal\\ST4660.COR", 1);
    ASSERT_EQ(calib_->IsCalibrationFileAvailable(4660, &path, &found), S_OK);
    EXPECT_EQ(found, 1);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::u16string(path), u"C:\\Cal\\ST4660.COR");
    // The returned path is a new BSTR owned by the caller.
    SysFreeString(path);
    // Reset so the next call has to set found again.
    found = 0;
    ASSERT_EQ(calib_->IsCalibrationFileAvailable(4660, nullptr, &found), S_OK);  // the path is optional
    EXPECT_EQ(found, 1);
    // The path out-parameter may be null, but found may not.
    EXPECT_EQ(calib_->IsCalibrationFileAvailable(4660, nullptr, nullptr), E_POINTER);
}

TEST_F(Calibration, InstallCopiesIntoTheFolderAndNeverOverwrites) {
    // The two numbers passed to CalibrationBytes reappear as the second and third columns of the
    // page's list.
    const std::string original = CalibrationBytes(1000, 1500, "first");
    WriteFile("C:\\Source\\st0042.cor", original);
    VARIANT source = Text("C:\\Source\\st0042.cor");
    VARIANT_BOOL installed = 0;
    ASSERT_EQ(calib_->InstallCalibrationFile(source, &installed), S_OK);
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(ReadFile("C:\\Cal\\st0042.cor"), original);  // inside the folder set without "\"

    // A second source with the same file name: the existing copy is kept, and installed reports 0
    // while the call still succeeds.
    WriteFile("C:\\Other\\st0042.cor", CalibrationBytes(1, 1, "second"));
    VARIANT other = Text("C:\\Other\\st0042.cor");
    ASSERT_EQ(calib_->InstallCalibrationFile(other, &installed), S_OK);
    EXPECT_EQ(installed, 0);
    EXPECT_EQ(ReadFile("C:\\Cal\\st0042.cor"), original);

    // A missing source file is not an error of the call: S_OK, installed 0 and nothing written.
    VARIANT missing = Text("C:\\Source\\st9999.cor");
    ASSERT_EQ(calib_->InstallCalibrationFile(missing, &installed), S_OK);
    EXPECT_EQ(installed, 0);
    EXPECT_FALSE(FileExists("C:\\Cal\\st9999.cor"));

    // The put does not check that the folder exists; only the later copy fails, and the source is
    // left intact.
    ASSERT_EQ(SetSysPath("C:\\Not There"), S_OK);  // a folder that cannot take the copy
    ASSERT_EQ(calib_->InstallCalibrationFile(source, &installed), S_OK);
    EXPECT_EQ(installed, 0);
    EXPECT_EQ(ReadFile("C:\\Source\\st0042.cor"), original);
    // installed is required even though the source is valid.
    EXPECT_EQ(calib_->InstallCalibrationFile(source, nullptr), E_POINTER);
    // Frees the three BSTRs made with Text.
    VariantClear(&source);
    VariantClear(&other);
    VariantClear(&missing);
}

TEST_F(Calibration, InstallPutsTheFileInTheFolderWhateverSeparatorsItsSourceUses) {
    // The source is C:\p\WINDOWS\st15.cor; its file name, after the last
    // separator of either kind, is st15.cor.
    const std::string bytes = CalibrationBytes(15, 15, "fifteen");
    WriteFile("C:\\p\\WINDOWS\\st15.cor", bytes);
    // Backslashes and forward slashes are mixed; only the name after the last separator of either
    // kind is joined to the folder.
    VARIANT source = Text("C:\\p\\q\\r\\a/../../../WINDOWS/st15.cor");
    VARIANT_BOOL installed = 0;
    ASSERT_EQ(calib_->InstallCalibrationFile(source, &installed), S_OK);
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(ReadFile("C:\\Cal\\st15.cor"), bytes);
    // The destination is the folder plus that name, so the relative parts of the source never
    // shape where the copy lands.
    EXPECT_FALSE(FileExists("C:\\WINDOWS\\st15.cor")) << "a copy outside the folder";
    VariantClear(&source);
}

TEST_F(Calibration, WithoutASourceTheUserPicksTheFile) {
    const std::string bytes = CalibrationBytes(20, 30, "picked");
    WriteFile("C:\\Source\\st0043.cor", bytes);
    // The next open-file dialog will answer with this path.
    ovx::ui::QueueOpenFileAnswer("C:\\Source\\st0043.cor");
    // An empty VARIANT counts as no source, so the method asks the user through an open-file
    // dialog.
    VARIANT none;
    VariantInit(&none);
    VARIANT_BOOL installed = 0;
    ASSERT_EQ(calib_->InstallCalibrationFile(none, &installed), S_OK);
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(ReadFile("C:\\Cal\\st0043.cor"), bytes);
    ASSERT_FALSE(ovx::ui::CommonDialogs().empty());
    EXPECT_EQ(ovx::ui::CommonDialogs().back().kind, "open");

    // A value that is no text is no source either; a cancelled dialog installs nothing.
    ovx::ui::QueueOpenFileAnswer(std::nullopt);
    // A VT_I4 value is not taken as a path; with the dialog cancelled the call returns S_FALSE,
    // unlike a missing source file, which gives S_OK.
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 7;
    EXPECT_EQ(calib_->InstallCalibrationFile(number, &installed), S_FALSE);
    EXPECT_EQ(installed, 0);
    // Empty text also ends in S_FALSE with nothing installed.
    VARIANT empty = Text("");
    EXPECT_EQ(calib_->InstallCalibrationFile(empty, &installed), S_FALSE);
    VariantClear(&empty);
}

// What the diagnostic utility does: every member by dispid through the
// interface's own dispatch.
TEST_F(Calibration, MembersAnswerLateBoundByDispid) {
    IDispatch* dispatch = calib_.Get();
    // The dispids are fixed: 3126 for SysPath, then 3127 and 3128 for the two methods.
    EXPECT_EQ(DispidOf(dispatch, u"IsCalibrationFileAvailable"), 3127);
    EXPECT_EQ(DispidOf(dispatch, u"InstallCalibrationFile"), 3128);
    setenv("FAKEGRAB_CALIBRATION", "C:\\Cal\\ST4660.COR", 1);

    BSTR path = nullptr;
    VARIANT_BOOL found = 0;
    VARIANT args[3];  // reversed: bResult, FullPath, serialnum
    VariantInit(&args[0]);
    // Passed by reference so Invoke writes the found flag back into the test's own variable.
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &found;
    VariantInit(&args[1]);
    // By reference as well; on return path holds a new BSTR owned by the caller.
    args[1].vt = VT_BSTR | VT_BYREF;
    args[1].pbstrVal = &path;
    args[2] = Long(4660);
    // Three positional arguments and no named ones.
    DISPPARAMS params{args, nullptr, 3, 0};
    // No result VARIANT is passed; the answers come back only through the by-reference arguments.
    ASSERT_EQ(dispatch->Invoke(3127, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(found, 1);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::u16string(path), u"C:\\Cal\\ST4660.COR");
    SysFreeString(path);

    WriteFile("C:\\Source\\st0044.cor", CalibrationBytes(5, 6));
    VARIANT_BOOL installed = 0;
    // Again in reverse: the result flag first, the source last.
    VARIANT install[2];
    VariantInit(&install[0]);
    install[0].vt = VT_BOOL | VT_BYREF;
    install[0].pboolVal = &installed;
    install[1] = Text("C:\\Source\\st0044.cor");
    DISPPARAMS installParams{install, nullptr, 2, 0};
    ASSERT_EQ(dispatch->Invoke(3128, IID_NULL, 0, DISPATCH_METHOD, &installParams, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(installed, 1);
    EXPECT_TRUE(FileExists("C:\\Cal\\st0044.cor"));
    // Only the source owns a string; install[0] points at a local and holds nothing to free.
    VariantClear(&install[1]);
}

// ---- The calibration page ----------------------------------------------------------------------
TEST_F(Calibration, ThePageListsEachSerialOnceWithSizeAndDate) {
    // The serial column is the name between "st" and ".cor" as written, so 0001234 and 1234 make
    // two rows; upper- and lower-case names are both listed.
    WriteFile("C:\\Cal\\st0001234.cor", CalibrationBytes(1000, 1500));
    WriteFile("C:\\Cal\\ST1234.COR", CalibrationBytes(20, 30));
    // Too short to hold the two numbers, so its row shows 0 and 0.
    WriteFile("C:\\Cal\\st77.cor", "short");  // shorter than the header
    // Files without the .cor extension are left out of the list.
    WriteFile("C:\\Cal\\readme.txt", "not listed");
    // 2021-03-04 23:30 UTC, shown as stored, whatever the local zone.
    const std::chrono::sys_seconds at = std::chrono::sys_days{std::chrono::March / 4 / 2021} +
                                        std::chrono::hours(23) + std::chrono::minutes(30);
    // Every listed file gets the same write time, so every row shows 03/04/2021.
    const auto written = std::chrono::file_clock::from_sys(at);
    for (const char* name : {"st0001234.cor", "ST1234.COR", "st77.cor"})
        std::filesystem::last_write_time(HostFile(std::string("C:\\Cal\\") + name), written);
    PageHost& page = ShowPage();
    // Writes a picture of the page into the test's temporary folder; only success is checked.
    EXPECT_TRUE(ovx::ui::RenderToPng(page.frame, ::testing::TempDir() + "calibration_list.png"));
    EXPECT_EQ(ovx::ui::Text(page.Item(kPathEdit)), "C:\\Cal");
    // Each row reads serial, the two numbers from the file, then the date as month/day/year.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0001234\t1000\t1500\t03/04/2021", "1234\t20\t30\t03/04/2021",
                                                "77\t0\t0\t03/04/2021"}));
    // The title string is allocated for the caller, who frees it with CoTaskMemFree.
    PROPPAGEINFO info{};
    ASSERT_EQ(page.page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Calibration");
    CoTaskMemFree(info.pszTitle);
}

TEST_F(Calibration, WithoutAControlThePageButtonsDoNothing) {
    // A page bound to no control: clicks must open no dialog, show no message box and fill no
    // list.
    page_ = std::make_unique<PageHost>(ovxxray::CLSID_CalibProps, nullptr);
    ASSERT_EQ(page_->Activate(), S_OK);
    const std::size_t dialogs = ovx::ui::CommonDialogs().size();
    for (int button : {kInstall, kChangePath, kScan}) ovx::ui::Click(page_->Item(button));
    EXPECT_EQ(ovx::ui::CommonDialogs().size(), dialogs);
    EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
    EXPECT_TRUE(Rows().empty());
}

TEST_F(Calibration, AMissingFolderListsNothing) {
    // The put succeeds even though the folder does not exist, and the page then shows no rows.
    ASSERT_EQ(SetSysPath("C:\\Nowhere\\"), S_OK);
    ShowPage();
    EXPECT_TRUE(Rows().empty());
}

TEST_F(Calibration, InstallButtonCopiesThePickedFileAndListsIt) {
    const std::string bytes = CalibrationBytes(640, 480, "page");
    WriteFile("C:\\Source\\st0555.cor", bytes);
    PageHost& page = ShowPage();
    // The folder starts empty, so the single row afterwards comes from the install.
    ASSERT_TRUE(Rows().empty());
    ovx::ui::QueueOpenFileAnswer("C:\\Source\\st0555.cor");
    ovx::ui::Click(page.Item(kInstall));
    EXPECT_EQ(ReadFile("C:\\Cal\\st0555.cor"), bytes);
    ASSERT_EQ(Rows().size(), 1u);
    // The first 12 characters are "0555", tab, "640", tab, "480"; the date is left out because the
    // copy carries the current time.
    EXPECT_EQ(Rows()[0].substr(0, 12), "0555\t640\t480");
}

TEST_F(Calibration, ChangePathShowsTheNewFolderAndReachesSysPathOnApply) {
    WriteFile("C:\\Other\\st0777.cor", CalibrationBytes(3, 4));
    PageHost& page = ShowPage();
    // A cancelled folder dialog leaves the text as it was and the page clean (S_FALSE).
    ovx::ui::QueueFolderAnswer(std::nullopt);
    ovx::ui::Click(page.Item(kChangePath));
    EXPECT_EQ(ovx::ui::Text(page.Item(kPathEdit)), "C:\\Cal");
    EXPECT_EQ(page.page->IsPageDirty(), S_FALSE);

    ovx::ui::QueueFolderAnswer("C:\\Other");
    ovx::ui::Click(page.Item(kChangePath));
    // The chosen folder is shown with a trailing backslash, and the list is reloaded from it at
    // once.
    EXPECT_EQ(ovx::ui::Text(page.Item(kPathEdit)), "C:\\Other\\");
    ASSERT_EQ(Rows().size(), 1u);
    // The first 9 characters are "0777", tab, "3", tab, "4", tab.
    EXPECT_EQ(Rows()[0].substr(0, 9), "0777\t3\t4\t");
    // The control's folder does not change until Apply.
    EXPECT_EQ(SysPath(), "C:\\Cal");
    // Exactly one dirty notice reached the site, so the cancelled click sent none.
    EXPECT_EQ(page.site->statuses, std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
    // Apply writes the page's text, trailing backslash included, into SysPath.
    ASSERT_EQ(page.page->Apply(), S_OK);
    EXPECT_EQ(SysPath(), "C:\\Other\\");
}

// ---- Scan for calibration files ------------------------------------------------------------------
class Scan : public Calibration {
protected:
    void SetUp() override {
        Calibration::SetUp();
        // Two folders separated by ';', the second with a trailing backslash; both are searched.
        setenv("FAKEGRAB_DIRECTORIES", "C:\\Old1\\Obj;C:\\Old2\\Obj\\", 1);
        WriteFile("C:\\Old1\\Obj\\st0001.cor", CalibrationBytes(1, 1, "one"));
        WriteFile("C:\\Old2\\Obj\\st0002.cor", CalibrationBytes(2, 2, "two"));
        // 40 characters; its first 29 name another folder, which is not searched.
        ASSERT_EQ(std::string(kXPath).size(), 40u);
        WriteFile(std::string(kXPath) + "\\st0003.cor", CalibrationBytes(3, 3, "three"));
        WriteFile(std::string(kXPath).substr(0, 29) + "\\st0004.cor", CalibrationBytes(4, 4, "four"));
        // Written to ovx.ini under OVX as XPath; the scan searches this folder third.
        ASSERT_TRUE(WritePrivateProfileStringA("OVX", "XPath", kXPath, "ovx.ini"));
        // Already in the destination folder; it must keep its bytes, and it raises no question.
        WriteFile("C:\\Cal\\st0009.cor", CalibrationBytes(9, 9, "nine"));
        // The current folder is saved and set to C:\Cal; TearDown restores it so later tests do
        // not run inside C:\Cal.
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(sizeof current, current);
        previous_ = current;
        ASSERT_TRUE(SetCurrentDirectoryA("C:\\Cal"));
    }
    void TearDown() override {
        SetCurrentDirectoryA(previous_.c_str());
        Calibration::TearDown();
    }
    // 3 + 11 + 1 + 18 + 1 + 6 characters = 40.
    static constexpr char kXPath[] = "C:\\Calibration\\Older Installation\\Files2";
    std::string previous_;
};

TEST_F(Scan, AsksPerFileInFolderOrderAndCopiesTheAnsweredOnes) {
    PageHost& page = ShowPage();
    // The first Yes chooses a question per file; the rest answer the files of Old1, Old2 and XPath
    // in that order.
    for (int answer : {IDYES, IDYES, IDNO, IDYES}) ovx::ui::QueueMessageBoxAnswer(answer);
    ovx::ui::Click(page.Item(kScan));
    const auto boxes = ovx::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text,
              "This feature will scan for calibration files used by previous versions of OVX.\nDo you want to be "
              "prompted before copying each file?\n\nClick 'No' to automatically copy all files.");
    EXPECT_EQ(boxes[0].caption, "OVXXray");
    // The low four bits of the type hold the button set.
    EXPECT_EQ(boxes[0].type & 0xF, static_cast<UINT>(MB_YESNOCANCEL));
    EXPECT_EQ(boxes[1].text,
              "Do you want to copy the calibration file from\nC:\\Old1\\Obj\\st0001.cor\n to the Calibration File "
              "Path folder?");
    // The path starts at offset 46, just after the 45 characters of "Do you want to copy the
    // calibration file from" and its newline.
    EXPECT_EQ(boxes[2].text.find("C:\\Old2\\Obj\\st0002.cor"), 46u);
    EXPECT_EQ(boxes[3].text.find(std::string(kXPath) + "\\st0003.cor"), 46u);
    EXPECT_EQ(ReadFile("C:\\Cal\\st0001.cor"), CalibrationBytes(1, 1, "one"));
    // Answered No, so not copied, while the scan went on to the next file.
    EXPECT_FALSE(FileExists("C:\\Cal\\st0002.cor"));
    EXPECT_EQ(ReadFile("C:\\Cal\\st0003.cor"), CalibrationBytes(3, 3, "three"));
    // Only the full 40-character folder is searched, never the folder its first 29 characters
    // name.
    EXPECT_FALSE(FileExists("C:\\Cal\\st0004.cor"));
    EXPECT_EQ(ReadFile("C:\\Cal\\st0009.cor"), CalibrationBytes(9, 9, "nine"));
    // Rows for 0001, 0003 and 0009.
    EXPECT_EQ(Rows().size(), 3u);
    // The library was asked for the number of folders, then for the list.
    EXPECT_EQ(CallsOf("OVX_get_all_directories_ex"),
              (std::vector<std::string>{"OVX_get_all_directories_ex count", "OVX_get_all_directories_ex list"}));
}

// The third box is the question for st0002: Cancel leaves st0002 uncopied and never reaches
// st0003.
TEST_F(Scan, CancelOnAFileStopsTheWholeScan) {
    PageHost& page = ShowPage();
    for (int answer : {IDYES, IDYES, IDCANCEL}) ovx::ui::QueueMessageBoxAnswer(answer);
    ovx::ui::Click(page.Item(kScan));
    EXPECT_EQ(ovx::ui::MessageBoxes().size(), 3u);
    EXPECT_TRUE(FileExists("C:\\Cal\\st0001.cor"));
    EXPECT_FALSE(FileExists("C:\\Cal\\st0002.cor"));
    EXPECT_FALSE(FileExists("C:\\Cal\\st0003.cor"));
}

TEST_F(Scan, NoCopiesEverythingWithoutAskingAndCancelNothing) {
    PageHost& page = ShowPage();
    // Cancel on the opening question copies nothing and asks nothing more.
    ovx::ui::QueueMessageBoxAnswer(IDCANCEL);
    ovx::ui::Click(page.Item(kScan));
    EXPECT_FALSE(FileExists("C:\\Cal\\st0001.cor"));
    // No on the opening question copies every file without further boxes, so the two clicks raise
    // two boxes in all.
    ovx::ui::QueueMessageBoxAnswer(IDNO);
    ovx::ui::Click(page.Item(kScan));
    EXPECT_EQ(ovx::ui::MessageBoxes().size(), 2u);
    for (const char* name : {"st0001.cor", "st0002.cor", "st0003.cor"})
        EXPECT_TRUE(FileExists(std::string("C:\\Cal\\") + name)) << name;
    // Rows for 0001, 0002, 0003 and 0009.
    EXPECT_EQ(Rows().size(), 4u);
}

// After Change Path the old folder (still SysPath, and the current
// directory) is searched as well, into the new one.
TEST_F(Scan, TheSysPathFolderIsGatheredIntoANewFolder) {
    std::filesystem::create_directories(HostFile("C:\\New"));
    PageHost& page = ShowPage();
    // Only the page's folder changes; SysPath stays C:\Cal because nothing is applied.
    ovx::ui::QueueFolderAnswer("C:\\New");
    ovx::ui::Click(page.Item(kChangePath));
    ovx::ui::QueueMessageBoxAnswer(IDNO);
    ovx::ui::Click(page.Item(kScan));
    for (const char* name : {"st0001.cor", "st0002.cor", "st0003.cor", "st0009.cor"})
        EXPECT_TRUE(FileExists(std::string("C:\\New\\") + name)) << name;
    // The list shows the new folder, now holding all four files.
    EXPECT_EQ(Rows().size(), 4u);
}

}  // namespace
