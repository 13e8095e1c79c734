// The view set's private block and its structured-report document.

#include "mapping/ViewSetDocument.h"

#include "MappedTags.h"
#include "ObjectProperties.h"
#include "mapping/CharacterSet.h"
#include "mapping/CodeTables.h"
#include "mapping/DicomValues.h"
#include "mapping/PrivateBlocks.h"
#include "mapping/RecordModules.h"

#include <ovx/com/object.h>
#include <ovxdata/classes.h>

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace mapping_detail;
using ovx::com::ComPtr;

namespace {

constexpr DicomTag kInstanceNumber = MakeTag(0x0020, 0x0013);
constexpr DicomTag kContentDate = MakeTag(0x0008, 0x0023);
constexpr DicomTag kContentTime = MakeTag(0x0008, 0x0033);
constexpr DicomTag kRelationshipType = MakeTag(0x0040, 0xA010);
constexpr DicomTag kValueType = MakeTag(0x0040, 0xA040);
constexpr DicomTag kConceptNameCodeSequence = MakeTag(0x0040, 0xA043);
constexpr DicomTag kContinuityOfContent = MakeTag(0x0040, 0xA050);
constexpr DicomTag kTextValue = MakeTag(0x0040, 0xA160);
constexpr DicomTag kCompletionFlag = MakeTag(0x0040, 0xA491);
constexpr DicomTag kVerificationFlag = MakeTag(0x0040, 0xA493);
constexpr DicomTag kContentSequence = MakeTag(0x0040, 0xA730);

constexpr const char* kSrClasses[] = {"1.2.840.10008.5.1.4.1.1.88.11", "1.2.840.10008.5.1.4.1.1.88.22",
                                      kViewSetDocumentClass};

// Elements of the view-set block and of an item block.
constexpr std::uint8_t kViewSetUid = 0x01, kViewName = 0x02, kViewSetItems = 0x03, kViewSetMode = 0x04,
                       kViewSetType = 0x05;
constexpr std::uint8_t kItemImageUid = 0x01, kItemNumber = 0x02, kItemOrder = 0x03, kItemType = 0x04,
                       kItemOrientation = 0x05, kItemRect = 0x06, kItemCaptionHeight = 0x07, kItemSource = 0x08,
                       kItemDefaultWidth = 0x09, kItemDefaultHeight = 0x0A, kItemSeriesUid = 0x11;

using ShortGetter = HRESULT (IOVXViewSetItem::*)(SHORT*);
using ShortPutter = HRESULT (IOVXViewSetItem::*)(SHORT);

// The one-value US elements of an item block and their properties.
struct ShortElement {
    std::uint8_t element;
    ShortGetter get;
    ShortPutter put;
};
constexpr ShortElement kShortElements[] = {
    {kItemNumber, &IOVXViewSetItem::get_Number, &IOVXViewSetItem::put_Number},
    {kItemOrder, &IOVXViewSetItem::get_Order, &IOVXViewSetItem::put_Order},
    {kItemType, &IOVXViewSetItem::get_Type, &IOVXViewSetItem::put_Type},
    {kItemOrientation, &IOVXViewSetItem::get_Orientation, &IOVXViewSetItem::put_Orientation},
    {kItemCaptionHeight, &IOVXViewSetItem::get_CaptionHeight, &IOVXViewSetItem::put_CaptionHeight},
    {kItemDefaultWidth, &IOVXViewSetItem::get_DefaultWidth, &IOVXViewSetItem::put_DefaultWidth},
    {kItemDefaultHeight, &IOVXViewSetItem::get_DefaultHeight, &IOVXViewSetItem::put_DefaultHeight},
};
constexpr std::array<ShortGetter, 4> kRectGetters = {&IOVXViewSetItem::get_ViewRectLeft, &IOVXViewSetItem::get_ViewRectTop,
                                                     &IOVXViewSetItem::get_ViewRectWidth,
                                                     &IOVXViewSetItem::get_ViewRectHeight};
constexpr std::array<ShortPutter, 4> kRectPutters = {&IOVXViewSetItem::put_ViewRectLeft, &IOVXViewSetItem::put_ViewRectTop,
                                                     &IOVXViewSetItem::put_ViewRectWidth,
                                                     &IOVXViewSetItem::put_ViewRectHeight};

DicomTag ItemTag(int block, std::uint8_t element) { return PrivateTag(kViewSetGroup, block, element); }

void ExportItem(IOVXViewSetItem* item, DicomDataSet& target)
{
    const int block = target.ReservePrivateBlock(kViewSetGroup, kViewSetItemCreator);
    target.SetString(ItemTag(block, kItemImageUid), VR_UI, GetText(item, &IOVXViewSetItem::get_ImageUID));
    for (const ShortElement& e : kShortElements) {
        const auto value = static_cast<std::uint16_t>(GetValue(item, e.get));
        SetUSValues(target, ItemTag(block, e.element), &value, 1);
    }
    std::uint16_t rect[4];
    for (std::size_t i = 0; i < 4; ++i)
        rect[i] = static_cast<std::uint16_t>(GetValue(item, kRectGetters[i]));
    SetUSValues(target, ItemTag(block, kItemRect), rect, 4);
    const auto source = static_cast<std::uint16_t>(GetValue(item, &IOVXViewSetItem::get_Source) & 0xFFFF);
    SetUSValues(target, ItemTag(block, kItemSource), &source, 1);
    target.SetString(ItemTag(block, kItemSeriesUid), VR_UI, GetText(item, &IOVXViewSetItem::get_SeriesUID));
}

bool ImportItem(const DicomDataSet& source, IOVXViewSetItem* item)
{
    const int block = source.FindPrivateBlock(kViewSetGroup, kViewSetItemCreator);
    if (block < 0)
        return false;
    ImportText(source, ItemTag(block, kItemImageUid), VR_UI, item, &IOVXViewSetItem::put_ImageUID);
    std::uint16_t value = 0;
    for (const ShortElement& e : kShortElements) {
        if (source.TryGetUS(ItemTag(block, e.element), value))
            (item->*e.put)(static_cast<SHORT>(value));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (source.TryGetUS(ItemTag(block, kItemRect), value, i))
            (item->*kRectPutters[i])(static_cast<SHORT>(value));
    }
    if (source.TryGetUS(ItemTag(block, kItemSource), value))
        item->put_Source(value);  // 0 to 65535: -1 comes back as 65535
    ImportText(source, ItemTag(block, kItemSeriesUid), VR_UI, item, &IOVXViewSetItem::put_SeriesUID);
    return true;
}

// What the duplicate rule compares of a slot: its Number, and its four
// rectangle values as one key.
struct SlotKey {
    SHORT number;
    std::uint64_t rect;
};

SlotKey KeyOf(IOVXViewSetItem* item)
{
    std::uint64_t rect = 0;
    for (ShortGetter get : kRectGetters)
        rect = rect << 16 | static_cast<std::uint16_t>(GetValue(item, get));
    return {GetValue(item, &IOVXViewSetItem::get_Number), rect};
}

// A view set's slots as a duplicate pass knows them, changed only through
// the calls the view set accepts, so that after a refusal the pass still
// knows what each slot holds. Indexes here count from 0.
class HeldSlots {
public:
    HeldSlots(IOVXViewSet* viewSet, std::vector<IOVXViewSetItem*> items)
        : viewSet_(viewSet), items_(std::move(items))
    {
    }

