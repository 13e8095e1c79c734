/*
 * Implements the copies of the view-set item, note, change item and LUT, and the array data of the
 * change item and LUT. Every CopyFrom answers a null source with E_POINTER, and a copy onto itself
 * with S_OK and nothing done. Each data VARIANT belongs to its object: it is filled only by
 * VariantCopy or VariantCopyInd and emptied by VariantClear.
 */
#include "value_objects.h"

#include "property_copy.h"

namespace ovxdata {
namespace {

template <class I>
HRESULT AsInterface(I* given, ovx::com::ComPtr<I>* out) {
    return given->QueryInterface(I::iid, out->PutVoid());
}

}  // namespace

STDMETHODIMP OVXViewSetItem::CopyFrom(IOVXViewSetItem* pItem) {
    if (!pItem) return E_POINTER;
    if (pItem == static_cast<IOVXViewSetItem*>(this)) return S_OK;
    // Holding a reference keeps the source alive while its properties are read; a failed query
    // returns before anything is copied.
    ovx::com::ComPtr<IOVXViewSetItem> held;
    const HRESULT hr = AsInterface(pItem, &held);
    if (FAILED(hr)) return hr;
    IOVXViewSetItem* source = held.Get();
    OVX_COPY_VALUE(SHORT, CaptionHeight);
    OVX_COPY_VALUE(SHORT, ViewRectHeight);
    OVX_COPY_VALUE(SHORT, ViewRectWidth);
    OVX_COPY_VALUE(SHORT, ViewRectTop);
    OVX_COPY_VALUE(SHORT, ViewRectLeft);
    OVX_COPY_VALUE(SHORT, Orientation);
    OVX_COPY_VALUE(LONG, Source);
    OVX_COPY_VALUE(SHORT, Type);
    OVX_COPY_VALUE(SHORT, Order);
    OVX_COPY_VALUE(SHORT, Number);
    OVX_COPY_VALUE(SHORT, DefaultWidth);
    OVX_COPY_VALUE(SHORT, DefaultHeight);
    OVX_COPY_TEXT(ImageUID);
    OVX_COPY_TEXT(SeriesUID);
    return S_OK;
}

STDMETHODIMP OVXNoteItem::CopyFrom(IOVXNoteItem* pItem) {
    if (!pItem) return E_POINTER;
    if (pItem == static_cast<IOVXNoteItem*>(this)) return S_OK;
    IOVXNoteItem* source = pItem;
    OVX_COPY_VALUE(DATE, NoteDate);  // through this item's setter: an out-of-range date is not taken
    OVX_COPY_TEXT(UserName);
    OVX_COPY_TEXT(NoteText);
    OVX_COPY_VALUE(SHORT, XCoord);
    OVX_COPY_VALUE(SHORT, YCoord);
    return S_OK;
}

// ---- Change item ------------------------------------------------------------------
STDMETHODIMP OVXChangeItem::get_DataLength(LONG* pVal) {
    // The result is 0 unless data_ holds a one-dimensional array, whose element count is the upper
    // bound minus the lower bound plus one: bounds 0..255 give 256.
    if (!pVal) return E_POINTER;
    *pVal = 0;
    if ((data_.vt & VT_ARRAY) && data_.parray && SafeArrayGetDim(data_.parray) == 1) {
        // These starting values make the count 0 when neither bound is read.
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(data_.parray, 1, &lo);
        SafeArrayGetUBound(data_.parray, 1, &hi);
        *pVal = hi - lo + 1;
    }
    return S_OK;
}

STDMETHODIMP OVXChangeItem::GetData(VARIANT* pData) {
    if (!pData) return E_POINTER;
    // The caller gets its own copy and must clear it.
    VariantInit(pData);
    return VariantCopy(pData, &data_);
}

STDMETHODIMP OVXChangeItem::SetData(VARIANT Data, LONG) {
    // The old data goes first, so a refused value leaves the item with none; the Length argument
    // is never read.
    VariantClear(&data_);
    // One level of by-reference variant is unwrapped; any value without the array flag is refused
    // with E_INVALIDARG.
    const VARIANT* given = Data.vt == (VT_BYREF | VT_VARIANT) ? Data.pvarVal : &Data;
    if (!given || !(given->vt & VT_ARRAY)) return E_INVALIDARG;
    // A copy of the array itself, also when it came by reference.
    return VariantCopyInd(&data_, given);
}

STDMETHODIMP OVXChangeItem::CopyFrom(IOVXChangeItem* pItem) {
    if (!pItem) return E_POINTER;
    if (pItem == static_cast<IOVXChangeItem*>(this)) return S_OK;
    IOVXChangeItem* source = pItem;
    OVX_COPY_TEXT(ChangeUID);
    OVX_COPY_VALUE(DATE, ChangeDate);
    OVX_COPY_TEXT(UserName);
    OVX_COPY_VALUE(SHORT, ChangeOp);
    LONG length = 0;
    HRESULT hr = source->get_DataLength(&length);
    // A source with no data ends the copy here with the result of the length read, and this item's
    // data stays as it was.
    if (FAILED(hr) || length <= 0) return hr;
    VARIANT data;
    VariantInit(&data);
    hr = source->GetData(&data);
    if (SUCCEEDED(hr)) hr = SetData(data, length);
    VariantClear(&data);
    return hr;
}

// ---- LUT --------------------------------------------------------------------------
STDMETHODIMP OVXImageLUT::get_LutData(VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    return VariantCopy(pVal, &data_);
}

STDMETHODIMP OVXImageLUT::put_LutData(VARIANT newVal) {
    // A by-reference value is copied as the value it points to: the caller's
    // variable does not outlive the call.
    VARIANT copy;
    VariantInit(&copy);
    // Copying before clearing keeps the old data when the copy fails; after that, data_ takes over
    // the copy's contents without a second copy.
    const HRESULT hr = VariantCopyInd(&copy, &newVal);
    if (FAILED(hr)) return hr;
    VariantClear(&data_);
    data_ = copy;
    return S_OK;
}

STDMETHODIMP OVXImageLUT::CopyFrom(IOVXImageLUT* pLUT) {
    if (!pLUT) return E_POINTER;
    if (pLUT == static_cast<IOVXImageLUT*>(this)) return S_OK;
    // Read from the source straight into this LUT, in this order.
    HRESULT hr;
    // A failure returns at once: fields read before it are already overwritten, while later fields
    // and the data keep their old values.
    if (FAILED(hr = pLUT->get_LutBits(&bits_))) return hr;
    if (FAILED(hr = pLUT->get_LutBase(&base_))) return hr;
    if (FAILED(hr = pLUT->get_NumEntries(&entries_))) return hr;
    if (FAILED(hr = pLUT->get_UseLUT(&useLut_))) return hr;
    if (FAILED(hr = pLUT->get_WindowWidth(&width_))) return hr;
    if (FAILED(hr = pLUT->get_WindowCenter(&center_))) return hr;
    VARIANT data;
    VariantInit(&data);
    if (FAILED(hr = pLUT->get_LutData(&data))) return hr;
    VariantClear(&data_);
    data_ = data;
    return S_OK;
}

STDMETHODIMP OVXImageLUT::Clear() {
    useLut_ = 0;
    center_ = width_ = 0;
    entries_ = base_ = bits_ = 0;
    VariantClear(&data_);
    return S_OK;
}

}  // namespace ovxdata
