/*
 * Declares the server's small value objects: a view-set slot, a note, a change step with its data
 * array, the display LUT, and lists of notes, changes and images. Each scalar or text property is
 * a get/put pair over one member, handed to the shared routines of property_routines.h. The note
 * and change lists are one template over ItemCollection, differing only in their interfaces and in
 * the CLSID its CopyFrom uses to make item copies. AppendItemCopies does that copying: each copy
 * is a new COM object filled through the item's own CopyFrom.
 */
#pragma once
// The data server's small creatable objects: a view-set slot, a note and
// the note list, a recorded editing step and the change list, the display
// LUT, and a plain list of images.

#include "item_collection.h"
#include "property_routines.h"

#include <ovxdata/classes.h>

#include <string>

namespace ovxdata {

using ovx::com::Dual;
using ovx::com::Object;

// One slot of a view set, held as two text fields and twelve numbers, each with a get/put pair;
// CopyFrom copies all fourteen.
class OVXViewSetItem : public Object<OVXViewSetItem, Dual<IOVXViewSetItem>> {
public:
    STDMETHODIMP get_ImageUID(BSTR* pVal) override { return GetBstrProperty(imageUid_, pVal); }
    STDMETHODIMP put_ImageUID(BSTR newVal) override { return PutBstrProperty(imageUid_, newVal); }
    STDMETHODIMP get_Number(SHORT* pVal) override { return GetShortProperty(number_, pVal); }
    STDMETHODIMP put_Number(SHORT newVal) override { return PutShortProperty(number_, newVal); }
    STDMETHODIMP get_Order(SHORT* pVal) override { return GetShortProperty(order_, pVal); }
    STDMETHODIMP put_Order(SHORT newVal) override { return PutShortProperty(order_, newVal); }
    STDMETHODIMP get_Type(SHORT* pVal) override { return GetShortProperty(type_, pVal); }
    STDMETHODIMP put_Type(SHORT newVal) override { return PutShortProperty(type_, newVal); }
    STDMETHODIMP get_Source(LONG* pVal) override { return GetLongProperty(source_, pVal); }
    STDMETHODIMP put_Source(LONG newVal) override { return PutLongProperty(source_, newVal); }
    STDMETHODIMP get_Orientation(SHORT* pVal) override { return GetShortProperty(orientation_, pVal); }
    STDMETHODIMP put_Orientation(SHORT newVal) override { return PutShortProperty(orientation_, newVal); }
    STDMETHODIMP get_ViewRectLeft(SHORT* pVal) override { return GetShortProperty(left_, pVal); }
    STDMETHODIMP put_ViewRectLeft(SHORT newVal) override { return PutShortProperty(left_, newVal); }
    STDMETHODIMP get_ViewRectTop(SHORT* pVal) override { return GetShortProperty(top_, pVal); }
    STDMETHODIMP put_ViewRectTop(SHORT newVal) override { return PutShortProperty(top_, newVal); }
    STDMETHODIMP get_ViewRectWidth(SHORT* pVal) override { return GetShortProperty(width_, pVal); }
    STDMETHODIMP put_ViewRectWidth(SHORT newVal) override { return PutShortProperty(width_, newVal); }
    STDMETHODIMP get_ViewRectHeight(SHORT* pVal) override { return GetShortProperty(height_, pVal); }
    STDMETHODIMP put_ViewRectHeight(SHORT newVal) override { return PutShortProperty(height_, newVal); }
    STDMETHODIMP get_CaptionHeight(SHORT* pVal) override { return GetShortProperty(captionHeight_, pVal); }
    STDMETHODIMP put_CaptionHeight(SHORT newVal) override { return PutShortProperty(captionHeight_, newVal); }
    STDMETHODIMP get_DefaultWidth(SHORT* pVal) override { return GetShortProperty(defaultWidth_, pVal); }
    STDMETHODIMP put_DefaultWidth(SHORT newVal) override { return PutShortProperty(defaultWidth_, newVal); }
    STDMETHODIMP get_DefaultHeight(SHORT* pVal) override { return GetShortProperty(defaultHeight_, pVal); }
    STDMETHODIMP put_DefaultHeight(SHORT newVal) override { return PutShortProperty(defaultHeight_, newVal); }
    STDMETHODIMP get_SeriesUID(BSTR* pVal) override { return GetBstrProperty(seriesUid_, pVal); }
    STDMETHODIMP put_SeriesUID(BSTR newVal) override { return PutBstrProperty(seriesUid_, newVal); }
    STDMETHODIMP CopyFrom(IOVXViewSetItem* pItem) override;

private:
    std::string imageUid_, seriesUid_;
    SHORT number_ = 0, order_ = 0, type_ = 0, orientation_ = 0;
    // Source alone starts at -1; every other number starts at 0.
    LONG source_ = -1;
    SHORT left_ = 0, top_ = 0, width_ = 0, height_ = 0, captionHeight_ = 0, defaultWidth_ = 0, defaultHeight_ = 0;
};

// A note: a date, a user name, a text and two coordinates, all five copied by CopyFrom.
class OVXNoteItem : public Object<OVXNoteItem, Dual<IOVXNoteItem>> {
public:
    STDMETHODIMP get_NoteDate(DATE* pVal) override { return GetDateProperty(date_, pVal); }
    STDMETHODIMP put_NoteDate(DATE newVal) override { return PutDateProperty(date_, newVal); }
    STDMETHODIMP get_UserName(BSTR* pVal) override { return GetBstrProperty(userName_, pVal); }
    STDMETHODIMP put_UserName(BSTR newVal) override { return PutBstrProperty(userName_, newVal); }
    STDMETHODIMP get_NoteText(BSTR* pVal) override { return GetBstrProperty(text_, pVal); }
    STDMETHODIMP put_NoteText(BSTR newVal) override { return PutBstrProperty(text_, newVal); }
    STDMETHODIMP get_XCoord(SHORT* pVal) override { return GetShortProperty(x_, pVal); }
    STDMETHODIMP put_XCoord(SHORT newVal) override { return PutShortProperty(x_, newVal); }
    STDMETHODIMP get_YCoord(SHORT* pVal) override { return GetShortProperty(y_, pVal); }
    STDMETHODIMP put_YCoord(SHORT newVal) override { return PutShortProperty(y_, newVal); }
    STDMETHODIMP CopyFrom(IOVXNoteItem* pItem) override;

private:
    // The date is a DateProperty handled by the date routines rather than a plain member, as in
    // the change item.
    DateProperty date_{0.0, true};
    std::string userName_, text_;
    SHORT x_ = 0, y_ = 0;
};

// One recorded change: four properties plus a VARIANT array that enters only through SetData and
// leaves only as copies through GetData, with DataLength reporting its element count.
class OVXChangeItem : public Object<OVXChangeItem, Dual<IOVXChangeItem>> {
public:
    // VariantInit makes data_ VT_EMPTY, so the destructor and the first SetData can always call
    // VariantClear on it.
    OVXChangeItem() { VariantInit(&data_); }
    ~OVXChangeItem() override { VariantClear(&data_); }
    STDMETHODIMP get_ChangeUID(BSTR* pVal) override { return GetBstrProperty(uid_, pVal); }
    STDMETHODIMP put_ChangeUID(BSTR newVal) override { return PutBstrProperty(uid_, newVal); }
    STDMETHODIMP get_ChangeDate(DATE* pVal) override { return GetDateProperty(date_, pVal); }
    STDMETHODIMP put_ChangeDate(DATE newVal) override { return PutDateProperty(date_, newVal); }
    STDMETHODIMP get_UserName(BSTR* pVal) override { return GetBstrProperty(userName_, pVal); }
    STDMETHODIMP put_UserName(BSTR newVal) override { return PutBstrProperty(userName_, newVal); }
    STDMETHODIMP get_ChangeOp(SHORT* pVal) override { return GetShortProperty(op_, pVal); }
    STDMETHODIMP put_ChangeOp(SHORT newVal) override { return PutShortProperty(op_, newVal); }
    STDMETHODIMP get_DataLength(LONG* pVal) override;
    STDMETHODIMP GetData(VARIANT* pData) override;
    STDMETHODIMP SetData(VARIANT Data, LONG Length) override;
    STDMETHODIMP CopyFrom(IOVXChangeItem* pItem) override;

private:
    std::string uid_, userName_;
    DateProperty date_{0.0, true};
    SHORT op_ = 0;
    // Empty until SetData accepts an array value.
    VARIANT data_;
};

// The display look-up table: three table-shape numbers, a window center and width, a use flag, and
// the table itself as a VARIANT of any type, since put_LutData checks no type.
class OVXImageLUT : public Object<OVXImageLUT, Dual<IOVXImageLUT>> {
public:
    OVXImageLUT() { VariantInit(&data_); }
    ~OVXImageLUT() override { VariantClear(&data_); }
    // VARIANT_BOOL is a short, so the short routines serve the flag too.
    STDMETHODIMP get_UseLUT(VARIANT_BOOL* pVal) override { return GetShortProperty(useLut_, pVal); }
    STDMETHODIMP put_UseLUT(VARIANT_BOOL newVal) override { return PutShortProperty(useLut_, newVal); }
    STDMETHODIMP get_WindowCenter(LONG* pVal) override { return GetLongProperty(center_, pVal); }
    STDMETHODIMP put_WindowCenter(LONG newVal) override { return PutLongProperty(center_, newVal); }
    STDMETHODIMP get_WindowWidth(LONG* pVal) override { return GetLongProperty(width_, pVal); }
    STDMETHODIMP put_WindowWidth(LONG newVal) override { return PutLongProperty(width_, newVal); }
    STDMETHODIMP get_NumEntries(SHORT* pVal) override { return GetShortProperty(entries_, pVal); }
    STDMETHODIMP put_NumEntries(SHORT newVal) override { return PutShortProperty(entries_, newVal); }
    STDMETHODIMP get_LutBase(SHORT* pVal) override { return GetShortProperty(base_, pVal); }
    STDMETHODIMP put_LutBase(SHORT newVal) override { return PutShortProperty(base_, newVal); }
    STDMETHODIMP get_LutBits(SHORT* pVal) override { return GetShortProperty(bits_, pVal); }
    STDMETHODIMP put_LutBits(SHORT newVal) override { return PutShortProperty(bits_, newVal); }
    STDMETHODIMP get_LutData(VARIANT* pVal) override;
    STDMETHODIMP put_LutData(VARIANT newVal) override;
    STDMETHODIMP CopyFrom(IOVXImageLUT* pLUT) override;
    STDMETHODIMP Clear() override;

private:
    // Every field starts at zero, the same values Clear restores.
    VARIANT_BOOL useLut_ = 0;
    LONG center_ = 0, width_ = 0;
    SHORT entries_ = 0, base_ = 0, bits_ = 0;
    VARIANT data_;
};

// The note list and the change list: an image's notes or editing history.
template <class ListInterface, class ItemInterface, const CLSID& ItemClass>
class ItemList : public Object<ItemList<ListInterface, ItemInterface, ItemClass>, Dual<ListInterface>> {
public:
    // ImageUID is kept beside the items and emptied by Clear; CopyFrom does not copy it.
    STDMETHODIMP get_ImageUID(BSTR* pVal) override { return GetBstrProperty(imageUid_, pVal); }
    STDMETHODIMP put_ImageUID(BSTR newVal) override { return PutBstrProperty(imageUid_, newVal); }
    // this-> is needed because Identity comes from a base that depends on the template arguments.
    STDMETHODIMP get__NewEnum(IUnknown** pVal) override { return items_.NewEnum(this->Identity(), pVal); }
    // Index handling belongs to ItemCollection; AppendItemCopies reads the items of any source
    // list at indices 1 through Count.
    STDMETHODIMP get_Item(LONG Index, ItemInterface** pVal) override { return items_.GetItem(Index, pVal); }
    STDMETHODIMP put_Item(LONG Index, ItemInterface* newVal) override { return items_.PutItem(Index, newVal); }
    STDMETHODIMP get_Count(LONG* pVal) override { return items_.Count(pVal); }
    STDMETHODIMP Add(ItemInterface* pItem) override { return items_.Add(pItem); }
    STDMETHODIMP Remove(LONG Index) override { return items_.Remove(Index); }
    // Clear empties ImageUID as well, whereas OVXImageList's Clear only releases items.
    STDMETHODIMP Clear() override {
        imageUid_.clear();
        return items_.ReleaseAll();
    }
    // Appends copies; the items already held stay in front of them.
    STDMETHODIMP CopyFrom(ListInterface* pList) override;

private:
    std::string imageUid_;
    ItemCollection<ItemInterface> items_;
};

using OVXNoteList = ItemList<IOVXNoteList, IOVXNoteItem, CLSID_OVXNoteItem>;
using OVXChangeList = ItemList<IOVXChangeList, IOVXChangeItem, CLSID_OVXChangeItem>;

// A plain list of images with no ImageUID and no CopyFrom, every method passed straight to the
// collection.
class OVXImageList : public Object<OVXImageList, Dual<IOVXImageList>> {
public:
    STDMETHODIMP get__NewEnum(IUnknown** pVal) override { return items_.NewEnum(Identity(), pVal); }
    STDMETHODIMP get_Item(LONG Index, IOVXImage** pVal) override { return items_.GetItem(Index, pVal); }
    STDMETHODIMP put_Item(LONG Index, IOVXImage* newVal) override { return items_.PutItem(Index, newVal); }
    STDMETHODIMP get_Count(LONG* pVal) override { return items_.Count(pVal); }
    STDMETHODIMP Add(IOVXImage* pItem) override { return items_.Add(pItem); }
    STDMETHODIMP Remove(LONG Index) override { return items_.Remove(Index); }
    STDMETHODIMP Clear() override { return items_.ReleaseAll(); }

private:
    ItemCollection<IOVXImage> items_;
};

// ---- List copy ----------------------------------------------------------------------
// Appends to `items` a copy of every item of `source` (a list with Count and
// Item), each made as a new object of `itemClass` through COM. A failed
// count read is returned and a count of 0 or less copies nothing. An item
// that cannot be made skips its index; one that cannot be fetched is added
// empty. The result is that of the last Add or of the last failed creation.
template <class ItemInterface, class Source>
HRESULT AppendItemCopies(ItemCollection<ItemInterface>& items, REFCLSID itemClass, Source* source) {
    LONG count = 0;
    HRESULT hr = source->get_Count(&count);
    if (FAILED(hr) || count <= 0) return hr;
    HRESULT pending = S_OK;
    // Items are fetched at indices 1 through count: a count of 3 reads items 1, 2 and 3.
    for (LONG i = 1; i <= count; ++i) {
        ItemInterface* item = nullptr;
        // Each copy is a new object of itemClass, never the source's own item.
        hr = CoCreateInstance(itemClass, nullptr, CLSCTX_ALL, ItemInterface::iid, reinterpret_cast<void**>(&item));
        if (FAILED(hr)) {
            pending = hr;
            continue;
        }
        ItemInterface* original = nullptr;
        if (SUCCEEDED(source->get_Item(i, &original))) {
            item->CopyFrom(original);  // its result is not used
            original->Release();
        }
        // pending now holds the result of Add, replacing any earlier creation failure; a failed
        // Add does not stop the loop.
        pending = items.Add(item);
        // This drops the creation reference; the item stays alive only if the collection took its
        // own.
        item->Release();
    }
    return pending;
}

template <class ListInterface, class ItemInterface, const CLSID& ItemClass>
STDMETHODIMP ItemList<ListInterface, ItemInterface, ItemClass>::CopyFrom(ListInterface* pList) {
    if (!pList) return E_POINTER;
    // The pointer is compared through this object's ListInterface base, so copying a list onto
    // itself does nothing.
    if (pList == static_cast<ListInterface*>(this)) return S_OK;
    // ItemClass is CLSID_OVXNoteItem for OVXNoteList and CLSID_OVXChangeItem for OVXChangeList.
    return AppendItemCopies(items_, ItemClass, pList);
}

}  // namespace ovxdata
