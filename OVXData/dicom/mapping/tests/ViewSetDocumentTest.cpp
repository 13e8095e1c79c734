// The view set's private block and its structured-report document, on the
// server's own view sets, which answer for their series' record chain.

#include "mapping/ViewSetDocument.h"

#include "MappingTestSupport.h"
#include "TestSupport.h"
#include "mapping/PrivateBlocks.h"
#include "scripted_view_set.h"
#include "value_objects.h"
#include "view_set.h"

#include <dicom/DicomFile.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace mappingtest;
using ovxdata_test::kEveryIndex;
using ovxdata_test::ScriptedViewSet;
using ovxdata_test::WriteRefusals;

// Tests how a view set maps to its private DICOM block and to a structured-report document, and
// how duplicate slots are removed. The fixture makes view sets through the inherited series, fills
// them from Slot records, and can wrap a real view set in a scripted one that refuses chosen
// writes, so failure paths can be driven while the real set is inspected afterwards. Block tests
// check tags, value representations and little-endian bytes after export, the refill on import,
// where the creator lands and which UID wins; document tests check the report's header and run
// external DICOM tools on a written file. Duplicate tests set the removal against a plain pairwise
// reference, a breadth-first search of what the accepted calls can reach, and a bound on how often
// slots are read.
struct Slot {
    // The Number and the four rectangle values are the only values the duplicate rule compares.
    SHORT number, left, top, width, height;
    // Written through to the item's Source; DuplicateSlots overwrites it with the slot's position,
    // and a five-value brace list leaves it 0 until then.
    LONG source;
};

class ViewSetDocument : public RecordObjects {
protected:
    // The base fixture is set up first, since the view set below is made from its series.
    void SetUp() override
    {
        RecordObjects::SetUp();
        UseInstitution("Fjord Dental Clinic");  // the document carries the equipment module
        // Made through the series, so the view set answers for that series' record chain.
        viewSet = NewViewSet();
    }
    void TearDown() override
    {
        // Released before the base teardown, the reverse of the order SetUp made them in.
        viewSet.Reset();
        RecordObjects::TearDown();
    }
    // A view set of the series, as a host makes one.
    ComPtr<IOVXViewSet> NewViewSet()
    {
        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
        ComPtr<IOVXViewSet> made;
        EXPECT_EQ(series->CreateViewSet(made.Put()), S_OK);
        return made;
    }
    // Image UID is "1.2.3.30." plus the Number and Order is 10 minus the Number, so slot 1 gets
    // "1.2.3.30.1" and Order 9, the values the block test reads back.
    void AddSlot(IOVXViewSet* target, const Slot& slot)
    {
        auto item = Create<IOVXViewSetItem>(ovxdata::CLSID_OVXViewSetItem);
        Put(item.Get(), &IOVXViewSetItem::put_ImageUID, "1.2.3.30." + std::to_string(slot.number));
        Put(item.Get(), &IOVXViewSetItem::put_SeriesUID, "1.2.3.31");
        item->put_Number(slot.number);
        item->put_Order(static_cast<SHORT>(10 - slot.number));
        item->put_Type(3);
        item->put_Orientation(2);
        item->put_ViewRectLeft(slot.left);
        item->put_ViewRectTop(slot.top);
        item->put_ViewRectWidth(slot.width);
        item->put_ViewRectHeight(slot.height);
        item->put_CaptionHeight(14);
        item->put_Source(slot.source);
        item->put_DefaultWidth(640);
        item->put_DefaultHeight(480);
        ASSERT_EQ(target->Add(item.Get()), S_OK);
    }
    // Index from 1, as the view set's own item access takes it.
    ComPtr<IOVXViewSetItem> SlotAt(IOVXViewSet* target, LONG index)
    {
        ComPtr<IOVXViewSetItem> item;
        EXPECT_EQ(target->get_Item(index, item.Put()), S_OK);
        return item;
    }
    void FillViewSet()
    {
        // The explicit template argument picks the IOVXViewSet overload of the helper.
        Put<IOVXViewSet>(viewSet.Get(), &IOVXViewSet::put_UID, "1.2.3.20");
        Put<IOVXViewSet>(viewSet.Get(), &IOVXViewSet::put_ViewName, "Bitewings 4");
        // Mode -1 is what the block stores as UL 0xFFFFFFFF.
        viewSet->put_Mode(-1);
        viewSet->put_Type(2);
        // The first slot's Source of -1 is what import returns as 65535; slots three and four
        // repeat slot two, so two slots survive.
        AddSlot(viewSet.Get(), {1, 0, 0, 100, 80, -1});
        AddSlot(viewSet.Get(), {2, 100, 0, 100, 80, 30});
        AddSlot(viewSet.Get(), {2, 200, 0, 100, 80, 0});  // the number of slot 2 again
        AddSlot(viewSet.Get(), {4, 100, 0, 100, 80, 0});  // the rectangle of slot 2 again
    }

    // A host's view set over `real` that refuses the changes given.
    static ComPtr<IOVXViewSet> Refusing(IOVXViewSet* real, WriteRefusals refuse)
    {
        // Adopt takes over the reference Make hands back; no reads are made to fail, only the
        // given writes.
        return ComPtr<IOVXViewSet>::Adopt(ScriptedViewSet::Make(real, ovxdata_test::ReadFailures{}, refuse));
    }
    // Image UIDs in slot order, from 1 to Count, so tests can see which slots a failed change left
    // behind.
    std::vector<std::string> ImageUids(IOVXViewSet* target)
    {
        std::vector<std::string> uids;
        const LONG count = Get<IOVXViewSet>(target, &IOVXViewSet::get_Count);
        for (LONG i = 1; i <= count; ++i)
            uids.push_back(Get(SlotAt(target, i).Get(), &IOVXViewSetItem::get_ImageUID));
        return uids;
    }

    ComPtr<IOVXViewSet> viewSet;
};

