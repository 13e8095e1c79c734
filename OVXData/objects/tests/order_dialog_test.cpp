// The image-order dialog as a host and a user meet it: made by class
// through COM (or by a view set's ShowOrderDialog) on a view set of a
// series, and driven through the window system's automation interface:
// clicks that number the boxes and take numbers back, Reset Order, Top to
// Bottom, OK writing every order and Cancel none, a mirrored picture, the
// help pop-ups, and the language library's resources while it runs.

#include "server_test_support.h"

#include <ovx/hhctrl/help_log.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/settings/registry_settings.h>
#include <ovx/testing/machine.h>
#include <win/htmlhelp.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ovxdata_test;

constexpr int kTemplate = 1004;
constexpr int kPreviewFrame = 1011, kSeriesName = 1012, kReset = 1013, kTopToBottom = 1014, kHelp = 9;

struct Place {
    SHORT number, left, top;
    SHORT width = 200, height = 200;
};
// Four slots in two rows, numbered 1 to 4, each ordered as numbered.
const std::vector<Place> kGrid = {{1, 50, 150}, {2, 300, 150}, {3, 50, 400}, {4, 300, 400}};

// The picture in the frame, and the box of the view set's item i (child 2000 + i).
HWND Preview(HWND dlg) { return GetDlgItem(GetDlgItem(dlg, kPreviewFrame), kPreviewFrame); }
HWND BoxOfItem(HWND dlg, int i) { return GetDlgItem(Preview(dlg), 2000 + i); }
void ClickItem(HWND dlg, int i) {
    HWND box = BoxOfItem(dlg, i);
    ASSERT_NE(box, nullptr) << "item " << i;
    ovx::ui::ClickAt(box, 4, 4);
}

class OrderDialog : public RecordChain {
protected:
    void SetUp() override {
        RecordChain::SetUp();
        ASSERT_EQ(series->CreateViewSet(viewSet.Put()), S_OK);
        Write(viewSet.Get(), &IOVXViewSet::put_ViewName, u"Full mouth series");
    }
    void TearDown() override {
        ovx::ui::ClearDialogHandlers();
        viewSet.Reset();
        RecordChain::TearDown();
    }
    void Fill(const std::vector<Place>& places, const std::vector<SHORT>& orders = {}) {
        for (std::size_t i = 0; i < places.size(); ++i) {
            ComPtr<IOVXViewSetItem> item = CreateAs<IOVXViewSetItem>("OVXData.OVXViewSetItem");
            ASSERT_TRUE(item);
            item->put_Number(places[i].number);
            item->put_Order(orders.empty() ? places[i].number : orders[i]);
            item->put_ViewRectLeft(places[i].left);
            item->put_ViewRectTop(places[i].top);
            item->put_ViewRectWidth(places[i].width);
            item->put_ViewRectHeight(places[i].height);
            ASSERT_EQ(viewSet->Add(item.Get()), S_OK);
        }
    }
    std::vector<SHORT> Orders() const {
        std::vector<SHORT> out;
        LONG count = 0;
        viewSet->get_Count(&count);
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<IOVXViewSetItem> item;
            SHORT order = -99;
            if (SUCCEEDED(viewSet->get_Item(i, item.Put()))) item->get_Order(&order);
            out.push_back(order);
        }
        return out;
    }
    static ComPtr<IOVXOrderDlg> NewDialog() {
        ComPtr<IOVXOrderDlg> d;
        EXPECT_EQ(CoCreateInstance(ovxdata::CLSID_OVXOrderDlg, nullptr, CLSCTX_INPROC_SERVER, IOVXOrderDlg::iid,
                                   d.PutVoid()),
                  S_OK);
        return d;
    }
    // Shows a dialog given this view set (none when `give` is false); `user`
    // acts inside its loop and must end it (else it is cancelled). The end code.
    int Show(const std::function<void(HWND)>& user, LONG_PTR initParam = 0, bool give = true) {
        ComPtr<IOVXOrderDlg> dialog = NewDialog();
        if (!dialog) return -1;
        if (give) {
            EXPECT_EQ(dialog->SetData(viewSet.Get()), S_OK);
        }
        return Run(dialog.Get(), user, initParam);
    }
    int Run(IOVXOrderDlg* dialog, const std::function<void(HWND)>& user, LONG_PTR initParam = 0) {
        bool ran = false;
        ended_ = false;
        ovx::ui::ClearDialogHandlers();
        ovx::ui::OnDialog([&](HWND dlg) {
            if (ran || ovx::ui::TemplateIdOf(dlg) != kTemplate) return;
            ran = true;
            user(dlg);
            if (!ended_) Cancel(dlg);
        });
        INT result = -5;
        EXPECT_EQ(dialog->ShowDialog(0, initParam, &result), S_OK);
        ovx::ui::ClearDialogHandlers();
        EXPECT_TRUE(ran);
        return result;
    }
    // The buttons that end the dialog (a dialog ended stays until its loop returns).
    void Ok(HWND dlg) {
        ended_ = true;
        ovx::ui::Click(ovx::ui::FindControl(dlg, IDOK));
    }
    void Cancel(HWND dlg) {
        ended_ = true;
        ovx::ui::Click(ovx::ui::FindControl(dlg, IDCANCEL));
    }

    ComPtr<IOVXViewSet> viewSet;
    bool ended_ = false;
};

