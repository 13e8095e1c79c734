// Collections, property routines and the value objects of the data server,
// with the copy orders and collection rules written out here as tables.

#include "server_classes.h"
#include "value_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ovxdata;
using ovx::com::ComPtr;

// A test double derived from a server class.
template <class T>
ComPtr<T> Derived() {
    // The reference added here is the one the returned pointer takes over, so releasing that
    // pointer is what frees the object.
    T* object = new T;
    object->AddRef();
    return ComPtr<T>::Adopt(object);
}

// The balancing AddRef lets Release report the current count without changing it; an object held
// once reports 1.
ULONG Refs(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

// A null BSTR reads as empty, and embedded null characters are kept.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Every test runs with COM initialised and the server's classes registered
// in the process, so the lists can make their items through COM.
class DataObjects : public testing::Test {
protected:
    void SetUp() override {
        // For each class the table serves in-process, SetUp registers its factory for this
        // process, so objects the lists create through COM are found without registry entries.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        const ServerClassTable t = ServerClasses();
        for (std::size_t i = 0; i < t.count; ++i) {
            // Entries without a getClassObject are skipped, so cookies_ lines up only with the
            // classes registered here.
            if (!t.entries[i].getClassObject) continue;  // a class served elsewhere
            ComPtr<IUnknown> factory;
            ASSERT_EQ(t.entries[i].getClassObject(IUnknown::iid, factory.PutVoid()), S_OK);
            DWORD cookie = 0;
            ASSERT_EQ(CoRegisterClassObject(t.entries[i].registration.clsid, factory.Get(), CLSCTX_INPROC_SERVER,
                                            REGCLS_MULTIPLEUSE, &cookie),
                      S_OK);
            // Cookies are kept in table order; ListCopy replaces the one at index 1 with its own
            // factory's.
            cookies_.push_back(cookie);
        }
    }
    void TearDown() override {
        // Revokes every class before CoUninitialize, including any factory a test put in place of
        // the original.
        for (DWORD c : cookies_) CoRevokeClassObject(c);
        CoUninitialize();
    }
    template <class T>
    static ComPtr<T> New() {
        return Derived<T>();
    }
    std::vector<DWORD> cookies_;
};

// ---- Property routines ---------------------------------------------------------------
TEST(PropertyRoutines, DatesOutsideTheRangeAreIgnoredAndNullDatesReadZero) {
    // A fresh DateProperty reads 0.0, overwriting the -1. A put outside the accepted range still
    // returns S_OK but keeps the old value: after 2958465.0001, the read is still 36526.5. The
    // value -657434.0 is accepted and stored. SetNullDate brings the read back to 0.0.
    DateProperty d;
    DATE v = -1;
    EXPECT_EQ(GetDateProperty(d, &v), S_OK);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(PutDateProperty(d, 36526.5), S_OK);
    EXPECT_EQ(PutDateProperty(d, 2958465.0001), S_OK);
    GetDateProperty(d, &v);
    EXPECT_EQ(v, 36526.5);
    EXPECT_EQ(PutDateProperty(d, -657434.0), S_OK);
    GetDateProperty(d, &v);
    EXPECT_EQ(v, -657434.0);
    SetNullDate(d);
    GetDateProperty(d, &v);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(GetDateProperty(d, nullptr), E_POINTER);
}

TEST(PropertyRoutines, TextIsKeptInTheAnsiCodePage) {
    std::string member;
    BSTR in = SysAllocString(u"Ren\u00e9e \u20ac");  // e-acute and the euro sign (0x80 in Windows-1252)
    // The put converts to the ANSI code page and the get converts back. A null BSTR stores an
    // empty string, and reading an empty member returns a zero-length BSTR rather than null.
    EXPECT_EQ(PutBstrProperty(member, in), S_OK);
    SysFreeString(in);
    EXPECT_EQ(member, "Ren\xE9" "e \x80");
    BSTR out = nullptr;
    EXPECT_EQ(GetBstrProperty(member, &out), S_OK);
    EXPECT_EQ(Text(out), u"Ren\u00e9e \u20ac");
    SysFreeString(out);
    EXPECT_EQ(PutBstrProperty(member, nullptr), S_OK);
    EXPECT_EQ(member, "");
    EXPECT_EQ(GetBstrProperty(member, &out), S_OK);
    ASSERT_NE(out, nullptr);  // an empty string, not null
    EXPECT_EQ(SysStringLen(out), 0u);
    SysFreeString(out);
    EXPECT_EQ(GetBstrProperty(member, nullptr), E_POINTER);
}

TEST_F(DataObjects, IsSameObjectComparesIdentity) {
    auto a = New<OVXNoteItem>();
    auto b = New<OVXNoteItem>();
    IDispatch* viaDispatch = nullptr;
    // This QueryInterface adds a reference, which the Release at the end of the test balances.
    a->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&viaDispatch));
    // The same object seen through two interfaces matches, and two different notes do not. Two
    // nulls match; null against an object does not.
    EXPECT_TRUE(IsSameObject(static_cast<IOVXNoteItem*>(a.Get()), viaDispatch));
    EXPECT_FALSE(IsSameObject(a->Identity(), b->Identity()));
    EXPECT_TRUE(IsSameObject(nullptr, nullptr));
    EXPECT_FALSE(IsSameObject(a->Identity(), nullptr));
    viaDispatch->Release();
}

