/*
 * Keeps one set of DICOM elements in an ordered map keyed by tag, each value held through a
 * DicomValuePtr, with sequence values holding lists of nested sets. The map's emplace never
 * replaces, so every Add method leaves an existing tag as it was, and every Set method erases the
 * tag first. Getters return an empty or zero value for an absent tag, while the Find and TryGet
 * forms report whether the tag was present. Copying rebuilds sequences item by item. Private
 * creator blocks are searched and reserved inside odd groups, and compressed pixels are cached
 * beside the elements.
 */
#include "dicom/DicomDataSet.h"

#include <cstring>
#include <new>

namespace {

// A number's value, its bytes in machine order.
template <class T>
DicomDataSet::InsertResult AddNumber(DicomDataSet& set, DicomTag tag, DicomVR vr, T value)
{
    return set.Insert(tag, DicomValuePtr::Make(vr, &value, static_cast<std::uint32_t>(sizeof value)));
}

}  // namespace

// Resets every field of the cache; SetCompressedPixels saves the checksum around this call to keep
// it.
void DicomPixelCache::Clear()
{
    bytes.reset();
    length = 0;
    checksum = 0;
    syntax = TransferSyntax::Unknown;
    sourceCrc.reset();
}

DicomDataSet::DicomDataSet(const DicomDataSet& other) { DeepCopy(other); }

// The elements are cleared first because Insert never replaces: without this, a tag already in
// this set would keep its old value instead of the copied one. The self-check keeps the source
// from being emptied before it is read.
DicomDataSet& DicomDataSet::operator=(const DicomDataSet& other)
{
    if (this != &other) {
        elements.clear();
        DeepCopy(other);
    }
    return *this;
}

// Each sequence element gets a new list in which every non-null item is copied into a new set, so
// null items are dropped. Every other element is inserted with the same DicomValuePtr.
// transferSyntax is copied; pixelCache is left as it is.
void DicomDataSet::DeepCopy(const DicomDataSet& other)
{
    for (const auto& [tag, value] : other.elements) {
        if (value && value->items) {
            auto list = std::make_unique<DicomItemList>();
            list->reserve(value->items->size());
            for (const auto& item : *value->items) {
                if (item)
                    list->push_back(CountedPtr<DicomDataSet>::Make(*item));
            }
            AddSequence(tag, std::move(list));
        } else {
            Insert(tag, value);
        }
    }
    transferSyntax = other.transferSyntax;
}

// On a duplicate tag, .second is false and the iterator points to the element already there, whose
// value is kept.
DicomDataSet::InsertResult DicomDataSet::Insert(DicomTag tag, DicomValuePtr value)
{
    return elements.emplace(tag, std::move(value));
}

DicomDataSet::InsertResult DicomDataSet::AddEmpty(DicomTag tag, DicomVR vr)
{
    return Insert(tag, DicomValuePtr::Make(vr));
}

DicomDataSet::InsertResult DicomDataSet::AddRaw(DicomTag tag, DicomVR vr, std::uint32_t length,
                                                std::unique_ptr<std::uint8_t[]> bytes)
{
    return Insert(tag, DicomValuePtr::Make(vr, length, std::move(bytes)));
}

// A null list becomes an empty one, so a sequence element here always has a list to read.
DicomDataSet::InsertResult DicomDataSet::AddSequence(DicomTag tag, std::unique_ptr<DicomItemList> items)
{
    if (!items)
        items = std::make_unique<DicomItemList>();
    return Insert(tag, DicomValuePtr::Make(std::move(items)));
}

DicomDataSet::InsertResult DicomDataSet::AddString(DicomTag tag, DicomVR vr, std::string_view text)
{
    return Insert(tag, DicomValuePtr::Make(vr, text));
}

DicomDataSet::InsertResult DicomDataSet::AddUS(DicomTag tag, std::uint16_t value)
{
    return AddNumber(*this, tag, VR_US, value);
}
DicomDataSet::InsertResult DicomDataSet::AddSS(DicomTag tag, std::int16_t value)
{
    return AddNumber(*this, tag, VR_SS, value);
}
DicomDataSet::InsertResult DicomDataSet::AddUL(DicomTag tag, std::uint32_t value)
{
    return AddNumber(*this, tag, VR_UL, value);
}
DicomDataSet::InsertResult DicomDataSet::AddSL(DicomTag tag, std::int32_t value)
{
    return AddNumber(*this, tag, VR_SL, value);
}
DicomDataSet::InsertResult DicomDataSet::AddFL(DicomTag tag, float value)
{
    return AddNumber(*this, tag, VR_FL, value);
}
DicomDataSet::InsertResult DicomDataSet::AddFD(DicomTag tag, double value)
{
    return AddNumber(*this, tag, VR_FD, value);
}

