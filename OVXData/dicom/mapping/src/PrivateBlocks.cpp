// The note list and the change list in their private blocks.

#include "mapping/PrivateBlocks.h"

#include "ObjectProperties.h"
#include "mapping/DicomValues.h"

#include <ovx/com/object.h>
#include <ovxdata/classes.h>

#include <algorithm>

using namespace mapping_detail;
using ovx::com::ComPtr;

namespace {

// Element numbers within a list's private block.
constexpr std::uint8_t kListImageUid = 0x01;
constexpr std::uint8_t kListItems = 0x02;

// An absent DT, or one that does not parse into a valid date, leaves the property unchanged.
void ImportDateTime(const DicomDataSet& set, DicomTag tag, auto* object, auto putter)
{
    std::string text;
    if (!set.TryGetString(tag, VR_DT, text))
        return;
    const DicomDate date = ParseDicomDateTime(text);
    if (date.valid)
        (object->*putter)(date.value);
}

void ExportNoteItem(IOVXNoteItem* note, DicomDataSet& item)
{
    // Each item set reserves its own block, and every element is addressed as PrivateTag(group,
    // block, element).
    const int block = item.ReservePrivateBlock(kImageListGroup, kNoteItemCreator);
    item.SetString(PrivateTag(kImageListGroup, block, 0x01), VR_ST, GetText(note, &IOVXNoteItem::get_NoteText));
    item.SetString(PrivateTag(kImageListGroup, block, 0x02), VR_DT,
                   FormatDicomDateTime({GetValue(note, &IOVXNoteItem::get_NoteDate), true}));
    item.SetString(PrivateTag(kImageListGroup, block, 0x03), VR_PN, GetText(note, &IOVXNoteItem::get_UserName));
    // SHORT coordinates are stored as US: -1 becomes 65535, and the SHORT cast on import turns it
    // back into -1.
    const std::uint16_t position[2] = {static_cast<std::uint16_t>(GetValue(note, &IOVXNoteItem::get_XCoord)),
                                       static_cast<std::uint16_t>(GetValue(note, &IOVXNoteItem::get_YCoord))};
    SetUSValues(item, PrivateTag(kImageListGroup, block, 0x04), position, 2);
}

void ExportChangeItem(IOVXChangeItem* change, DicomDataSet& item)
{
    const int block = item.ReservePrivateBlock(kImageListGroup, kChangeItemCreator);
    item.SetString(PrivateTag(kImageListGroup, block, 0x01), VR_UI, GetText(change, &IOVXChangeItem::get_ChangeUID));
    const auto op = static_cast<std::uint16_t>(GetValue(change, &IOVXChangeItem::get_ChangeOp));
    SetUSValues(item, PrivateTag(kImageListGroup, block, 0x02), &op, 1);
    item.SetString(PrivateTag(kImageListGroup, block, 0x03), VR_DT,
                   FormatDicomDateTime({GetValue(change, &IOVXChangeItem::get_ChangeDate), true}));
    item.SetString(PrivateTag(kImageListGroup, block, 0x04), VR_PN, GetText(change, &IOVXChangeItem::get_UserName));
    const LONG length = GetValue(change, &IOVXChangeItem::get_DataLength);
    // A DataLength of zero or less writes no data element.
    if (length > 0) {
        // An array shorter than DataLength gives only the bytes it holds. An
        // odd length gets a zero pad byte, as every DICOM value must have an
        // even length; the operations' data are all of even length, so a
        // replay never meets the pad.
        VARIANT data;
        VariantInit(&data);
        change->GetData(&data);
        // Gives nullopt when the variant holds no direct array, and then no element is written.
        // With DataLength 5 and an 8-byte array, 5 bytes are kept and padded to 6.
        if (const auto bytes = ArrayBytes(data, static_cast<std::size_t>(length))) {
            const std::size_t padded = (bytes->size() + 1) & ~static_cast<std::size_t>(1);
            auto value = std::make_unique<std::uint8_t[]>(padded);
            std::copy(bytes->begin(), bytes->end(), value.get());
            item.SetRaw(PrivateTag(kImageListGroup, block, 0x05), VR_OB, static_cast<std::uint32_t>(padded),
                        std::move(value));
        }
        // Releases whatever GetData placed in the variant, array or not.
        VariantClear(&data);
    }
}

bool ImportNoteItem(const DicomDataSet& item, IOVXNoteItem* note)
{
    // False when the item has no note block. ImportList then drops the entry.
    const int block = item.FindPrivateBlock(kImageListGroup, kNoteItemCreator);
    if (block < 0)
        return false;
    ImportText(item, PrivateTag(kImageListGroup, block, 0x01), VR_ST, note, &IOVXNoteItem::put_NoteText);
    ImportDateTime(item, PrivateTag(kImageListGroup, block, 0x02), note, &IOVXNoteItem::put_NoteDate);
    ImportText(item, PrivateTag(kImageListGroup, block, 0x03), VR_PN, note, &IOVXNoteItem::put_UserName);
    std::uint16_t value = 0;
    // Each coordinate is read on its own, so a one-value element sets X only.
    if (item.TryGetUS(PrivateTag(kImageListGroup, block, 0x04), value, 0))
        note->put_XCoord(static_cast<SHORT>(value));
    if (item.TryGetUS(PrivateTag(kImageListGroup, block, 0x04), value, 1))
        note->put_YCoord(static_cast<SHORT>(value));
    return true;
}

bool ImportChangeItem(const DicomDataSet& item, IOVXChangeItem* change)
{
    const int block = item.FindPrivateBlock(kImageListGroup, kChangeItemCreator);
    if (block < 0)
        return false;
    ImportText(item, PrivateTag(kImageListGroup, block, 0x01), VR_UI, change, &IOVXChangeItem::put_ChangeUID);
    std::uint16_t op = 0;
    if (item.TryGetUS(PrivateTag(kImageListGroup, block, 0x02), op))
        change->put_ChangeOp(static_cast<SHORT>(op));
    ImportDateTime(item, PrivateTag(kImageListGroup, block, 0x03), change, &IOVXChangeItem::put_ChangeDate);
    ImportText(item, PrivateTag(kImageListGroup, block, 0x04), VR_PN, change, &IOVXChangeItem::put_UserName);
    DicomValuePtr data;
    // Undefined-length values are skipped. A present element with no data gives an empty array and
    // a DataLength of 0.
    if (item.FindElement(PrivateTag(kImageListGroup, block, 0x05), data) && data && data->length != kUndefinedLength) {
        // The whole stored length becomes DataLength, pad byte included.
        VARIANT value = MakeArrayVariant(VT_UI1, data->data.get(), data->data ? data->length : 0);
        // VT_EMPTY only when MakeArrayVariant could not create the array.
        if (value.vt != VT_EMPTY)
            change->SetData(value, static_cast<LONG>(data->data ? data->length : 0));
        VariantClear(&value);
    }
    return true;
}

// What the two lists share: the list block, and one item set per entry.
template <class List, class Item>
bool ExportList(List* list, DicomDataSet& set, const char* creator, void (*exportItem)(Item*, DicomDataSet&))
{
    // One list block per creator. If no block can be reserved, nothing is written and the call
    // fails.
    const int block = set.ReservePrivateBlock(kImageListGroup, creator);
    if (block < 0)
        return false;
    set.SetString(PrivateTag(kImageListGroup, block, kListImageUid), VR_UI, GetText(list, &List::get_ImageUID));
    LONG count = -1;
    // When the count is not available, the call returns true with only the image UID written, and
    // any item sequence already there is left.
    if (FAILED(list->get_Count(&count)) || count < 0)
        return true;
    // The list written before goes first, so that a set written into again
    // never holds two lists' items at once.
    set.Erase(PrivateTag(kImageListGroup, block, kListItems));
    auto items = std::make_unique<DicomItemList>();
    // The list counts from 1. Entries that cannot be fetched are skipped, so the sequence may be
    // shorter than Count.
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<Item> entry;
        if (FAILED(list->get_Item(i, entry.Put())) || !entry)
            continue;
        auto item = CountedPtr<DicomDataSet>::Make();
        exportItem(entry.Get(), *item);
        items->push_back(std::move(item));
    }
    set.SetSequence(PrivateTag(kImageListGroup, block, kListItems), std::move(items));
    return true;
}

