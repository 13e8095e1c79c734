// The view-set editor as a host and its user meet it: the control and the
// data server installed and registered side by side, EditViewSet called
// on a series' view set, the editor driven from inside its modal loop, and
// the layout read back through the view set's items. The expected places
// are worked by hand from the layout rules.

#include "page_host.h"

#include <ovx/hhctrl/help_log.h>
#include <ovx/platform/text.h>
#include <ovxdata/classes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

using namespace ovxxray::testing;
using ovx::com::ComPtr;

// Controls of the editor and its pages.
enum : int {
    // The editor's and pages' controls are known to these tests only by these ids, so the values
    // must match the ids in the dialog templates.
    kName = 9010,
    kSeriesType = 9032,
    kMaxillaryRight = 9011,
    kBitewingRight = 9012,
    kMandibularRight = 9013,
    kMaxillaryCenter = 9014,
    kMandibularCenter = 9015,
    kMaxillaryLeft = 9016,
    kBitewingLeft = 9017,
    kMandibularLeft = 9018,
    kHorizontalBitewings = 9019,
    kVerticalBitewings = 9020,
    kHorizontalAnterior = 9021,
    kVerticalAnterior = 9022,
    kPreviewFrame = 9023,
    kLabelRight = 9024,
    kLabelLeft = 9025,
    // The grid page's count edits and kind lists use small ids, outside the 90xx range of the
    // editor and the standard page.
    kHorizontalRows = 101,
    kHorizontalColumns = 102,
    kVerticalRows = 103,
    kVerticalColumns = 104,
    kHorizontalType = 1000,
    kVerticalType = 1001,
    kHorizontalsOnTop = 9030,
    kVerticalsOnTop = 9031,
};
// Edit compares each opened dialog's template id with kEditorTemplate to pick out the editor.
// PageShown looks up the standard and grid pages by these ids.
constexpr int kEditorTemplate = 9005;
constexpr int kStandardTemplate = 9006;
constexpr int kGridTemplate = 9007;

// The copy takes the BSTR's stored length, so embedded nulls are kept. A null BSTR, such as a
// getter that failed leaves, gives an empty string.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// An item as the view set holds it.
struct Item {
    // The item fields that the layout tables compare. ReadItems checks the other getters it calls
    // against these and does not keep them.
    SHORT type, orientation, left, top, width, height;
    // number defaults to 0 so that a row giving only the first six values still builds and
    // compares as 0.
    SHORT number = 0;
    std::u16string image;
};

// One line per item lets EXPECT_EQ show every field of a mismatch at once. The image is left out,
// so layout checks ignore which image an item holds.
std::string Describe(const Item& i) {
    std::ostringstream out;
    out << "type " << i.type << " orientation " << i.orientation << " at " << i.left << "," << i.top << " "
        << i.width << "x" << i.height << " number " << i.number;
    return out.str();
}

// View-set items are indexed from 1, as both loops below count. A failed get_Item is recorded as a
// non-fatal failure naming the index, and the pointer comes back empty.
ComPtr<IOVXViewSetItem> ItemAt(IOVXViewSet* viewSet, LONG index) {
    ComPtr<IOVXViewSetItem> item;
    EXPECT_EQ(viewSet->get_Item(index, item.Put()), S_OK) << index;
    return item;
}

// Every item, with the rules every made item keeps checked on the way.
std::vector<Item> ReadItems(IOVXViewSet* viewSet) {
    // If get_Count fails, count stays 0, the loop never runs and the result is empty.
    LONG count = 0;
    viewSet->get_Count(&count);
    std::vector<Item> items;
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IOVXViewSetItem> item = ItemAt(viewSet, i);
        // A missing item is skipped, so the vector can be shorter than Count. The size assertions
        // in the tests then report it.
        if (!item) continue;
        Item v{};
        // These are checked on every item rather than kept: the order equals the number, the
        // caption is 15 high and the default size equals the view rectangle.
        SHORT order = 0, caption = 0, defaultWidth = 0, defaultHeight = 0;
        // Starting at -1 means a getter that writes nothing fails the check against 0.
        LONG source = -1;
        BSTR image = nullptr;
        item->get_Type(&v.type);
        item->get_Orientation(&v.orientation);
        item->get_ViewRectLeft(&v.left);
        item->get_ViewRectTop(&v.top);
        item->get_ViewRectWidth(&v.width);
        item->get_ViewRectHeight(&v.height);
        item->get_Number(&v.number);
        item->get_Order(&order);
        item->get_CaptionHeight(&caption);
        item->get_DefaultWidth(&defaultWidth);
        item->get_DefaultHeight(&defaultHeight);
        item->get_Source(&source);
        item->get_ImageUID(&image);
        v.image = Text(image);
        // get_ImageUID hands over a BSTR that the caller frees, so its text is copied into the
        // item first.
        SysFreeString(image);
        // Streaming i names the 1-based item that broke a rule.
        EXPECT_EQ(order, v.number) << i;
        EXPECT_EQ(caption, 15) << i;
        EXPECT_EQ(defaultWidth, v.width) << i;
        EXPECT_EQ(defaultHeight, v.height) << i;
        EXPECT_EQ(source, 0) << i;
        items.push_back(v);
    }
    return items;
}