    const std::vector<IOVXViewSetItem*>& Items() const { return items_; }

    HRESULT Put(std::size_t index, IOVXViewSetItem* item)
    {
        if (items_[index] == item)
            return S_OK;
        const HRESULT hr = viewSet_->put_Item(static_cast<LONG>(index + 1), item);
        if (SUCCEEDED(hr))
            items_[index] = item;
        return hr;
    }

    HRESULT Remove(std::size_t index)
    {
        const HRESULT hr = viewSet_->Remove(static_cast<LONG>(index + 1));
        if (SUCCEEDED(hr))
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        return hr;
    }

    // Removes every slot that is not one of `kept` (which the slots hold in
    // that order), from the last up, as the rule removes a slot. A slot
    // refused at its index is tried again once a slot before it has gone
    // and it sits one lower; one that still cannot go is taken out through
    // a neighbour. S_OK when the slots are `kept`, else the refusal that
    // left them short.
    HRESULT TakeOutAllBut(const std::vector<IOVXViewSetItem*>& kept)
    {
        for (;;) {
            const std::vector<std::size_t> surplus = Surplus(kept);
            if (surplus.empty())
                return S_OK;
            HRESULT refusal = S_OK;
            bool removed = false;
            for (auto at = surplus.rbegin(); at != surplus.rend(); ++at) {
                const HRESULT hr = Remove(*at);
                removed = removed || SUCCEEDED(hr);
                if (FAILED(hr))
                    refusal = hr;
            }
            for (auto at = surplus.rbegin(); !removed && at != surplus.rend(); ++at)
                removed = RemoveThroughNeighbour(*at);
            if (!removed)
                return refusal;
        }
    }

private:
    // The slots that are not part of `kept`, matched from the front.
    std::vector<std::size_t> Surplus(const std::vector<IOVXViewSetItem*>& kept) const
    {
        std::vector<std::size_t> surplus;
        std::size_t next = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (next < kept.size() && items_[i] == kept[next])
                ++next;
            else
                surplus.push_back(i);
        }
        return surplus;
    }

