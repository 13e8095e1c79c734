// The property frame with a test page: the page gets its site and the
// objects, reports itself dirty, and OK applies it; Cancel applies nothing;
// pages behind other tabs stay active until the frame closes.

#include <ovx/com/object.h>
#include <ovx/platform/ui_automation.h>
#include <win/commctrl.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

// The get and the put share dispid 1, so together they form the single Exposure property.
#define ITestSettings_MEMBERS(M)                  \
    M(PROPGET, 1, Exposure, (LONG * value))       \
    M(PROPPUT, 1, Exposure, (LONG value))
OVX_DUAL_INTERFACE(ITestSettings, IDispatch, "{6A1D1B10-0000-4000-8000-00000000A101}");
OVX_DESCRIBE_INTERFACE(ITestSettings);

namespace {

using ovx::com::ComPtr;

constexpr CLSID kPageClass = OVX_GUID("{6A1D1B10-0000-4000-8000-00000000A102}");

// The object the frame edits. It starts at 200 and Apply sets 500, so a test can tell whether
// anything was applied.
class Settings : public ovx::com::Object<Settings, ovx::com::Dual<ITestSettings>> {
public:
    LONG exposure = 200;
    // The comma expression stores or assigns the value, then yields S_OK.
    STDMETHODIMP get_Exposure(LONG* v) override { return *v = exposure, S_OK; }
    STDMETHODIMP put_Exposure(LONG v) override { return exposure = v, S_OK; }
};

class TestPage : public ovx::com::Object<TestPage, IPropertyPage> {
public:
    // The frame creates pages through the class factory, so these statics let dialog handlers
    // reach them: current is the newest page, and made holds every live page in creation order.
    static inline TestPage* current = nullptr;
    static inline std::vector<TestPage*> made;
    // A count shared across all pages; tests reset it before use.
    static inline int deactivatedInAll = 0;
    int activations = 0, deactivations = 0, applied = 0;
    RECT area{};
    HWND parent = nullptr;
    bool dirty = false;
    // Kept so that MakeDirty can report the status change to the frame.
    ComPtr<IPropertyPageSite> site;
    std::vector<ComPtr<IUnknown>> objects;

    TestPage() {
        current = this;
        made.push_back(this);
    }
    ~TestPage() override {
        current = nullptr;
        // The constructor added this page, so find always locates it.
        made.erase(std::find(made.begin(), made.end(), this));
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* s) override {
        site = s;
        return S_OK;
    }
    STDMETHODIMP Activate(HWND p, LPCRECT rect, BOOL) override {
        ++activations;
        parent = p;
        area = *rect;
        return S_OK;
    }
    STDMETHODIMP Deactivate() override {
        ++deactivations;
        ++deactivatedInAll;
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        const char16_t title[] = u"Acquisition";
        // The title, terminator included, goes in CoTaskMemAlloc memory because PROPPAGEINFO
        // strings pass to the caller to free.
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof title));
        std::memcpy(info->pszTitle, title, sizeof title);
        info->size = {300, 200};
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        return S_OK;
    }
    STDMETHODIMP SetObjects(ULONG count, IUnknown** given) override {
        objects.clear();
        for (ULONG i = 0; i < count; ++i) objects.emplace_back(given[i]);
        return S_OK;
    }
    STDMETHODIMP Show(UINT) override { return S_OK; }
    STDMETHODIMP Move(LPCRECT) override { return S_OK; }
    STDMETHODIMP IsPageDirty() override { return dirty ? S_OK : S_FALSE; }
    // Every object answering ITestSettings gets exposure 500; other objects are skipped. The page
    // is then clean.
    STDMETHODIMP Apply() override {
        ++applied;
        for (auto& o : objects) {
            ComPtr<ITestSettings> s;
            if (SUCCEEDED(o.As(&s))) s->put_Exposure(500);
        }
        dirty = false;
        return S_OK;
    }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
    // Needs the site from SetPageSite. The dirty status is what enables the frame's Apply button.
    void MakeDirty() {
        dirty = true;
        site->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
};