TEST_F(ViewSetDocument, TheBlockHoldsTheViewSetAndOneItemBlockPerSlotWithoutDuplicates)
{
    FillViewSet();
    DicomDataSet set;
    // The last argument true writes the block only, without the report document.
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, true));
    EXPECT_EQ(set.transferSyntax, TransferSyntax::ExplicitVRLittleEndian);
    // Export removes the duplicates from the view set it reads, 4 slots down to 2.
    EXPECT_EQ(Get<IOVXViewSet>(viewSet.Get(), &IOVXViewSet::get_Count), 2) << "the view set itself loses its duplicates";

    // The creator at (0009,0010) reserves elements 0x10xx of the group, so the block's values sit
    // at (0009,10xx).
    EXPECT_EQ(set.GetString(MakeTag(0x0009, 0x0010), VR_LO), "TAMVIK TECHNOLOGIES - Viewset Creator ID");
    EXPECT_EQ(set.GetString(MakeTag(0x0009, 0x1001), VR_UI), "1.2.3.20");
    EXPECT_EQ(set.GetString(MakeTag(0x0009, 0x1002), VR_LO), "Bitewings 4");
    // The Mode is written as UL, so -1 becomes 0xFFFFFFFF.
    EXPECT_EQ(set.GetElement(MakeTag(0x0009, 0x1004))->vr, VR_UL);
    EXPECT_EQ(set.GetUL(MakeTag(0x0009, 0x1004)), 0xFFFFFFFFu);
    EXPECT_EQ(set.GetUL(MakeTag(0x0009, 0x1005)), 2u);
    EXPECT_FALSE(set.Exists(MakeTag(0x0008, 0x0016))) << "no document when skipped";

    DicomItemList* items = nullptr;
    // The item sequence holds one item per surviving slot, each with its own creator.
    ASSERT_TRUE(set.FindItems(MakeTag(0x0009, 0x1003), items));
    ASSERT_EQ(items->size(), 2u);
    const DicomDataSet& first = *items->front();
    EXPECT_EQ(first.GetString(MakeTag(0x0009, 0x0010), VR_LO), "TAMVIK TECHNOLOGIES - Viewset Item Creator ID");
    EXPECT_EQ(first.GetString(MakeTag(0x0009, 0x1001), VR_UI), "1.2.3.30.1");
    // Element low byte and expected little-endian bytes: Number 1, Order 9, Type 3, Orientation 2,
    // the rectangle as four US values 0, 0, 100, 80, caption 14, Source -1 as 0xFFFF, and 640 and
    // 480 as 0x0280 and 0x01E0.
    const struct {
        std::uint8_t element;
        std::vector<std::uint8_t> bytes;
    } values[] = {
        {0x02, {1, 0}},  {0x03, {9, 0}},   {0x04, {3, 0}},   {0x05, {2, 0}},
        {0x06, {0, 0, 0, 0, 100, 0, 80, 0}}, {0x07, {14, 0}},  {0x08, {0xFF, 0xFF}},
        {0x09, {0x80, 0x02}}, {0x0A, {0xE0, 0x01}},
    };
    for (const auto& v : values) {
        // Item elements sit under the item's own creator at (0009,0010), hence 0x1000 joined with
        // the low byte.
        const DicomTag tag = MakeTag(0x0009, static_cast<std::uint16_t>(0x1000 | v.element));
        EXPECT_EQ(first.GetElement(tag)->vr, VR_US) << int(v.element);
        EXPECT_EQ(ElementBytes(first, tag), v.bytes) << int(v.element);
    }
    EXPECT_EQ(first.GetString(MakeTag(0x0009, 0x1011), VR_UI), "1.2.3.31");
    // The creator, the image UID, nine US values and the series UID make twelve.
    EXPECT_EQ(first.elements.size(), 12u) << "the creator and eleven elements";
}

TEST_F(ViewSetDocument, ImportRefillsTheViewSetWithSourceAsUnsigned)
{
    FillViewSet();
    DicomDataSet set;
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, true));
    auto back = NewViewSet();
    // A slot already in the target, which the import has to remove before reading the written
    // slots in.
    AddSlot(back.Get(), {7, 1, 1, 1, 1, 0});  // emptied first
    ASSERT_TRUE(ImportViewSet(set, back.Get(), false));
    EXPECT_EQ(Get<IOVXViewSet>(back.Get(), &IOVXViewSet::get_UID), "1.2.3.20");
    EXPECT_EQ(Get<IOVXViewSet>(back.Get(), &IOVXViewSet::get_ViewName), "Bitewings 4");
    EXPECT_EQ(Get<IOVXViewSet>(back.Get(), &IOVXViewSet::get_Mode), -1);
    EXPECT_EQ(Get<IOVXViewSet>(back.Get(), &IOVXViewSet::get_Type), 2);
    ASSERT_EQ(Get<IOVXViewSet>(back.Get(), &IOVXViewSet::get_Count), 2);
    for (LONG i = 1; i <= 2; ++i) {
        const auto a = SlotAt(viewSet.Get(), i), b = SlotAt(back.Get(), i);
        EXPECT_EQ(Get(b.Get(), &IOVXViewSetItem::get_ImageUID), Get(a.Get(), &IOVXViewSetItem::get_ImageUID));
        EXPECT_EQ(Get(b.Get(), &IOVXViewSetItem::get_SeriesUID), "1.2.3.31");
        // Every numeric slot value except Source must match the source view set position by
        // position.
        for (auto get : {&IOVXViewSetItem::get_Number, &IOVXViewSetItem::get_Order, &IOVXViewSetItem::get_Type,
                         &IOVXViewSetItem::get_Orientation, &IOVXViewSetItem::get_ViewRectLeft,
                         &IOVXViewSetItem::get_ViewRectTop, &IOVXViewSetItem::get_ViewRectWidth,
                         &IOVXViewSetItem::get_ViewRectHeight, &IOVXViewSetItem::get_CaptionHeight,
                         &IOVXViewSetItem::get_DefaultWidth, &IOVXViewSetItem::get_DefaultHeight})
            EXPECT_EQ(Get(b.Get(), get), Get(a.Get(), get)) << i;
    }
    // The block stores Source as US, so -1 is written as 0xFFFF and import reads it unsigned.
    EXPECT_EQ(Get(SlotAt(back.Get(), 1).Get(), &IOVXViewSetItem::get_Source), 65535) << "-1 comes back as 65535";
    EXPECT_EQ(Get(SlotAt(back.Get(), 2).Get(), &IOVXViewSetItem::get_Source), 30);
}