// Everything a view set holds, as text, to compare before and after.
std::string Snapshot(IOVXViewSet* viewSet) {
    // Every getter of the view set and of its items, series UID included, is flattened into one
    // string. A single equality then shows whether anything at all changed.
    std::ostringstream out;
    BSTR uid = nullptr, name = nullptr;
    LONG mode = 0, type = 0, count = 0;
    viewSet->get_UID(&uid);
    viewSet->get_ViewName(&name);
    viewSet->get_Mode(&mode);
    viewSet->get_Type(&type);
    viewSet->get_Count(&count);
    out << ovx::platform::WideToAnsi(Text(uid)) << "|" << ovx::platform::WideToAnsi(Text(name)) << "|" << mode << "|"
        << type << "|" << count << "\n";
    // Both strings are freed only after being written out, because the getters hand ownership of
    // the BSTRs to the caller.
    SysFreeString(uid);
    SysFreeString(name);
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IOVXViewSetItem> item = ItemAt(viewSet, i);
        SHORT v[12] = {};
        LONG source = 0;
        BSTR image = nullptr, series = nullptr;
        // The SHORT getters fill fixed slots in a fixed order, so two snapshots line up field by
        // field.
        item->get_Number(&v[0]);
        item->get_Order(&v[1]);
        item->get_Type(&v[2]);
        item->get_Orientation(&v[3]);
        item->get_ViewRectLeft(&v[4]);
        item->get_ViewRectTop(&v[5]);
        item->get_ViewRectWidth(&v[6]);
        item->get_ViewRectHeight(&v[7]);
        item->get_CaptionHeight(&v[8]);
        item->get_DefaultWidth(&v[9]);
        item->get_DefaultHeight(&v[10]);
        item->get_Source(&source);
        item->get_ImageUID(&image);
        item->get_SeriesUID(&series);
        // Every field ends in a comma. Snapshots are only compared with each other, so the
        // trailing comma does no harm.
        for (SHORT x : v) out << x << ",";
        out << source << "," << ovx::platform::WideToAnsi(Text(image)) << "," << ovx::platform::WideToAnsi(Text(series))
            << "\n";
        SysFreeString(image);
        SysFreeString(series);
    }
    return out.str();
}

// A pointer to a BSTR setter lets UID and ViewName share one helper. The BSTR is allocated and
// freed around the one call.
void PutText(IOVXViewSet* viewSet, HRESULT (STDMETHODCALLTYPE IOVXViewSet::*put)(BSTR), const char16_t* text) {
    BSTR b = SysAllocString(text);
    (viewSet->*put)(b);
    SysFreeString(b);
}

// The editor's control `id` (its pages' controls included).
HWND Control(HWND editor, int id) { return ovx::ui::FindControl(editor, id); }

// The whole text at once, as a paste gives it (one change); typing gives
// one change per key.
void Type(HWND editor, int id, const std::string& text) { SetWindowTextA(Control(editor, id), text.c_str()); }

// The page is looked up by template alone, not under a given editor, which works because only one
// editor is open at a time.
bool PageShown(int templateId) { return ovx::ui::IsVisible(ovx::ui::FindDialogByTemplate(templateId)); }

// The editor's help topic among the requests from `from` on (without a
// help file the contents follow the topic).
bool AskedForTopic(const std::vector<ovx::hhctrl::HelpRequest>& requests, std::size_t from) {
    // from is clamped to the size, so a start past the end searches nothing instead of running
    // past end(). The command and data pair picks out the editor's topic request.
    return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(std::min(from, requests.size())),
                       requests.end(),
                       [](const ovx::hhctrl::HelpRequest& r) { return r.command == 15u && r.data == 152365u; });
}

// Exact text match over every box recorded since the last clear. The tests clear before a step so
// that the counts cover only that step.
std::vector<ovx::ui::MessageBoxRecord> BoxesSaying(const std::string& text) {
    std::vector<ovx::ui::MessageBoxRecord> found;
    for (const auto& box : ovx::ui::MessageBoxes())
        if (box.text == text) found.push_back(box);
    return found;
}

// The control and the data server, each installed and registered, and a
// view set of a series of the data server.
class ViewSetEditor : public HostedControlTest {
protected:
    // The order is needed. The host comes first. The data server is then copied into the install
    // folder and registered, so the factory class can be created. Patient, study, series and view
    // set are made in a chain because each comes from its parent.
    void SetUp() override {
        HostedControlTest::SetUp();
        // Overwriting replaces a file already in the install folder rather than failing on it.
        std::filesystem::copy_file(OVXDATA_PATH, HostFile(std::string(kInstallFolder) + "\\OVXData.so"),
                                   std::filesystem::copy_options::overwrite_existing);
        dataServer_ = LoadLibraryA((std::string(kInstallFolder) + "\\OVXData.DLL").c_str());
        // A failed assertion ends SetUp, but TearDown still runs; its null check then skips
        // unregistering and freeing.
        ASSERT_TRUE(dataServer_);
        ASSERT_EQ(DataServerExport("DllRegisterServer")(), S_OK);
        ComPtr<IOVXDataFactory> factory;
        ASSERT_EQ(CoCreateInstance(ovxdata::CLSID_OVXDataFactory, nullptr, CLSCTX_ALL, IOVXDataFactory::iid,
                                   factory.PutVoid()),
                  S_OK);
        ASSERT_EQ(factory->CreatePatient(patient_.Put()), S_OK);
        ASSERT_EQ(patient_->CreateStudy(study_.Put()), S_OK);
        ASSERT_EQ(study_->CreateSeries(series_.Put()), S_OK);
        ASSERT_EQ(series_->CreateViewSet(viewSet_.Put()), S_OK);
        // A fixed UID lets the tests check that OK keeps it and that each host image UID extends
        // it.
        PutText(viewSet_.Get(), &IOVXViewSet::put_UID, u"1.2.826.0.1.3680043.9.7.1");
        // Cleared here so that no box recorded during setup is counted by a test.
        ovx::ui::ClearMessageBoxes();
    }
    // Handlers, images and every view-set object are released before the server is unregistered
    // and its library freed. No object of that library is released after it is gone.
    void TearDown() override {
        ovx::ui::ClearDialogHandlers();
        images_.clear();
        viewSet_.Reset();
        series_.Reset();
        study_.Reset();
        patient_.Reset();
        if (dataServer_) {
            DataServerExport("DllUnregisterServer")();
            FreeLibrary(dataServer_);
        }
        HostedControlTest::TearDown();
    }
    // The export is looked up on each call and typed as taking no arguments and returning HRESULT,
    // the shape of DllRegisterServer and DllUnregisterServer.
    HRESULT (*DataServerExport(const char* name))() {
        return reinterpret_cast<HRESULT (*)()>(GetProcAddress(dataServer_, name));
    }

