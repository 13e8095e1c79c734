// The note list and the change list in their private blocks of group 0021,
// on lists and items made by the data server's classes.

#include "mapping/PrivateBlocks.h"

#include "MappingTestSupport.h"
#include "value_objects.h"

#include <cstring>
#include <string>

namespace {

using namespace mappingtest;

constexpr double k20050314 = 38425.0;
constexpr double k0930_15 = (9 * 3600 + 30 * 60 + 15) / 86400.0;

// Returns n bytes counting up from first in steps of 7, wrapping modulo 256 through the cast.
// Bytes(44, 3) gives 3, 10, 17 and so on, so a truncated, shifted or reordered copy of change data
// fails an equality check.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i * 7);
    return bytes;
}

// Hands the bytes to the change item as an array VARIANT, with their count as the length. The
// VARIANT is cleared after the call, so the helper frees the array it built.
void SetChangeData(IOVXChangeItem* change, const std::vector<std::uint8_t>& bytes)
{
    VARIANT value = ArrayVariant(bytes);
    EXPECT_EQ(change->SetData(value, static_cast<LONG>(bytes.size())), S_OK);
    VariantClear(&value);
}

// Reads the item's data through a VARIANT initialised to empty and returns it as a plain byte
// vector, so the tests compare vectors rather than VARIANTs.
std::vector<std::uint8_t> ChangeData(IOVXChangeItem* change)
{
    VARIANT value;
    VariantInit(&value);
    change->GetData(&value);
    return ArrayValues<std::uint8_t>(value);
}

// Each test gets a fresh note list and change list made through the server's class IDs. TearDown
// releases both before the base TearDown runs, so neither list outlives what ServerObjects set up.
class PrivateBlocks : public ServerObjects {
protected:
    void SetUp() override
    {
        ServerObjects::SetUp();
        notes = Create<IOVXNoteList>(ovxdata::CLSID_OVXNoteList);
        changes = Create<IOVXChangeList>(ovxdata::CLSID_OVXChangeList);
        ASSERT_TRUE(notes && changes);
    }
    void TearDown() override
    {
        notes.Reset();
        changes.Reset();
        ServerObjects::TearDown();
    }
    // Builds a note from the given fields and appends it. The ASSERT inside this void helper ends
    // only the helper on failure, so the calling test keeps running.
    void AddNote(const char* text, double date, const char* user, SHORT x, SHORT y)
    {
        auto note = Create<IOVXNoteItem>(ovxdata::CLSID_OVXNoteItem);
        Put(note.Get(), &IOVXNoteItem::put_NoteText, text);
        note->put_NoteDate(date);
        Put(note.Get(), &IOVXNoteItem::put_UserName, user);
        note->put_XCoord(x);
        note->put_YCoord(y);
        ASSERT_EQ(notes->Add(note.Get()), S_OK);
    }
    // Builds a change item the same way. Empty data leaves SetData uncalled, so the item keeps a
    // data length of 0, and export writes no data element for it.
    void AddChange(const char* uid, SHORT op, double date, const char* user, const std::vector<std::uint8_t>& data)
    {
        auto change = Create<IOVXChangeItem>(ovxdata::CLSID_OVXChangeItem);
        Put(change.Get(), &IOVXChangeItem::put_ChangeUID, uid);
        change->put_ChangeOp(op);
        change->put_ChangeDate(date);
        Put(change.Get(), &IOVXChangeItem::put_UserName, user);
        if (!data.empty())
            SetChangeData(change.Get(), data);
        ASSERT_EQ(changes->Add(change.Get()), S_OK);
    }
    // Two notes and two changes, the second change without data.
    void FillLists()
    {
        Put(notes.Get(), &IOVXNoteList::put_ImageUID, "1.2.3.7");
        // The first note has y = -5, which export writes as the 16-bit bytes FB FF. The second
        // note sits at exactly midnight and uses the coordinate extremes 0 and 32767.
        AddNote("Caries distal", k20050314 + k0930_15, "Berg^Ola", 120, -5);
        AddNote("R\xF6ntgen ok", k20050314, "Lee", 0, 32767);
        Put(changes.Get(), &IOVXChangeList::put_ImageUID, "1.2.3.7");
        // The first change carries 44 data bytes and the second none, so the data element is
        // checked both when present and when absent.
        AddChange("1.2.3.8", 7, k20050314, "Berg^Ola", Bytes(44, 3));
        AddChange("1.2.3.9", 2, k20050314 + k0930_15, "", {});
    }