TEST_F(ViewSetDocument, AnEmptyViewSetWritesNoItemSequenceAndRemovesAnOldOne)
{
    FillViewSet();
    DicomDataSet set;
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, true));
    ASSERT_TRUE(set.Exists(MakeTag(0x0009, 0x1003)));
    // Exporting the cleared view set into the same data set must remove the sequence the first
    // export wrote while keeping the block's UID.
    viewSet->Clear();
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, true));
    EXPECT_FALSE(set.Exists(MakeTag(0x0009, 0x1003)));
    EXPECT_EQ(set.GetString(MakeTag(0x0009, 0x1001), VR_UI), "1.2.3.20");

    auto back = NewViewSet();
    // With nothing to read, the import leaves the new view set empty.
    ASSERT_TRUE(ImportViewSet(set, back.Get(), true));
    EXPECT_EQ(Get<IOVXViewSet>(back.Get(), &IOVXViewSet::get_Count), 0);
}

TEST_F(ViewSetDocument, TheBlockMovesPastAnotherCreatorAndKeepsAnExistingUid)
{
    FillViewSet();
    DicomDataSet set;
    // Another creator already holds (0009,0010), so the view set's block has to take the next free
    // creator element.
    set.SetString(MakeTag(0x0009, 0x0010), VR_LO, "OTHER VENDOR");
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, true));
    // The creator at 0011 reserves elements 0x11xx, so the UID moves to (0009,1101).
    EXPECT_EQ(set.GetString(MakeTag(0x0009, 0x0011), VR_LO), "TAMVIK TECHNOLOGIES - Viewset Creator ID");
    EXPECT_EQ(set.GetString(MakeTag(0x0009, 0x0010), VR_LO), "OTHER VENDOR");
    EXPECT_EQ(set.GetString(MakeTag(0x0009, 0x1101), VR_UI), "1.2.3.20");

    Put<IOVXViewSet>(viewSet.Get(), &IOVXViewSet::put_UID, "1.2.3.21");
    // A second export finds its own creator at 0011 instead of reserving 0012, and leaves the UID
    // already in the block in place.
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, true));
    EXPECT_EQ(set.GetString(MakeTag(0x0009, 0x1101), VR_UI), "1.2.3.20") << "(0009,bb01) is added, not replaced";
    EXPECT_FALSE(set.Exists(MakeTag(0x0009, 0x0012)));
}

TEST_F(ViewSetDocument, TheDocumentCarriesTheRecordsAndAContainerWithTheName)
{
    FillViewSet();
    // Set to IO here, then checked to be replaced by SR on the series itself.
    Put(series.Get(), &IOVXSeries::put_Modality, "IO");
    // Half a day past the day number gives content time 120000.
    study->put_Date(38425.0 + 0.5);
    DicomDataSet set;
    // False writes the report document along with the block.
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, false));
    EXPECT_TRUE(IsViewSetDocument(set));
    EXPECT_EQ(set.GetString(MakeTag(0x0008, 0x0016), VR_UI), "1.2.840.10008.5.1.4.1.1.88.33");
    EXPECT_EQ(set.GetString(MakeTag(0x0008, 0x0018), VR_UI), "1.2.3.20");
    EXPECT_EQ(set.GetString(MakeTag(0x0008, 0x0060), VR_CS), "SR");
    EXPECT_EQ(Get(series.Get(), &IOVXSeries::get_Modality), "SR");
    // An empty series number is written as 1.
    EXPECT_EQ(set.GetString(MakeTag(0x0020, 0x0011), VR_IS), "1") << "an empty series number";
    const std::string seriesUid = Get(series.Get(), &IOVXSeries::get_UID);
    // The empty series is given a new UID beginning with the root checked here, and the document
    // carries that same UID.
    EXPECT_EQ(seriesUid.rfind("1.2.840.775533.400.4.", 0), 0u);
    EXPECT_EQ(set.GetString(MakeTag(0x0020, 0x000E), VR_UI), seriesUid);
    EXPECT_FALSE(Get(study.Get(), &IOVXStudy::get_UID).empty());
    // The empty patient name is written as the bare component separator.
    EXPECT_EQ(set.GetString(MakeTag(0x0010, 0x0010), VR_PN), "^");
    EXPECT_EQ(set.GetString(MakeTag(0x0008, 0x0070), VR_LO), "Tamvik Technologies, Inc.");
    EXPECT_EQ(set.GetString(MakeTag(0x0008, 0x0023), VR_DA), "20050314");
    EXPECT_EQ(set.GetString(MakeTag(0x0008, 0x0033), VR_TM), "120000");
    EXPECT_EQ(set.GetString(MakeTag(0x0020, 0x0013), VR_IS), "1");
    EXPECT_EQ(set.GetString(MakeTag(0x0040, 0xA491), VR_CS), "PARTIAL");
    EXPECT_EQ(set.GetString(MakeTag(0x0040, 0xA493), VR_CS), "UNVERIFIED");
    EXPECT_EQ(set.GetString(MakeTag(0x0040, 0xA040), VR_CS), "CONTAINER");
    EXPECT_EQ(set.GetString(MakeTag(0x0040, 0xA050), VR_CS), "SEPARATE");
    const DicomDataSet& conceptName = *set.GetItems(MakeTag(0x0040, 0xA043))->front();
    EXPECT_EQ(conceptName.GetString(MakeTag(0x0008, 0x0100), VR_SH), "OVXVIEWSET");
    EXPECT_EQ(conceptName.GetString(MakeTag(0x0008, 0x0102), VR_SH), "OVX");
    EXPECT_EQ(conceptName.GetString(MakeTag(0x0008, 0x0104), VR_LO), "OVX Viewset");
    // One content item: a TEXT value holding the view name, whose concept name is the name's
    // label.
    const DicomItemList& content = *set.GetItems(MakeTag(0x0040, 0xA730));
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0]->GetString(MakeTag(0x0040, 0xA010), VR_CS), "CONTAINS");
    EXPECT_EQ(content[0]->GetString(MakeTag(0x0040, 0xA040), VR_CS), "TEXT");
    EXPECT_EQ(content[0]->GetElement(MakeTag(0x0040, 0xA160))->vr, VR_UT);
    // UT keeps its pad space; trimmed as text it is the name.
    EXPECT_EQ(content[0]->GetString(MakeTag(0x0040, 0xA160), VR_LT), "Bitewings 4");
    EXPECT_EQ(content[0]->GetItems(MakeTag(0x0040, 0xA043))->front()->GetString(MakeTag(0x0008, 0x0104), VR_LO),
              "Viewset Name");

    // A view set that answers for no series writes no document.
    ComPtr<ovxdata::OVXViewSet> alone;
    // Created directly rather than through a series, so the view set answers for no record chain.
    ASSERT_EQ(ovxdata::OVXViewSet::Create(&alone), S_OK);
    DicomDataSet untouched;
    EXPECT_FALSE(ExportViewSetDocument(alone.Get(), untouched));
    EXPECT_TRUE(untouched.elements.empty());
    // Each function given a series where it expects a view set, or given null, returns false.
    EXPECT_FALSE(ExportViewSetDocument(series.Get(), untouched)) << "a series is no view set";
    EXPECT_FALSE(ExportViewSet(series.Get(), untouched, false));
    EXPECT_FALSE(ImportViewSet(set, series.Get(), false));
    EXPECT_FALSE(RemoveDuplicateViewSetItems(series.Get()));
    EXPECT_FALSE(RemoveDuplicateViewSetItems(nullptr));
}