std::size_t DicomDataSet::Erase(DicomTag tag) { return elements.erase(tag); }

// The erase is needed because the Add call alone would leave an existing value in place and return
// false.
DicomDataSet::InsertResult DicomDataSet::SetString(DicomTag tag, DicomVR vr, std::string_view text)
{
    Erase(tag);
    return AddString(tag, vr, text);
}
DicomDataSet::InsertResult DicomDataSet::SetUS(DicomTag tag, std::uint16_t value)
{
    Erase(tag);
    return AddUS(tag, value);
}
DicomDataSet::InsertResult DicomDataSet::SetUL(DicomTag tag, std::uint32_t value)
{
    Erase(tag);
    return AddUL(tag, value);
}
DicomDataSet::InsertResult DicomDataSet::SetRaw(DicomTag tag, DicomVR vr, std::uint32_t length,
                                                std::unique_ptr<std::uint8_t[]> bytes)
{
    Erase(tag);
    return AddRaw(tag, vr, length, std::move(bytes));
}
DicomDataSet::InsertResult DicomDataSet::SetSequence(DicomTag tag, std::unique_ptr<DicomItemList> items)
{
    Erase(tag);
    return AddSequence(tag, std::move(items));
}

void DicomDataSet::Clear() { elements.clear(); }

// tags is a list ended by a zero tag, and a null list copies nothing. Tags absent from other are
// skipped, tags already present here keep their own value, and the value pointer is inserted as it
// stands, not deep-copied.
void DicomDataSet::CopyElements(const DicomTag* tags, const DicomDataSet& other)
{
    for (; tags && *tags != 0; ++tags) {
        const auto found = other.elements.find(*tags);
        if (found != other.elements.end())
            Insert(*tags, found->second);
    }
}

// A sequence counts once as an element, and then its items' elements are added, but not the items
// themselves. For example, 3 elements, one of them a sequence with two items of 2 elements each,
// give 3 + 2 + 2 = 7.
std::size_t DicomDataSet::CountElements(bool recursive) const
{
    std::size_t count = elements.size();
    if (!recursive)
        return count;
    for (const auto& [tag, value] : elements) {
        if (value && value->items) {
            for (const auto& item : *value->items) {
                if (item)
                    count += item->CountElements(true);
            }
        }
    }
    return count;
}

bool DicomDataSet::Exists(DicomTag tag) const { return elements.count(tag) != 0; }

DicomValuePtr DicomDataSet::GetElement(DicomTag tag) const
{
    const auto found = elements.find(tag);
    return found != elements.end() ? found->second : DicomValuePtr();
}

namespace {

// Gives a raw pointer into the map for the readers below, or null when the tag is absent.
const DicomValue* Lookup(const DicomDataSet::ElementMap& elements, DicomTag tag)
{
    const auto found = elements.find(tag);
    return found != elements.end() ? found->second.get() : nullptr;
}

}  // namespace

std::uint8_t* DicomDataSet::GetData(DicomTag tag) const
{
    const DicomValue* value = Lookup(elements, tag);
    return value ? value->data.get() : nullptr;
}

DicomItemList* DicomDataSet::GetItems(DicomTag tag) const
{
    const DicomValue* value = Lookup(elements, tag);
    return value ? value->items.get() : nullptr;
}

// An absent tag and an empty value both give an empty string; TryGetString tells them apart.
std::string DicomDataSet::GetString(DicomTag tag, DicomVR trimVR) const
{
    const DicomValue* value = Lookup(elements, tag);
    return value ? value->GetString(trimVR) : std::string();
}

std::string DicomDataSet::GetStringAt(DicomTag tag, DicomVR trimVR, std::size_t index) const
{
    const DicomValue* value = Lookup(elements, tag);
    return value ? value->GetStringAt(trimVR, index) : std::string();
}