    // EditViewSet on the series' view set (or another), with `drive` run
    // inside the editor's loop; an editor that `drive` leaves open is
    // cancelled after it.
    HRESULT Edit(VARIANT_BOOL flipped, const std::function<void(HWND)>& drive, VARIANT_BOOL* ok,
                 IDispatch* viewSet = nullptr) {
        // Reset on each call, so a test can tell whether this call opened no editor or exactly
        // one.
        opened_ = 0;
        // The handler is called for every dialog shown. Pages and message boxes fail the template
        // check and are ignored.
        ovx::ui::OnDialog([&](HWND dialog) {
            if (ovx::ui::TemplateIdOf(dialog) != kEditorTemplate) return;
            ++opened_;
            // drive runs while EditViewSet is still inside the editor's modal loop, so its checks
            // see the live dialog.
            drive(dialog);
            // Posted: an editor that `drive` ended leaves its loop first.
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        });
        // A null viewSet picks the fixture's own. EditViewSet returns only once the editor's loop
        // has ended.
        const HRESULT hr = control_->EditViewSet(viewSet ? viewSet : viewSet_.Get(), flipped, ok);
        // The handler captures drive and locals by reference, so it is cleared before they go out
        // of scope and before a later Edit in the same test.
        ovx::ui::ClearDialogHandlers();
        return hr;
    }

    // Lays out a standard series: the counts by edit, then the two turns.
    static void Standard(HWND editor, const std::vector<std::pair<int, const char*>>& counts, bool verticalAnterior,
                         bool verticalBitewings) {
        // The series type is chosen first so that the standard page is showing before its controls
        // are set.
        ovx::ui::Choose(Control(editor, kSeriesType), "Standard Series");
        // The two turns are set before any count, so each count is checked against the orientation
        // already chosen. For example, 4 in a center area passes as vertical but not as
        // horizontal.
        ovx::ui::Check(Control(editor, verticalAnterior ? kVerticalAnterior : kHorizontalAnterior), true);
        ovx::ui::Check(Control(editor, verticalBitewings ? kVerticalBitewings : kHorizontalBitewings), true);
        // Each area is zeroed first, so only the counts given survive whatever the editor showed
        // when it opened.
        for (int id : {kMaxillaryRight, kBitewingRight, kMandibularRight, kMaxillaryCenter, kMandibularCenter,
                       kMaxillaryLeft, kBitewingLeft, kMandibularLeft})
            Type(editor, id, "0");
        for (const auto& [id, text] : counts) Type(editor, id, text);
    }

    // The kind on top is set first, then the columns and rows for each kind. Each Type is one
    // change, so each count is validated with the ones before it already in place.
    static void Grid(HWND editor, int hc, int hr, int vc, int vr, bool verticalsOnTop = false) {
        ovx::ui::Choose(Control(editor, kSeriesType), "Grid Series (Endo)");
        ovx::ui::Check(Control(editor, verticalsOnTop ? kVerticalsOnTop : kHorizontalsOnTop), true);
        Type(editor, kHorizontalColumns, std::to_string(hc));
        Type(editor, kHorizontalRows, std::to_string(hr));
        Type(editor, kVerticalColumns, std::to_string(vc));
        Type(editor, kVerticalRows, std::to_string(vr));
    }

    // The name is typed just before OK. OkNeedsANameAndSomeBoxes shows that OK refuses a blank
    // one.
    static void Accept(HWND editor, const std::string& name = "Full mouth") {
        Type(editor, kName, name);
        ovx::ui::Click(GetDlgItem(editor, IDOK));
    }

    // A host item with a real image of the series in it (or none).
    void AddHostItem(SHORT type, SHORT orientation, bool withImage) {
        ComPtr<IOVXViewSetItem> item;
        CLSID clsid{};
        // The item is made through the registered class by its ProgID, as a host outside the
        // library would make it.
        ASSERT_EQ(CLSIDFromProgID(u"OVXData.OVXViewSetItem.1", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXViewSetItem::iid, item.PutVoid()), S_OK);
        LONG count = 0;
        viewSet_->get_Count(&count);
        // Number and order are the next position, count + 1, so each call appends.
        item->put_Number(static_cast<SHORT>(count + 1));
        item->put_Order(static_cast<SHORT>(count + 1));
        item->put_Type(type);
        item->put_Orientation(orientation);
        // Items sit 170 apart on a row at top 300. The third item (count 2) gets left 10 + 340 =
        // 350. A vertical item is 113 x 168 and a horizontal one 148 x 124.
        item->put_ViewRectLeft(static_cast<SHORT>(10 + 170 * count));
        item->put_ViewRectTop(300);
        item->put_ViewRectWidth(orientation ? 113 : 148);
        item->put_ViewRectHeight(orientation ? 168 : 124);
        item->put_CaptionHeight(15);
        if (withImage) {
            ComPtr<IOVXImage> image;
            ASSERT_EQ(series_->CreateImage(image.Put()), S_OK);
            // 64 x 48 bytes at depth 8, all set to count * 40, so each image's pixels differ from
            // the others'.
            const std::vector<unsigned char> pixels(64 * 48, static_cast<unsigned char>(count * 40));
            ASSERT_EQ(image->AllocPixelData(static_cast<LONG>(pixels.size())), S_OK);
            LONG_PTR address = 0;
            // The pixels are written only between LockPixels and ReleasePixels, through the
            // address LockPixels returns.
            ASSERT_EQ(image->LockPixels(&address), S_OK);
            std::copy(pixels.begin(), pixels.end(), reinterpret_cast<unsigned char*>(address));
            image->ReleasePixels();
            image->put_Width(64);
            image->put_Height(48);
            image->put_Depth(8);
            // The image UID is the view set's UID plus the item's number, so the second item's
            // image ends in ".2", as OkMovesImagesToMatchingEmptyItemsAndKeepsTheUid expects.
            const std::u16string uid = u"1.2.826.0.1.3680043.9.7.1." + ovx::platform::AnsiToWide(std::to_string(count + 1));
            BSTR b = SysAllocString(uid.c_str());
            image->put_UID(b);
            // The same UID goes on the image and on the item, which is how the item refers to the
            // image.
            item->put_ImageUID(b);
            SysFreeString(b);
            // images_ keeps each image referenced until TearDown clears it.
            images_.push_back(image);
        }
        ASSERT_EQ(viewSet_->Add(item.Get()), S_OK);
    }