// ---- Collections ----------------------------------------------------------------------
class Collections : public DataObjects {
protected:
    void SetUp() override {
        DataObjects::SetUp();
        // Adds three notes with XCoord 1, 2, 3, in that order. notes_ keeps its own reference to
        // each, so the list is not the only owner unless a test resets one.
        list_ = New<OVXNoteList>();
        for (int i = 0; i < 3; ++i) {
            notes_.push_back(New<OVXNoteItem>());
            notes_.back()->put_XCoord(SHORT(i + 1));
            ASSERT_EQ(list_->Add(notes_.back().Get()), S_OK);
        }
    }
    // XCoord of each item in list order: 1, 2, 3 at the start.
    std::vector<int> Marks() {
        std::vector<int> marks;
        LONG n = 0;
        list_->get_Count(&n);
        // Indexes run from 1 to Count. Each get_Item hands out a reference, which is released
        // after the read.
        for (LONG i = 1; i <= n; ++i) {
            IOVXNoteItem* item = nullptr;
            EXPECT_EQ(list_->get_Item(i, &item), S_OK);
            SHORT x = 0;
            item->get_XCoord(&x);
            marks.push_back(x);
            item->Release();
        }
        return marks;
    }
    ComPtr<OVXNoteList> list_;
    std::vector<ComPtr<OVXNoteItem>> notes_;
};

// nullOut passes a null out pointer to get_Item. afterRemove is Marks() after a Remove with the
// same index.
struct IndexCase {
    const char* what;
    LONG index;
    bool nullOut;
    HRESULT get;
    HRESULT remove;
    std::vector<int> afterRemove;
};

class CollectionIndex : public Collections, public testing::WithParamInterface<IndexCase> {};

TEST_P(CollectionIndex, IsOneBasedAndChecked) {
    const IndexCase& c = GetParam();
    IOVXNoteItem* item = nullptr;
    // get_Item and Remove get the same index, so each case shows how both treat it.
    EXPECT_EQ(list_->get_Item(c.index, c.nullOut ? nullptr : &item), c.get) << c.what;
    if (item) item->Release();
    EXPECT_EQ(list_->Remove(c.index), c.remove) << c.what;
    EXPECT_EQ(Marks(), c.afterRemove) << c.what;
}

// The cases fix the order of the checks. An index outside 1..Count fails with E_FAIL before the
// out pointer is examined, and only a valid index with a null out pointer gives E_POINTER. Remove
// has no out pointer, so index 1 still removes the first note. Index 4 is Count + 1 and is out of
// range.
INSTANTIATE_TEST_SUITE_P(
    ItemCollection, CollectionIndex,
    testing::Values(IndexCase{"zero", 0, false, E_FAIL, E_FAIL, {1, 2, 3}},
                    IndexCase{"negative", -1, false, E_FAIL, E_FAIL, {1, 2, 3}},
                    IndexCase{"zero with a null out pointer", 0, true, E_FAIL, E_FAIL, {1, 2, 3}},
                    IndexCase{"first with a null out pointer", 1, true, E_POINTER, S_OK, {2, 3}},
                    IndexCase{"first", 1, false, S_OK, S_OK, {2, 3}},
                    IndexCase{"middle", 2, false, S_OK, S_OK, {1, 3}},
                    IndexCase{"last (Count)", 3, false, S_OK, S_OK, {1, 2}},
                    IndexCase{"Count + 1", 4, false, E_FAIL, E_FAIL, {1, 2, 3}},
                    IndexCase{"past the end with a null out pointer", 4, true, E_POINTER, E_FAIL, {1, 2, 3}}));