    ComPtr<IOVXNoteList> notes;
    ComPtr<IOVXChangeList> changes;
};

// A note that records, when it is read, how many holders an item set of
// the list written before still has.
class ProbingNote : public ovxdata::OVXNoteItem {
public:
    // Stores references, not copies, to the watched pointer and the counter. A copied CountedPtr
    // would be a holder of its own and raise every count it reads by one.
    ProbingNote(const CountedPtr<DicomDataSet>& watched, std::uint32_t& holders) : watched_(watched), holders_(holders) {}
    STDMETHODIMP get_NoteText(BSTR* pVal) override
    {
        // Samples the watched item's use count at the moment export reads the note text, which
        // happens while the new items are being built.
        holders_ = watched_.UseCount();
        return OVXNoteItem::get_NoteText(pVal);
    }

private:
    const CountedPtr<DicomDataSet>& watched_;
    std::uint32_t& holders_;
};

TEST_F(PrivateBlocks, ASetWrittenAgainLetsTheOldNotesGoBeforeTheNewOnesAreRead)
{
    FillLists();
    DicomDataSet set;
    ASSERT_TRUE(ExportNoteList(notes.Get(), set));
    DicomItemList* written = nullptr;
    ASSERT_TRUE(set.FindItems(MakeTag(0x0021, 0x1002), written));
    ASSERT_EQ(written->size(), 2u);
    // This copy makes the test a second holder. The count is therefore 2 while the set still holds
    // the item, and 1 once the set has let it go.
    const CountedPtr<DicomDataSet> oldNote = written->front();
    ASSERT_EQ(oldNote.UseCount(), 2u) << "the set and this test";

    std::uint32_t holders = 0;
    // The probe is created and AddRef'd once, and that reference is handed to the ComPtr. The
    // probe therefore lives as long as the list or the test holds it.
    auto* probe = new ProbingNote(oldNote, holders);
    probe->AddRef();
    const auto note = ComPtr<IOVXNoteItem>::Adopt(probe);
    Put(note.Get(), &IOVXNoteItem::put_NoteText, "Probe");
    // Clearing the list and adding the probe makes it the only note, so the second export reads
    // its text while the old item may still be held.
    ASSERT_EQ(notes->Clear(), S_OK);
    ASSERT_EQ(notes->Add(note.Get()), S_OK);
    ASSERT_TRUE(ExportNoteList(notes.Get(), set));
    // Two lists held at once would double the memory of a long list.
    EXPECT_EQ(holders, 1u) << "the old list was still in the set while the new one was built";
    ASSERT_TRUE(set.FindItems(MakeTag(0x0021, 0x1002), written));
    ASSERT_EQ(written->size(), 1u);
    EXPECT_EQ(written->front()->GetString(MakeTag(0x0021, 0x1001), VR_ST), "Probe");
}