    HMODULE dataServer_ = nullptr;
    ComPtr<IOVXPatient> patient_;
    ComPtr<IOVXStudy> study_;
    ComPtr<IOVXSeries> series_;
    ComPtr<IOVXViewSet> viewSet_;
    std::vector<ComPtr<IOVXImage>> images_;
    // Set by each call to Edit.
    int opened_ = 0;
};

// ---- Standard series ---------------------------------------------------------------------
struct StandardCase {
    const char* name;
    std::vector<std::pair<int, const char*>> counts;
    bool verticalAnterior;
    bool verticalBitewings;
    // The items expected after OK, in the order the view set returns them.
    std::vector<Item> items;  // type, orientation, left, top, width, height, number
};

// gtest prints the case's name in test names and failures instead of its raw bytes.
void PrintTo(const StandardCase& c, std::ostream* out) { *out << c.name; }

const StandardCase kStandardCases[] = {
    // Built at 450,366 and centred by (6, 7).
    {"OneVerticalMaxillaryCenter", {{kMaxillaryCenter, "1"}}, true, false, {{2, 1, 456, 373, 113, 168, 1}}},
    // Gap (645 - 620) / 4 = 6 between the anterior boxes; the right bitewing
    // area then ends at 180 and its two boxes stack; centred by (99, 7).
    {"FiveVerticalAnteriorsStackTheBitewings",
     {{kMaxillaryCenter, "5"}, {kBitewingRight, "2"}},
     true,
     false,
     {{2, 1, 289, 373, 113, 168, 1},
      {2, 1, 419, 373, 113, 168, 2},
      {2, 1, 549, 373, 113, 168, 3},
      {2, 1, 679, 373, 113, 168, 4},
      {2, 1, 809, 373, 113, 168, 5},
      {5, 0, 103, 328, 148, 124, 6},
      {5, 0, 103, 462, 148, 124, 7}}},
    // Row width 504 in an area 505 wide: gap 2, placed from x 1 at the
    // area's end; centred by (267, 71).
    {"ThreeHorizontalsInASideArea",
     {{kMaxillaryRight, "3"}},
     false,
     false,
     {{3, 0, 268, 395, 148, 124, 1}, {3, 0, 438, 395, 148, 124, 2}, {3, 0, 608, 395, 148, 124, 3}}},
};

class StandardLayout : public ViewSetEditor, public ::testing::WithParamInterface<StandardCase> {};

// Each case lays out a standard series, accepts it, then compares every item read back with the
// hand-worked one.
TEST_P(StandardLayout, IsBuiltAndReadBackThroughTheItems) {
    const StandardCase& c = GetParam();
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(Edit(0, [&](HWND editor) {
                  Standard(editor, c.counts, c.verticalAnterior, c.verticalBitewings);
                  Accept(editor);
              }, &ok),
              S_OK);
    // ok is 1 only when the editor was closed with OK.
    EXPECT_EQ(ok, 1);
    const std::vector<Item> items = ReadItems(viewSet_.Get());
    // The sizes are asserted first, so indexing both vectors in the loop stays in range.
    ASSERT_EQ(items.size(), c.items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& got = items[i];
        const Item& want = c.items[i];
        EXPECT_EQ(Describe(got), Describe(want)) << "item " << i + 1;
    }
    LONG type = -1, mode = -1;
    viewSet_->get_Type(&type);
    viewSet_->get_Mode(&mode);
    // Type 0 marks a standard series, where the grid cases expect 1.
    EXPECT_EQ(type, 0);
    EXPECT_EQ(mode, 0);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(WorkedLayouts, StandardLayout, ::testing::ValuesIn(kStandardCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewSetEditor, StandardCountsOutsideTheirRangeAreRefusedWithTheFieldMessage) {
    VARIANT_BOOL ok = 0;
    Edit(0, [&](HWND editor) {
        Standard(editor, {{kMaxillaryLeft, "2"}}, true, false);
        // Cleared after the layout is set, so only the refusals that follow are counted.
        ovx::ui::ClearMessageBoxes();
        Type(editor, kMaxillaryLeft, "4");  // a side area holds 3 at most
        // An ASSERT inside drive returns only from the lambda. Edit then cancels the editor as
        // usual.
        ASSERT_EQ(BoxesSaying("Enter a whole number from 0 to 3.").size(), 1u);
        // A refused count puts the focus back on its field.
        EXPECT_EQ(GetFocus(), Control(editor, kMaxillaryLeft));
        Type(editor, kMaxillaryLeft, "2");
        // A center area holds 5 vertical boxes, but only 3 horizontal ones.
        Type(editor, kMaxillaryCenter, "4");
        // Turning the anteriors horizontal re-checks the center count of 4 against the smaller
        // limit and raises the second box with the same text.
        ovx::ui::Check(Control(editor, kHorizontalAnterior), true);
        EXPECT_EQ(BoxesSaying("Enter a whole number from 0 to 3.").size(), 2u);
        Type(editor, kMaxillaryCenter, "2");
        // A negative count draws a different message from an oversized one.
        Type(editor, kBitewingLeft, "-1");
        EXPECT_EQ(BoxesSaying("Enter a whole number of 0 or more.").size(), 1u);
        Type(editor, kBitewingLeft, "0");
        Accept(editor);
    }, &ok);
    EXPECT_EQ(ok, 1);
    // The last accepted counts: two horizontal boxes in two areas.
    const std::vector<Item> items = ReadItems(viewSet_.Get());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].type, 2);
    EXPECT_EQ(items[0].orientation, 0);
    // The center boxes come first and the left ones last, so type 2 leads and type 1 ends the
    // list.
    EXPECT_EQ(items[3].type, 1);
}

// ---- Grid series --------------------------------------------------------------------------
struct GridCase {
    const char* name;
    int hc, hr, vc, vr;
    bool verticalsOnTop;
    // count is the expected number of items. Only the first and last items are compared in full.
    std::size_t count;
    Item first, last;
};