TEST_F(Collections, AddingTheSameItemTwiceHoldsTwoReferences) {
    auto list = New<OVXNoteList>();
    auto note = New<OVXNoteItem>();
    const ULONG before = Refs(note->Identity());
    // Add keeps duplicates: the same note added twice counts 2 and holds two references, and Clear
    // drops both.
    EXPECT_EQ(list->Add(note.Get()), S_OK);
    EXPECT_EQ(list->Add(note.Get()), S_OK);
    LONG n = 0;
    EXPECT_EQ(list->get_Count(&n), S_OK);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(Refs(note->Identity()), before + 2);
    EXPECT_EQ(list->Add(nullptr), E_FAIL);
    EXPECT_EQ(list->get_Count(nullptr), E_POINTER);
    EXPECT_EQ(list->Clear(), S_OK);
    EXPECT_EQ(Refs(note->Identity()), before);
}

TEST_F(Collections, PutOfTheItemAlreadyThereKeepsItAlive) {
    IOVXNoteItem* first = notes_[0].Get();
    // Once this reference is dropped, the list holds the only one. A put_Item of the same note at
    // index 1 must keep it alive, which Refs staying at 1 and XCoord still reading 1 show.
    notes_[0].Reset();  // the list holds the only reference now
    EXPECT_EQ(Refs(first), 1u);
    EXPECT_EQ(list_->put_Item(1, first), S_OK);
    EXPECT_EQ(Refs(first), 1u);
    SHORT x = 0;
    EXPECT_EQ(first->get_XCoord(&x), S_OK);
    EXPECT_EQ(x, 1);
    auto other = New<OVXNoteItem>();
    other->put_XCoord(9);
    EXPECT_EQ(list_->put_Item(2, other.Get()), S_OK);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 9, 3}));
    // Index 0, Count + 1 and a null item are refused with E_FAIL, and the list stays 1, 9, 3.
    EXPECT_EQ(list_->put_Item(0, other.Get()), E_FAIL);
    EXPECT_EQ(list_->put_Item(4, other.Get()), E_FAIL);
    EXPECT_EQ(list_->put_Item(1, nullptr), E_FAIL);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 9, 3}));
}

TEST_F(Collections, EnumeratorYieldsDispatchReferencesAndKeepsItsListAlive) {
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(list_->get__NewEnum(unknown.Put()), S_OK);
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(unknown.As(&e), S_OK);
    IOVXNoteList* raw = list_.Get();
    // The extra reference lets Release report what remains after list_ is reset; at least 1 means
    // the enumerator still holds the list.
    raw->AddRef();
    list_.Reset();
    EXPECT_GE(raw->Release(), 1u);  // the enumerator still holds it
    VARIANT items[4];
    ULONG fetched = 0;
    // Asking for 4 of 3 items returns S_FALSE with fetched at 3. Each item comes back as
    // VT_DISPATCH holding a reference, which VariantClear releases.
    EXPECT_EQ(e->Next(4, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(items[i].vt, VT_DISPATCH);
        EXPECT_TRUE(IsSameObject(items[i].pdispVal, notes_[i]->Identity()));
        VariantClear(&items[i]);
    }
    // Reset followed by Skip(2) leaves the position at the third item. Clone copies that position,
    // so the clone's first Next yields notes_[2]. Skipping 5 from there runs past the end and
    // returns S_FALSE.
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(2), S_OK);
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(e->Clone(clone.Put()), S_OK);
    EXPECT_EQ(clone->Next(1, items, &fetched), S_OK);
    EXPECT_TRUE(IsSameObject(items[0].pdispVal, notes_[2]->Identity()));
    VariantClear(&items[0]);
    EXPECT_EQ(e->Skip(5), S_FALSE);
    EXPECT_EQ(list_.Get(), nullptr);
    // raw is still usable here because the enumerator keeps the list alive.
    EXPECT_EQ(raw->get__NewEnum(nullptr), E_POINTER);
}

