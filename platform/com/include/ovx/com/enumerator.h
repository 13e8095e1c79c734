/*
 * Each enumerator holds a vector of items and a cursor into it. EnumItemTraits says, for each item
 * type, how to give a caller its own copy or reference and how to drop the enumerator's own. Items
 * arrive already owning their references, and the destructor destroys all of them. Next hands out
 * copies from the cursor on. Clone copies every item again and shares the same keep-alive object,
 * so both enumerators release their items independently.
 */
#pragma once
// Enumerators over a snapshot of items (IEnumVARIANT, IEnumConnections,
// IEnumConnectionPoints, IEnumSTATSTG): Next copies items out with a
// reference or copy for the caller, and the enumerator may keep its source
// object alive.

#include <ovx/com/object.h>

#include <vector>

namespace ovx::com {

// The primary template is only declared, so enumerating an item type with no specialisation fails
// to compile.
template <class Item>
struct EnumItemTraits;

template <>
struct EnumItemTraits<VARIANT> {
    // VariantInit runs first so that VariantCopy sees an empty destination and not whatever the
    // caller's buffer held.
    static HRESULT Copy(const VARIANT& from, VARIANT* to) {
        VariantInit(to);
        return VariantCopy(to, &from);
    }
    static void Destroy(VARIANT& item) { VariantClear(&item); }
};

template <>
struct EnumItemTraits<CONNECTDATA> {
    static HRESULT Copy(const CONNECTDATA& from, CONNECTDATA* to) {
        *to = from;
        if (to->pUnk) to->pUnk->AddRef();
        return S_OK;
    }
    static void Destroy(CONNECTDATA& item) {
        if (item.pUnk) item.pUnk->Release();
        item.pUnk = nullptr;
    }
};

template <>
struct EnumItemTraits<IConnectionPoint*> {
    static HRESULT Copy(IConnectionPoint* from, IConnectionPoint** to) {
        *to = from;
        if (from) from->AddRef();
        return S_OK;
    }
    static void Destroy(IConnectionPoint*& item) {
        if (item) item->Release();
        item = nullptr;
    }
};

template <class IEnum, class Item>
class SnapshotEnum : public Object<SnapshotEnum<IEnum, Item>, IEnum> {
    using Traits = EnumItemTraits<Item>;

public:
    // `items` are taken over (each already holds its reference or copy).
    SnapshotEnum(std::vector<Item> items, IUnknown* keepAlive) : items_(std::move(items)), keepAlive_(keepAlive) {}
    ~SnapshotEnum() override {
        for (Item& item : items_) Traits::Destroy(item);
    }

    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
        // fetched may be null only when a single item is asked for.
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && pos_ < items_.size()) {
            const HRESULT hr = Traits::Copy(items_[pos_], &out[n]);
            // A failing copy stops the walk without moving the cursor, so the same item is offered
            // again on the next call, and the result is S_FALSE.
            if (FAILED(hr)) break;
            ++pos_;
            ++n;
        }
        if (fetched) *fetched = n;
        // With 3 items left and count 5, n ends at 3 and the result is S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const std::size_t left = items_.size() - pos_;
        // The cursor stops at the end: with 2 items left, Skip(5) moves to the end and returns
        // S_FALSE.
        pos_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        pos_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnum** clone) override {
        if (!clone) return E_POINTER;
        std::vector<Item> copy(items_.size());
        // Each copy takes its own reference or copy, so the clone and the original release their
        // items independently. Copy results are not checked here.
        for (std::size_t i = 0; i < items_.size(); ++i) Traits::Copy(items_[i], &copy[i]);
        auto* e = SnapshotEnum::Make(std::move(copy), keepAlive_.Get());
        if (!e) return E_OUTOFMEMORY;
        // The clone starts at the original's position, not at the beginning.
        e->pos_ = pos_;
        *clone = e;
        return S_OK;
    }

private:
    std::vector<Item> items_;
    // keepAlive_ holds a reference to the source object for as long as the enumerator, or any
    // clone of it, lives.
    ComPtr<IUnknown> keepAlive_;
    std::size_t pos_ = 0;
};

using VariantEnum = SnapshotEnum<IEnumVARIANT, VARIANT>;

}  // namespace ovx::com
