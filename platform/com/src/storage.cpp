// Streams and storages held in memory: what a container hands a control
// that saves its properties with IPersistStreamInit or IPersistStorage.

#include <ovx/com/enumerator.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ovx::com {
namespace {

using Bytes = std::vector<BYTE>;

// An IStream whose bytes live in a shared vector. Several streams and the owning storage can point
// at the same vector, while each stream keeps its own seek position.
class MemoryStream : public Object<MemoryStream, IStream> {
public:
    // The byte vector is shared, not copied. The name is only reported through Stat.
    MemoryStream(std::shared_ptr<Bytes> data, std::u16string name)
        : data_(std::move(data)), name_(std::move(name)) {
        ReleaseModuleLock();
    }

    // Copies from the current position up to the end of the data and advances by the amount
    // copied. Reading at or past the end succeeds with zero bytes. Example: size 10, position 8,
    // request 5 gives 2 bytes and leaves the position at 10.
    STDMETHODIMP Read(void* out, ULONG size, ULONG* read) override {
        if (!out && size) return STG_E_INVALIDPOINTER;
        // The position can sit beyond the data after a Seek, so this clamps the remaining count to
        // zero instead of letting the subtraction wrap.
        const std::size_t left = pos_ < data_->size() ? data_->size() - pos_ : 0;
        const ULONG n = ULONG(size < left ? size : left);
        if (n) std::memcpy(out, data_->data() + pos_, n);
        pos_ += n;
        if (read) *read = n;
        return S_OK;
    }
    // Overwrites or extends the data at the current position and advances past the written bytes.
    // A null buffer is accepted only when the size is zero.
    STDMETHODIMP Write(const void* in, ULONG size, ULONG* written) override {
        if (!in && size) return STG_E_INVALIDPOINTER;
        // Caps the end of any write at 0x7FFFFFFF bytes, so the vector never grows past that, and
        // the size cast below stays in range.
        if (pos_ + size > 0x7FFFFFFFull) return STG_E_MEDIUMFULL;
        // Growing the vector zero-fills any gap. Example: size 4, seek to 10, write 2 bytes gives
        // size 12 with bytes 4 to 9 set to zero.
        if (pos_ + size > data_->size()) data_->resize(std::size_t(pos_ + size));
        if (size) std::memcpy(data_->data() + pos_, in, size);
        pos_ += size;
        if (written) *written = size;
        return S_OK;
    }
    // Computes the new position from the chosen origin plus a signed offset. Any unknown origin is
    // rejected.
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        long long base;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<long long>(pos_); break;
        case STREAM_SEEK_END: base = static_cast<long long>(data_->size()); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        const long long target = base + move.QuadPart;
        // Only a negative result is refused. A target past the end is kept, and the next Write
        // fills the gap.
        if (target < 0) return STG_E_INVALIDFUNCTION;
        pos_ = static_cast<unsigned long long>(target);
        if (position) position->QuadPart = pos_;
        return S_OK;
    }
    // Truncates or zero-extends the shared bytes without touching the position, so every stream on
    // the same data sees the new size.
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
        if (size.QuadPart > 0x7FFFFFFFull) return STG_E_MEDIUMFULL;
        data_->resize(std::size_t(size.QuadPart));
        return S_OK;
    }
    // Sends everything from the position up to the requested count to the target in one Write
    // call. The target's HRESULT is returned as is.
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        if (!target) return STG_E_INVALIDPOINTER;
        const std::size_t left = pos_ < data_->size() ? data_->size() - pos_ : 0;
        const std::size_t n = size.QuadPart < left ? std::size_t(size.QuadPart) : left;
        ULONG done = 0;
        // The position moves by the bytes taken from this stream, even if the target reports fewer
        // bytes written. The two out counts can differ.
        const HRESULT hr = target->Write(data_->data() + pos_, ULONG(n), &done);
        pos_ += n;
        if (read) read->QuadPart = n;
        if (written) written->QuadPart = done;
        return hr;
    }
    // Writes go straight into the shared vector, so there is nothing to commit or roll back.
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    // Region locking is not offered. Both lock calls report STG_E_INVALIDFUNCTION.
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    // Reports the current byte count and read-write mode. A name is added only when it is asked
    // for and is non-empty.
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = data_->size();
        stat->grfMode = STGM_READWRITE;
        // The caller frees the name with CoTaskMemFree, as STATSTG requires. If the allocation
        // fails, the name stays null and the call still returns S_OK.
        if (!(flags & STATFLAG_NONAME) && !name_.empty()) {
            stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc((name_.size() + 1) * sizeof(OLECHAR)));
            if (stat->pwcsName) std::memcpy(stat->pwcsName, name_.c_str(), (name_.size() + 1) * sizeof(OLECHAR));
        }
        return S_OK;
    }
    // The clone shares the byte vector, so writes through either stream are visible to both. It
    // starts at the same position but moves independently after that.
    STDMETHODIMP Clone(IStream** clone) override {
        if (!clone) return STG_E_INVALIDPOINTER;
        MemoryStream* copy = MemoryStream::Make(data_, name_);
        if (!copy) return E_OUTOFMEMORY;
        copy->pos_ = pos_;
        *clone = copy;
        return S_OK;
    }