    // Takes slot `index` out without removing that index: a neighbour's
    // item is put into it and the neighbour's index removed, which leaves
    // the same slots.
    bool RemoveThroughNeighbour(std::size_t index)
    {
        IOVXViewSetItem* const item = items_[index];
        for (std::size_t neighbour : {index + 1, index - 1}) {
            if (neighbour >= items_.size() || !items_[neighbour])
                continue;
            if (FAILED(Put(index, items_[neighbour])))
                continue;
            if (SUCCEEDED(Remove(neighbour)))
                return true;
            Put(index, item);  // back as it was, as far as the view set lets it
        }
        return false;
    }

    IOVXViewSet* viewSet_;
    std::vector<IOVXViewSetItem*> items_;
};

// After a refusal short of the rule's result: the slots left go back to the
// order they first had, so that no item is held twice. They are the kept
// slots and as many duplicates, those the view set still holds first.
void PutBackInFirstOrder(HeldSlots& slots, const std::vector<IOVXViewSetItem*>& original,
                         const std::vector<bool>& duplicate, std::size_t keptCount)
{
    const std::unordered_set<IOVXViewSetItem*> held(slots.Items().begin(), slots.Items().end());
    std::size_t staying = slots.Items().size() - keptCount;
    std::vector<bool> stays(original.size(), false);
    for (bool stillHeld : {true, false}) {
        for (std::size_t i = 0; i < original.size() && staying > 0; ++i) {
            if (duplicate[i] && !stays[i] && (!stillHeld || held.count(original[i]) != 0)) {
                stays[i] = true;
                --staying;
            }
        }
    }
    std::size_t index = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        if (!duplicate[i] || stays[i])
            slots.Put(index++, original[i]);  // as far as the view set lets it
    }
}

std::string UidOrNew(IOVXViewSet* viewSet)
{
    if (GetText(viewSet, &IOVXViewSet::get_UID).empty())
        PutText(viewSet, &IOVXViewSet::put_UID, NewUid(kViewSetUidKind));
    return GetText(viewSet, &IOVXViewSet::get_UID);
}

}  // namespace

bool IsViewSetDocument(const DicomDataSet& set)
{
    std::string sopClass, modality;
    if (!set.TryGetString(kSopClassUidTag, VR_UI, sopClass) || !set.TryGetString(kModalityTag, VR_CS, modality) ||
        modality != "SR")
        return false;
    return IsStructuredReportClass(sopClass) && set.FindPrivateBlock(kViewSetGroup, kViewSetCreator) >= 0;
}

bool IsStructuredReportClass(std::string_view sopClass)
{
    for (const char* uid : kSrClasses)
        if (sopClass == uid) return true;
    return false;
}

bool RemoveDuplicateViewSetItems(IUnknown* object)
{
    ComPtr<IOVXViewSet> viewSet;
    if (!object || FAILED(object->QueryInterface(IOVXViewSet::iid, viewSet.PutVoid())) || !viewSet)
        return false;
    // Slot i goes when any earlier slot that can be fetched has its Number
    // or its rectangle, also an earlier slot that goes itself. The pass runs
    // from the last slot down and ends at the first slot it cannot fetch, so
    // that slot and those before it stay. Each slot is read once and looked
    // up among the keys of the slots before it.
    const LONG count = GetValue(viewSet.Get(), &IOVXViewSet::get_Count);
    std::vector<ComPtr<IOVXViewSetItem>> items(static_cast<std::size_t>(std::max<LONG>(count, 0)));
    LONG passEnd = 1;
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IOVXViewSetItem>& item = items[static_cast<std::size_t>(i - 1)];
        if (FAILED(viewSet->get_Item(i, item.Put())) || !item) {
            item.Reset();
            passEnd = i;
        }
    }
    std::unordered_set<SHORT> numbers;
    std::unordered_set<std::uint64_t> rects;
    std::vector<bool> duplicate(items.size(), false);
    std::size_t firstDuplicate = items.size();
    for (LONG i = 1; i <= count; ++i) {
        IOVXViewSetItem* item = items[static_cast<std::size_t>(i - 1)].Get();
        if (!item)
            continue;
        const SlotKey key = KeyOf(item);
        const bool seenNumber = !numbers.insert(key.number).second;
        const bool seenRect = !rects.insert(key.rect).second;
        if (i > passEnd && (seenNumber || seenRect)) {
            duplicate[static_cast<std::size_t>(i - 1)] = true;
            firstDuplicate = std::min(firstDuplicate, static_cast<std::size_t>(i - 1));
        }
    }
    if (firstDuplicate == items.size())
        return true;

    std::vector<IOVXViewSetItem*> original, kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
        original.push_back(items[i].Get());
        if (!duplicate[i])
            kept.push_back(items[i].Get());
    }
    HeldSlots slots(viewSet.Get(), original);
    // Removing slots one at a time from the middle would move every later
    // slot each time: the slots kept after the first duplicate move down
    // over the gaps instead, and the surplus comes off the end. A view set
    // that refuses a move has the rest taken out slot by slot.
    for (std::size_t from = firstDuplicate, to = firstDuplicate; from < original.size(); ++from) {
        if (duplicate[from])
            continue;
        if (FAILED(slots.Put(to, original[from])))
            break;
        ++to;
    }
    if (FAILED(slots.TakeOutAllBut(kept))) {
        PutBackInFirstOrder(slots, original, duplicate, kept.size());
        return false;
    }
    return true;
}