// gtest prints the case's name instead of its raw bytes.
void PrintTo(const GridCase& c, std::ostream* out) { *out << c.name; }

const GridCase kGridCases[] = {
    // 24 steps down to 144 x 100 boxes, placed from x 1 at top 407; items
    // 144 - trunc(144 / 100 * 15) = 123 wide.
    {"SevenColumnsShrinkToFit", 7, 1, 0, 0, false, 7, {1, 0, 1, 407, 123, 100, 1}, {1, 0, 877, 407, 123, 100, 7}},
    // 57 steps of the heights only: 168 x 67 and 124 x 111 boxes.
    {"RowsOfBothKindsShrinkTheirHeights", 1, 4, 1, 3, false, 7, {1, 0, 427, 150, 131, 67, 1},
     {2, 1, 449, 654, 108, 111, 7}},
    {"VerticalsOnTop", 1, 4, 1, 3, true, 7, {2, 1, 449, 150, 108, 111, 1}, {1, 0, 427, 698, 131, 67, 7}},
};

class GridLayout : public ViewSetEditor, public ::testing::WithParamInterface<GridCase> {};

// Each case builds a grid, accepts it under the name "Endo" and checks the count, both end items
// and the series type.
TEST_P(GridLayout, IsBuiltAndReadBackThroughTheItems) {
    const GridCase& c = GetParam();
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(Edit(0, [&](HWND editor) {
                  Grid(editor, c.hc, c.hr, c.vc, c.vr, c.verticalsOnTop);
                  // Horizontal boxes of Left Maxillary (1), vertical ones of Center Maxillary (2).
                  Accept(editor, "Endo");
              }, &ok),
              S_OK);
    EXPECT_EQ(ok, 1);
    const std::vector<Item> items = ReadItems(viewSet_.Get());
    ASSERT_EQ(items.size(), c.count);
    EXPECT_EQ(Describe(items.front()), Describe(c.first));
    EXPECT_EQ(Describe(items.back()), Describe(c.last));
    LONG type = -1;
    viewSet_->get_Type(&type);
    // Type 1 marks a grid series.
    EXPECT_EQ(type, 1);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(WorkedLayouts, GridLayout, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewSetEditor, TooManyGridViewsAndUnparsableCountsLeaveTheWorkingCopyAsItWas) {
    VARIANT_BOOL ok = 0;
    Edit(0, [&](HWND editor) {
        Grid(editor, 7, 1, 0, 0);
        // The kind is chosen before the refused changes, so the items that are kept show it.
        ovx::ui::Choose(Control(editor, kHorizontalType), "Right Bitewing");
        // Cleared so that the count below starts with the first refusal.
        ovx::ui::ClearMessageBoxes();
        // 771 x 170 = 131,070 would wrap to -2 in 16 bits.
        Type(editor, kHorizontalColumns, "771");
        const auto refused = BoxesSaying("Too many views in this series.");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].caption, "Error in Viewset");
        // Only the low four bits hold the button set, so masking checks for MB_OK alone, whatever
        // other flags the box carries.
        EXPECT_EQ(refused[0].type & 0xF, static_cast<UINT>(MB_OK));
        // 20 x 20 boxes cannot shrink enough.
        Type(editor, kHorizontalColumns, "20");
        Type(editor, kHorizontalRows, "20");
        // Each of the two changes is refused, bringing the total to three.
        EXPECT_EQ(BoxesSaying("Too many views in this series.").size(), 3u);
        // Emptying a field, as a user does, refuses at once.
        ovx::ui::SetText(Control(editor, kHorizontalRows), "");
        EXPECT_EQ(BoxesSaying("Enter a whole number.").size(), 1u);
        // Accepted with whatever counts the working copy still holds after the refusals.
        Accept(editor, "Endo");
    }, &ok);
    EXPECT_EQ(ok, 1);
    // What the 7 columns built, of the type chosen then.
    const std::vector<Item> items = ReadItems(viewSet_.Get());
    ASSERT_EQ(items.size(), 7u);
    // The last item keeps the kind chosen earlier and the 123-wide size of the seven-column case.
    EXPECT_EQ(items[6].type, 5);
    EXPECT_EQ(items[6].width, 123);
}

// ---- The editor ----------------------------------------------------------------------------
TEST_F(ViewSetEditor, OkMovesImagesToMatchingEmptyItemsAndKeepsTheUid) {
    // Four host items, of which only the second (vertical) and the third (horizontal) hold images.
    AddHostItem(1, 0, false);
    AddHostItem(2, 1, true);   // a vertical image, item 2
    AddHostItem(3, 0, true);   // a horizontal image, item 3
    AddHostItem(4, 0, false);
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(Edit(0, [&](HWND editor) {
                  // Items 1 to 4 vertical (Maxillary Center), item 5 horizontal (Bitewing Right).
                  Standard(editor, {{kMaxillaryCenter, "4"}, {kBitewingRight, "1"}}, true, false);
                  Accept(editor, "  Series A ");
              }, &ok),
              S_OK);
    // After OK, each image is found on the first empty item of its orientation, counting from its
    // old position, and the rest stay empty.
    EXPECT_EQ(ok, 1);
    const std::vector<Item> items = ReadItems(viewSet_.Get());
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1].image, u"1.2.826.0.1.3680043.9.7.1.2");  // the first empty vertical item from 2
    EXPECT_EQ(items[4].image, u"1.2.826.0.1.3680043.9.7.1.3");  // the first empty horizontal item from 3
    for (std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(items[i].image, u"") << i;
    BSTR uid = nullptr, name = nullptr;
    viewSet_->get_UID(&uid);
    viewSet_->get_ViewName(&name);
    EXPECT_EQ(Text(uid), u"1.2.826.0.1.3680043.9.7.1");
    EXPECT_EQ(Text(name), u"  Series A ");  // kept as typed
    SysFreeString(uid);
    SysFreeString(name);
}