private:
    std::shared_ptr<Bytes> data_;  // shared with clones and the storage that holds it
    std::u16string name_;
    // May exceed the data's size after a Seek. Read and CopyTo then yield nothing.
    unsigned long long pos_ = 0;
};

// Folds only ASCII A to Z to lower case and leaves every other unit as is. Example: "Contents" and
// "CONTENTS" give the same key.
std::u16string Lower(const std::u16string& s) {
    std::u16string out = s;
    for (char16_t& c : out)
        if (c >= 'A' && c <= 'Z') c = char16_t(c - 'A' + 'a');
    return out;
}

// Deep-copies the name so every enumerated STATSTG owns its own CoTaskMemAlloc string. Destroy
// frees it and nulls it.
struct StatItemTraits {
    static HRESULT Copy(const STATSTG& from, STATSTG* to) {
        *to = from;
        if (from.pwcsName) {
            std::size_t n = 0;
            while (from.pwcsName[n]) ++n;
            to->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc((n + 1) * sizeof(OLECHAR)));
            if (!to->pwcsName) return E_OUTOFMEMORY;
            std::memcpy(to->pwcsName, from.pwcsName, (n + 1) * sizeof(OLECHAR));
        }
        return S_OK;
    }
    // Nulling the pointer after freeing keeps a second Destroy on the same item harmless.
    static void Destroy(STATSTG& item) {
        CoTaskMemFree(item.pwcsName);
        item.pwcsName = nullptr;
    }
};

}  // namespace

// Gives the enumerator template the deep-copying STATSTG traits above.
template <>
struct EnumItemTraits<STATSTG> : StatItemTraits {};

namespace {

// An IStorage kept as a map from lower-cased names to either a byte buffer or a child storage.
// Streams and storages share one namespace, and names compare case-insensitively for ASCII.
class MemoryStorage : public Object<MemoryStorage, IStorage> {
public:
    MemoryStorage() { ReleaseModuleLock(); }

