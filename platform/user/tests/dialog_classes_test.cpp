// Dialog objects: handlers called in the order the dialog manager gives
// them, DoModal's end code, modeless dialogs, and a wizard whose pages
// answer through their page handlers. Window objects: bound to their window
// for its life, their own procedure with Default, mouse messages offered
// to PreTranslateMessage.

#include <gtest/gtest.h>
#include <ovx/platform/dialog_classes.h>
#include <ovx/platform/ui_automation.h>

#include "dialog_template.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ovx::test::DialogTemplateBuilder;

// Item 10 is the field that NameDialog fills and reads, and 11 is the Apply command that it
// intercepts. OK is the default button, so Enter in the field ends the dialog with IDOK.
DialogTemplateBuilder Simple(const char* caption) {
    DialogTemplateBuilder b(caption, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 120, 60);
    b.Item(0x81, "", "", 10, WS_BORDER | WS_TABSTOP, 5, 5, 100, 12)
        .Item(0x80, "", "Apply", 11, BS_PUSHBUTTON | WS_TABSTOP, 5, 40, 40, 14)
        .Item(0x80, "", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 40, 40, 14);
    return b;
}

class NameDialog : public CDialog {
public:
    using CDialog::CDialog;
    // The handlers in the order they were called.
    std::vector<std::string> calls;
    std::string name;
    int applies = 0;

protected:
    BOOL OnInitDialog() override {
        calls.push_back("init");
        SetDlgItemTextA(m_hWnd, 10, "start");
        return TRUE;
    }
    BOOL OnCommand(WPARAM w, LPARAM l) override {
        // Command 11 is counted and consumed without reaching the base; everything else goes to
        // the base, which is how Enter's IDOK reaches OnOK in the DoModal test.
        if (LOWORD(w) == 11) {
            ++applies;
            return TRUE;
        }
        return CDialog::OnCommand(w, l);
    }
    void OnOK() override {
        calls.push_back("ok");
        char buf[32];
        // The field is read before the base OnOK runs, since the base ends the dialog.
        GetDlgItemTextA(m_hWnd, 10, buf, sizeof buf);
        name = buf;
        CDialog::OnOK();
    }
    void OnCancel() override {
        calls.push_back("cancel");
        CDialog::OnCancel();
    }
};