TEST_F(ViewSetEditor, ImagesWithoutAMatchingItemAreDropped) {
    // Two items of one kind, one horizontal and one vertical, with images ending in ".1" and ".2".
    AddHostItem(5, 0, true);
    AddHostItem(5, 1, true);
    VARIANT_BOOL ok = 0;
    Edit(0, [&](HWND editor) {
        Grid(editor, 2, 1, 0, 0);  // two horizontal items
        Accept(editor);
    }, &ok);
    EXPECT_EQ(ok, 1);
    const std::vector<Item> items = ReadItems(viewSet_.Get());
    ASSERT_EQ(items.size(), 2u);
    // The horizontal image finds the first of the two horizontal grid items.
    EXPECT_EQ(items[0].image, u"1.2.826.0.1.3680043.9.7.1.1");
    EXPECT_EQ(items[1].image, u"");  // the vertical image has no vertical item
}

TEST_F(ViewSetEditor, CancelLeavesTheViewSetExactlyAsItWas) {
    AddHostItem(1, 0, true);
    AddHostItem(6, 1, false);
    AddHostItem(12, 7, true);  // a type and an orientation the editor cannot place
    PutText(viewSet_.Get(), &IOVXViewSet::put_ViewName, u"Before");
    // A type and mode the editor never writes, so any write-back would show in the snapshot.
    viewSet_->put_Type(5);
    viewSet_->put_Mode(3);
    const std::string before = Snapshot(viewSet_.Get());
    // ok starts at 1, so the editor itself must set it to 0 on Cancel.
    VARIANT_BOOL ok = 1;
    ASSERT_EQ(Edit(0, [&](HWND editor) {
                  Grid(editor, 3, 2, 1, 1);
                  Type(editor, kName, "Changed");
                  ovx::ui::Click(GetDlgItem(editor, IDCANCEL));
              }, &ok),
              S_OK);
    // The editor opened once, and the cancel that Edit posts afterwards opens nothing new.
    EXPECT_EQ(opened_, 1);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Snapshot(viewSet_.Get()), before);
}

// A view set of another library that answers nothing: every member fails.
class SilentViewSet : public ovx::com::Object<SilentViewSet, IDispatch> {
public:
    // Every DISPID passed to Invoke, in call order.
    std::vector<DISPID> asked;
    // No type information is offered, so a caller cannot learn any member from it.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    // Every name lookup and every call fails. Each call is still recorded before it fails.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        asked.push_back(id);
        return DISP_E_MEMBERNOTFOUND;
    }
};

TEST_F(ViewSetEditor, AViewSetThatAnswersNothingOpensAndIsLeftAlone) {
    auto host = ComPtr<SilentViewSet>::Adopt(SilentViewSet::Make());
    // Starts at 1, so a cancel must set it to 0.
    VARIANT_BOOL ok = 1;
    EXPECT_EQ(Edit(0, [&](HWND editor) {
                  // With nothing readable, the editor opens with the name "UNTITLED" on the
                  // standard page.
                  EXPECT_EQ(ovx::ui::Text(Control(editor, kName)), "UNTITLED");
                  EXPECT_TRUE(PageShown(kStandardTemplate));
                  // Counts are changed but never accepted, so Edit's cancel closes the editor with
                  // nothing written back.
                  Standard(editor, {{kMaxillaryCenter, "2"}}, true, false);
              }, &ok, host.Get()),
              S_OK);
    EXPECT_EQ(opened_, 1);
    EXPECT_EQ(ok, 0);
    // Cancelled: it was only asked for its UID.
    EXPECT_EQ(host->asked, std::vector<DISPID>{1001});
}

TEST_F(ViewSetEditor, OkNeedsANameAndSomeBoxes) {
    VARIANT_BOOL ok = 1;
    Edit(0, [&](HWND editor) {
        // All four counts are zero, so there are no boxes at all.
        Grid(editor, 0, 0, 0, 0);
        Accept(editor, "Empty");
        const auto none = BoxesSaying("Please create some viewboxes for this series.");
        ASSERT_EQ(none.size(), 1u);
        EXPECT_EQ(none[0].caption, "");
        // This box is exactly MB_OK with an empty caption, unlike the masked check on the grid
        // error box.
        EXPECT_EQ(none[0].type, static_cast<UINT>(MB_OK));
        Grid(editor, 1, 1, 0, 0);
        // A name of spaces only is refused, although an accepted name is stored untrimmed.
        Accept(editor, "   ");
        const auto unnamed = BoxesSaying("Please enter a name for this series");
        ASSERT_EQ(unnamed.size(), 1u);
        EXPECT_EQ(unnamed[0].caption, "");
        EXPECT_TRUE(IsWindowVisible(editor)) << "the editor stays open";
    }, &ok);
    // Both OKs were refused, so the editor stays open until Edit cancels it.
    EXPECT_EQ(ok, 0);
    LONG count = -1;
    viewSet_->get_Count(&count);
    // Refused OKs write nothing, so the view set is still empty.
    EXPECT_EQ(count, 0);
}