class PropertyFrame : public testing::Test {
protected:
    // Registers a TestPage factory under kPageClass so the frame can create pages by CLSID.
    // MULTIPLEUSE lets one registration serve both pages of the two-page test.
    void SetUp() override {
        CoInitialize(nullptr);
        ComPtr<IUnknown> factory;
        ASSERT_EQ((ovx::com::MakeClassObject<ovx::com::ClassFactory<TestPage>>(IUnknown::iid, factory.PutVoid())), S_OK);
        ASSERT_EQ(CoRegisterClassObject(kPageClass, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
                  S_OK);
        settings_ = ComPtr<Settings>::Adopt(Settings::Make());
    }
    void TearDown() override {
        // Clears the dialog handler so one test's callback cannot run in a later test, and revokes
        // the factory before COM shuts down.
        ovx::ui::ClearDialogHandlers();
        CoRevokeClassObject(cookie_);
        CoUninitialize();
    }
    // Shows a modal frame with one object and one page and returns after the dialog closes. The
    // caption gains " Properties".
    HRESULT Run() {
        IUnknown* objects[1] = {settings_->Identity()};
        return OleCreatePropertyFrame(nullptr, 0, 0, u"Xray Acquisition Control", 1, objects, 1, &kPageClass,
                                      LOCALE_USER_DEFAULT, 0, nullptr);
    }
    DWORD cookie_ = 0;
    ComPtr<Settings> settings_;
};

TEST_F(PropertyFrame, OkAppliesTheDirtyPage) {
    bool seen = false;
    // The handler runs while the frame is still open inside Run, which is why the page is already
    // active.
    ovx::ui::OnDialog([&](HWND dialog) {
        seen = true;
        EXPECT_EQ(ovx::ui::Text(dialog), "Xray Acquisition Control Properties");
        ASSERT_NE(TestPage::current, nullptr);
        EXPECT_EQ(TestPage::current->activations, 1);
        EXPECT_EQ(TestPage::current->parent, dialog);
        EXPECT_GT(TestPage::current->area.right - TestPage::current->area.left, 0);
        EXPECT_EQ(TestPage::current->objects.size(), 1u);
        HWND apply = ovx::ui::FindControlByText(dialog, "Apply");
        ASSERT_NE(apply, nullptr);
        // Apply stays disabled until the page reports itself dirty.
        EXPECT_FALSE(ovx::ui::IsEnabled(apply));
        TestPage::current->MakeDirty();
        EXPECT_TRUE(ovx::ui::IsEnabled(apply));
        ovx::ui::Click(ovx::ui::FindControl(dialog, IDOK));
    });
    ASSERT_EQ(Run(), S_OK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(settings_->exposure, 500);
}

// A page hidden by another tab keeps its window (and what was typed there)
// until the frame closes, and is applied with the others.
TEST_F(PropertyFrame, PagesStayActiveAcrossTabChanges) {
    // The counter is static and survives earlier tests.
    TestPage::deactivatedInAll = 0;
    ovx::ui::OnDialog([&](HWND dialog) {
        ASSERT_EQ(TestPage::made.size(), 2u);
        TestPage* first = TestPage::made[0];
        TestPage* second = TestPage::made[1];
        EXPECT_EQ(first->activations, 1);
        // Only the first tab's page is activated at the start; the second is activated on first
        // display.
        EXPECT_EQ(second->activations, 0);
        first->MakeDirty();
        HWND tab = ovx::ui::FindControl(dialog, 0x3020);
        // Tabs 1, 0, 1: the second page is activated once and never again, and no page is
        // deactivated on switching.
        for (int index : {1, 0, 1}) {
            // TCM_SETCURSEL sends no TCN_SELCHANGE, so the notification is sent by hand to make
            // the frame switch pages.
            SendMessageA(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
            NMHDR change{tab, 0x3020, static_cast<UINT>(TCN_SELCHANGE)};
            SendMessageA(dialog, WM_NOTIFY, 0x3020, reinterpret_cast<LPARAM>(&change));
        }
        EXPECT_EQ(first->activations, 1);
        EXPECT_EQ(second->activations, 1);
        EXPECT_EQ(TestPage::deactivatedInAll, 0);
        ovx::ui::Click(ovx::ui::FindControl(dialog, IDOK));
        EXPECT_EQ(first->applied, 1);
        // Only the dirty page is applied.
        EXPECT_EQ(second->applied, 0);
    });
    const CLSID pages[] = {kPageClass, kPageClass};
    IUnknown* objects[1] = {settings_->Identity()};
    ASSERT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Two", 1, objects, 2, pages, LOCALE_USER_DEFAULT, 0, nullptr),
              S_OK);
    // Closing the frame deactivates each of the two pages once.
    EXPECT_EQ(TestPage::deactivatedInAll, 2);
    EXPECT_EQ(settings_->exposure, 500);
}

// The page is dirty, but Cancel closes without Apply, so exposure keeps its starting 200.
TEST_F(PropertyFrame, CancelAppliesNothing) {
    ovx::ui::OnDialog([&](HWND dialog) {
        TestPage::current->MakeDirty();
        ovx::ui::Click(ovx::ui::FindControl(dialog, IDCANCEL));
    });
    ASSERT_EQ(Run(), S_OK);
    EXPECT_EQ(settings_->exposure, 200);
}

// An unregistered CLSID fails page creation with REGDB_E_CLASSNOTREG before any dialog opens, so
// no handler is set.
TEST_F(PropertyFrame, AMissingPageClassFails) {
    const CLSID missing = OVX_GUID("{6A1D1B10-0000-4000-8000-00000000A1FF}");
    IUnknown* objects[1] = {settings_->Identity()};
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"X", 1, objects, 1, &missing, 0, 0, nullptr),
              REGDB_E_CLASSNOTREG);
}

}  // namespace