template <class List, class Item>
bool ImportList(const DicomDataSet& set, List* list, const char* creator, const CLSID& itemClass,
                bool (*importItem)(const DicomDataSet&, Item*))
{
    // The list is cleared before the block lookup, so a set without the block leaves it empty and
    // returns false.
    list->Clear();
    const int block = set.FindPrivateBlock(kImageListGroup, creator);
    if (block < 0)
        return false;
    ImportText(set, PrivateTag(kImageListGroup, block, kListImageUid), VR_UI, list, &List::put_ImageUID);
    DicomItemList* items = nullptr;
    // With no item sequence, only the image UID is read, and the call still succeeds.
    if (!set.FindItems(PrivateTag(kImageListGroup, block, kListItems), items) || !items)
        return true;
    for (const CountedPtr<DicomDataSet>& item : *items) {
        ComPtr<Item> entry;
        // A failed item creation ends the loop. Entries already added stay, and true is still
        // returned.
        if (FAILED(CoCreateInstance(itemClass, nullptr, CLSCTX_ALL, Item::iid, entry.PutVoid())) || !entry)
            break;
        // Item sets without their own item block are not added.
        if (item && importItem(*item, entry.Get()))
            list->Add(entry.Get());
    }
    return true;
}

}  // namespace

bool ExportNoteList(IOVXNoteList* list, DicomDataSet& set)
{
    // The note and change wrappers differ only in creator, item class and per-item function.
    return ExportList<IOVXNoteList, IOVXNoteItem>(list, set, kNoteListCreator, &ExportNoteItem);
}

bool ExportChangeList(IOVXChangeList* list, DicomDataSet& set)
{
    return ExportList<IOVXChangeList, IOVXChangeItem>(list, set, kChangeListCreator, &ExportChangeItem);
}

bool ImportNoteList(const DicomDataSet& set, IOVXNoteList* list)
{
    return ImportList<IOVXNoteList, IOVXNoteItem>(set, list, kNoteListCreator, ovxdata::CLSID_OVXNoteItem,
                                                  &ImportNoteItem);
}

bool ImportChangeList(const DicomDataSet& set, IOVXChangeList* list)
{
    return ImportList<IOVXChangeList, IOVXChangeItem>(set, list, kChangeListCreator, ovxdata::CLSID_OVXChangeItem,
                                                      &ImportChangeItem);
}
