// An image read from a view-set document answers a request for IOVXViewSet
// with a new view set of that document's slots, the document read once per
// held data set; any other image does not.
// The document is attached as an import leaves it, so this runs in process.

#include "image_object.h"
#include "in_process_classes.h"

#include <mapping/ViewSetDocument.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ovx::com::ComPtr;
using ovxdata::OVXImage;

// These tags and the two SOP class strings below are written into held data sets by the refusal
// cases, which vary the SOP class and modality one at a time.
constexpr DicomTag kSopClassUid = MakeTag(0x0008, 0x0016);
constexpr DicomTag kSopInstanceUid = MakeTag(0x0008, 0x0018);
constexpr DicomTag kModality = MakeTag(0x0008, 0x0060);
constexpr char kComprehensiveSr[] = "1.2.840.10008.5.1.4.1.1.88.33";
constexpr char kIntraOralForPresentation[] = "1.2.840.10008.5.1.4.1.1.1.3";

// One expected view-set item: its image UID, number, view-rect left and source. Document() gives
// every item the same width of 100, so it is not stored here.
struct Slot {
    const char16_t* imageUid;
    SHORT number, left;
    LONG source;
};
// The second slot has a nonzero left and source, unlike its neighbours. A reader that swapped
// items or dropped a field would therefore fail on it.
const Slot kSlots[] = {{u"1.9.1", 1, 0, 0}, {u"1.9.2", 2, 100, 30}, {u"1.9.3", 3, 200, 0}};
constexpr char16_t kViewSetUid[] = u"1.2.826.0.1.3680043.2.1125.41";
constexpr char16_t kViewName[] = u"Bitewings 3";

// Calls any BSTR getter of the view set through a member pointer and expects S_OK. It copies
// exactly SysStringLen characters and frees the BSTR. A null BSTR becomes an empty string, because
// SysStringLen of null is 0.
std::u16string Text(IOVXViewSet* viewSet, HRESULT (STDMETHODCALLTYPE IOVXViewSet::*get)(BSTR*)) {
    BSTR b = nullptr;
    EXPECT_EQ((viewSet->*get)(&b), S_OK);
    std::u16string text(b ? b : u"", SysStringLen(b));
    SysFreeString(b);
    return text;
}

class ImageViewSet : public testing::Test {
protected:
    // Builds patient, study and series through COM, served in process by `classes`. It then makes
    // a fresh image whose parent is that series; the view-set answer depends on that series.
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(ovxdata::CLSID_OVXPatient, nullptr, CLSCTX_ALL, IOVXPatient::iid,
                                   patient.PutVoid()),
                  S_OK);
        ASSERT_EQ(patient->CreateStudy(study.Put()), S_OK);
        ASSERT_EQ(study->CreateSeries(series.Put()), S_OK);
        ASSERT_EQ(OVXImage::Create(&image), S_OK);
        image->SetParent(series.Get());
    }
    // Releases the objects in the reverse order of their creation, starting with the image. The
    // class registrations in `classes` are still alive at this point.
    void TearDown() override {
        image.Reset();
        series.Reset();
        study.Reset();
        patient.Reset();
    }
    // A view-set document as the export writes it, of a view set of this series.
    std::unique_ptr<DicomDataSet> Document() {
        // Returns null if the series made no view set; every caller asserts on the result before
        // using it.
        ComPtr<IOVXViewSet> viewSet;
        EXPECT_EQ(series->CreateViewSet(viewSet.Put()), S_OK);
        if (!viewSet) return nullptr;
        BSTR text = SysAllocString(kViewSetUid);
        viewSet->put_UID(text);
        SysFreeString(text);
        text = SysAllocString(kViewName);
        viewSet->put_ViewName(text);
        SysFreeString(text);
        // Mode 3 and type 2 are arbitrary non-default values, so the read-back can tell them from
        // defaults.
        viewSet->put_Mode(3);
        viewSet->put_Type(2);
        // Adds one item per slot, in table order. That order is the 1-based item order the first
        // test expects back.
        for (const Slot& slot : kSlots) {
            ComPtr<IOVXViewSetItem> item;
            EXPECT_EQ(CoCreateInstance(ovxdata::CLSID_OVXViewSetItem, nullptr, CLSCTX_ALL, IOVXViewSetItem::iid,
                                       item.PutVoid()),
                      S_OK);
            text = SysAllocString(slot.imageUid);
            item->put_ImageUID(text);
            SysFreeString(text);
            item->put_Number(slot.number);
            item->put_ViewRectLeft(slot.left);
            item->put_ViewRectWidth(100);
            item->put_Source(slot.source);
            EXPECT_EQ(viewSet->Add(item.Get()), S_OK);
        }
        // Exports the whole view set into a fresh data set. The tests attach this data set to an
        // image as if it had been imported.
        auto set = std::make_unique<DicomDataSet>();
        EXPECT_TRUE(ExportViewSet(viewSet.Get(), *set, false));
        return set;
    }
    // Asks the image itself for IOVXViewSet by QueryInterface. The tests take its HRESULT and
    // pointer to decide whether the image answers.
    HRESULT AskForViewSet(ComPtr<IOVXViewSet>* out) { return image->QueryInterface(IOVXViewSet::iid, out->PutVoid()); }

    // Declared first, so it is constructed before the COM pointers below and destroyed after them.
    ovxdata_test::InProcessClasses classes;
    ComPtr<IOVXPatient> patient;
    ComPtr<IOVXStudy> study;
    ComPtr<IOVXSeries> series;
    ComPtr<OVXImage> image;
};