TEST_F(ViewSetEditor, OpensOnThePageOfTheViewSetsTypeAndReadsItsLayoutBack) {
    // A grid of 3 x 2 horizontal Right Mandibular boxes under 2 x 1 vertical
    // Center Mandibular ones, as the grid page makes it.
    VARIANT_BOOL ok = 0;
    // A first editor session builds the grid and accepts it, giving the layout the second session
    // must read back.
    Edit(0, [&](HWND editor) {
        Grid(editor, 3, 2, 2, 1, true);
        ovx::ui::Choose(Control(editor, kHorizontalType), "Right Mandibular");
        ovx::ui::Choose(Control(editor, kVerticalType), "Center Mandibular");
        Accept(editor, "Grid");
    }, &ok);
    ASSERT_EQ(ok, 1);
    // The accepted grid, kept to compare with after the second session.
    const std::string grid = Snapshot(viewSet_.Get());
    // A second session opens on the same view set and must show the grid page filled from the
    // saved items.
    Edit(0, [&](HWND editor) {
        EXPECT_EQ(ovx::ui::Text(Control(editor, kName)), "Grid");
        EXPECT_EQ(ovx::ui::Text(Control(editor, kSeriesType)), "Grid Series (Endo)");
        EXPECT_TRUE(PageShown(kGridTemplate));
        EXPECT_FALSE(PageShown(kStandardTemplate));
        EXPECT_EQ(ovx::ui::Text(Control(editor, kHorizontalColumns)), "3");
        EXPECT_EQ(ovx::ui::Text(Control(editor, kHorizontalRows)), "2");
        EXPECT_EQ(ovx::ui::Text(Control(editor, kVerticalColumns)), "2");
        EXPECT_EQ(ovx::ui::Text(Control(editor, kVerticalRows)), "1");
        EXPECT_EQ(ovx::ui::Text(Control(editor, kHorizontalType)), "Right Mandibular");
        EXPECT_EQ(ovx::ui::Text(Control(editor, kVerticalType)), "Center Mandibular");
        EXPECT_TRUE(ovx::ui::IsChecked(Control(editor, kVerticalsOnTop)));
        // The standard page shows what it counted when the editor opened: 2
        // vertical Center Mandibular boxes, and all 6 horizontal Right
        // Mandibular ones, more than that area takes: shown, it refuses to
        // rebuild, and the grid stays.
        ovx::ui::ClearMessageBoxes();
        // Switching to the standard page triggers the refusal counted below.
        ovx::ui::Choose(Control(editor, kSeriesType), "Standard Series");
        EXPECT_TRUE(PageShown(kStandardTemplate));
        EXPECT_FALSE(PageShown(kGridTemplate));
        EXPECT_EQ(ovx::ui::Text(Control(editor, kMandibularCenter)), "2");
        EXPECT_EQ(ovx::ui::Text(Control(editor, kMandibularRight)), "6");
        EXPECT_EQ(BoxesSaying("Enter a whole number from 0 to 3.").size(), 1u);
        EXPECT_EQ(Snapshot(viewSet_.Get()), grid) << "the host's view set is not touched before OK";
        // Back on the grid page, the grid comes back from its own counts.
        ovx::ui::Choose(Control(editor, kSeriesType), "Grid Series (Endo)");
        // OK from the grid page rebuilds the same grid, so the snapshot must match the first one.
        ovx::ui::Click(GetDlgItem(editor, IDOK));
    }, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(Snapshot(viewSet_.Get()), grid);
}

TEST_F(ViewSetEditor, AViewSetOfAnyOtherTypeOpensAsAStandardSeriesAndDropsSideVerticals) {
    AddHostItem(1, 0, false);
    AddHostItem(1, 1, false);  // a vertical box in a side area has no count
    AddHostItem(2, 1, false);
    AddHostItem(9, 0, false);  // no mouth area
    // Type 5 is neither a standard (0) nor a grid (1) series.
    viewSet_->put_Type(5);
    VARIANT_BOOL ok = 0;
    Edit(0, [&](HWND editor) {
        EXPECT_EQ(ovx::ui::Text(Control(editor, kSeriesType)), "Standard Series");
        EXPECT_TRUE(PageShown(kStandardTemplate));
        // The horizontal type-1 item gives one left maxillary box, and the vertical type-2 item
        // gives one center box. The side vertical and the type-9 item are not counted.
        EXPECT_EQ(ovx::ui::Text(Control(editor, kMaxillaryLeft)), "1");
        EXPECT_EQ(ovx::ui::Text(Control(editor, kMaxillaryCenter)), "1");
        // The center box read back is vertical, so the vertical anterior choice is checked.
        EXPECT_TRUE(ovx::ui::IsChecked(Control(editor, kVerticalAnterior)));
        Accept(editor, "Rebuilt");
    }, &ok);
    EXPECT_EQ(ok, 1);
    const std::vector<Item> items = ReadItems(viewSet_.Get());
    // OK rebuilds only from the counts, so two items remain: the vertical center box, then the
    // horizontal left one.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].type, 2);
    EXPECT_EQ(items[0].orientation, 1);
    EXPECT_EQ(items[1].type, 1);
    EXPECT_EQ(items[1].orientation, 0);
}

TEST_F(ViewSetEditor, OnlyAFlipOfOneMirrorsTheLeftAndRightColumns) {
    struct Case {
        VARIANT_BOOL flipped;
        bool mirrored;
    } const cases[] = {{0, false}, {1, true}, {VARIANT_TRUE, false}};
    for (const Case& c : cases) {
        VARIANT_BOOL ok = 0;
        Edit(c.flipped, [&](HWND editor) {
            // The standard page is the one open at this point, since no series type was changed.
            HWND page = ovx::ui::FindDialogByTemplate(kStandardTemplate);
            auto at = [&](int id) {
                RECT r{};
                GetWindowRect(GetDlgItem(page, id), &r);
                return r;
            };
            // In the template the patient's right is leftmost.
            const bool leftFirst = at(kLabelLeft).left < at(kLabelRight).left;
            EXPECT_EQ(leftFirst, c.mirrored) << c.flipped;
            for (const auto& [left, right] : {std::pair{kMaxillaryLeft, kMaxillaryRight},
                                              std::pair{kBitewingLeft, kBitewingRight},
                                              std::pair{kMandibularLeft, kMandibularRight}}) {
                EXPECT_EQ(at(left).left < at(right).left, c.mirrored) << c.flipped << " " << left;
                // Mirroring only swaps places: each left field stays as wide as its right partner.
                EXPECT_EQ(at(left).right - at(left).left, at(right).right - at(right).left);
            }
        }, &ok);
        // Each pass is cancelled by Edit, so ok stays 0.
        EXPECT_EQ(ok, 0);
    }
}

TEST_F(ViewSetEditor, HelpOpensTheEditorsTopicAndPopUpsForListedControls) {
    VARIANT_BOOL ok = 0;
    Edit(0, [&](HWND editor) {
        ovx::ui::Click(GetDlgItem(editor, IDHELP));
        // The help calls are read back from a log kept under the machine root.
        auto requests = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot());
        EXPECT_TRUE(AskedForTopic(requests, 0));
        const std::pair<int, unsigned> popups[] = {{kName, 50060},         {kSeriesType, 50061},
                                                   {IDOK, 50053},          {IDHELP, 50054},
                                                   {IDCANCEL, 50059},      {kMaxillaryCenter, 50063},
                                                   {kBitewingLeft, 50066}, {kMandibularRight, 50068},
                                                   {kVerticalBitewings, 50071}, {kHorizontalBitewings, 50072},
                                                   {kVerticalAnterior, 50073}, {kHorizontalAnterior, 50074}};
        for (const auto& [id, text] : popups) {
            RECT r{};
            GetWindowRect(Control(editor, id), &r);
            // The point is just inside the control's top-left corner. The expected popup keeps
            // that x and sits 8 below the control's bottom.
            const POINT at{r.left + 3, r.top + 2};
            ovx::ui::Help(Control(editor, id), at);
            requests = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot());
            EXPECT_EQ(requests.back().command, 14u) << id;
            EXPECT_EQ(requests.back().popupId, text) << id;
            EXPECT_EQ(requests.back().popupX, at.x) << id;
            EXPECT_EQ(requests.back().popupY, r.bottom + 8) << id;
        }
        // The grid page must be shown before its controls can be asked for help.
        ovx::ui::Choose(Control(editor, kSeriesType), "Grid Series (Endo)");
        for (const auto& [id, text] : {std::pair{kHorizontalColumns, 50075u}, std::pair{kVerticalType, 50078u},
                                       std::pair{kHorizontalsOnTop, 50081u}, std::pair{kVerticalsOnTop, 50082u}}) {
            RECT r{};
            GetWindowRect(Control(editor, id), &r);
            ovx::ui::Help(Control(editor, id), POINT{r.left + 1, r.top + 1});
            EXPECT_EQ(ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot()).back().popupId, text) << id;
        }
        // Over a page's unlisted control the page passes help to the editor,
        // which opens its topic.
        HWND page = ovx::ui::FindDialogByTemplate(kGridTemplate);
        // The count taken before, so that AskedForTopic looks only at requests made after this
        // point.
        const std::size_t before = ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot()).size();
        RECT r{};
        GetWindowRect(page, &r);
        // A point near the page's lower-right corner, over none of the listed controls.
        ovx::ui::Help(page, POINT{r.right - 2, r.bottom - 2});
        EXPECT_TRUE(AskedForTopic(ovx::hhctrl::ReadHelpRequests(ovx::platform::MachineRoot()), before));
    }, &ok);
}

