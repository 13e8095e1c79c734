#pragma once
// The collection behind every list-like object of the data server: an
// ordered list of counted item pointers with 1-based access. Entries are
// never null; the same object may appear more than once.

#include <ovx/com/object.h>

#include <vector>

namespace ovxdata {

template <class Item>
class ItemCollection {
public:
    ItemCollection() = default;
    ItemCollection(const ItemCollection&) = delete;
    ItemCollection& operator=(const ItemCollection&) = delete;
    ~ItemCollection() { ReleaseAll(); }

    HRESULT Count(LONG* out) const {
        if (!out) return E_POINTER;
        *out = LONG(items_.size());
        return S_OK;
    }

    HRESULT GetItem(LONG index, Item** out) const {
        if (index < 1) return E_FAIL;
        if (!out) return E_POINTER;
        if (std::size_t(index) > items_.size()) return E_FAIL;
        *out = items_[std::size_t(index) - 1];
        (*out)->AddRef();
        return S_OK;
    }

    HRESULT PutItem(LONG index, Item* item) {
        if (index < 1 || std::size_t(index) > items_.size() || !item) return E_FAIL;
        // The new item is referenced before the old one is let go, so
        // putting the item already stored there keeps it alive.
        item->AddRef();
        Item*& slot = items_[std::size_t(index) - 1];
        Item* old = slot;
        slot = item;
        old->Release();
        return S_OK;
    }

    // An enumerator of the items as dispatch references, walking the live
    // list and keeping `owner` (the collection's object) alive.
    HRESULT NewEnum(IUnknown* owner, IUnknown** out) {
        if (!out) return E_POINTER;
        auto* e = LiveEnum::Make(owner, this);
        *out = e;
        return e ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Add(Item* item) {
        if (!item) return E_FAIL;
        items_.push_back(item);
        item->AddRef();
        return S_OK;
    }

    HRESULT Remove(LONG index) {
        if (index < 1 || std::size_t(index) > items_.size()) return E_FAIL;
        Item* item = items_[std::size_t(index) - 1];
        items_.erase(items_.begin() + (index - 1));
        item->Release();
        return S_OK;
    }

    HRESULT ReleaseAll() {
        std::vector<Item*> items;
        items.swap(items_);
        for (Item* item : items) item->Release();
        return S_OK;
    }

    const std::vector<Item*>& Items() const { return items_; }

private:
    class LiveEnum : public ovx::com::Object<LiveEnum, IEnumVARIANT> {
    public:
        LiveEnum(IUnknown* owner, const ItemCollection* list) : owner_(owner), list_(list) {}
        STDMETHODIMP Next(ULONG count, VARIANT* out, ULONG* fetched) override {
            if (!out || (count > 1 && !fetched)) return E_POINTER;
            ULONG n = 0;
            while (n < count && pos_ < list_->items_.size()) {
                Item* item = list_->items_[pos_++];
                VariantInit(&out[n]);
                out[n].vt = VT_DISPATCH;
                out[n].pdispVal = static_cast<IDispatch*>(item);
                item->AddRef();
                ++n;
            }
            if (fetched) *fetched = n;
            return n == count ? S_OK : S_FALSE;
        }
        STDMETHODIMP Skip(ULONG count) override {
            const std::size_t size = list_->items_.size();
            const std::size_t left = pos_ < size ? size - pos_ : 0;
            pos_ += count < left ? count : left;
            return count <= left ? S_OK : S_FALSE;
        }
        STDMETHODIMP Reset() override {
            pos_ = 0;
            return S_OK;
        }
        STDMETHODIMP Clone(IEnumVARIANT** clone) override {
            if (!clone) return E_POINTER;
            LiveEnum* copy = LiveEnum::Make(owner_.Get(), list_);
            if (!copy) return E_OUTOFMEMORY;
            copy->pos_ = pos_;
            *clone = copy;
            return S_OK;
        }

    private:
        ovx::com::ComPtr<IUnknown> owner_;
        const ItemCollection* list_;
        std::size_t pos_ = 0;
    };

    std::vector<Item*> items_;
};

}  // namespace ovxdata