TEST_F(ViewSetDocument, ANameAboveSevenBitsLabelsTheCharacterSet)
{
    FillViewSet();
    DicomDataSet plain;
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), plain, false));
    // A name of seven-bit characters writes no character set element.
    EXPECT_FALSE(plain.Exists(MakeTag(0x0008, 0x0005)));
    // The name contains a byte above 0x7F, which must label the data set with the character set
    // below.
    Put<IOVXViewSet>(viewSet.Get(), &IOVXViewSet::put_ViewName, "R\xF6ntgenstatus");
    DicomDataSet set;
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, false));
    EXPECT_EQ(set.GetString(MakeTag(0x0008, 0x0005), VR_CS), "ISO_IR 100");
}

TEST_F(ViewSetDocument, ImportTakesTheUidFromTheBlockThenTheInstanceUnlessKept)
{
    FillViewSet();
    DicomDataSet set;
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, false));
    // The instance UID is changed after export so it differs from the block's UID.
    set.SetString(MakeTag(0x0008, 0x0018), VR_UI, "1.2.3.40");
    const struct {
        bool keep;
        bool blockUid;
        const char* expected;
    } cases[] = {{false, true, "1.2.3.20"}, {false, false, "1.2.3.40"}, {true, false, "kept"}, {true, true, "1.2.3.20"}};
    for (const auto& c : cases) {
        DicomDataSet copy = set;
        if (!c.blockUid)
            copy.Erase(MakeTag(0x0009, 0x1001));
        auto back = NewViewSet();
        Put<IOVXViewSet>(back.Get(), &IOVXViewSet::put_UID, "kept");
        ASSERT_TRUE(ImportViewSet(copy, back.Get(), c.keep));
        EXPECT_EQ(Get<IOVXViewSet>(back.Get(), &IOVXViewSet::get_UID), c.expected) << c.keep << c.blockUid;
    }
}

TEST_F(ViewSetDocument, OnlySrDocumentsWithTheBlockAreViewSetDocuments)
{
    FillViewSet();
    DicomDataSet document;
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), document, false));
    const struct {
        const char* name;
        const char* sopClass;
        const char* modality;
        bool block;
        bool expected;
    } cases[] = {
        {"comprehensive SR", "1.2.840.10008.5.1.4.1.1.88.33", "SR", true, true},
        {"basic text SR", "1.2.840.10008.5.1.4.1.1.88.11", "SR", true, true},
        {"enhanced SR", "1.2.840.10008.5.1.4.1.1.88.22", "SR", true, true},
        {"SR without the block", "1.2.840.10008.5.1.4.1.1.88.33", "SR", false, false},
        {"an image", "1.2.840.10008.5.1.4.1.1.7", "OT", true, false},
        {"SR class of modality OT", "1.2.840.10008.5.1.4.1.1.88.33", "OT", true, false},
    };
    for (const auto& c : cases) {
        DicomDataSet set = document;
        set.SetString(MakeTag(0x0008, 0x0016), VR_UI, c.sopClass);
        set.SetString(MakeTag(0x0008, 0x0060), VR_CS, c.modality);
        if (!c.block)
            set.Erase(MakeTag(0x0009, 0x0010));
        // A view set document needs one of the three SR classes listed, modality SR and the
        // block's creator; changing any one alone gives false.
        EXPECT_EQ(IsViewSetDocument(set), c.expected) << c.name;
    }
}