// ---- The click rule ----------------------------------------------------------------------
// Worked from the rule, starting from orders 1 2 3 4 (the next order 1).
struct ClickCase {
    const char* name;
    std::vector<int> clicks;  // items, in click order
    std::vector<SHORT> orders;
};
const ClickCase kClickCases[] = {
    // Item 3 takes 1; items 1 and 2 (orders 1 and 2, below 3) move to 2 and 3.
    {"OneClick", {3}, {2, 3, 1, 4}},
    // Taken back: next is 1 again, item 3 keeps 1, no marked box above it.
    {"ClickedTwice", {3, 3}, {2, 3, 1, 4}},
    // ... so the next click gives 1 again: item 4 takes it, items 3, 1, 2 move up.
    {"ClickedTwiceThenAnother", {3, 3, 4}, {3, 4, 2, 1}},
    // 4 takes 1 (others 2 3 4), 1 takes 2, then 4 is taken back: next 2, item 4
    // gets 2, and the marked item 1 above its 1 moves down to 1.
    {"TakenBackAfterAnother", {4, 1, 4}, {1, 3, 4, 2}},
    {"Backwards", {4, 3, 2, 1}, {4, 3, 2, 1}},
    {"InNumberOrder", {1, 2, 3, 4}, {1, 2, 3, 4}},
};

class Clicks : public OrderDialog, public testing::WithParamInterface<ClickCase> {};