bool ExportViewSetDocument(IUnknown* object, DicomDataSet& set)
{
    ComPtr<IOVXViewSet> viewSet;
    ComPtr<IOVXSeries> series;
    ComPtr<IOVXStudy> study;
    ComPtr<IOVXPatient> patient;
    if (!object || FAILED(object->QueryInterface(IOVXViewSet::iid, viewSet.PutVoid())) ||
        FAILED(object->QueryInterface(IOVXSeries::iid, series.PutVoid())) ||
        FAILED(object->QueryInterface(IOVXStudy::iid, study.PutVoid())) ||
        FAILED(object->QueryInterface(IOVXPatient::iid, patient.PutVoid())) || !viewSet || !series || !study ||
        !patient)
        return false;

    set.SetString(kSopClassUidTag, VR_UI, kViewSetDocumentClass);
    set.SetString(kSopInstanceUidTag, VR_UI, UidOrNew(viewSet.Get()));
    ExportPatient(patient.Get(), set);
    ExportStudy(study.Get(), set);
    ExportEquipment(set);

    if (GetText(series.Get(), &IOVXSeries::get_UID).empty())
        PutText(series.Get(), &IOVXSeries::put_UID, NewUid(kSeriesUidKind));
    set.SetString(kSeriesInstanceUidTag, VR_UI, GetText(series.Get(), &IOVXSeries::get_UID));
    set.SetString(kModalityTag, VR_CS, "SR");
    PutText(series.Get(), &IOVXSeries::put_Modality, "SR");
    const std::string number = GetText(series.Get(), &IOVXSeries::get_Number);
    set.SetString(kSeriesNumberTag, VR_IS, number.empty() ? "1" : number);
    set.SetString(kInstanceNumber, VR_IS, "1");
    set.SetString(kCompletionFlag, VR_CS, "PARTIAL");
    set.SetString(kVerificationFlag, VR_CS, "UNVERIFIED");
    const DicomDate studyDate{GetValue(study.Get(), &IOVXStudy::get_Date), true};
    set.SetString(kContentDate, VR_DA, FormatDicomDate(studyDate));
    set.SetString(kContentTime, VR_TM, FormatDicomTime(studyDate));
    set.SetString(kValueType, VR_CS, "CONTAINER");
    set.SetSequence(kConceptNameCodeSequence, MakeCodeSequence("OVXVIEWSET", "OVX", "OVX Viewset"));
    set.SetString(kContinuityOfContent, VR_CS, "SEPARATE");

    CountedPtr<DicomDataSet> content(new DicomDataSet);
    content->SetString(kRelationshipType, VR_CS, "CONTAINS");
    content->SetString(kValueType, VR_CS, "TEXT");
    content->SetSequence(kConceptNameCodeSequence, MakeCodeSequence("VIEWSET_NAME", "OVX", "Viewset Name"));
    content->SetString(kTextValue, VR_UT, GetText(viewSet.Get(), &IOVXViewSet::get_ViewName));
    auto contentItems = std::make_unique<DicomItemList>();
    contentItems->push_back(std::move(content));
    set.SetSequence(kContentSequence, std::move(contentItems));
    return true;
}