// dciodvfy checks the written document against the comprehensive SR
// definition; dcmdump reads it without complaint. The document carries no
// Referenced Performed Procedure Step Sequence and no Performed Procedure
// Code Sequence (type 2 elements it does not write); with a study date at
// midnight or none, Content Time or Date would be empty too (type 1).
TEST_F(ViewSetDocument, PeersReadTheDocument)
{
    FillViewSet();
    // Half a day gives a non-zero content time, so the Content Date and Time are not left empty.
    study->put_Date(38425.0 + 0.5);
    DicomDataSet set;
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, false));
    dicomtest::ScratchDir dir;
    const std::string file = dir.File("viewset.dcm");
    ASSERT_TRUE(WriteDicomFile(set, file));
    DicomDataSet read;
    // The local read and import run before the tool checks, so they still run when a tool is
    // missing.
    ASSERT_TRUE(ReadDicomFile(read, file));
    EXPECT_TRUE(IsViewSetDocument(read));
    auto back = NewViewSet();
    ASSERT_TRUE(ImportViewSet(read, back.Get(), false));
    EXPECT_EQ(Get<IOVXViewSet>(back.Get(), &IOVXViewSet::get_Count), 2);

    for (const char* tool : {"dcmdump", "dciodvfy"})
        if (!dicomtest::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string dumped = dir.File("dump.txt");
    ASSERT_EQ(dicomtest::RunTool("dcmdump -Un '" + file + "'", dumped), 0);
    const std::string dump = dicomtest::ToString(dicomtest::ReadBytes(dumped));
    // Any warning line in the dump fails the test.
    EXPECT_EQ(dump.find("W: "), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0040,a160) UT [Bitewings 4]"), std::string::npos) << dump;
    // -1 stored as UL reads as 4294967295, 2^32 - 1.
    EXPECT_NE(dump.find("(0009,1004) UL 4294967295"), std::string::npos) << dump;

    const std::string verified = dir.File("dciodvfy.txt");
    // The exit status is not checked; the report text is parsed instead.
    dicomtest::RunTool("dciodvfy '" + file + "'", verified);
    const std::string report = dicomtest::ToString(dicomtest::ReadBytes(verified));
    EXPECT_NE(report.find("ComprehensiveSR"), std::string::npos) << report;
    std::vector<std::string> errors;
    for (std::size_t start = 0; start < report.size();) {
        // npos from the last line without a newline is clamped to the report size, so the final
        // line is still read and the loop ends.
        const std::size_t end = std::min(report.find('\n', start), report.size());
        // Only lines that begin with "Error" count; warnings and other lines are skipped.
        if (report.compare(start, 5, "Error") == 0)
            errors.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    // Exactly the two type 2 sequences named in the comment above must be reported, in that order.
    ASSERT_EQ(errors.size(), 2u) << report;
    EXPECT_NE(errors[0].find("ReferencedPerformedProcedureStepSequence"), std::string::npos) << report;
    EXPECT_NE(errors[1].find("PerformedProcedureCodeSequence"), std::string::npos) << report;
}

TEST_F(ViewSetDocument, ImportEmptiesAViewSetThatRefusesItsLastSlotFromTheFrontOrReadsNothingIntoIt)
{
    FillViewSet();
    DicomDataSet set;
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, true));
    const struct {
        const char* name;
        WriteRefusals refuse;
        bool result;
        std::vector<std::string> imageUids;
    } cases[] = {
        {"Remove refused at the last slot", {.remove = 3}, true, {"1.2.3.30.1", "1.2.3.30.2"}},
        {"Remove refused at the first slot", {.remove = 1}, false, {"1.2.3.30.7"}},
    };
    for (const auto& c : cases) {
        auto real = NewViewSet();
        // Three slots of their own, Numbers 7, 8 and 9, that the import must first remove.
        for (SHORT number : {7, 8, 9})
            AddSlot(real.Get(), {number, number, number, number, number, 0});
        // With index 3 refused the old slots all still go and the two written slots are read in;
        // with index 1 refused slots 8 and 9 go, slot 7 stays, nothing is read in and the import
        // fails.
        EXPECT_EQ(ImportViewSet(set, Refusing(real.Get(), c.refuse).Get(), false), c.result) << c.name;
        EXPECT_EQ(ImageUids(real.Get()), c.imageUids) << c.name;
    }
}

TEST_F(ViewSetDocument, ImportIntoAViewSetThatKeepsADuplicateIsNoSuccess)
{
    FillViewSet();
    DicomDataSet set;
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, true));
    // The second slot written with the first one's Number.
    DicomItemList* items = nullptr;
    ASSERT_TRUE(set.FindItems(MakeTag(0x0009, 0x1003), items));
    ASSERT_EQ(items->size(), 2u);
    (*items)[1]->SetUS(MakeTag(0x0009, 0x1002), 1);

    auto real = NewViewSet();
    // Refusing put_Item and Remove at index 2 leaves no accepted call that drops the duplicate at
    // index 2, so both slots stay and the import fails.
    EXPECT_FALSE(ImportViewSet(set, Refusing(real.Get(), {.putItem = true, .remove = 2}).Get(), false));
    EXPECT_EQ(ImageUids(real.Get()), (std::vector<std::string>{"1.2.3.30.1", "1.2.3.30.2"}));
    auto plain = NewViewSet();
    // A view set that accepts every call ends with the first slot only.
    EXPECT_TRUE(ImportViewSet(set, plain.Get(), false));
    EXPECT_EQ(ImageUids(plain.Get()), std::vector<std::string>{"1.2.3.30.1"});
}

TEST_F(ViewSetDocument, AViewSetThatKeepsItsDuplicatesWritesNothing)
{
    FillViewSet();  // its third and fourth slots repeat the second
    DicomDataSet set;
    // Remove refused at every index keeps the duplicates, so the export fails, writes nothing and
    // leaves all four slots as they were.
    EXPECT_FALSE(ExportViewSet(Refusing(viewSet.Get(), {.remove = kEveryIndex}).Get(), set, false));
    EXPECT_TRUE(set.elements.empty());
    EXPECT_EQ(ImageUids(viewSet.Get()), (std::vector<std::string>{"1.2.3.30.1", "1.2.3.30.2", "1.2.3.30.2",
                                                                  "1.2.3.30.4"}));
}

// A slot that records, when it is read, how many holders an item set of
// the layout written before still has.
class ProbingSlot : public ovxdata::OVXViewSetItem {
public:
    // Holds references to the test's pointer and counter, which have to outlive every read of the
    // image UID.
    ProbingSlot(const CountedPtr<DicomDataSet>& watched, std::uint32_t& holders) : watched_(watched), holders_(holders) {}
    STDMETHODIMP get_ImageUID(BSTR* pVal) override
    {
        // The use count at the moment of the read tells whether the data set still held the old
        // item while the new items were being built.
        holders_ = watched_.UseCount();
        return OVXViewSetItem::get_ImageUID(pVal);
    }

private:
    const CountedPtr<DicomDataSet>& watched_;
    std::uint32_t& holders_;
};