TEST_F(PrivateBlocks, ListsAreWrittenInBlocksInTheOrderExported)
{
    FillLists();
    DicomDataSet set;
    ASSERT_TRUE(ExportNoteList(notes.Get(), set));
    ASSERT_TRUE(ExportChangeList(changes.Get(), set));

    // The list exported first takes block 0x10, the other 0x11.
    EXPECT_EQ(set.GetString(MakeTag(0x0021, 0x0010), VR_LO), "TAMVIK TECHNOLOGIES - Note List Creator ID");
    EXPECT_EQ(set.GetString(MakeTag(0x0021, 0x0011), VR_LO), "TAMVIK TECHNOLOGIES - Change List Creator ID");
    EXPECT_EQ(set.GetString(MakeTag(0x0021, 0x1001), VR_UI), "1.2.3.7");
    EXPECT_EQ(set.GetString(MakeTag(0x0021, 0x1101), VR_UI), "1.2.3.7");

    DicomItemList* noteItems = nullptr;
    ASSERT_TRUE(set.FindItems(MakeTag(0x0021, 0x1002), noteItems));
    ASSERT_EQ(noteItems->size(), 2u);
    const DicomDataSet& note = *noteItems->front();
    EXPECT_EQ(note.GetString(MakeTag(0x0021, 0x0010), VR_LO), "TAMVIK TECHNOLOGIES - Note Item Creator ID");
    EXPECT_EQ(note.GetElement(MakeTag(0x0021, 0x1001))->vr, VR_ST);
    EXPECT_EQ(note.GetString(MakeTag(0x0021, 0x1001), VR_ST), "Caries distal");
    EXPECT_EQ(note.GetElement(MakeTag(0x0021, 0x1002))->vr, VR_DT);
    EXPECT_EQ(note.GetString(MakeTag(0x0021, 0x1002), VR_DT), "20050314093015");
    EXPECT_EQ(note.GetString(MakeTag(0x0021, 0x1003), VR_PN), "Berg^Ola");
    EXPECT_EQ(note.GetElement(MakeTag(0x0021, 0x1004))->vr, VR_US);
    // 120 and -5 are written as two little-endian US values: 120 gives 78 00, and -5 as 16 bits is
    // 0xFFFB, giving FB FF.
    EXPECT_EQ(ElementBytes(note, MakeTag(0x0021, 0x1004)), (std::vector<std::uint8_t>{120, 0, 0xFB, 0xFF}));
    EXPECT_EQ(noteItems->back()->GetString(MakeTag(0x0021, 0x1002), VR_DT), "20050314") << "midnight: date only";

    DicomItemList* changeItems = nullptr;
    ASSERT_TRUE(set.FindItems(MakeTag(0x0021, 0x1102), changeItems));
    ASSERT_EQ(changeItems->size(), 2u);
    const DicomDataSet& change = *changeItems->front();
    EXPECT_EQ(change.GetString(MakeTag(0x0021, 0x0010), VR_LO), "TAMVIK TECHNOLOGIES - Change Item Creator ID");
    EXPECT_EQ(change.GetString(MakeTag(0x0021, 0x1001), VR_UI), "1.2.3.8");
    // ChangeOp 7 is written as a single little-endian 16-bit value, 07 00.
    EXPECT_EQ(ElementBytes(change, MakeTag(0x0021, 0x1002)), (std::vector<std::uint8_t>{7, 0}));
    // The first change's date has no time part, so only the eight-digit date is written.
    EXPECT_EQ(change.GetString(MakeTag(0x0021, 0x1003), VR_DT), "20050314");
    EXPECT_EQ(change.GetString(MakeTag(0x0021, 0x1004), VR_PN), "Berg^Ola");
    EXPECT_EQ(change.GetElement(MakeTag(0x0021, 0x1005))->vr, VR_OB);
    EXPECT_EQ(ElementBytes(change, MakeTag(0x0021, 0x1005)), Bytes(44, 3));
    EXPECT_FALSE(changeItems->back()->Exists(MakeTag(0x0021, 0x1005))) << "DataLength 0: no data element";
}