    // Creates an empty named stream. An existing element of the same name, stream or storage, is
    // replaced only when STGM_CREATE is set.
    STDMETHODIMP CreateStream(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStream** stream) override {
        if (!stream) return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        if (!name || !*name) return STG_E_INVALIDNAME;
        const std::u16string key = Lower(name);
        auto it = elements_.find(key);
        if (it != elements_.end()) {
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            // Erasing drops only the storage's hold on the old bytes. Streams already open on them
            // keep working on the now-detached buffer.
            elements_.erase(it);
        }
        // The entry is inserted only after the stream object is made, so a failed allocation
        // leaves the map unchanged.
        Element e{name, std::make_shared<Bytes>(), nullptr};
        MemoryStream* s = MemoryStream::Make(e.data, e.name);
        if (!s) return E_OUTOFMEMORY;
        elements_.emplace(key, std::move(e));
        *stream = s;
        return S_OK;
    }
    // Each call returns a fresh stream at position 0 over the element's shared bytes. Open streams
    // therefore see each other's writes.
    STDMETHODIMP OpenStream(LPCOLESTR name, void*, DWORD, DWORD, IStream** stream) override {
        if (!stream) return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        if (!name) return STG_E_INVALIDNAME;
        auto it = elements_.find(Lower(name));
        // A name that belongs to a child storage has no byte buffer and counts as not found.
        if (it == elements_.end() || !it->second.data) return STG_E_FILENOTFOUND;
        *stream = MemoryStream::Make(it->second.data, it->second.name);
        return *stream ? S_OK : E_OUTOFMEMORY;
    }
    // Creates an empty child storage, with the same replacement rule as CreateStream.
    STDMETHODIMP CreateStorage(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStorage** storage) override {
        if (!storage) return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        if (!name || !*name) return STG_E_INVALIDNAME;
        const std::u16string key = Lower(name);
        auto it = elements_.find(key);
        if (it != elements_.end()) {
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            elements_.erase(it);
        }
        MemoryStorage* sub = MemoryStorage::Make();
        if (!sub) return E_OUTOFMEMORY;
        // The map adopts the first reference. The AddRef below gives the caller its own reference,
        // so the child lives while either holds it.
        elements_.emplace(key, Element{name, nullptr, ComPtr<IStorage>::Adopt(sub)});
        sub->AddRef();
        *storage = sub;
        return S_OK;
    }
    // Returns the same child object on every call, with an added reference, rather than a copy.
    STDMETHODIMP OpenStorage(LPCOLESTR name, IStorage*, DWORD, SNB, DWORD, IStorage** storage) override {
        if (!storage) return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        if (!name) return STG_E_INVALIDNAME;
        auto it = elements_.find(Lower(name));
        if (it == elements_.end() || !it->second.storage) return STG_E_FILENOTFOUND;
        *storage = it->second.storage.Get();
        (*storage)->AddRef();
        return S_OK;
    }
    // Recursively recreates every element in the target, replacing elements of the same name.
    // Exclusion lists and IIDs are ignored.
    STDMETHODIMP CopyTo(DWORD, const IID*, SNB, IStorage* target) override {
        if (!target) return STG_E_INVALIDPOINTER;
        // Walks the map in key order, which is the lower-cased names. The original casing is what
        // gets written.
        for (auto& [key, e] : elements_) {
            if (e.data) {
                ComPtr<IStream> s;
                HRESULT hr = target->CreateStream(e.name.c_str(), STGM_CREATE | STGM_READWRITE, 0, 0, s.Put());
                if (FAILED(hr)) return hr;
                // The whole buffer is written from the start of the new stream, whatever position
                // any open stream has.
                hr = s->Write(e.data->data(), ULONG(e.data->size()), nullptr);
                if (FAILED(hr)) return hr;
            } else {
                ComPtr<IStorage> sub;
                HRESULT hr = target->CreateStorage(e.name.c_str(), STGM_CREATE | STGM_READWRITE, 0, 0, sub.Put());
                // Each child copies itself into the new target child. That recursive call also
                // carries over the child's class id.
                if (SUCCEEDED(hr)) hr = e.storage->CopyTo(0, nullptr, nullptr, sub.Get());
                if (FAILED(hr)) return hr;
            }
        }
        // The class id is set last, after all elements copied. State bits are not carried over.
        return target->SetClass(clsid_);
    }
    // Moving elements between storages is not offered.
    STDMETHODIMP MoveElementTo(LPCOLESTR, IStorage*, LPCOLESTR, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    // Builds a snapshot: elements added, removed or resized later do not show up in an enumerator
    // already made.
    STDMETHODIMP EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** elements) override {
        if (!elements) return STG_E_INVALIDPOINTER;
        std::vector<STATSTG> items;
        for (auto& [key, e] : elements_) {
            STATSTG st{};
            st.type = e.data ? STGTY_STREAM : STGTY_STORAGE;
            st.cbSize.QuadPart = e.data ? e.data->size() : 0;
            // The name is borrowed from the map only long enough for Copy to duplicate it into an
            // owned allocation.
            st.pwcsName = const_cast<LPOLESTR>(e.name.c_str());
            STATSTG copy;
            StatItemTraits::Copy(st, &copy);
            items.push_back(copy);
        }
        *elements = SnapshotEnum<IEnumSTATSTG, STATSTG>::Make(std::move(items), this);
        return *elements ? S_OK : E_OUTOFMEMORY;
    }
    // Removes a stream or a child storage by its case-folded name. Open streams on a removed
    // stream keep their bytes.
    STDMETHODIMP DestroyElement(LPCOLESTR name) override {
        if (!name) return STG_E_INVALIDNAME;
        return elements_.erase(Lower(name)) ? S_OK : STG_E_FILENOTFOUND;
    }
    // Moves the element under a new key while keeping its bytes or child storage, so open streams
    // and storages stay attached.
    STDMETHODIMP RenameElement(LPCOLESTR oldName, LPCOLESTR newName) override {
        if (!oldName || !newName || !*newName) return STG_E_INVALIDNAME;
        auto it = elements_.find(Lower(oldName));
        if (it == elements_.end()) return STG_E_FILENOTFOUND;
        // A new name that differs from the old one only in ASCII case finds the old entry itself,
        // so such a rename returns STG_E_FILEALREADYEXISTS.
        if (elements_.count(Lower(newName))) return STG_E_FILEALREADYEXISTS;
        Element e = std::move(it->second);
        elements_.erase(it);
        // The element reports the new name with the casing the caller gave.
        e.name = newName;
        elements_.emplace(Lower(newName), std::move(e));
        return S_OK;
    }
    // Times are accepted and discarded. No times are stored or reported.
    STDMETHODIMP SetElementTimes(LPCOLESTR, const FILETIME*, const FILETIME*, const FILETIME*) override { return S_OK; }
    STDMETHODIMP SetClass(REFCLSID clsid) override {
        clsid_ = clsid;
        return S_OK;
    }
    STDMETHODIMP SetStateBits(DWORD bits, DWORD mask) override {
        // Changes only the bits set in mask. Example: old 0x3, bits 0x5, mask 0x4 gives (0x3 &
        // ~0x4) | (0x5 & 0x4) = 0x7.
        stateBits_ = (stateBits_ & ~mask) | (bits & mask);
        return S_OK;
    }
    // Reports type, class id, mode and state bits. The name and size are always left zeroed,
    // whatever the flags ask for.
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STORAGE;
        stat->clsid = clsid_;
        stat->grfMode = STGM_READWRITE;
        stat->grfStateBits = stateBits_;
        return S_OK;
    }

private:
    // Exactly one of data and storage is set. Code here tells a stream from a storage by testing
    // data.
    struct Element {
        std::u16string name;
        std::shared_ptr<Bytes> data;  // a stream
        ComPtr<IStorage> storage;     // or a storage
    };
    // Keyed by Lower(name). Element::name keeps the caller's casing for Stat, enumeration and
    // copying.
    std::map<std::u16string, Element> elements_;
    CLSID clsid_{};
    DWORD stateBits_ = 0;
};

}  // namespace
}  // namespace ovx::com