TEST_F(ImageViewSet, AnImageReadFromAViewSetDocumentGivesANewViewSetOfItsItems) {
    auto document = Document();
    ASSERT_TRUE(document);
    // The exported document's SOP Instance UID carries the view set's UID as narrow text. Reading
    // that UID back from the view set therefore shows it was read from the document.
    ASSERT_EQ(document->GetString(kSopInstanceUid, VR_UI), "1.2.826.0.1.3680043.2.1125.41");
    image->AttachDataSet(std::move(document));

    ComPtr<IOVXViewSet> viewSet;
    ASSERT_EQ(AskForViewSet(&viewSet), S_OK);
    EXPECT_EQ(Text(viewSet.Get(), &IOVXViewSet::get_UID), kViewSetUid);
    EXPECT_EQ(Text(viewSet.Get(), &IOVXViewSet::get_ViewName), kViewName);
    LONG value = 0;
    EXPECT_EQ(viewSet->get_Mode(&value), S_OK);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(viewSet->get_Type(&value), S_OK);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(viewSet->get_Count(&value), S_OK);
    ASSERT_EQ(value, LONG(std::size(kSlots)));
    // get_Item is 1-based, so item i is checked against kSlots[i - 1]. For example, i = 2 expects
    // "1.9.2", left 100 and source 30.
    for (LONG i = 1; i <= value; ++i) {
        const Slot& want = kSlots[i - 1];
        ComPtr<IOVXViewSetItem> item;
        ASSERT_EQ(viewSet->get_Item(i, item.Put()), S_OK);
        BSTR uid = nullptr;
        item->get_ImageUID(&uid);
        EXPECT_EQ(std::u16string(uid, SysStringLen(uid)), want.imageUid) << i;
        SysFreeString(uid);
        SHORT s = 0;
        LONG l = 0;
        item->get_Number(&s);
        EXPECT_EQ(s, want.number) << i;
        item->get_ViewRectLeft(&s);
        EXPECT_EQ(s, want.left) << i;
        item->get_Source(&l);
        EXPECT_EQ(l, want.source) << i;
    }
    // It belongs to the image's series, and every request makes another.
    ComPtr<IOVXSeries> parent;
    ASSERT_EQ(viewSet->GetSeries(parent.Put()), S_OK);
    EXPECT_EQ(parent.Get(), series.Get());
    ComPtr<IOVXViewSet> again;
    ASSERT_EQ(AskForViewSet(&again), S_OK);
    // Two requests give two objects. The mode written to the first (9) is not seen by the second,
    // which still reads 3.
    EXPECT_FALSE(ovx::com::SameIdentity(again.Get(), viewSet.Get()));
    EXPECT_EQ(viewSet->put_Mode(9), S_OK);
    EXPECT_EQ(again->get_Mode(&value), S_OK);
    EXPECT_EQ(value, 3) << "two requests do not share a view set";
}