// ---- View-set item ------------------------------------------------------------------
TEST_F(DataObjects, NewViewSetItemReadsSourceMinusOneAndZeroElsewhere) {
    auto item = New<OVXViewSetItem>();
    // Source starts at -1 and every SHORT property at 0. Each getter's output is reset to 5 first,
    // so a getter that writes nothing would show up.
    SHORT s = 5;
    LONG source = 0;
    item->get_Source(&source);
    EXPECT_EQ(source, -1);
    for (auto get : {&IOVXViewSetItem::get_Number, &IOVXViewSetItem::get_Order, &IOVXViewSetItem::get_Type,
                     &IOVXViewSetItem::get_Orientation, &IOVXViewSetItem::get_ViewRectLeft,
                     &IOVXViewSetItem::get_ViewRectTop, &IOVXViewSetItem::get_ViewRectWidth,
                     &IOVXViewSetItem::get_ViewRectHeight, &IOVXViewSetItem::get_CaptionHeight,
                     &IOVXViewSetItem::get_DefaultWidth, &IOVXViewSetItem::get_DefaultHeight}) {
        s = 5;
        EXPECT_EQ((item.Get()->*get)(&s), S_OK);
        EXPECT_EQ(s, 0);
    }
    BSTR uid = nullptr;
    item->get_ImageUID(&uid);
    EXPECT_EQ(SysStringLen(uid), 0u);
    SysFreeString(uid);
    EXPECT_EQ(item->get_Number(nullptr), E_POINTER);
}

// The copy order of a view-set item, as the data server defines it.
const char* const kViewSetItemCopyOrder[] = {"CaptionHeight", "ViewRectHeight", "ViewRectWidth", "ViewRectTop",
                                             "ViewRectLeft",  "Orientation",    "Source",        "Type",
                                             "Order",         "Number",         "DefaultWidth",  "DefaultHeight",
                                             "ImageUID",      "SeriesUID"};

// A source whose read of one property fails.
class FailingViewSetItem : public OVXViewSetItem {
public:
    // Names the one property whose getter returns E_ACCESSDENIED; an empty string means none
    // fails.
    std::string failing;
    // When set, QueryInterface for IOVXViewSetItem fails with E_NOINTERFACE, while other
    // interfaces are still answered by the base class.
    bool refuseInterface = false;
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (refuseInterface && riid == IOVXViewSetItem::iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return OVXViewSetItem::QueryInterface(riid, object);
    }
// Each generated getter fails only when failing names its property, and otherwise defers to the
// base getter.
#define OVX_FAILING(Type, Name) \
    STDMETHODIMP get_##Name(Type* v) override { return failing == #Name ? E_ACCESSDENIED : OVXViewSetItem::get_##Name(v); }
    OVX_FAILING(SHORT, CaptionHeight)
    OVX_FAILING(SHORT, ViewRectHeight)
    OVX_FAILING(SHORT, ViewRectWidth)
    OVX_FAILING(SHORT, ViewRectTop)
    OVX_FAILING(SHORT, ViewRectLeft)
    OVX_FAILING(SHORT, Orientation)
    OVX_FAILING(LONG, Source)
    OVX_FAILING(SHORT, Type)
    OVX_FAILING(SHORT, Order)
    OVX_FAILING(SHORT, Number)
    OVX_FAILING(SHORT, DefaultWidth)
    OVX_FAILING(SHORT, DefaultHeight)
    OVX_FAILING(BSTR, ImageUID)
    OVX_FAILING(BSTR, SeriesUID)
#undef OVX_FAILING
};