bool ExportViewSet(IUnknown* object, DicomDataSet& set, bool skipDocument)
{
    ComPtr<IOVXViewSet> viewSet;
    if (!object || FAILED(object->QueryInterface(IOVXViewSet::iid, viewSet.PutVoid())) || !viewSet)
        return false;
    // A view set that keeps duplicates it would not let go writes nothing.
    if (!RemoveDuplicateViewSetItems(object))
        return false;
    set.transferSyntax = TransferSyntax::ExplicitVRLittleEndian;
    const std::string uid = UidOrNew(viewSet.Get());
    if (!skipDocument)
        ExportViewSetDocument(object, set);

    const int block = set.ReservePrivateBlock(kViewSetGroup, kViewSetCreator);
    if (block < 0)
        return false;
    set.AddString(ItemTag(block, kViewSetUid), VR_UI, uid);
    set.SetString(ItemTag(block, kViewName), VR_LO, GetText(viewSet.Get(), &IOVXViewSet::get_ViewName));
    set.SetUL(ItemTag(block, kViewSetMode), static_cast<std::uint32_t>(GetValue(viewSet.Get(), &IOVXViewSet::get_Mode)));
    set.SetUL(ItemTag(block, kViewSetType), static_cast<std::uint32_t>(GetValue(viewSet.Get(), &IOVXViewSet::get_Type)));

    // The slots written before go first, so that a set written into again
    // never holds two layouts' item sets at once; a view set emptied since
    // then leaves none.
    set.Erase(ItemTag(block, kViewSetItems));
    auto items = std::make_unique<DicomItemList>();
    const LONG count = GetValue(viewSet.Get(), &IOVXViewSet::get_Count);
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IOVXViewSetItem> item;
        if (FAILED(viewSet->get_Item(i, item.Put())) || !item)
            continue;
        auto itemSet = CountedPtr<DicomDataSet>::Make();
        ExportItem(item.Get(), *itemSet);
        items->push_back(std::move(itemSet));
    }
    if (!items->empty())
        set.SetSequence(ItemTag(block, kViewSetItems), std::move(items));
    LabelCharacterSet(set);
    return true;
}

bool ImportViewSet(const DicomDataSet& set, IUnknown* object, bool keepUid)
{
    ComPtr<IOVXViewSet> viewSet;
    if (!object || FAILED(object->QueryInterface(IOVXViewSet::iid, viewSet.PutVoid())) || !viewSet)
        return false;
    // Emptied from the last slot, so that no removal moves the slots after
    // it; a view set that refuses its last slot gives up its first, as
    // emptying from the front would. One that keeps a slot through both
    // cannot be emptied: the block is not read into it, where its slots
    // would mix with the block's.
    for (LONG count = GetValue(viewSet.Get(), &IOVXViewSet::get_Count); count >= 1;) {
        if (FAILED(viewSet->Remove(count)) && (count == 1 || FAILED(viewSet->Remove(1))))
            return false;
        const LONG left = GetValue(viewSet.Get(), &IOVXViewSet::get_Count);
        if (left >= count)
            return false;
        count = left;
    }
    if (!keepUid)
        ImportText(set, kSopInstanceUidTag, VR_UI, viewSet.Get(), &IOVXViewSet::put_UID);
    const int block = set.FindPrivateBlock(kViewSetGroup, kViewSetCreator);
    if (block < 0)
        return false;
    ImportText(set, ItemTag(block, kViewSetUid), VR_UI, viewSet.Get(), &IOVXViewSet::put_UID);
    ImportText(set, ItemTag(block, kViewName), VR_LO, viewSet.Get(), &IOVXViewSet::put_ViewName);
    std::uint32_t value = 0;
    if (set.TryGetUL(ItemTag(block, kViewSetMode), value))
        viewSet->put_Mode(static_cast<LONG>(value));
    if (set.TryGetUL(ItemTag(block, kViewSetType), value))
        viewSet->put_Type(static_cast<LONG>(value));

    DicomItemList* items = nullptr;
    if (set.FindItems(ItemTag(block, kViewSetItems), items) && items) {
        for (const CountedPtr<DicomDataSet>& itemSet : *items) {
            ComPtr<IOVXViewSetItem> item;
            if (FAILED(CoCreateInstance(ovxdata::CLSID_OVXViewSetItem, nullptr, CLSCTX_ALL, IOVXViewSetItem::iid,
                                        item.PutVoid())) ||
                !item)
                break;
            if (itemSet && ImportItem(*itemSet, item.Get()))
                viewSet->Add(item.Get());
        }
    }
    return RemoveDuplicateViewSetItems(object);
}
