// View sets as a host meets them: made by a series (or the data factory)
// and belonging to it, their attributes and items early- and late-bound,
// clearing, copying from another view set (also one that fails on the way),
// and the order dialog they show.

#include "scripted_view_set.h"
#include "server_test_support.h"

#include <functional>

namespace {

using namespace ovxdata_test;

// ---- Scripted peers ---------------------------------------------------------------------
// A class object served in this process in place of the registry's: it
// hands out `instance`, or fails with `failure`.
class ScriptedClass : public ovx::com::Object<ScriptedClass, IClassFactory> {
public:
    // instance_ may be null only together with a failing HRESULT, as the item-class override
    // passes it. CreateInstance tests failure_ first, so it never reaches a null instance_.
    ScriptedClass(IUnknown* instance, HRESULT failure) : instance_(instance), failure_(failure) {}
    // The outer IUnknown is not looked at, and every request is served from the same object rather
    // than a new one.
    STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (FAILED(failure_)) return failure_;
        // Each creation returns the single instance given at construction, queried for riid. So
        // the view set under test and the test itself see one ScriptedOrderDialog and its recorded
        // fields. A riid the instance lacks comes back as that QueryInterface failure.
        return instance_->QueryInterface(riid, object);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    // Holds a reference to the served object for the class object's life. COM holds the class
    // object while it is registered, so revoking the registration is what lets the served dialog's
    // count fall back to 1.
    ComPtr<IUnknown> instance_;
    HRESULT failure_;
};

// Registers a scripted class for the life of the object.
class ClassOverride {
public:
    ClassOverride(REFCLSID clsid, IUnknown* instance, HRESULT failure = S_OK) {
        // CoRegisterClassObject takes its own reference to the factory, so it outlives this local
        // pointer until CoRevokeClassObject.
        ComPtr<ScriptedClass> factory = ComPtr<ScriptedClass>::Adopt(ScriptedClass::Make(instance, failure));
        // Registered in-process with multiple use. While this object lives, every in-process
        // creation of clsid in this process gets the scripted class object instead of the
        // registered server, and one registration serves any number of creations.
        EXPECT_EQ(CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
                  S_OK);
    }
    ~ClassOverride() { CoRevokeClassObject(cookie_); }
    // Not copyable, because a copy would revoke the same cookie a second time.
    ClassOverride(const ClassOverride&) = delete;
    ClassOverride& operator=(const ClassOverride&) = delete;

private:
    // Stays 0 if registration fails; the EXPECT in the constructor reports that case.
    DWORD cookie_ = 0;
};

// The image-order dialog as a script: it records what it was given and
// ends with `result` (or leaves the caller's value when `report` is false).
class ScriptedOrderDialog : public ovx::com::Object<ScriptedOrderDialog, ovx::com::Dual<IOVXOrderDlg>> {
public:
    // Records the argument even when setDataResult is a failure, so every case can check that the
    // view set passed itself.
    STDMETHODIMP SetData(IUnknown* pViewSet) override {
        given = pViewSet;
        return setDataResult;
    }
    // presetResult captures what the caller put in *nDlgResult before the dialog touches it. A
    // failing showResult returns before result is written, and report false leaves the preset in
    // place. That is how the "reports nothing" case ends with the preset 2 and is read as not OK.
    STDMETHODIMP ShowDialog(LONG hParent, LONG_PTR dwInitParam, INT* nDlgResult) override {
        ++shown;
        parent = hParent;
        initParam = dwInitParam;
        presetResult = *nDlgResult;
        if (FAILED(showResult)) return showResult;
        if (report) *nDlgResult = result;
        return showResult;
    }
    STDMETHODIMP GetData(IDispatch** pViewSet) override { return pViewSet ? E_NOTIMPL : E_POINTER; }