// Which properties of `item` differ from a new item's.
std::vector<std::string> ChangedProperties(OVXViewSetItem* item) {
    // A property counts as changed when it differs from a new item's value: a SHORT from 0, Source
    // from -1, a UID from empty.
    std::vector<std::string> changed;
    SHORT s;
    LONG l;
    BSTR b;
#define OVX_CHECK_SHORT(Name) \
    item->get_##Name(&s);     \
    if (s != 0) changed.push_back(#Name);
    OVX_CHECK_SHORT(CaptionHeight) OVX_CHECK_SHORT(ViewRectHeight) OVX_CHECK_SHORT(ViewRectWidth)
    OVX_CHECK_SHORT(ViewRectTop) OVX_CHECK_SHORT(ViewRectLeft) OVX_CHECK_SHORT(Orientation)
    item->get_Source(&l);
    if (l != -1) changed.push_back("Source");
    OVX_CHECK_SHORT(Type) OVX_CHECK_SHORT(Order) OVX_CHECK_SHORT(Number) OVX_CHECK_SHORT(DefaultWidth)
    OVX_CHECK_SHORT(DefaultHeight)
#undef OVX_CHECK_SHORT
    item->get_ImageUID(&b);
    if (SysStringLen(b)) changed.push_back("ImageUID");
    SysFreeString(b);
    item->get_SeriesUID(&b);
    if (SysStringLen(b)) changed.push_back("SeriesUID");
    SysFreeString(b);
    return changed;
}

void FillViewSetItem(IOVXViewSetItem* item) {
    // The SHORT properties get 1 to 11 in list order, Source gets 30, and both UIDs get non-empty
    // text, so all 14 properties differ from a new item's and ChangedProperties would list them
    // all.
    SHORT v = 1;
    for (auto put : {&IOVXViewSetItem::put_CaptionHeight, &IOVXViewSetItem::put_ViewRectHeight,
                     &IOVXViewSetItem::put_ViewRectWidth, &IOVXViewSetItem::put_ViewRectTop,
                     &IOVXViewSetItem::put_ViewRectLeft, &IOVXViewSetItem::put_Orientation,
                     &IOVXViewSetItem::put_Type, &IOVXViewSetItem::put_Order, &IOVXViewSetItem::put_Number,
                     &IOVXViewSetItem::put_DefaultWidth, &IOVXViewSetItem::put_DefaultHeight})
        (item->*put)(v++);
    item->put_Source(30);
    BSTR a = SysAllocString(u"1.2.3"), s = SysAllocString(u"4.5.6");
    item->put_ImageUID(a);
    item->put_SeriesUID(s);
    SysFreeString(a);
    SysFreeString(s);
}

class ViewSetItemCopy : public DataObjects, public testing::WithParamInterface<int> {};

TEST_P(ViewSetItemCopy, StopsAtTheFirstFailingReadKeepingWhatWasCopied) {
    // failAt indexes the copy order. Properties before it are copied; the failing one and every
    // one after it are not, and CopyFrom returns the getter's error. For example, failAt 2 fails
    // ViewRectWidth and leaves exactly CaptionHeight and ViewRectHeight changed.
    const int failAt = GetParam();  // 14: nothing fails
    auto source = Derived<FailingViewSetItem>();
    FillViewSetItem(source.Get());
    // 14 is one past the table, so nothing fails and all 14 properties are copied.
    source->failing = failAt < 14 ? kViewSetItemCopyOrder[failAt] : "";
    auto target = New<OVXViewSetItem>();
    EXPECT_EQ(target->CopyFrom(source.Get()), failAt < 14 ? E_ACCESSDENIED : S_OK);
    std::vector<std::string> expected(kViewSetItemCopyOrder, kViewSetItemCopyOrder + failAt);
    std::vector<std::string> changed = ChangedProperties(target.Get());
    // Both lists are sorted, so the comparison does not depend on the order in which they were
    // built.
    std::sort(expected.begin(), expected.end());
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, expected);
}

// Range(0, 15) runs from 0 to 14: each property fails once, plus one run in which none fails.
INSTANTIATE_TEST_SUITE_P(EveryProperty, ViewSetItemCopy, testing::Range(0, 15));

TEST_F(DataObjects, ViewSetItemCopyFromAnObjectWithoutTheInterfaceChangesNothing) {
    auto source = Derived<FailingViewSetItem>();
    FillViewSetItem(source.Get());
    source->refuseInterface = true;
    auto target = New<OVXViewSetItem>();
    // The interface is refused before anything is read, so the target keeps a new item's values. A
    // null source gives E_POINTER, and copying an item onto itself returns S_OK.
    EXPECT_EQ(target->CopyFrom(source.Get()), E_NOINTERFACE);
    EXPECT_TRUE(ChangedProperties(target.Get()).empty());
    EXPECT_EQ(target->CopyFrom(nullptr), E_POINTER);
    EXPECT_EQ(target->CopyFrom(target.Get()), S_OK);
}

// ---- Note item ----------------------------------------------------------------------
class OutOfRangeNote : public OVXNoteItem {
public:
    // Always reports 3000000.0 with S_OK.
    STDMETHODIMP get_NoteDate(DATE* v) override { return *v = 3000000.0, S_OK; }
};