TEST_F(ViewSetDocument, ASetWrittenAgainLetsTheOldSlotsGoBeforeTheNewOnesAreRead)
{
    FillViewSet();
    DicomDataSet set;
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, false));
    DicomItemList* written = nullptr;
    ASSERT_TRUE(set.FindItems(MakeTag(0x0009, 0x1003), written));
    const CountedPtr<DicomDataSet> oldSlot = written->front();
    // One holder is the data set's sequence and one is oldSlot.
    ASSERT_EQ(oldSlot.UseCount(), 2u) << "the set and this test";

    std::uint32_t holders = 0;
    // new then AddRef then Adopt leaves the ComPtr holding the only reference.
    auto* probe = new ProbingSlot(oldSlot, holders);
    probe->AddRef();
    const auto slot = ComPtr<IOVXViewSetItem>::Adopt(probe);
    // Number 9 and a zero rectangle differ from the two surviving slots, so the probe survives
    // duplicate removal.
    slot->put_Number(9);
    ASSERT_EQ(viewSet->Add(slot.Get()), S_OK);
    // The second export reads the probe's image UID while it builds the new sequence; a count of 1
    // means the data set had already let the old item go.
    ASSERT_TRUE(ExportViewSet(viewSet.Get(), set, false));
    // Two layouts held at once would double the memory of a long one.
    EXPECT_EQ(holders, 1u) << "the old slots were still in the set while the new ones were built";
    ASSERT_TRUE(set.FindItems(MakeTag(0x0009, 0x1003), written));
    EXPECT_EQ(written->size(), 3u);
}

// ---- Duplicate slots ------------------------------------------------------------------------

// The duplicate rule written out plainly: from the last slot down to the
// second, a slot goes when any slot before it (also one that goes later)
// has its Number or all four of its rectangle values. The survivors'
// positions in the original list, from 1.
std::vector<std::size_t> SurvivorsByPairwiseRule(const std::vector<Slot>& slots)
{
    std::vector<bool> removed(slots.size(), false);
    // Positions run from the last slot down to 2, so the first slot is never removed; e.g. Numbers
    // 1, 1, 2, 3 with slots two and three sharing a rectangle remove slot three (rectangle of slot
    // two) and slot two (Number of slot one), leaving 1 and 4.
    for (std::size_t i = slots.size(); i >= 2; --i) {
        const Slot& slot = slots[i - 1];
        // Earlier slots are compared whether or not they are removed themselves.
        for (std::size_t j = 1; j < i; ++j) {
            const Slot& earlier = slots[j - 1];
            const bool sameNumber = slot.number == earlier.number;
            const bool sameRect = slot.left == earlier.left && slot.top == earlier.top &&
                                  slot.width == earlier.width && slot.height == earlier.height;
            if (sameNumber || sameRect) {
                removed[i - 1] = true;
                break;
            }
        }
    }
    std::vector<std::size_t> survivors;
    for (std::size_t i = 1; i <= slots.size(); ++i)
        if (!removed[i - 1])
            survivors.push_back(i);
    return survivors;
}

class DuplicateSlots : public ViewSetDocument {
protected:
    // The view set of these slots, each slot's Source its position from 1.
    ComPtr<IOVXViewSet> ViewSetOf(const std::vector<Slot>& slots)
    {
        auto made = NewViewSet();
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Slot slot = slots[i];
            slot.source = static_cast<LONG>(i + 1);
            AddSlot(made.Get(), slot);
        }
        return made;
    }
    std::vector<std::size_t> Positions(IOVXViewSet* target)
    {
        std::vector<std::size_t> positions;
        const LONG count = Get<IOVXViewSet>(target, &IOVXViewSet::get_Count);
        for (LONG i = 1; i <= count; ++i)
            positions.push_back(static_cast<std::size_t>(Get(SlotAt(target, i).Get(), &IOVXViewSetItem::get_Source)));
        return positions;
    }
};

TEST_F(DuplicateSlots, TheSlotsKeptAreThoseThePairwiseRuleKeeps)
{
    const struct {
        const char* name;
        std::vector<Slot> slots;
        std::vector<std::size_t> expected;  // worked by hand; the pairwise rule must agree
    } cases[] = {
        {"no duplicates", {{1, 0, 0, 10, 10}, {2, 10, 0, 10, 10}, {3, 20, 0, 10, 10}}, {1, 2, 3}},
        {"a Number again, last", {{1, 0, 0, 10, 10}, {2, 10, 0, 10, 10}, {1, 20, 0, 10, 10}}, {1, 2}},
        {"a Number again, first two", {{5, 0, 0, 10, 10}, {5, 10, 0, 10, 10}, {3, 20, 0, 10, 10}}, {1, 3}},
        {"a rectangle again", {{1, 0, 0, 10, 10}, {2, 10, 0, 10, 10}, {3, 0, 0, 10, 10}}, {1, 2}},
        {"a rectangle again, reversed", {{3, 0, 0, 10, 10}, {2, 10, 0, 10, 10}, {1, 10, 0, 10, 10}}, {1, 2}},
        {"every slot the same", {{4, 1, 2, 3, 4}, {4, 1, 2, 3, 4}, {4, 1, 2, 3, 4}, {4, 1, 2, 3, 4}}, {1}},
        {"left differs by one", {{1, 0, 0, 10, 10}, {2, 1, 0, 10, 10}}, {1, 2}},
        {"top differs by one", {{1, 0, 0, 10, 10}, {2, 0, 1, 10, 10}}, {1, 2}},
        {"width differs by one", {{1, 0, 0, 10, 10}, {2, 0, 0, 11, 10}}, {1, 2}},
        {"height differs by one", {{1, 0, 0, 10, 10}, {2, 0, 0, 10, 11}}, {1, 2}},
        {"Number differs by one", {{1, 0, 0, 10, 10}, {2, 0, 0, 10, 11}, {3, 0, 0, 10, 12}}, {1, 2, 3}},
        {"rectangle values swapped", {{1, 0, 10, 10, 20}, {2, 10, 0, 20, 10}, {3, 0, 10, 20, 10}}, {1, 2, 3}},
        {"a slot that goes still removes a later one",
         {{1, 0, 0, 10, 10}, {1, 50, 0, 10, 10}, {2, 50, 0, 10, 10}, {3, 90, 0, 10, 10}},
         {1, 4}},
        {"negative and large values",
         {{-1, -1, 0, 10, 10}, {-1, 0, -1, 10, 10}, {32767, 0, -1, 10, 10}, {-32768, -32768, 32767, -1, -1}},
         {1, 4}},
        {"duplicates interleaved",
         {{1, 0, 0, 1, 1}, {2, 1, 0, 1, 1}, {1, 2, 0, 1, 1}, {3, 1, 0, 1, 1}, {2, 3, 0, 1, 1}, {4, 4, 0, 1, 1}},
         {1, 2, 6}},
    };
    for (const auto& c : cases) {
        // The reference is checked against the hand-worked list first, so a disagreement points at
        // the reference rather than at the removal.
        ASSERT_EQ(SurvivorsByPairwiseRule(c.slots), c.expected) << c.name << ": the reference itself";
        auto target = ViewSetOf(c.slots);
        EXPECT_TRUE(RemoveDuplicateViewSetItems(target.Get())) << c.name;
        EXPECT_EQ(Positions(target.Get()), c.expected) << c.name;
    }
}