// Get returns Type{}, which is zero, when the tag is absent. TryGet returns false when it is
// absent or when the value's own TryGet fails, and out is then left to that call.
#define OVX_SET_NUMBER_READERS(Name, Type)                                           \
    Type DicomDataSet::Get##Name(DicomTag tag, std::size_t index) const              \
    {                                                                                \
        const DicomValue* value = Lookup(elements, tag);                             \
        return value ? value->Get##Name(index) : Type{};                             \
    }                                                                                \
    bool DicomDataSet::TryGet##Name(DicomTag tag, Type& out, std::size_t index) const \
    {                                                                                \
        const DicomValue* value = Lookup(elements, tag);                             \
        return value && value->TryGet##Name(out, index);                             \
    }

OVX_SET_NUMBER_READERS(US, std::uint16_t)
OVX_SET_NUMBER_READERS(SS, std::int16_t)
OVX_SET_NUMBER_READERS(UL, std::uint32_t)
OVX_SET_NUMBER_READERS(SL, std::int32_t)
OVX_SET_NUMBER_READERS(FL, float)
OVX_SET_NUMBER_READERS(FD, double)
#undef OVX_SET_NUMBER_READERS

bool DicomDataSet::FindElement(DicomTag tag, DicomValuePtr& out) const
{
    const auto found = elements.find(tag);
    if (found == elements.end())
        return false;
    out = found->second;
    return true;
}

// Returns true whenever the tag is present, even if out is then set to null because the value
// holds no data; FindItems does the same for a non-sequence value.
bool DicomDataSet::FindData(DicomTag tag, std::uint8_t*& out) const
{
    const DicomValue* value = Lookup(elements, tag);
    if (!value)
        return false;
    out = value->data.get();
    return true;
}

bool DicomDataSet::FindItems(DicomTag tag, DicomItemList*& out) const
{
    const DicomValue* value = Lookup(elements, tag);
    if (!value)
        return false;
    out = value->items.get();
    return true;
}

// True whenever the tag exists, even if the string is empty.
bool DicomDataSet::TryGetString(DicomTag tag, DicomVR trimVR, std::string& out) const
{
    const DicomValue* value = Lookup(elements, tag);
    if (!value)
        return false;
    out = value->GetString(trimVR);
    return true;
}

bool DicomDataSet::TryGetStringAt(DicomTag tag, DicomVR trimVR, std::string& out, std::size_t index) const
{
    const DicomValue* value = Lookup(elements, tag);
    if (!value)
        return false;
    out = value->GetStringAt(trimVR, index);
    return true;
}

int DicomDataSet::FindPrivateBlock(std::uint16_t group, std::string_view creator) const
{
    // Private blocks exist only in odd groups, so an even group gives -1.
    if ((group & 1) == 0)
        return -1;
    // One walk over the creators present, in block order, rather than a
    // lookup for each of the 240 blocks: a set is searched so for every
    // item of a long list.
    const DicomTag last = MakeTag(group, 0xFF);
    // The map is ordered, so lower_bound starts at block 0x10 and the loop stops after 0xFF. A
    // creator found at element 0x0011 returns 0x11, which is 17.
    for (auto at = elements.lower_bound(MakeTag(group, 0x10)); at != elements.end() && at->first <= last; ++at) {
        if (at->second && at->second->GetString(VR_LO) == creator)
            return static_cast<int>(at->first & 0xFF);
    }
    return -1;
}

// An existing block for the creator is reused. Otherwise the first free slot from 0x10 is taken:
// AddString's .second is false when another creator holds that slot. The result is -1 for an even
// group or when all 240 slots are held.
int DicomDataSet::ReservePrivateBlock(std::uint16_t group, std::string_view creator)
{
    if ((group & 1) == 0)
        return -1;
    const int found = FindPrivateBlock(group, creator);
    if (found >= 0)
        return found;
    for (int block = 0x10; block <= 0xFF; ++block) {
        if (AddString(MakeTag(group, static_cast<std::uint16_t>(block)), VR_LO, creator).second)
            return block;
    }
    return -1;
}

// The checksum survives the reset. Null or empty input leaves the cache empty and still returns
// true, and a failed allocation returns false with the cache empty. The syntax stored is the set's
// transferSyntax at the time of the call.
bool DicomDataSet::SetCompressedPixels(const std::uint8_t* bytes, std::uint32_t length)
{
    const std::uint32_t checksum = pixelCache.checksum;
    pixelCache.Clear();
    pixelCache.checksum = checksum;
    if (!bytes || length == 0)
        return true;
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[length]);
    if (!copy)
        return false;
    std::memcpy(copy.get(), bytes, length);
    pixelCache.bytes = std::move(copy);
    pixelCache.length = length;
    pixelCache.syntax = transferSyntax;
    return true;
}