// The date read from the source goes through the target's own put_NoteDate, which keeps the old
// value for an out-of-range date. So 40000.25 survives, while UserName and YCoord are copied.
TEST_F(DataObjects, NoteCopyTakesTheDateThroughItsOwnSetter) {
    auto source = Derived<OutOfRangeNote>();
    BSTR user = SysAllocString(u"dr. vik");
    source->put_UserName(user);
    SysFreeString(user);
    source->put_YCoord(-4);
    auto target = New<OVXNoteItem>();
    target->put_NoteDate(40000.25);
    EXPECT_EQ(target->CopyFrom(source.Get()), S_OK);
    DATE d = 0;
    target->get_NoteDate(&d);
    EXPECT_EQ(d, 40000.25);
    BSTR got = nullptr;
    target->get_UserName(&got);
    EXPECT_EQ(Text(got), u"dr. vik");
    SysFreeString(got);
    SHORT y = 0;
    target->get_YCoord(&y);
    EXPECT_EQ(y, -4);
    auto fresh = New<OVXNoteItem>();
    fresh->get_NoteDate(&d);
    EXPECT_EQ(d, 0.0);  // a new note's date is 0.0
}

// ---- Change item --------------------------------------------------------------------
VARIANT ByteVector(ULONG n) {
    // Builds a zero-based VT_UI1 vector of n bytes holding 0, 1, 2 and so on; byte i is i
    // truncated to a byte. The caller frees it with VariantClear.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, n);
    for (LONG i = 0; i < LONG(n); ++i) static_cast<BYTE*>(v.parray->pvData)[i] = BYTE(i);
    return v;
}