TEST_F(DuplicateSlots, AManySlotLayoutWithCloseValuesKeepsWhatThePairwiseRuleKeeps)
{
    // Values drawn from small ranges, so Numbers and rectangles meet often
    // and many rectangles differ from an earlier one in one value only.
    std::mt19937 random(20050314);
    // pick(n) gives a value in 0 to n-1 from the fixed-seed generator, so the layout is the same
    // on every run.
    auto pick = [&](int values) { return static_cast<SHORT>(random() % static_cast<unsigned>(values)); };
    std::vector<Slot> slots;
    // Numbers span -500 to 1499 and rectangles take 6 times 6 times 3 times 3, 324 values, so
    // among 1500 slots both kinds of repeat are frequent.
    for (int i = 0; i < 1500; ++i)
        slots.push_back({static_cast<SHORT>(pick(2000) - 500), pick(6), pick(6), static_cast<SHORT>(10 + pick(3)),
                         static_cast<SHORT>(10 + pick(3))});
    const std::vector<std::size_t> expected = SurvivorsByPairwiseRule(slots);
    // These bounds make sure the layout both removes and keeps a good many slots, so the
    // comparison tests something.
    ASSERT_GT(expected.size(), 50u);
    ASSERT_LT(expected.size(), slots.size() - 50);
    auto target = ViewSetOf(slots);
    EXPECT_TRUE(RemoveDuplicateViewSetItems(target.Get()));
    EXPECT_EQ(Positions(target.Get()), expected);
}

// A view set that refuses put_Item, or Remove at one index, still ends with
// the slots the rule keeps whenever the calls it accepts can get there; when
// they cannot, the refusal is the result and the slots left keep their first
// order, no item in two slots.
TEST_F(DuplicateSlots, AViewSetThatRefusesAChangeEndsWithTheRuleResultOrSaysItCannot)
{
    const struct {
        const char* name;
        std::vector<Slot> slots;
        WriteRefusals refuse;
        bool reached;  // the rule's result, or false with the first order kept
        std::vector<std::size_t> expected;  // worked by hand; when reached, the pairwise rule agrees
    } cases[] = {
        {"put_Item refused",
         {{-32767, 0, 0, 10, 10}, {-32767, 10, 0, 10, 10}, {32767, 20, 0, 10, 10}},
         {.putItem = true},
         true,
         {1, 3}},
        {"Remove refused at the last slot",
         {{1, 0, 0, 10, 10}, {1, 10, 0, 10, 10}, {-1, 20, 0, 10, 10}},
         {.remove = 3},
         true,
         {1, 3}},
        {"Remove refused where the cut ends",
         {{1, 0, 0, 10, 10}, {2, 10, 0, 10, 10}, {2, 20, 0, 10, 10}, {2, 30, 0, 10, 10}, {3, 40, 0, 10, 10}},
         {.remove = 4},
         true,
         {1, 2, 5}},
        {"both refused: the refused slot goes once the one before it has gone",
         {{1, 0, 0, 10, 10}, {1, 10, 0, 10, 10}, {1, 20, 0, 10, 10}},
         {.putItem = true, .remove = 3},
         true,
         {1}},
        {"Remove refused everywhere",
         {{1, 0, 0, 10, 10}, {1, 10, 0, 10, 10}, {-1, 20, 0, 10, 10}},
         {.remove = kEveryIndex},
         false,
         {1, 2, 3}},
        {"both refused at the one index the duplicate can sit at",
         {{1, 0, 0, 10, 10}, {1, 10, 0, 10, 10}, {2, 20, 0, 10, 10}, {2, 30, 0, 10, 10}},
         {.putItem = true, .remove = 2},
         false,
         {1, 2, 3}},
    };
    for (const auto& c : cases) {
        if (c.reached) {
            // Only reachable cases are checked against the reference; an unreachable case expects
            // the first order with whatever the accepted calls removed.
            ASSERT_EQ(SurvivorsByPairwiseRule(c.slots), c.expected) << c.name << ": the reference itself";
        }
        auto real = ViewSetOf(c.slots);
        // The refusals go through the wrapper, while the positions are read from the real view set
        // underneath.
        EXPECT_EQ(RemoveDuplicateViewSetItems(Refusing(real.Get(), c.refuse).Get()), c.reached) << c.name;
        EXPECT_EQ(Positions(real.Get()), c.expected) << c.name;
    }
}