// The preview inside its frame, and how many boxes it shows.
std::pair<HWND, int> Preview(HWND editor) {
    // The preview is the frame's first child window, and each of the preview's own child windows
    // is one box.
    HWND preview = GetWindow(Control(editor, kPreviewFrame), GW_CHILD);
    int boxes = 0;
    for (HWND box = GetWindow(preview, GW_CHILD); box; box = GetWindow(box, GW_HWNDNEXT)) ++boxes;
    return {preview, boxes};
}

TEST_F(ViewSetEditor, ThePreviewFollowsEachPageAndRendersToAPicture) {
    VARIANT_BOOL ok = 0;
    bool standard = false, grid = false;
    Edit(0, [&](HWND editor) {
        // All eight areas filled: 3 + 4 + 3 + 1 + 1 + 3 + 4 + 3 = 22 boxes.
        Standard(editor, {{kMaxillaryLeft, "3"}, {kMaxillaryCenter, "4"}, {kMaxillaryRight, "3"}, {kBitewingLeft, "1"},
                          {kBitewingRight, "1"}, {kMandibularLeft, "3"}, {kMandibularCenter, "4"},
                          {kMandibularRight, "3"}},
                 true, false);
        const auto [preview, boxes] = Preview(editor);
        ASSERT_TRUE(preview);
        EXPECT_EQ(ovx::ui::Text(preview), "MiniView");
        EXPECT_EQ(boxes, 22);
        // The picture is written under gtest's temporary folder. The result is kept and checked
        // once Edit has returned.
        standard = ovx::ui::RenderToPng(editor, ::testing::TempDir() + "view_set_editor_standard.png");
        // A 4 x 2 horizontal grid plus a 3 x 1 vertical one gives 8 + 3 = 11 boxes.
        Grid(editor, 4, 2, 3, 1);
        EXPECT_EQ(Preview(editor).second, 11);
        // The page shown rebuilds when the editor asks, the editor refreshes
        // when a page tells it; both answer 1.
        ovx::ui::ClearMessageBoxes();
        // WM_USER + 2 is sent to the grid page and WM_USER + 1 to the editor. The valid counts
        // should rebuild the same 11 boxes with no message box.
        EXPECT_EQ(SendMessageA(ovx::ui::FindDialogByTemplate(kGridTemplate), WM_USER + 2, 0, 0), 1);
        EXPECT_EQ(SendMessageA(editor, WM_USER + 1, 0, 0), 1);
        EXPECT_EQ(Preview(editor).second, 11);
        EXPECT_TRUE(ovx::ui::MessageBoxes().empty());
        grid = ovx::ui::RenderToPng(editor, ::testing::TempDir() + "view_set_editor_grid.png");
    }, &ok);
    EXPECT_TRUE(standard);
    EXPECT_TRUE(grid);
}

TEST_F(ViewSetEditor, RefusesMissingArgumentsAndOpensNothingWithoutTheDataServer) {
    VARIANT_BOOL ok = 1;
    // Both null arguments are refused before any dialog opens.
    EXPECT_EQ(control_->EditViewSet(nullptr, 0, &ok), E_POINTER);
    EXPECT_EQ(control_->EditViewSet(viewSet_.Get(), 0, nullptr), E_POINTER);
    const std::string before = Snapshot(viewSet_.Get());
    // Unregistering first means that any class the editor asks the data server to create can no
    // longer be found.
    ASSERT_EQ(DataServerExport("DllUnregisterServer")(), S_OK);
    const HRESULT hr = Edit(0, [](HWND) {}, &ok);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(ok, 0);
    // No editor opened, and the view set's snapshot is unchanged.
    EXPECT_EQ(opened_, 0);
    EXPECT_EQ(Snapshot(viewSet_.Get()), before);
    // Registered again so that TearDown's unregister stays paired with a registration.
    ASSERT_EQ(DataServerExport("DllRegisterServer")(), S_OK);
}

}  // namespace