TEST_F(PrivateBlocks, ListsReadBackIntoFreshObjects)
{
    FillLists();
    DicomDataSet set;
    // The export order is reversed here, so the change list takes block 0x10 and the note list
    // 0x11. Import must therefore find each list by its creator string, not by a fixed block.
    ExportChangeList(changes.Get(), set);
    ExportNoteList(notes.Get(), set);

    auto notesBack = Create<IOVXNoteList>(ovxdata::CLSID_OVXNoteList);
    auto changesBack = Create<IOVXChangeList>(ovxdata::CLSID_OVXChangeList);
    ASSERT_TRUE(ImportNoteList(set, notesBack.Get()));
    ASSERT_TRUE(ImportChangeList(set, changesBack.Get()));
    EXPECT_EQ(Get(notesBack.Get(), &IOVXNoteList::get_ImageUID), "1.2.3.7");
    EXPECT_EQ(Get(changesBack.Get(), &IOVXChangeList::get_ImageUID), "1.2.3.7");
    ASSERT_EQ(Get(notesBack.Get(), &IOVXNoteList::get_Count), 2);
    ASSERT_EQ(Get(changesBack.Get(), &IOVXChangeList::get_Count), 2);

    // Items are indexed from 1. Each field read back is compared with the original, and dates are
    // allowed a difference of 1e-9 of a day.
    for (LONG i = 1; i <= 2; ++i) {
        ComPtr<IOVXNoteItem> a, b;
        notes->get_Item(i, a.Put());
        notesBack->get_Item(i, b.Put());
        EXPECT_EQ(Get(b.Get(), &IOVXNoteItem::get_NoteText), Get(a.Get(), &IOVXNoteItem::get_NoteText));
        EXPECT_NEAR(Get(b.Get(), &IOVXNoteItem::get_NoteDate), Get(a.Get(), &IOVXNoteItem::get_NoteDate), 1e-9);
        EXPECT_EQ(Get(b.Get(), &IOVXNoteItem::get_UserName), Get(a.Get(), &IOVXNoteItem::get_UserName));
        EXPECT_EQ(Get(b.Get(), &IOVXNoteItem::get_XCoord), Get(a.Get(), &IOVXNoteItem::get_XCoord));
        EXPECT_EQ(Get(b.Get(), &IOVXNoteItem::get_YCoord), Get(a.Get(), &IOVXNoteItem::get_YCoord));

        ComPtr<IOVXChangeItem> c, d;
        changes->get_Item(i, c.Put());
        changesBack->get_Item(i, d.Put());
        EXPECT_EQ(Get(d.Get(), &IOVXChangeItem::get_ChangeUID), Get(c.Get(), &IOVXChangeItem::get_ChangeUID));
        EXPECT_EQ(Get(d.Get(), &IOVXChangeItem::get_ChangeOp), Get(c.Get(), &IOVXChangeItem::get_ChangeOp));
        EXPECT_NEAR(Get(d.Get(), &IOVXChangeItem::get_ChangeDate), Get(c.Get(), &IOVXChangeItem::get_ChangeDate),
                    1e-9);
        EXPECT_EQ(Get(d.Get(), &IOVXChangeItem::get_UserName), Get(c.Get(), &IOVXChangeItem::get_UserName));
        EXPECT_EQ(Get(d.Get(), &IOVXChangeItem::get_DataLength), Get(c.Get(), &IOVXChangeItem::get_DataLength));
        EXPECT_EQ(ChangeData(d.Get()), ChangeData(c.Get()));
    }
    ComPtr<IOVXChangeItem> first;
    changesBack->get_Item(1, first.Put());
    // The round trip alone would pass if both sides were empty, so the first change's bytes are
    // also checked against the known pattern.
    EXPECT_EQ(ChangeData(first.Get()), Bytes(44, 3));
}

TEST_F(PrivateBlocks, AnEmptyListWritesAnEmptySequenceAndReadsBackEmpty)
{
    Put(notes.Get(), &IOVXNoteList::put_ImageUID, "1.2.3.7");
    DicomDataSet set;
    ASSERT_TRUE(ExportNoteList(notes.Get(), set));
    DicomValuePtr sequence;
    ASSERT_TRUE(set.FindElement(MakeTag(0x0021, 0x1002), sequence));
    EXPECT_EQ(sequence->vr, VR_SQ);
    // An empty sequence has length 0 but still owns an item list, which the next assert requires.
    EXPECT_EQ(sequence->length, 0u);
    ASSERT_TRUE(sequence->items);
    EXPECT_TRUE(sequence->items->empty());

    // A note added after the export must be gone after import, which shows that import clears the
    // list before filling it.
    AddNote("stale", 0.0, "", 0, 0);
    ASSERT_TRUE(ImportNoteList(set, notes.Get()));
    EXPECT_EQ(Get(notes.Get(), &IOVXNoteList::get_Count), 0);
    EXPECT_EQ(Get(notes.Get(), &IOVXNoteList::get_ImageUID), "1.2.3.7");
}