// Whether a view set of `count` slots can be made to hold `goal` (original
// positions from 1) with the calls it accepts: Remove at the indices not
// refused and, unless refused, put_Item of any of its slots' items at any
// index. A search over every slot list those calls make.
bool Reachable(std::size_t count, const WriteRefusals& refuse, const std::vector<std::size_t>& goal)
{
    // Breadth-first search over slot lists, starting from the original positions 1 to count.
    std::vector<std::size_t> start;
    for (std::size_t i = 1; i <= count; ++i)
        start.push_back(i);
    // Each list is visited once; entries are original positions and the length never grows, so the
    // search ends.
    std::set<std::vector<std::size_t>> seen{start};
    std::deque<std::vector<std::size_t>> open{start};
    auto visit = [&](std::vector<std::size_t> next) {
        if (seen.insert(next).second)
            open.push_back(std::move(next));
    };
    while (!open.empty()) {
        const std::vector<std::size_t> slots = std::move(open.front());
        open.pop_front();
        if (slots == goal)
            return true;
        for (std::size_t index = 1; index <= slots.size(); ++index) {
            // A refused-everywhere setting blocks every Remove; otherwise only the one refused
            // index is skipped.
            if (refuse.remove != kEveryIndex && static_cast<LONG>(index) != refuse.remove) {
                std::vector<std::size_t> next = slots;
                next.erase(next.begin() + static_cast<std::ptrdiff_t>(index - 1));
                visit(std::move(next));
            }
            // put_Item may copy any original item into any index, including one already present
            // elsewhere.
            for (std::size_t item = 1; !refuse.putItem && item <= count; ++item) {
                std::vector<std::size_t> next = slots;
                next[index - 1] = item;
                visit(std::move(next));
            }
        }
    }
    return false;
}

TEST_F(DuplicateSlots, EverySmallLayoutReachesTheRuleResultWheneverTheAcceptedCallsCan)
{
    // Every choice of which slots repeat an earlier Number, up to five slots,
    // against put_Item accepted or refused and Remove refused nowhere, at one
    // index or everywhere.
    int reached = 0, refused = 0;
    for (std::size_t count = 2; count <= 5; ++count) {
        // Bit i-1 of repeats makes slot i take Number 0, the first slot's Number, and rectangles
        // never repeat; e.g. 3 slots and repeats 2 give Numbers 0, 1, 0, which keep 1 and 2.
        for (unsigned repeats = 0; repeats < 1u << (count - 1); ++repeats) {
            std::vector<Slot> slots;
            for (std::size_t i = 0; i < count; ++i) {
                const bool repeat = i > 0 && (repeats >> (i - 1) & 1u) != 0;
                slots.push_back({static_cast<SHORT>(repeat ? 0 : i), static_cast<SHORT>(10 * i), 0, 10, 10});
            }
            const std::vector<std::size_t> kept = SurvivorsByPairwiseRule(slots);
            for (bool putItem : {false, true}) {
                // Remove runs from kEveryIndex up to the count, covering refusal everywhere,
                // nowhere and at each index.
                for (LONG remove = kEveryIndex; remove <= static_cast<LONG>(count); ++remove) {
                    const WriteRefusals refuse{.putItem = putItem, .remove = remove};
                    const std::string name = std::to_string(count) + " slots, repeats " + std::to_string(repeats) +
                                             ", put_Item " + (putItem ? "refused" : "accepted") +
                                             ", Remove refused at " + std::to_string(remove);
                    auto real = ViewSetOf(slots);
                    const bool result = RemoveDuplicateViewSetItems(Refusing(real.Get(), refuse).Get());
                    const std::vector<std::size_t> left = Positions(real.Get());
                    // The search decides the case: reachable must give true and exactly the kept
                    // positions, unreachable false.
                    if (Reachable(count, refuse, kept)) {
                        ++reached;
                        EXPECT_TRUE(result) << name;
                        EXPECT_EQ(left, kept) << name;
                        continue;
                    }
                    ++refused;
                    EXPECT_FALSE(result) << name;
                    // What is left is the first order with some duplicates still in it.
                    EXPECT_TRUE(std::is_sorted(left.begin(), left.end()) &&
                                std::adjacent_find(left.begin(), left.end()) == left.end())
                        << name;
                    // Every slot the rule keeps must still be there after a failure.
                    EXPECT_TRUE(std::includes(left.begin(), left.end(), kept.begin(), kept.end())) << name;
                }
            }
        }
    }
    // Of the 376 cases, 78 cannot reach the rule's result: each of the 26
    // layouts with a duplicate twice with Remove refused everywhere (put_Item
    // accepted or not), and once more with put_Item refused and Remove
    // refused at its first duplicate, before which only kept slots sit.
    EXPECT_EQ(reached, 298);
    EXPECT_EQ(refused, 78);
}

// A slot that counts how often its Number is read.
class CountingSlot : public ovxdata::OVXViewSetItem {
public:
    explicit CountingSlot(long& reads) : reads_(reads) {}
    // Counts every read of the Number, whoever makes it.
    STDMETHODIMP get_Number(SHORT* pVal) override
    {
        ++reads_;
        return OVXViewSetItem::get_Number(pVal);
    }

private:
    long& reads_;
};

TEST_F(DuplicateSlots, EachSlotIsReadAFixedNumberOfTimesWhateverTheCount)
{
    constexpr LONG kSlots = 2000;
    long reads = 0;
    // Distinct Numbers and lefts, the rest zero, so no slot is a duplicate and all 2000 must stay.
    for (LONG i = 1; i <= kSlots; ++i) {
        auto* made = new CountingSlot(reads);
        made->AddRef();
        const auto slot = ComPtr<IOVXViewSetItem>::Adopt(made);
        slot->put_Number(static_cast<SHORT>(i));
        slot->put_ViewRectLeft(static_cast<SHORT>(i));
        ASSERT_EQ(viewSet->Add(slot.Get()), S_OK);
    }
    // Removal reads Numbers through the counting slots; with 2000 slots, comparing each pair would
    // take about two million reads.
    EXPECT_TRUE(RemoveDuplicateViewSetItems(viewSet.Get()));
    EXPECT_EQ(Get<IOVXViewSet>(viewSet.Get(), &IOVXViewSet::get_Count), kSlots);
    // Comparing every slot with every earlier one reads Numbers millions
    // of times; a pass that reads each slot once reads them 2000 times.
    EXPECT_LE(reads, 2 * kSlots);
}

}  // namespace