TEST_P(Clicks, NumberTheBoxesInTheOrderOfTheClicks) {
    const ClickCase& c = GetParam();
    Fill(kGrid);
    const int result = Show([&](HWND dlg) {
        for (int item : c.clicks) ClickItem(dlg, item);
        Ok(dlg);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Orders(), c.orders);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Clicks, testing::ValuesIn(kClickCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrderDialog, CancelAndTheCloseBoxWriteNoOrder) {
    Fill(kGrid, {4, 3, 2, 1});
    const int result = Show([&](HWND dlg) {
        ClickItem(dlg, 1);
        ClickItem(dlg, 2);
        Cancel(dlg);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(Orders(), (std::vector<SHORT>{4, 3, 2, 1}));
    // The close box cancels as well.
    EXPECT_EQ(Show([&](HWND dlg) {
                  ClickItem(dlg, 3);
                  ended_ = true;
                  ovx::ui::ClickCloseBox(dlg);
              }),
              IDCANCEL);
    EXPECT_EQ(Orders(), (std::vector<SHORT>{4, 3, 2, 1}));
}

TEST_F(OrderDialog, OkWritesEveryItemsOrderChangedOrNot) {
    Fill(kGrid);
    const int result = Show([&](HWND dlg) {
        // Meanwhile the host changes its own item: OK writes the dialog's order over it.
        ComPtr<IOVXViewSetItem> second;
        ASSERT_EQ(viewSet->get_Item(2, second.Put()), S_OK);
        second->put_Order(9);
        ClickItem(dlg, 4);
        Ok(dlg);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Orders(), (std::vector<SHORT>{2, 3, 4, 1}));
}

TEST_F(OrderDialog, ResetOrderGivesEveryItemItsNumberAndStartsTheClicksAgain) {
    Fill(kGrid, {4, 2, 3, 1});
    Show([&](HWND dlg) {
        ClickItem(dlg, 2);
        ovx::ui::Click(ovx::ui::FindControl(dlg, kReset));
        // Orders 1 2 3 4 again and nothing marked: item 4 takes the first order.
        ClickItem(dlg, 4);
        Ok(dlg);
    });
    EXPECT_EQ(Orders(), (std::vector<SHORT>{2, 3, 4, 1}));
}

struct TopToBottomCase {
    const char* name;
    std::vector<Place> places;
    std::vector<SHORT> orders;
};
const TopToBottomCase kTopToBottomCases[] = {
    // Numbered from 0, so ordered from 0: by top, equal tops by left.
    {"NumberedFromZero", {{0, 300, 400}, {1, 300, 150}, {2, 50, 400}, {3, 50, 150}}, {3, 1, 2, 0}},
    // (top, left) = (5, 0), (5, 0), (1, 0): the exchange that brings item 3
    // to the front moves item 1 behind item 2.
    {"EqualPlacesChangePlaces", {{1, 0, 5}, {2, 0, 5}, {3, 0, 1}}, {3, 2, 1}},
    {"Grid", kGrid, {1, 2, 3, 4}},
};

class TopToBottom : public OrderDialog, public testing::WithParamInterface<TopToBottomCase> {};

TEST_P(TopToBottom, OrdersTheBoxesByRowsFromTheFirstOrder) {
    const TopToBottomCase& c = GetParam();
    std::vector<SHORT> backwards;
    for (std::size_t i = 0; i < c.places.size(); ++i) backwards.push_back(SHORT(c.places.size() - i));
    Fill(c.places, backwards);
    Show([&](HWND dlg) {
        ClickItem(dlg, 1);
        ovx::ui::Click(ovx::ui::FindControl(dlg, kTopToBottom));
        Ok(dlg);
    });
    EXPECT_EQ(Orders(), c.orders);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TopToBottom, testing::ValuesIn(kTopToBottomCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrderDialog, AMirroredPictureShowsTheBoxesLeftRightExchangedAndOrdersFollowTheClicks) {
    Fill(kGrid);
    std::string name;
    Show(
        [&](HWND dlg) {
            name = ovx::ui::Text(ovx::ui::FindControl(dlg, kSeriesName));
            RECT picture{}, first{}, second{};
            GetClientRect(Preview(dlg), &picture);
            GetWindowRect(BoxOfItem(dlg, 1), &first);
            GetWindowRect(BoxOfItem(dlg, 2), &second);
            EXPECT_GT(first.left, second.left) << "item 1, at the left of the layout, shows at the right";
            // The left box of the picture is item 2's: clicking it gives item 2 the first order.
            HWND leftmost = second.left < first.left ? BoxOfItem(dlg, 2) : BoxOfItem(dlg, 1);
            ovx::ui::ClickAt(leftmost, 4, 4);
            Ok(dlg);
        },
        1);
    EXPECT_EQ(name, "Full mouth series");
    EXPECT_EQ(Orders(), (std::vector<SHORT>{2, 1, 3, 4}));
}

// ---- Data in and out -------------------------------------------------------------------------
TEST_F(OrderDialog, SetDataAndGetDataCheckTheirArguments) {
    ComPtr<IOVXOrderDlg> dialog = NewDialog();
    ASSERT_TRUE(dialog);
    ComPtr<IDispatch> out;
    EXPECT_EQ(dialog->GetData(out.Put()), E_FAIL) << "before SetData";
    EXPECT_EQ(dialog->GetData(nullptr), E_POINTER);
    EXPECT_EQ(dialog->SetData(nullptr), E_POINTER);
    EXPECT_EQ(dialog->SetData(series.Get()), E_NOINTERFACE);
    EXPECT_EQ(dialog->ShowDialog(0, 0, nullptr), E_POINTER);
    ASSERT_EQ(dialog->SetData(viewSet.Get()), S_OK);
    ASSERT_EQ(dialog->GetData(out.Put()), S_OK);
    EXPECT_TRUE(ovx::com::SameIdentity(out.Get(), viewSet.Get())) << "the host's view set, not the copy";
}

TEST_F(OrderDialog, WithoutDataTheDialogIsEmptyAndOkWritesNothing) {
    Fill(kGrid, {4, 3, 2, 1});
    std::string name = "?";
    HWND firstBox = reinterpret_cast<HWND>(1);
    const int result = Show(
        [&](HWND dlg) {
            name = ovx::ui::Text(ovx::ui::FindControl(dlg, kSeriesName));
            firstBox = BoxOfItem(dlg, 1);
            Ok(dlg);
        },
        0, false);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(name, "");
    EXPECT_EQ(firstBox, nullptr);
    EXPECT_EQ(Orders(), (std::vector<SHORT>{4, 3, 2, 1}));
}

// The view set's own ShowOrderDialog, for a host that makes everything
// through the data factory: OK reports the change, Cancel none.
TEST_F(OrderDialog, TheViewSetShowsItAndReportsAnOk) {
    ComPtr<IOVXDataFactory> factory = CreateAs<IOVXDataFactory>("OVXData.OVXDataFactory");
    ASSERT_TRUE(factory);
    ComPtr<IOVXPatient> hostPatient;
    ComPtr<IOVXStudy> hostStudy;
    ComPtr<IOVXSeries> hostSeries;
    ASSERT_EQ(factory->CreatePatient(hostPatient.Put()), S_OK);
    ASSERT_EQ(hostPatient->CreateStudy(hostStudy.Put()), S_OK);
    ASSERT_EQ(hostStudy->CreateSeries(hostSeries.Put()), S_OK);
    viewSet.Reset();
    ASSERT_EQ(hostSeries->CreateViewSet(viewSet.Put()), S_OK);
    Fill(kGrid);
    for (bool ok : {false, true}) {
        ovx::ui::OnDialog([&](HWND dlg) {
            if (ovx::ui::TemplateIdOf(dlg) != kTemplate) return;
            ClickItem(dlg, 2);
            if (ok) Ok(dlg);
            else Cancel(dlg);
        });
        VARIANT_BOOL modified = 7;
        EXPECT_EQ(viewSet->ShowOrderDialog(VARIANT_FALSE, &modified), ok ? S_OK : S_FALSE);
        ovx::ui::ClearDialogHandlers();
        EXPECT_EQ(modified, ok ? 1 : 0);
        EXPECT_EQ(Orders(), ok ? (std::vector<SHORT>{2, 1, 3, 4}) : (std::vector<SHORT>{1, 2, 3, 4}));
    }
}

// ---- Help, languages and the picture ----------------------------------------------------------
TEST_F(OrderDialog, HelpShowsAPopUpOverItsControlsElseTheTopic) {
    Fill(kGrid);
    const auto before = ovx::hhctrl::ReadHelpRequests(ovx::testing::RootPath()).size();
    RECT reset{}, ok{};
    Show([&](HWND dlg) {
        GetWindowRect(ovx::ui::FindControl(dlg, kReset), &reset);
        GetWindowRect(ovx::ui::FindControl(dlg, IDOK), &ok);
        ovx::ui::Help(ovx::ui::FindControl(dlg, kReset), POINT{reset.left + 4, reset.top + 3});
        ovx::ui::Help(ovx::ui::FindControl(dlg, IDOK), POINT{ok.left + 6, ok.top + 2});
        ovx::ui::Help(dlg, POINT{-50, -50});
        ovx::ui::Click(ovx::ui::FindControl(dlg, kHelp));
        Ok(dlg);
    });
    const auto requests = ovx::hhctrl::ReadHelpRequests(ovx::testing::RootPath());
    ASSERT_EQ(requests.size(), before + 4);
    EXPECT_EQ(requests[before].command, unsigned(HH_DISPLAY_TEXT_POPUP));
    EXPECT_EQ(requests[before].popupId, 50029u);
    EXPECT_EQ(requests[before].popupText, "Click this button to set default order of boxes");
    EXPECT_EQ(requests[before].popupX, reset.left + 4);
    EXPECT_EQ(requests[before].popupY, reset.bottom + 8);
    EXPECT_EQ(requests[before + 1].popupId, 50033u);
    EXPECT_EQ(requests[before + 1].popupText, "Click this button to accept changes");
    EXPECT_EQ(requests[before + 1].popupY, ok.bottom + 8);
    for (std::size_t i : {before + 2, before + 3}) {
        EXPECT_EQ(requests[i].command, unsigned(HH_HELP_CONTEXT));
        EXPECT_EQ(requests[i].data, 136172u);
    }
}

OVX_CHILD_PROCESS(OrderDialogInTheLanguageLibrary) {
    if (CoInitialize(nullptr) != S_OK) return 10;
    int rc = 0;
    {
        ComPtr<IOVXPatient> patient;
        CLSID clsid{};
        if (CLSIDFromProgID(u"OVXData.OVXPatient", &clsid) != S_OK) return 11;
        if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXPatient::iid, patient.PutVoid()) != S_OK) return 12;
        ComPtr<IOVXStudy> study;
        ComPtr<IOVXSeries> series;
        ComPtr<IOVXViewSet> viewSet;
        patient->CreateStudy(study.Put());
        study->CreateSeries(series.Put());
        if (!series || series->CreateViewSet(viewSet.Put()) != S_OK) return 13;
        ComPtr<IOVXOrderDlg> dialog;
        if (CoCreateInstance(ovxdata::CLSID_OVXOrderDlg, nullptr, CLSCTX_ALL, IOVXOrderDlg::iid, dialog.PutVoid()) != S_OK)
            return 14;
        if (dialog->SetData(viewSet.Get()) != S_OK) return 15;
        bool opened = false;
        ovx::ui::OnDialog([&](HWND dlg) {
            opened = true;
            RECT r{};
            HWND reset = ovx::ui::FindControl(dlg, kReset);
            GetWindowRect(reset, &r);
            ovx::ui::Help(reset, POINT{r.left + 2, r.top + 2});
            ovx::ui::Click(ovx::ui::FindControl(dlg, IDOK));
        });
        INT result = 0;
        if (dialog->ShowDialog(0, 0, &result) != S_OK || result != IDOK || !opened) return 16;
        const auto requests = ovx::hhctrl::ReadHelpRequests(ovx::testing::RootPath());
        if (requests.empty()) return 17;
        std::fprintf(stderr, "pop-up: %s\n", requests.back().popupText.c_str());
        if (requests.back().popupText != "Standardreihenfolge wiederherstellen") rc = 18;
    }
    CoUninitialize();
    return rc;
}

TEST_F(OrderDialog, WhileItRunsTheLanguageLibraryGivesItsTexts) {
    // The library has no dialog of its own: the module's shows.
    EXPECT_EQ(RunWithTestLanguage("OrderDialogInTheLanguageLibrary"), 0);
}

TEST_F(OrderDialog, RendersWithItsNumberedBoxes) {
    // A full-mouth layout: seven slots above, four bitewings, seven below.
    std::vector<Place> places;
    SHORT number = 1;
    for (int i = 0; i < 7; ++i) places.push_back({number++, SHORT(10 + i * 145), 140, 130, 170});
    for (int i = 0; i < 4; ++i) places.push_back({number++, SHORT(60 + i * 230), 340, 200, 150});
    for (int i = 0; i < 7; ++i) places.push_back({number++, SHORT(10 + i * 145), 520, 130, 170});
    Fill(places);
    const std::string path = std::string(PNG_FOLDER) + "/order_dialog.png";
    Show([&](HWND dlg) {
        ClickItem(dlg, 12);
        ClickItem(dlg, 7);
        EXPECT_TRUE(ovx::ui::RenderToPng(dlg, path));
        Ok(dlg);
    });
    EXPECT_TRUE(ovx::testing::Exists(path));
    // Item 12 took the first order and items 1 to 11 moved up behind it;
    // item 7 took the second and items 1 to 6 moved up behind that.
    EXPECT_EQ(Orders(), (std::vector<SHORT>{3, 4, 5, 6, 7, 8, 2, 9, 10, 11, 12, 1, 13, 14, 15, 16, 17, 18}));
}

}  // namespace