TEST_F(DataObjects, ChangeItemDataIsAnArrayCopy) {
    auto item = New<OVXChangeItem>();
    LONG length = -1;
    VARIANT bytes = ByteVector(44);
    EXPECT_EQ(item->SetData(bytes, 0), S_OK);
    EXPECT_EQ(item->get_DataLength(&length), S_OK);
    EXPECT_EQ(length, 44);
    // The item keeps its own copy: writing 99 into the caller's byte 5 afterwards still reads back
    // as 5 from the item.
    static_cast<BYTE*>(bytes.parray->pvData)[5] = 99;  // the item kept its own copy
    VARIANT back;
    EXPECT_EQ(item->GetData(&back), S_OK);
    ASSERT_EQ(back.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(static_cast<BYTE*>(back.parray->pvData)[5], 5);
    VariantClear(&back);

    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 7;
    // A value that is not an array fails with E_INVALIDARG and also drops the earlier data, so the
    // length reads 0.
    EXPECT_EQ(item->SetData(number, 4), E_INVALIDARG);
    item->get_DataLength(&length);
    EXPECT_EQ(length, 0);  // the old data is gone too

    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    // Borrows bytes.parray through a VT_BYREF pointer, so bytes is cleared only after SetData has
    // made its copy.
    byRef.pparray = &bytes.parray;
    EXPECT_EQ(item->SetData(byRef, 0), S_OK);
    item->get_DataLength(&length);
    EXPECT_EQ(length, 44);
    VariantClear(&bytes);
    EXPECT_EQ(item->get_DataLength(nullptr), E_POINTER);
    EXPECT_EQ(item->GetData(nullptr), E_POINTER);
}

TEST_F(DataObjects, TwoDimensionalChangeDataHasNoLengthAndIsNotCopied) {
    auto source = New<OVXChangeItem>();
    // A 4-by-11 two-dimensional array is stored but reports length 0. CopyFrom copies ChangeOp
    // without it, which leaves the target's data VT_EMPTY; once the source holds a 44-byte vector,
    // the copy brings the data along.
    SAFEARRAYBOUND b[2] = {{4, 0}, {11, 0}};
    VARIANT grid;
    VariantInit(&grid);
    grid.vt = VT_ARRAY | VT_UI1;
    grid.parray = SafeArrayCreate(VT_UI1, 2, b);
    EXPECT_EQ(source->SetData(grid, 44), S_OK);
    VariantClear(&grid);
    LONG length = -1;
    source->get_DataLength(&length);
    EXPECT_EQ(length, 0);
    source->put_ChangeOp(12);
    auto target = New<OVXChangeItem>();
    EXPECT_EQ(target->CopyFrom(source.Get()), S_OK);
    SHORT op = 0;
    target->get_ChangeOp(&op);
    EXPECT_EQ(op, 12);
    VARIANT data;
    target->GetData(&data);
    EXPECT_EQ(data.vt, VT_EMPTY);
    // With a one-dimensional array the data comes along.
    VARIANT bytes = ByteVector(44);
    source->SetData(bytes, 0);
    VariantClear(&bytes);
    EXPECT_EQ(target->CopyFrom(source.Get()), S_OK);
    target->get_DataLength(&length);
    EXPECT_EQ(length, 44);
}

// ---- LUT ------------------------------------------------------------------------------
class FailingLut : public OVXImageLUT {
public:
    // Always fails, so any copy that reaches NumEntries stops there.
    STDMETHODIMP get_NumEntries(SHORT*) override { return E_UNEXPECTED; }
};

TEST_F(DataObjects, LutCopyStopsAtTheFirstFailureAndClearEmptiesIt) {
    auto source = Derived<FailingLut>();
    source->put_LutBits(12);
    source->put_LutBase(-3);
    source->put_UseLUT(VARIANT_TRUE);
    source->put_WindowWidth(4096);
    auto target = New<OVXImageLUT>();
    // The copy reads in order and stops at the first failure without undoing anything: LutBits and
    // LutBase arrive, while UseLUT and WindowWidth stay 0.
    EXPECT_EQ(target->CopyFrom(source.Get()), E_UNEXPECTED);
    SHORT bits = 0, base = 0;
    VARIANT_BOOL use = 0;
    LONG width = 0;
    target->get_LutBits(&bits);
    target->get_LutBase(&base);
    target->get_UseLUT(&use);
    target->get_WindowWidth(&width);
    EXPECT_EQ(bits, 12);  // read before NumEntries
    EXPECT_EQ(base, -3);
    EXPECT_EQ(use, 0);  // read after it
    EXPECT_EQ(width, 0);

    auto good = New<OVXImageLUT>();
    VARIANT table = ByteVector(8);
    good->put_LutData(table);
    VariantClear(&table);
    good->put_WindowCenter(2048);
    // A copy from a source that works succeeds and brings both the window centre and the table.
    // Clear then resets the numbers to 0 and the table to VT_EMPTY.
    EXPECT_EQ(target->CopyFrom(good.Get()), S_OK);
    LONG center = 0;
    target->get_WindowCenter(&center);
    EXPECT_EQ(center, 2048);
    VARIANT data;
    target->get_LutData(&data);
    EXPECT_EQ(data.vt, VT_ARRAY | VT_UI1);
    VariantClear(&data);
    EXPECT_EQ(target->Clear(), S_OK);
    target->get_WindowCenter(&center);
    target->get_LutBits(&bits);
    target->get_LutData(&data);
    EXPECT_EQ(center, 0);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(data.vt, VT_EMPTY);
}

// ---- List copy ------------------------------------------------------------------------
// A note factory that fails on chosen calls (1-based), to stand in for the
// item class during a list copy.
class FlakyNoteFactory : public ovx::com::Object<FlakyNoteFactory, IClassFactory> {
public:
    // Call numbers, counted from 1, that fail with E_OUTOFMEMORY. calls counts every
    // CreateInstance, failed ones included.
    std::vector<int> failingCalls;
    int calls = 0;
    STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** object) override {
        ++calls;
        for (int f : failingCalls)
            if (f == calls) return E_OUTOFMEMORY;
        OVXNoteItem* note = OVXNoteItem::Make();
        // The note's own starting reference is dropped after QueryInterface, leaving only the one
        // handed out; if QueryInterface fails, the note is freed.
        const HRESULT hr = note->QueryInterface(riid, object);
        note->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// A source list whose fetch of chosen indexes fails.
class GappyNoteList : public OVXNoteList {
public:
    // 1-based indexes whose get_Item fails with E_FAIL before the base list is asked.
    std::vector<LONG> failingIndexes;
    // A failure here is returned by get_Count without consulting the base list.
    HRESULT countResult = S_OK;
    STDMETHODIMP get_Count(LONG* n) override {
        if (FAILED(countResult)) return countResult;
        return OVXNoteList::get_Count(n);
    }
    STDMETHODIMP get_Item(LONG i, IOVXNoteItem** item) override {
        for (LONG f : failingIndexes)
            if (f == i) return E_FAIL;
        return OVXNoteList::get_Item(i, item);
    }
};

// failingCreations are the factory's call numbers, failingFetches are indexes into the source
// list, and countResult is what the source's get_Count returns.
struct ListCopyCase {
    const char* what;
    int sourceItems;
    std::vector<int> failingCreations;
    std::vector<LONG> failingFetches;
    HRESULT countResult;
    HRESULT expected;
    std::vector<int> marks;  // XCoord of the target's items afterwards (two were there before)
};

class ListCopy : public DataObjects, public testing::WithParamInterface<ListCopyCase> {};

TEST_P(ListCopy, FollowsTheListCopyRules) {
    const ListCopyCase& c = GetParam();
    auto flaky = ComPtr<FlakyNoteFactory>::Adopt(FlakyNoteFactory::Make());
    flaky->failingCalls = c.failingCreations;
    // The flaky factory goes first: classes registered later in the process
    // do not replace earlier ones, so take the real one away meanwhile.
    CoRevokeClassObject(cookies_[1]);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_OVXNoteItem, flaky.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    // The flaky factory's cookie takes the revoked slot, so TearDown revokes it in place of the
    // original.
    cookies_[1] = cookie;

    // Source notes get XCoord 11, 12 and 13 plus an ImageUID. The target starts with notes 1 and
    // 2.
    auto source = Derived<GappyNoteList>();
    BSTR uid = SysAllocString(u"1.2.840.1");
    source->put_ImageUID(uid);
    SysFreeString(uid);
    for (int i = 0; i < c.sourceItems; ++i) {
        auto note = New<OVXNoteItem>();
        note->put_XCoord(SHORT(10 + i + 1));
        source->Add(note.Get());
    }
    // The failure settings are applied only after filling, so building the source is not affected
    // by them.
    source->failingIndexes = c.failingFetches;
    source->countResult = c.countResult;

    auto target = New<OVXNoteList>();
    for (int i = 1; i <= 2; ++i) {
        auto note = New<OVXNoteItem>();
        note->put_XCoord(SHORT(i));
        target->Add(note.Get());
    }
    EXPECT_EQ(target->CopyFrom(source.Get()), c.expected) << c.what;
    std::vector<int> marks;
    LONG n = 0;
    target->get_Count(&n);
    for (LONG i = 1; i <= n; ++i) {
        IOVXNoteItem* item = nullptr;
        target->get_Item(i, &item);
        SHORT x = -1;
        item->get_XCoord(&x);
        marks.push_back(x);
        item->Release();
    }
    EXPECT_EQ(marks, c.marks) << c.what;
    BSTR got = nullptr;
    target->get_ImageUID(&got);
    EXPECT_EQ(SysStringLen(got), 0u) << "the source's ImageUID is not taken";
    SysFreeString(got);
}

// The cases set the rules. Copied notes are appended after the target's existing ones. A failed
// count returns at once and adds nothing. A failed creation skips that note, and its error is
// returned only when no later creation succeeds, so a failure in the middle still ends in S_OK. A
// failed fetch still appends a freshly created note, which reads XCoord 0.
INSTANTIATE_TEST_SUITE_P(
    NoteList, ListCopy,
    testing::Values(
        ListCopyCase{"three notes into a list of two", 3, {}, {}, S_OK, S_OK, {1, 2, 11, 12, 13}},
        ListCopyCase{"empty source", 0, {}, {}, S_OK, S_OK, {1, 2}},
        ListCopyCase{"count fails", 3, {}, {}, E_ACCESSDENIED, E_ACCESSDENIED, {1, 2}},
        ListCopyCase{"creation fails in the middle", 3, {2}, {}, S_OK, S_OK, {1, 2, 11, 13}},
        ListCopyCase{"creation fails last: its failure is pending", 3, {3}, {}, S_OK, E_OUTOFMEMORY, {1, 2, 11, 12}},
        ListCopyCase{"every creation fails", 2, {1, 2}, {}, S_OK, E_OUTOFMEMORY, {1, 2}},
        ListCopyCase{"a fetch fails: an empty note is appended", 3, {}, {2}, S_OK, S_OK, {1, 2, 11, 0, 13}}));

TEST_F(DataObjects, ListClearEmptiesImageUidAndItems) {
    auto list = New<OVXChangeList>();
    BSTR uid = SysAllocString(u"9.9");
    list->put_ImageUID(uid);
    SysFreeString(uid);
    auto change = New<OVXChangeItem>();
    list->Add(change.Get());
    // Clear empties both the items and the ImageUID. CopyFrom with null returns E_POINTER, and
    // copying the list onto itself returns S_OK.
    EXPECT_EQ(list->Clear(), S_OK);
    LONG n = -1;
    list->get_Count(&n);
    EXPECT_EQ(n, 0);
    BSTR got = nullptr;
    list->get_ImageUID(&got);
    EXPECT_EQ(SysStringLen(got), 0u);
    SysFreeString(got);
    EXPECT_EQ(list->CopyFrom(nullptr), E_POINTER);
    EXPECT_EQ(list->CopyFrom(list.Get()), S_OK);
}

}  // namespace