// Traced: init writes "start", the handler checks it and types "Kestrel", Apply counts 1 without
// ending, and Enter ends with OK. DoModal returns IDOK and the object is left with no window.
TEST(DialogClasses, DoModalCallsTheHandlersAndReturnsTheEndCode) {
    auto t = Simple("Name");
    NameDialog dlg(t.Get());
    ovx::ui::OnDialog([](HWND h) {
        EXPECT_EQ(ovx::ui::Text(ovx::ui::FindControl(h, 10)), "start");
        ovx::ui::SetText(ovx::ui::FindControl(h, 10), "Kestrel");
        ovx::ui::Click(ovx::ui::FindControl(h, 11));
        ovx::ui::Key(ovx::ui::FindControl(h, 10), VK_RETURN);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ovx::ui::ClearDialogHandlers();
    EXPECT_EQ(dlg.calls, (std::vector<std::string>{"init", "ok"}));
    EXPECT_EQ(dlg.name, "Kestrel");
    EXPECT_EQ(dlg.applies, 1);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

// A modeless dialog is created without a loop. The test expects Escape to run OnCancel, which only
// hides the dialog; deleting the object destroys its window.
TEST(DialogClasses, ModelessDialogLivesUntilDestroyed) {
    auto t = Simple("Monitor");
    auto* dlg = new NameDialog(t.Get());
    ASSERT_TRUE(dlg->Create());
    HWND h = dlg->GetSafeHwnd();
    ASSERT_TRUE(IsWindow(h));
    ovx::ui::Key(dlg->GetDlgItem(10), VK_ESCAPE);
    EXPECT_EQ(dlg->calls.back(), "cancel");
    EXPECT_TRUE(IsWindow(h));  // ended, hidden, still there
    EXPECT_FALSE(IsWindowVisible(h));
    delete dlg;                // the object takes its window with it
    EXPECT_FALSE(IsWindow(h));
}

// Events from every page in the order they happen, in a form such as "show first" or "stay first".
std::vector<std::string> g_trail;

class Page : public CPropertyPage {
public:
    Page(const DLGTEMPLATE* t, const char* name) : CPropertyPage(t, name), name_(name) {}
    // How many Next presses this page still refuses; each refusal decrements it and is recorded as
    // "stay".
    int refuseNext = 0;
    bool refuseCancel = false;

protected:
    BOOL OnSetActive() override {
        g_trail.push_back(std::string("show ") + name_);
        // A page is last when it is the sheet's final page; there it offers Back and Finish, and
        // anywhere else only Next.
        bool last = GetParentSheet()->GetPage(GetParentSheet()->GetPageCount() - 1) == this;
        GetParentSheet()->SetWizardButtons(last ? (PSWIZB_BACK | PSWIZB_FINISH) : PSWIZB_NEXT);
        return TRUE;
    }
    LRESULT OnWizardNext() override {
        if (refuseNext > 0) {
            --refuseNext;
            g_trail.push_back(std::string("stay ") + name_);
            // Returning -1 keeps the wizard on this page, while 0 lets it advance.
            return -1;
        }
        return 0;
    }
    // FALSE refuses the cancel and keeps the sheet open.
    BOOL OnQueryCancel() override { return refuseCancel ? FALSE : TRUE; }
    BOOL OnWizardFinish() override {
        g_trail.push_back("finish");
        return TRUE;
    }

private:
    const char* name_;
};

// Both pages share one template. Traced: the first Next is refused (stay first, index 0), the
// second shows page two (index 1), Cancel is refused by that page, and Finish records "finish" and
// makes DoModal return 1.
TEST(DialogClasses, WizardPagesAnswerThroughTheirHandlers) {
    DialogTemplateBuilder t("", WS_CHILD | DS_CONTROL, 0, 0, 160, 80);
    t.Item(0x82, "", "page", 1, SS_LEFT, 5, 5, 100, 10);
    Page first(t.Get(), "first"), second(t.Get(), "second");
    first.refuseNext = 1;
    second.refuseCancel = true;
    CPropertySheet sheet("Service Wizard");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    sheet.SetWizardMode();
    g_trail.clear();
    ovx::ui::OnDialog([&](HWND h) {
        if (ovx::ui::Text(h) != "Service Wizard") return;
        EXPECT_EQ(sheet.GetSafeHwnd(), h);
        ovx::ui::Click(GetDlgItem(h, ID_WIZNEXT));  // refused once
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        ovx::ui::Click(GetDlgItem(h, ID_WIZNEXT));
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        ovx::ui::Click(GetDlgItem(h, IDCANCEL));    // refused by the page
        EXPECT_TRUE(IsWindow(h));
        ovx::ui::Click(GetDlgItem(h, ID_WIZFINISH));
    });
    EXPECT_EQ(sheet.DoModal(), 1);
    ovx::ui::ClearDialogHandlers();
    EXPECT_EQ(g_trail, (std::vector<std::string>{"show first", "stay first", "show second", "finish"}));
}

}  // namespace

namespace {

// The header object subclasses the list view's existing header rather than creating one. -1 means
// that no column is marked, and setting a column moves the single mark there.
TEST(FlatHeader, SortMarkMovesBetweenColumnsAndReadsBack) {
    InitCommonControls();
    HWND lv = CreateWindowExA(0, WC_LISTVIEWA, "", WS_POPUP | LVS_REPORT, 0, 0, 400, 200, nullptr, nullptr, nullptr, nullptr);
    for (int c = 0; c < 3; ++c) {
        LVCOLUMNA col{LVCF_TEXT | LVCF_WIDTH, 0, 100, const_cast<char*>("Column"), 0, c, 0, 0};
        SendMessageA(lv, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    CFlatHeaderCtrl header;
    ASSERT_TRUE(header.SubclassWindow(reinterpret_cast<HWND>(SendMessageA(lv, LVM_GETHEADER, 0, 0))));
    EXPECT_EQ(header.GetSortColumn(), -1);
    header.SetSortColumn(2, FALSE);
    BOOL ascending = TRUE;
    // The optional argument receives the direction of the mark.
    EXPECT_EQ(header.GetSortColumn(&ascending), 2);
    EXPECT_FALSE(ascending);
    header.SetSortColumn(0, TRUE);
    EXPECT_EQ(header.GetSortColumn(&ascending), 0);  // one mark only
    EXPECT_TRUE(ascending);
    header.SetSortColumn(-1, TRUE);
    EXPECT_EQ(header.GetSortColumn(), -1);
    DestroyWindow(lv);
}

}  // namespace

// ---- Window objects ------------------------------------------------------------------------

namespace {

// seen logs every message that reaches WindowProc, and offered counts the calls to
// PreTranslateMessage. Returning takeMouse as true keeps the message from ever reaching
// WindowProc.
class RecordingWindow : public CWnd {
public:
    std::vector<UINT> seen;
    int offered = 0;
    bool takeMouse = false;
    BOOL PreTranslateMessage(MSG* msg) override {
        ++offered;
        EXPECT_EQ(msg->hwnd, m_hWnd);
        return takeMouse;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        seen.push_back(message);
        // WM_USER + 1 is answered with 42 directly; every other message goes to the base, which in
        // the test still applies WM_SETTEXT.
        if (message == WM_USER + 1) return 42;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

bool Saw(const RecordingWindow& w, UINT message) {
    return std::find(w.seen.begin(), w.seen.end(), message) != w.seen.end();
}

}  // namespace

// The child's rectangle is 50 by 30 with no border, so its client area matches that size. A second
// Create on the same object fails. Handles map back to their objects, and leaving the inner scope
// destroys the child's window.
TEST(WindowObjects, ACreatedWindowCarriesItsObjectUntilTheObjectGoes) {
    CWnd host;
    ASSERT_TRUE(host.Create(nullptr, "Host", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0));
    HWND childWindow = nullptr;
    {
        RecordingWindow child;
        ASSERT_TRUE(child.Create(nullptr, "Child", WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 40}, host.m_hWnd, 77));
        EXPECT_FALSE(child.Create(nullptr, "Again", WS_CHILD, RECT{0, 0, 1, 1}, host.m_hWnd, 78));
        childWindow = child.m_hWnd;
        EXPECT_EQ(GetDlgCtrlID(childWindow), 77);
        RECT r{};
        GetClientRect(childWindow, &r);
        EXPECT_EQ(r.right, 50);
        EXPECT_EQ(r.bottom, 30);
        EXPECT_EQ(CWnd::FromHandlePermanent(childWindow), &child);
        EXPECT_EQ(child.GetParent(), &host);
        EXPECT_EQ(host.GetParent(), nullptr);

        // Its own answers, and the default procedure's through Default.
        EXPECT_EQ(SendMessageA(childWindow, WM_USER + 1, 0, 0), 42);
        SetWindowTextA(childWindow, "Renamed");
        EXPECT_EQ(ovx::ui::Text(childWindow), "Renamed");
        EXPECT_TRUE(Saw(child, WM_SETTEXT));

        // Mouse messages are offered first; a taken one never reaches the procedure.
        ovx::ui::ClickAt(childWindow, 5, 5);
        // The click delivers three mouse messages, all offered; the second click brings the total
        // to 6, and with takeMouse set neither button message is seen.
        EXPECT_EQ(child.offered, 3);  // the move to the point, down and up
        EXPECT_TRUE(Saw(child, WM_LBUTTONDOWN));
        child.seen.clear();
        child.takeMouse = true;
        ovx::ui::ClickAt(childWindow, 5, 5);
        EXPECT_EQ(child.offered, 6);
        EXPECT_FALSE(Saw(child, WM_LBUTTONDOWN));
        EXPECT_FALSE(Saw(child, WM_LBUTTONUP));
    }
    EXPECT_FALSE(IsWindow(childWindow)) << "the object's window goes with it";
    // A window the object did not make has no object.
    HWND plain = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 5, 5, host.m_hWnd, nullptr, nullptr, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(nullptr), nullptr);
}

// When the window is destroyed directly, the object sees WM_NCDESTROY, drops its handle and its
// mapping, and DestroyWindow on the object then reports failure.
TEST(WindowObjects, AWindowDestroyedFromOutsideLeavesTheObjectWithoutIt) {
    RecordingWindow w;
    ASSERT_TRUE(w.Create(nullptr, "Top", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    HWND h = w.m_hWnd;
    DestroyWindow(h);
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_TRUE(Saw(w, WM_NCDESTROY));
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
    EXPECT_FALSE(w.DestroyWindow());
}