TEST_F(PrivateBlocks, ImportClearsTheListAndSkipsItemsWithoutTheirBlock)
{
    FillLists();
    DicomDataSet none;
    // Import fails when the set has no creator for the list. The count checks below show the list
    // is cleared anyway.
    EXPECT_FALSE(ImportNoteList(none, notes.Get()));
    EXPECT_FALSE(ImportChangeList(none, changes.Get()));
    EXPECT_EQ(Get(notes.Get(), &IOVXNoteList::get_Count), 0) << "cleared also without a block";
    EXPECT_EQ(Get(changes.Get(), &IOVXChangeList::get_Count), 0);

    // A peer's block 0x10 moves the note list to 0x11; one item lacks the
    // item block and another holds only some of its elements.
    DicomDataSet set;
    set.SetString(MakeTag(0x0021, 0x0010), VR_LO, "OTHER VENDOR");
    // The creator string carries two trailing spaces. Import still matches it, so trailing spaces
    // are ignored when creators are matched.
    set.SetString(MakeTag(0x0021, 0x0011), VR_LO, "TAMVIK TECHNOLOGIES - Note List Creator ID  ");
    set.SetString(MakeTag(0x0021, 0x1101), VR_UI, "4.5.6");
    auto items = std::make_unique<DicomItemList>();
    items->push_back(CountedPtr<DicomDataSet>(new DicomDataSet));
    items->back()->SetString(MakeTag(0x0021, 0x1001), VR_ST, "no block");
    items->push_back(CountedPtr<DicomDataSet>(new DicomDataSet));
    // This item's creator is in block 0x12 rather than 0x10, so its elements sit at 0x12xx. The
    // item block is looked up in each item on its own.
    items->back()->SetString(MakeTag(0x0021, 0x0012), VR_LO, "TAMVIK TECHNOLOGIES - Note Item Creator ID");
    items->back()->SetString(MakeTag(0x0021, 0x1201), VR_ST, "partial ");
    items->back()->SetString(MakeTag(0x0021, 0x1202), VR_DT, "2005");  // no date: left as made
    set.SetSequence(MakeTag(0x0021, 0x1102), std::move(items));

    ASSERT_TRUE(ImportNoteList(set, notes.Get()));
    EXPECT_EQ(Get(notes.Get(), &IOVXNoteList::get_ImageUID), "4.5.6");
    ASSERT_EQ(Get(notes.Get(), &IOVXNoteList::get_Count), 1);
    ComPtr<IOVXNoteItem> note;
    notes->get_Item(1, note.Put());
    // "partial " comes back without its trailing space. This item is the only one kept because the
    // first item has no creator at all.
    EXPECT_EQ(Get(note.Get(), &IOVXNoteItem::get_NoteText), "partial") << "ST loses its trailing spaces";
    EXPECT_EQ(Get(note.Get(), &IOVXNoteItem::get_NoteDate), 0.0);
    // The item has no coordinate element, so X keeps the 0 it was created with.
    EXPECT_EQ(Get(note.Get(), &IOVXNoteItem::get_XCoord), 0);
}

TEST_F(PrivateBlocks, OddChangeDataGetAZeroPadByte)
{
    AddChange("1.2.3.8", 14, 0.0, "", {9, 8, 7});
    DicomDataSet set;
    ASSERT_TRUE(ExportChangeList(changes.Get(), set));
    // Only the change list is exported, so it takes block 0x10, and its items sit at (0021,1002).
    const DicomDataSet& item = *set.GetItems(MakeTag(0x0021, 0x1002))->front();
    // Three data bytes come out as four: a zero is appended so that the element length is even.
    EXPECT_EQ(ElementBytes(item, MakeTag(0x0021, 0x1005)), (std::vector<std::uint8_t>{9, 8, 7, 0}));
}

TEST_F(PrivateBlocks, ExportFailsWhenEveryCreatorSlotIsTaken)
{
    DicomDataSet set;
    // Fills every creator slot of group 0021, from 0x10 to 0xFF, which is 240 slots.
    for (int bb = 0x10; bb <= 0xFF; ++bb)
        set.SetString(MakeTag(0x0021, static_cast<std::uint16_t>(bb)), VR_LO, "OTHER " + std::to_string(bb));
    const std::size_t count = set.elements.size();
    EXPECT_FALSE(ExportNoteList(notes.Get(), set));
    EXPECT_FALSE(ExportChangeList(changes.Get(), set));
    // The unchanged element count shows that a failed export adds nothing, not even a partial
    // list.
    EXPECT_EQ(set.elements.size(), count);
}

TEST(PrivateTag, PlacesTheBlockInTheHighByteOfTheElement)
{
    // The group fills the high 16 bits, then the block byte, then the element byte: 0x0021 << 16 |
    // 0x10 << 8 | 0x02 = 0x00211002.
    EXPECT_EQ(PrivateTag(0x0021, 0x10, 0x02), 0x00211002u);
    EXPECT_EQ(PrivateTag(0x0029, 0xFF, 0x0A), 0x0029FF0Au);
}

}  // namespace