TEST_F(ImageViewSet, TheHeldDocumentIsReadOnceUntilTheHeldDataSetChanges) {
    // This is the tag under which the document keeps the view name. Writing it is how the third
    // request below comes to read "Periapicals 2".
    constexpr DicomTag kViewNameInBlock = MakeTag(0x0009, 0x1002);
    auto document = Document();
    ASSERT_TRUE(document);
    // A raw pointer to the data set, kept after ownership moves to the image so the test can
    // change it behind the image's back. It is used only before the next AttachDataSet.
    DicomDataSet* held = document.get();
    image->AttachDataSet(std::move(document));

    ComPtr<IOVXViewSet> first;
    ASSERT_EQ(AskForViewSet(&first), S_OK);
    EXPECT_EQ(Text(first.Get(), &IOVXViewSet::get_ViewName), kViewName);
    // Changed behind the image's back, the document shows whether a later
    // request reads it again.
    held->SetString(kViewNameInBlock, VR_LO, "Changed behind the image");
    // Removing an item from the first answer checks that the second is built from the first
    // reading of the document, not from the first object.
    EXPECT_EQ(first->Remove(1), S_OK);
    ComPtr<IOVXViewSet> second;
    ASSERT_EQ(AskForViewSet(&second), S_OK);
    EXPECT_FALSE(ovx::com::SameIdentity(second.Get(), first.Get()));
    // The document now holds another name, yet the old one comes back. This shows the reading is
    // kept and reused for the same held data set.
    EXPECT_EQ(Text(second.Get(), &IOVXViewSet::get_ViewName), kViewName) << "the document was read once";
    LONG count = 0;
    EXPECT_EQ(second->get_Count(&count), S_OK);
    EXPECT_EQ(count, LONG(std::size(kSlots))) << "a slot removed from one answer is not missing from the next";
    EXPECT_EQ(Text(second.Get(), &IOVXViewSet::get_UID), kViewSetUid);
    ComPtr<IOVXSeries> parent;
    ASSERT_EQ(second->GetSeries(parent.Put()), S_OK);
    EXPECT_EQ(parent.Get(), series.Get());

    // Another held data set is read afresh.
    auto other = Document();
    ASSERT_TRUE(other);
    other->SetString(kViewNameInBlock, VR_LO, "Periapicals 2");
    image->AttachDataSet(std::move(other));
    ComPtr<IOVXViewSet> third;
    ASSERT_EQ(AskForViewSet(&third), S_OK);
    EXPECT_EQ(Text(third.Get(), &IOVXViewSet::get_ViewName), u"Periapicals 2");
    EXPECT_EQ(third->get_Count(&count), S_OK);
    EXPECT_EQ(count, LONG(std::size(kSlots)));

    // Without a held data set there is no document to answer from.
    EXPECT_EQ(image->FreePixelData(), S_OK);
    ComPtr<IOVXViewSet> none;
    EXPECT_EQ(AskForViewSet(&none), E_NOINTERFACE);
}

// Each case breaks one condition; answering needs a held data set of the SR class, SR modality and
// the view-set block. The first four cases hold nothing and vary only the image's class and the
// series modality.
TEST_F(ImageViewSet, AnyOtherImageAnswersNoViewSet) {
    struct Case {
        const char* what;
        const char* sopClass;  // of the held data set; null: none held
        const char* modality;
        bool block;  // the document keeps its view-set block
        const char16_t* imageClass;  // the image's ClassUID
        const char16_t* seriesModality;
    };
    const Case cases[] = {
        {"ordinary x-ray image, nothing held", nullptr, nullptr, false, u"", u""},
        {"SR class in an SR series, nothing to load", nullptr, nullptr, false, u"1.2.840.10008.5.1.4.1.1.88.33",
         u"SR"},
        {"x-ray class, nothing held", nullptr, nullptr, false, u"1.2.840.10008.5.1.4.1.1.1.3", u"SR"},
        {"IO series, nothing held", nullptr, nullptr, false, u"", u"IO"},
        {"x-ray data set", kIntraOralForPresentation, "IO", true, u"", u""},
        {"SR document without the block", kComprehensiveSr, "SR", false, u"", u""},
        {"SR class of modality OT", kComprehensiveSr, "OT", true, u"", u""},
        {"block under an x-ray class", kIntraOralForPresentation, "SR", true, u"", u""},
    };
    for (const Case& c : cases) {
        // Each case starts from a new image under the same series, so no held data set or earlier
        // reading carries over.
        ASSERT_EQ(OVXImage::Create(&image), S_OK);
        image->SetParent(series.Get());
        BSTR text = SysAllocString(c.imageClass);
        image->put_ClassUID(text);
        SysFreeString(text);
        text = SysAllocString(c.seriesModality);
        series->put_Modality(text);
        SysFreeString(text);
        if (c.sopClass) {
            // With a block, the exported document's SOP class and modality are overwritten.
            // Without one, an empty data set gets only these two tags.
            std::unique_ptr<DicomDataSet> set = c.block ? Document() : std::make_unique<DicomDataSet>();
            ASSERT_TRUE(set);
            set->SetString(kSopClassUid, VR_UI, c.sopClass);
            set->SetString(kModality, VR_CS, c.modality);
            image->AttachDataSet(std::move(set));
        }
        ComPtr<IOVXViewSet> viewSet;
        EXPECT_EQ(AskForViewSet(&viewSet), E_NOINTERFACE) << c.what;
        // On failure the out pointer must stay null, as COM's QueryInterface rule requires.
        EXPECT_FALSE(viewSet) << c.what;
    }
}

TEST_F(ImageViewSet, AnImageWithoutASeriesAnswersNoViewSet) {
    auto document = Document();
    ASSERT_TRUE(document);
    // No SetParent here. Even a full document gives no view set, since the answer belongs to the
    // image's series.
    ASSERT_EQ(OVXImage::Create(&image), S_OK);  // no parent
    image->AttachDataSet(std::move(document));
    ComPtr<IOVXViewSet> viewSet;
    EXPECT_EQ(AskForViewSet(&viewSet), E_NOINTERFACE);
}

}  // namespace