// Only creates a new empty, unnamed memory stream. Any given HGLOBAL is refused, and the
// delete-on-release flag is ignored.
HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL, IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    if (memory) return E_NOTIMPL;  // only a stream over memory of its own
    *stream = ovx::com::MemoryStream::Make(std::make_shared<ovx::com::Bytes>(), std::u16string());
    return *stream ? S_OK : E_OUTOFMEMORY;
}

// Makes an empty root storage with a zero class id and no state bits.
HRESULT StgCreateMemoryStorage(IStorage** storage) {
    if (!storage) return E_INVALIDARG;
    *storage = ovx::com::MemoryStorage::Make();
    return *storage ? S_OK : E_OUTOFMEMORY;
}

// Reads the class id through Stat with STATFLAG_NONAME, so no name string is allocated that would
// need freeing.
HRESULT ReadClassStg(IStorage* storage, CLSID* clsid) {
    if (!storage || !clsid) return E_INVALIDARG;
    STATSTG st;
    const HRESULT hr = storage->Stat(&st, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    *clsid = st.clsid;
    return S_OK;
}

HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid) {
    if (!storage) return E_INVALIDARG;
    return storage->SetClass(clsid);
}

// Reads 16 raw bytes from the stream's current position. A short read returns STG_E_READFAULT, but
// the position has still advanced by the bytes read.
HRESULT ReadClassStm(IStream* stream, CLSID* clsid) {
    if (!stream || !clsid) return E_INVALIDARG;
    ULONG read = 0;
    const HRESULT hr = stream->Read(clsid, sizeof(CLSID), &read);
    if (FAILED(hr)) return hr;
    return read == sizeof(CLSID) ? S_OK : STG_E_READFAULT;
}

// Writes the CLSID's raw bytes at the current position. ReadClassStm reads them back in the same
// layout.
HRESULT WriteClassStm(IStream* stream, REFCLSID clsid) {
    if (!stream) return E_INVALIDARG;
    return stream->Write(&clsid, sizeof(CLSID), nullptr);
}