    // Public, so each case sets the scripted answers before the view set creates the dialog and
    // reads the records afterwards.
    HRESULT setDataResult = S_OK, showResult = S_OK;
    bool report = true;
    INT result = 1;
    ComPtr<IUnknown> given;
    int shown = 0;
    // -1 marks a value ShowDialog never wrote. parent and initParam are compared only when shown
    // is nonzero.
    LONG parent = -1;
    LONG_PTR initParam = -1;
    INT presetResult = -1;
};

// ---- Fixture ----------------------------------------------------------------------------
// A slot as a host describes it: the image that fills it and where it sits.
struct Slot {
    // Four of an item's properties, written by NewItem and read back by ExpectSlots. An empty
    // string is a valid image UID, as in kEmptySlot.
    const char16_t* imageUid;
    SHORT number;
    // A LONG, like the item's Source property, so kSource3's 70000 fits where a SHORT (largest
    // 32767) would not. number and left are SHORT, as the item declares them.
    LONG source;
    SHORT left;
};

// The four view-set attributes that Fill writes and ExpectLayout compares. mode and type are LONG,
// like put_Mode and put_Type.
struct Layout {
    const char16_t* uid;
    const char16_t* name;
    LONG mode, type;
};

// Each test builds view sets under the series of the chain RecordChain provides. TearDown releases
// that chain and then requires DllCanUnloadNow to be S_OK. So any view set, item, enumerator or
// variant reference a test leaves unreleased fails the test there.
class ViewSets : public RecordChain {
protected:
    void TearDown() override {
        // Must come before the unload check, because the chain's own patient, study and series
        // still count as live objects.
        ReleaseChain();
        EXPECT_EQ(DllCanUnloadNow(), S_OK) << "every view set and item is released";
        Server::TearDown();
    }
    ComPtr<IOVXViewSet> NewViewSet() {
        // Left empty if CreateViewSet fails, so callers ASSERT_TRUE on the result before use.
        ComPtr<IOVXViewSet> made;
        EXPECT_EQ(series->CreateViewSet(made.Put()), S_OK);
        return made;
    }
    ComPtr<IOVXViewSetItem> NewItem(const Slot& slot) {
        // Items, unlike view sets, are made by ProgID. On failure the empty pointer comes back
        // before any property is written.
        ComPtr<IOVXViewSetItem> item = CreateAs<IOVXViewSetItem>("OVXData.OVXViewSetItem");
        if (!item) return item;
        Write(item.Get(), &IOVXViewSetItem::put_ImageUID, slot.imageUid);
        EXPECT_EQ(item->put_Number(slot.number), S_OK);
        EXPECT_EQ(item->put_Source(slot.source), S_OK);
        EXPECT_EQ(item->put_ViewRectLeft(slot.left), S_OK);
        return item;
    }
    // Writes the attributes first, then appends one new item per slot in the given order. The view
    // set keeps its own reference to each item, so the temporary from NewItem can go at the end of
    // each statement.
    void Fill(IOVXViewSet* viewSet, const Layout& layout, std::initializer_list<Slot> slots) {
        Write(viewSet, &IOVXViewSet::put_UID, layout.uid);
        Write(viewSet, &IOVXViewSet::put_ViewName, layout.name);
        EXPECT_EQ(viewSet->put_Mode(layout.mode), S_OK);
        EXPECT_EQ(viewSet->put_Type(layout.type), S_OK);
        for (const Slot& slot : slots) EXPECT_EQ(viewSet->Add(NewItem(slot).Get()), S_OK);
    }
    static void ExpectLayout(IOVXViewSet* viewSet, const Layout& layout, const std::string& label) {
        EXPECT_EQ(Read(viewSet, &IOVXViewSet::get_UID), layout.uid) << label;
        EXPECT_EQ(Read(viewSet, &IOVXViewSet::get_ViewName), layout.name) << label;
        // Seeded with 12345, so a get that succeeds without writing is still caught.
        LONG value = 12345;
        EXPECT_EQ(viewSet->get_Mode(&value), S_OK);
        EXPECT_EQ(value, layout.mode) << label;
        EXPECT_EQ(viewSet->get_Type(&value), S_OK);
        EXPECT_EQ(value, layout.type) << label;
    }
    static LONG CountOf(IOVXViewSet* viewSet) {
        // The -1 seed keeps a count that was never written from passing as 0.
        LONG count = -1;
        EXPECT_EQ(viewSet->get_Count(&count), S_OK);
        return count;
    }
    // The items' slots in order (an empty slot reads as it was made).
    static void ExpectSlots(IOVXViewSet* viewSet, const std::vector<Slot>& slots, const std::string& label) {
        // ASSERT stops the helper on a count mismatch, so the loop never asks for an index past
        // Count. Items are numbered from 1: with three slots it reads 1, 2 and 3 and compares item
        // i with slots[i - 1].
        ASSERT_EQ(CountOf(viewSet), LONG(slots.size())) << label;
        for (LONG i = 1; i <= LONG(slots.size()); ++i) {
            const Slot& want = slots[std::size_t(i - 1)];
            ComPtr<IOVXViewSetItem> item;
            ASSERT_EQ(viewSet->get_Item(i, item.Put()), S_OK);
            EXPECT_EQ(Read(item.Get(), &IOVXViewSetItem::get_ImageUID), want.imageUid) << label << " item " << i;
            // Seeded with -7 for the same reason, so an unwritten value cannot match.
            SHORT s = -7;
            LONG l = -7;
            EXPECT_EQ(item->get_Number(&s), S_OK);
            EXPECT_EQ(s, want.number) << label << " item " << i;
            EXPECT_EQ(item->get_Source(&l), S_OK);
            EXPECT_EQ(l, want.source) << label << " item " << i;
            EXPECT_EQ(item->get_ViewRectLeft(&s), S_OK);
            EXPECT_EQ(s, want.left) << label << " item " << i;
        }
    }
};

// What a new or cleared view set reads: empty UID and name, Mode -1, Type 0, and no items.
const Layout kCleared{u"", u"", -1, 0};
const Layout kFullMouth{u"1.2.826.0.1.3680043.2.1125.7", u"Full mouth 18", 3, 2};
const Layout kBitewings{u"1.2.826.0.1.3680043.2.1125.8", u"Bitewings", 0, 1};
// What an item reads before any property is set. CopyFrom appends one like this for a source item
// it could not read.
const Slot kEmptySlot{u"", 0, -1, 0};
const Slot kHeld1{u"1.9.1", 1, 0, 10};
const Slot kHeld2{u"1.9.2", 2, 1, 20};
const Slot kSource1{u"2.9.1", 11, 2, 110};
const Slot kSource2{u"2.9.2", 12, -1, 120};
// Edge values: Source 70000 is beyond any SHORT and ViewRectLeft -5 is negative, so a copy must
// carry both unchanged.
const Slot kSource3{u"2.9.3", 13, 70000, -5};

// ---- Creation and belonging --------------------------------------------------------------
TEST_F(ViewSets, OnlyASeriesMakesOneAndItBelongsToThatSeries) {
    // The class has no class object of its own: a host cannot create one.
    ComPtr<IUnknown> none;
    // Creation by CLSID fails as not registered, so a series or the data factory is the only
    // source of view sets.
    EXPECT_EQ(CoCreateInstance(ovxdata::CLSID_OVXViewSet, nullptr, CLSCTX_ALL, IUnknown::iid, none.PutVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(series->CreateViewSet(nullptr), E_POINTER);

    ComPtr<IOVXViewSet> viewSet = NewViewSet();
    ASSERT_TRUE(viewSet);
    struct Answer {
        const char* what;
        IID iid;
        IUnknown* owner;  // null: the view set itself
    };
    // The view set answers for its series, study and patient with those objects' own identities,
    // so QueryInterface climbs to the owners instead of exposing new interfaces.
    const Answer answers[] = {
        {"IUnknown", IUnknown::iid, nullptr},      {"IDispatch", IDispatch::iid, nullptr},
        {"IOVXViewSet", IOVXViewSet::iid, nullptr}, {"IOVXSeries", IOVXSeries::iid, series.Get()},
        {"IOVXStudy", IOVXStudy::iid, study.Get()}, {"IOVXPatient", IOVXPatient::iid, patient.Get()},
    };
    for (const Answer& a : answers) {
        ComPtr<IUnknown> answer;
        ASSERT_EQ(viewSet->QueryInterface(a.iid, answer.PutVoid()), S_OK) << a.what;
        EXPECT_TRUE(ovx::com::SameIdentity(answer.Get(), a.owner ? a.owner : viewSet.Get())) << a.what;
    }
    // Interfaces the view set must refuse. Each refusal must also leave the out pointer null,
    // which EXPECT_FALSE(none) checks.
    for (const IID& other : {IOVXImage::iid, IOVXViewSetItem::iid, IOVXNoteList::iid, IOVXDataFactory::iid}) {
        EXPECT_EQ(viewSet->QueryInterface(other, none.PutVoid()), E_NOINTERFACE);
        EXPECT_FALSE(none);
    }
    ComPtr<IOVXSeries> parent;
    ASSERT_EQ(viewSet->GetSeries(parent.Put()), S_OK);
    EXPECT_EQ(parent.Get(), series.Get());
    // A null out-pointer to GetSeries gives E_NOINTERFACE, not the E_POINTER that CreateViewSet
    // returns above.
    EXPECT_EQ(viewSet->GetSeries(nullptr), E_NOINTERFACE);
    // Two requests make two view sets.
    ComPtr<IOVXViewSet> second = NewViewSet();
    EXPECT_FALSE(ovx::com::SameIdentity(viewSet.Get(), second.Get()));
    second.Reset();

    // The view set alone keeps its series, study and patient.
    parent.Reset();
    // With the chain released, the view set holds the last references upward. The patient is still
    // reachable through it, and the DLL cannot unload until the view set itself goes.
    ReleaseChain();
    ComPtr<IOVXPatient> kept;
    ASSERT_EQ(viewSet->QueryInterface(IOVXPatient::iid, kept.PutVoid()), S_OK);
    kept.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    viewSet.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "releasing the view set releases its series, study and patient";
}

TEST_F(ViewSets, StartClearedAndClearBackToTheStartKeepingTheSeries) {
    ComPtr<IOVXViewSet> viewSet = NewViewSet();
    ASSERT_TRUE(viewSet);
    ExpectLayout(viewSet.Get(), kCleared, "new");
    EXPECT_EQ(CountOf(viewSet.Get()), 0);
    EXPECT_EQ(Read(viewSet.Get(), &IOVXViewSet::get_ViewSetFileName), u"");

    Fill(viewSet.Get(), kFullMouth, {kHeld1, kHeld2});
    ComPtr<IOVXViewSetItem> held;
    ASSERT_EQ(viewSet->get_Item(1, held.Put()), S_OK);
    // AddRef followed by Release reads the current count without changing it. withViewSet includes
    // the view set's reference and this ComPtr's.
    held->AddRef();
    const ULONG withViewSet = held->Release();
    EXPECT_EQ(viewSet->Clear(), S_OK);
    ExpectLayout(viewSet.Get(), kCleared, "cleared");
    EXPECT_EQ(CountOf(viewSet.Get()), 0);
    EXPECT_EQ(Read(viewSet.Get(), &IOVXViewSet::get_ViewSetFileName), u"");
    held->AddRef();
    // After Clear the count is one lower. The view set released its reference, while this ComPtr
    // keeps the item alive for the check.
    EXPECT_EQ(held->Release(), withViewSet - 1) << "the cleared view set let go of its item";
    ComPtr<IOVXSeries> parent;
    EXPECT_EQ(viewSet->GetSeries(parent.Put()), S_OK);
    EXPECT_EQ(parent.Get(), series.Get());

    // Null out-parameters, and the storage this library does not have.
    EXPECT_EQ(viewSet->get_Mode(nullptr), E_POINTER);
    EXPECT_EQ(viewSet->get_Type(nullptr), E_POINTER);
    EXPECT_EQ(viewSet->get_Count(nullptr), E_POINTER);
    EXPECT_EQ(viewSet->get_UID(nullptr), E_POINTER);
    VARIANT_BOOL untouched = 7;
    BSTR uid = SysAllocString(u"1.2.3");
    // Load and Save must leave Result untouched, so the seed 7 survives both calls.
    EXPECT_EQ(viewSet->Load(uid, &untouched), E_NOTIMPL);
    EXPECT_EQ(viewSet->Save(&untouched), E_NOTIMPL);
    SysFreeString(uid);
    EXPECT_EQ(untouched, 7);
}

TEST_F(ViewSets, ItemsAreAnOrderedListFromOne) {
    ComPtr<IOVXViewSet> viewSet = NewViewSet();
    ASSERT_TRUE(viewSet);
    ComPtr<IOVXViewSetItem> a = NewItem(kHeld1), b = NewItem(kHeld2), c = NewItem(kSource1);
    EXPECT_EQ(viewSet->Add(a.Get()), S_OK);
    EXPECT_EQ(viewSet->Add(b.Get()), S_OK);
    EXPECT_EQ(viewSet->Add(a.Get()), S_OK) << "the same item may fill two slots";
    // A null item is refused with E_FAIL, not E_POINTER, and adds nothing.
    EXPECT_EQ(viewSet->Add(nullptr), E_FAIL);
    ExpectSlots(viewSet.Get(), {kHeld1, kHeld2, kHeld1}, "added");
    // Replaces in place: slot 2 becomes kSource1 and the count stays 3.
    EXPECT_EQ(viewSet->put_Item(2, c.Get()), S_OK);
    ExpectSlots(viewSet.Get(), {kHeld1, kSource1, kHeld1}, "replaced");
    ComPtr<IOVXViewSetItem> out;
    // 0 and -1 fall below the first index and 4 lies past the count of 3, so get, put and Remove
    // all answer E_FAIL.
    for (LONG bad : {0L, 4L, -1L}) {
        EXPECT_EQ(viewSet->get_Item(bad, out.Put()), E_FAIL) << bad;
        EXPECT_EQ(viewSet->put_Item(bad, b.Get()), E_FAIL) << bad;
        EXPECT_EQ(viewSet->Remove(bad), E_FAIL) << bad;
    }
    // Removing item 1 shifts the rest down: {kHeld1, kSource1, kHeld1} becomes {kSource1, kHeld1}.
    EXPECT_EQ(viewSet->Remove(1), S_OK);
    ExpectSlots(viewSet.Get(), {kSource1, kHeld1}, "removed");

    // The enumerator walks them in order as dispatch references.
    ComPtr<IUnknown> enumUnknown;
    ASSERT_EQ(viewSet->get__NewEnum(enumUnknown.Put()), S_OK);
    ComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(enumUnknown->QueryInterface(IEnumVARIANT::iid, walk.PutVoid()), S_OK);
    VARIANT got[3];
    ULONG fetched = 0;
    // Asking for 3 when 2 remain returns S_FALSE with fetched set to 2, the IEnumVARIANT rule for
    // a short batch.
    EXPECT_EQ(walk->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(ovx::com::SameIdentity(got[0].pdispVal, c.Get()));
    EXPECT_TRUE(ovx::com::SameIdentity(got[1].pdispVal, a.Get()));
    // Releases each dispatch reference; left alone, they would keep the items alive and fail
    // TearDown's unload check.
    VariantClear(&got[0]);
    VariantClear(&got[1]);
}

// ---- Late binding -----------------------------------------------------------------------
TEST_F(ViewSets, ReachableByNameAndDispidAsTheTypeInformationDescribes) {
    ComPtr<IOVXViewSet> viewSet = NewViewSet();
    ASSERT_TRUE(viewSet);
    ComPtr<IDispatch> d;
    ASSERT_EQ(viewSet->QueryInterface(IDispatch::iid, d.PutVoid()), S_OK);
    // UID, ViewName, Mode and Type by dispid, by name and through the vtable.
    EXPECT_EQ(CheckEveryProperty(d.Get(), IOVXViewSet::iid, "OVXViewSet"), 4);

    ComPtr<IOVXViewSetItem> item = NewItem(kHeld2);
    VARIANT r;
    // Name lookup ignores case, so ADD, Add and count all resolve. The same item added twice gives
    // Count 2.
    ASSERT_EQ(CallByName(d.Get(), u"ADD", DISPATCH_METHOD, {Dispatch(item.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(d.Get(), u"Add", DISPATCH_METHOD, {Dispatch(item.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(d.Get(), u"count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 2);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // One positional argument, the index 2, used for both Item(2) and Remove(2).
    VARIANT index = Long(2);
    DISPPARAMS one{&index, nullptr, 1, 0};
    // DISPID_VALUE with an index reaches the default member, the Item getter, which returns the
    // second item.
    ASSERT_EQ(d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &one, &r, nullptr, nullptr), S_OK);
    ASSERT_EQ(r.vt, VT_DISPATCH);
    EXPECT_TRUE(ovx::com::SameIdentity(r.pdispVal, item.Get()));
    VariantClear(&r);
    // DISPID_NEWENUM takes no arguments and returns the enumerator as an object variant of either
    // kind.
    ASSERT_EQ(d->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), S_OK);
    EXPECT_TRUE(r.vt == VT_UNKNOWN || r.vt == VT_DISPATCH);
    VariantClear(&r);
    ASSERT_EQ(d->Invoke(1121, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);  // Remove(2)
    ASSERT_EQ(d->Invoke(1100, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr), S_OK);  // GetSeries
    ASSERT_EQ(r.vt, VT_DISPATCH);
    EXPECT_TRUE(ovx::com::SameIdentity(r.pdispVal, series.Get()));
    VariantClear(&r);
    ASSERT_EQ(CallByName(d.Get(), u"ViewSetFileName", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    ASSERT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(Text(r.bstrVal), u"");
    VariantClear(&r);
    // Copying itself changes nothing; Clear empties it.
    ASSERT_EQ(CallByName(d.Get(), u"CopyFrom", DISPATCH_METHOD, {Dispatch(d.Get())}, nullptr), S_OK);
    // Remove(2) left one item, and copying onto itself keeps the count at 1 instead of doubling
    // it.
    EXPECT_EQ(CountOf(viewSet.Get()), 1);
    ASSERT_EQ(d->Invoke(1123, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(CountOf(viewSet.Get()), 0);
    // Clear also resets Mode to kCleared's -1.
    ASSERT_EQ(CallByName(d.Get(), u"Mode", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, -1);
    EXPECT_EQ(CallByName(d.Get(), u"Save", DISPATCH_METHOD, {}, &r), E_NOTIMPL);
}

// ---- CopyFrom ---------------------------------------------------------------------------
TEST_F(ViewSets, CopyFromAppendsCopiesOfTheSourcesItemsAfterItsOwn) {
    ComPtr<IOVXViewSet> source = NewViewSet(), target = NewViewSet();
    ASSERT_TRUE(source && target);
    Fill(source.Get(), kFullMouth, {kSource1, kSource2, kSource3});
    Fill(target.Get(), kBitewings, {kHeld1, kHeld2});
    // Attributes are replaced by the source's, while items are appended after the target's own: 2
    // held plus 3 copied gives 5.
    EXPECT_EQ(target->CopyFrom(source.Get()), S_OK);
    ExpectLayout(target.Get(), kFullMouth, "copied");
    ExpectSlots(target.Get(), {kHeld1, kHeld2, kSource1, kSource2, kSource3}, "three into two");
    // The appended items are new objects: changing them leaves the source alone.
    ComPtr<IOVXViewSetItem> copy, original;
    ASSERT_EQ(target->get_Item(3, copy.Put()), S_OK);
    ASSERT_EQ(source->get_Item(1, original.Put()), S_OK);
    // Target item 3 is the copy of the source's item 1. A different identity shows that CopyFrom
    // made a new item.
    EXPECT_FALSE(ovx::com::SameIdentity(copy.Get(), original.Get()));
    EXPECT_EQ(copy->put_Number(99), S_OK);
    ExpectSlots(source.Get(), {kSource1, kSource2, kSource3}, "source after the copy");

    EXPECT_EQ(target->CopyFrom(nullptr), E_POINTER);
    EXPECT_EQ(target->CopyFrom(target.Get()), S_OK);
    EXPECT_EQ(CountOf(target.Get()), 5) << "a view set copied onto itself stays as it was";
    // An empty source still copies its attributes.
    ComPtr<IOVXViewSet> empty = NewViewSet();
    // Attributes return to kCleared, but with nothing to append the target keeps all 5 of its
    // items.
    EXPECT_EQ(target->CopyFrom(empty.Get()), S_OK);
    ExpectLayout(target.Get(), kCleared, "from an empty view set");
    EXPECT_EQ(CountOf(target.Get()), 5);
}

TEST_F(ViewSets, CopyFromAFailingSourceStopsItsAttributesButStillTakesItsItems) {
    // Attribute reads go UID, ViewName, Mode, Type, and the first failing read stops attribute
    // copying without an error. Each mixed layout takes the source's values up to the failure and
    // keeps the target's from there on.
    const Layout mixedUidOnly{kFullMouth.uid, kBitewings.name, kBitewings.mode, kBitewings.type};
    const Layout mixedToName{kFullMouth.uid, kFullMouth.name, kBitewings.mode, kBitewings.type};
    const Layout mixedToMode{kFullMouth.uid, kFullMouth.name, kFullMouth.mode, kBitewings.type};
    struct Case {
        const char* what;
        ReadFailures fail;
        HRESULT result;
        Layout layout;
        std::vector<Slot> slots;
    };
    // The item reads still follow a failed attribute read, so each attribute case appends both
    // source items after kHeld1. Only an unreadable Count returns the failure (kReadFailure), and
    // it appends nothing. An unreadable second item still appends an item, but one as freshly made
    // (kEmptySlot), and the call succeeds.
    const Case cases[] = {
        {"UID unreadable", {.uid = true}, S_OK, kBitewings, {kHeld1, kSource1, kSource2}},
        {"ViewName unreadable", {.viewName = true}, S_OK, mixedUidOnly, {kHeld1, kSource1, kSource2}},
        {"Mode unreadable", {.mode = true}, S_OK, mixedToName, {kHeld1, kSource1, kSource2}},
        {"Type unreadable", {.type = true}, S_OK, mixedToMode, {kHeld1, kSource1, kSource2}},
        {"Count unreadable", {.count = true}, kReadFailure, kFullMouth, {kHeld1}},
        {"second item unreadable", {.item = 2}, S_OK, kFullMouth, {kHeld1, kSource1, kEmptySlot}},
        {"every attribute unreadable", {true, true, true, true, false, 0}, S_OK, kBitewings,
         {kHeld1, kSource1, kSource2}},
    };
    for (const Case& c : cases) {
        // Fresh view sets for each case, so no case sees another's appended items.
        ComPtr<IOVXViewSet> real = NewViewSet(), target = NewViewSet();
        ASSERT_TRUE(real && target);
        Fill(real.Get(), kFullMouth, {kSource1, kSource2});
        Fill(target.Get(), kBitewings, {kHeld1});
        ComPtr<ScriptedViewSet> source = ComPtr<ScriptedViewSet>::Adopt(ScriptedViewSet::Make(real.Get(), c.fail));
        EXPECT_EQ(target->CopyFrom(source.Get()), c.result) << c.what;
        ExpectLayout(target.Get(), c.layout, c.what);
        ExpectSlots(target.Get(), c.slots, c.what);
    }
}

TEST_F(ViewSets, CopyFromSkipsItemsThatCannotBeMadeAndReportsThat) {
    ComPtr<IOVXViewSet> source = NewViewSet(), target = NewViewSet();
    ASSERT_TRUE(source && target);
    Fill(source.Get(), kFullMouth, {kSource1, kSource2});
    Fill(target.Get(), kBitewings, {kHeld1});
    {
        // Every item creation in this block fails with E_OUTOFMEMORY. CopyFrom makes its new items
        // through COM creation, so it returns that error. The closing brace revokes the override
        // before the checks below.
        ClassOverride failing(ovxdata::CLSID_OVXViewSetItem, nullptr, E_OUTOFMEMORY);
        EXPECT_EQ(target->CopyFrom(source.Get()), E_OUTOFMEMORY);
    }
    // The attributes were copied before any item was made, so they change even though the call
    // failed. The target keeps only its own kHeld1.
    ExpectLayout(target.Get(), kFullMouth, "attributes copied");
    ExpectSlots(target.Get(), {kHeld1}, "no item could be made");
}

// ---- Order dialog -----------------------------------------------------------------------
TEST_F(ViewSets, OrderDialogNeedsAnAnswerToWriteTo) {
    ComPtr<IOVXViewSet> viewSet = NewViewSet();
    ASSERT_TRUE(viewSet);
    // A null bModified is refused with E_POINTER.
    EXPECT_EQ(viewSet->ShowOrderDialog(VARIANT_TRUE, nullptr), E_POINTER);
}

TEST_F(ViewSets, OrderDialogReportsAChangeOnlyWhenItEndsWithOk) {
    struct Case {
        const char* what;
        VARIANT_BOOL flip;
        bool report;
        INT result;
        HRESULT setData, show;
        HRESULT expected;
        VARIANT_BOOL modified;  // 7: left as it was
        LONG_PTR initParam;     // -1: not shown
    };
    // The view set passes bFlip as dwInitParam 1 or 0 (VARIANT_TRUE and 1 both give 1) and presets
    // the result to 2. It reports modified 1 with S_OK only when the dialog ends with 1, and any
    // other ending gives S_FALSE and 0. A failing SetData or ShowDialog comes back unchanged and
    // leaves modified at 7, and after a failing SetData ShowDialog never runs. ShowDialog's own
    // S_FALSE still counts as success.
    const Case cases[] = {
        {"OK", VARIANT_FALSE, true, 1, S_OK, S_OK, S_OK, 1, 0},
        {"OK, flipped", VARIANT_TRUE, true, 1, S_OK, S_OK, S_OK, 1, 1},
        {"flipped as 1", 1, true, 1, S_OK, S_OK, S_OK, 1, 1},
        {"cancelled", VARIANT_FALSE, true, 2, S_OK, S_OK, S_FALSE, 0, 0},
        {"ended with 0", VARIANT_TRUE, true, 0, S_OK, S_OK, S_FALSE, 0, 1},
        {"ended with -1", VARIANT_FALSE, true, -1, S_OK, S_OK, S_FALSE, 0, 0},
        {"reports nothing", VARIANT_FALSE, false, 1, S_OK, S_OK, S_FALSE, 0, 0},
        {"show fails", VARIANT_FALSE, true, 1, S_OK, E_ABORT, E_ABORT, 7, 0},
        {"set-data fails", VARIANT_FALSE, true, 1, E_INVALIDARG, S_OK, E_INVALIDARG, 7, -1},
        {"show succeeds with S_FALSE", VARIANT_FALSE, true, 1, S_OK, S_FALSE, S_OK, 1, 0},
    };
    ComPtr<IOVXViewSet> viewSet = NewViewSet();
    ASSERT_TRUE(viewSet);
    for (const Case& c : cases) {
        ComPtr<ScriptedOrderDialog> dialog = ComPtr<ScriptedOrderDialog>::Adopt(ScriptedOrderDialog::Make());
        dialog->report = c.report;
        dialog->result = c.result;
        dialog->setDataResult = c.setData;
        dialog->showResult = c.show;
        VARIANT_BOOL modified = 7;
        {
            // Served only inside this block, so each case gets its own dialog, and the
            // registration's reference is gone before the count check.
            ClassOverride served(ovxdata::CLSID_OVXOrderDlg, static_cast<IOVXOrderDlg*>(dialog.Get()));
            EXPECT_EQ(viewSet->ShowOrderDialog(c.flip, &modified), c.expected) << c.what;
        }
        EXPECT_EQ(modified, c.modified) << c.what;
        EXPECT_TRUE(ovx::com::SameIdentity(dialog->given.Get(), viewSet.Get())) << c.what << ": given the view set";
        EXPECT_EQ(dialog->shown, c.initParam < 0 ? 0 : 1) << c.what;
        if (dialog->shown) {
            // Shown with no parent window (0) and the preset result 2, so a dialog that reports
            // nothing reads as not OK.
            EXPECT_EQ(dialog->parent, 0) << c.what;
            EXPECT_EQ(dialog->initParam, c.initParam) << c.what;
            EXPECT_EQ(dialog->presetResult, 2) << c.what;
        }
        // Drops the dialog's reference to the view set, then AddRef and Release read the dialog's
        // count. A count of 1 means only this ComPtr still holds it, so neither the view set nor
        // the revoked class object kept it.
        dialog->given.Reset();
        dialog->AddRef();
        EXPECT_EQ(dialog->Release(), 1u) << c.what << ": the view set let go of the dialog";
    }
    // Late-bound, the change comes back as the call's result.
    ComPtr<ScriptedOrderDialog> dialog = ComPtr<ScriptedOrderDialog>::Adopt(ScriptedOrderDialog::Make());
    // Declared after dialog, so it is destroyed first and releases its reference before dialog's
    // own.
    ClassOverride served(ovxdata::CLSID_OVXOrderDlg, static_cast<IOVXOrderDlg*>(dialog.Get()));
    ComPtr<IDispatch> d;
    ASSERT_EQ(viewSet->QueryInterface(IDispatch::iid, d.PutVoid()), S_OK);
    VARIANT flip;
    VariantInit(&flip);
    flip.vt = VT_BOOL;
    flip.boolVal = VARIANT_TRUE;
    VARIANT r;
    ASSERT_EQ(CallByName(d.Get(), u"ShowOrderDialog", DISPATCH_METHOD, {flip}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_BOOL);
    // The result variant is VT_BOOL holding 1, not VARIANT_TRUE's -1, and initParam 1 shows that
    // bFlip arrived.
    EXPECT_EQ(r.boolVal, 1);
    EXPECT_EQ(dialog->initParam, 1);
    // Released so that the dialog's reference does not keep the view set alive into TearDown's
    // unload check.
    dialog->given.Reset();
}

// ---- Through the data factory ------------------------------------------------------------
TEST_F(ViewSets, TheFactoryMakesOneWithAFreshSeriesAboveIt) {
    ComPtr<IOVXDataFactory> factory = CreateAs<IOVXDataFactory>("OVXData.OVXDataFactory");
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->CreateUnassignedViewSet(nullptr), E_POINTER);
    ComPtr<IOVXViewSet> viewSet;
    ASSERT_EQ(factory->CreateUnassignedViewSet(viewSet.Put()), S_OK);
    ASSERT_TRUE(viewSet);
    ExpectLayout(viewSet.Get(), kCleared, "unassigned");
    // The factory is released before the view set is used, so the view set needs nothing from it
    // afterwards.
    factory.Reset();
    ComPtr<IOVXSeries> own;
    ASSERT_EQ(viewSet->GetSeries(own.Put()), S_OK);
    EXPECT_FALSE(ovx::com::SameIdentity(own.Get(), series.Get())) << "a series of its own";
    ComPtr<IOVXPatient> ownPatient;
    EXPECT_EQ(viewSet->QueryInterface(IOVXPatient::iid, ownPatient.PutVoid()), S_OK);
    // The patient above it is new as well, not the fixture's patient.
    EXPECT_FALSE(ovx::com::SameIdentity(ownPatient.Get(), patient.Get()));
    ComPtr<IOVXSeries> patientsSeries;
    // Forwarding runs upward from the view set, not down from the patient, so the patient refuses
    // IOVXSeries.
    EXPECT_EQ(ownPatient->QueryInterface(IOVXSeries::iid, patientsSeries.PutVoid()), E_NOINTERFACE);
}

}  // namespace
