// Connection points and events; persistence of a control's properties
// through a stream and through a storage.

#include <ovx/com/connection.h>
#include <ovx/com/object.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// X-macro for the event dispinterface: each entry gives the member kind, its dispid and its
// parameter list. Dispid 1 is what FireStatus raises, and dispid 2 is what the test invokes by
// late binding.
#define DITestEvents_MEMBERS(M)                                    \
    M(METHOD, 1, OnImageStatus, (LONG mode))                       \
    M(METHOD, 2, ProcessMatch, (IDispatch * record, VARIANT_BOOL proceed))
OVX_DISPINTERFACE(DITestEvents, "{6A1D1B10-0000-4000-8000-00000000F001}");
OVX_DESCRIBE_DISPINTERFACE(DITestEvents);

namespace {

using ovx::com::ComPtr;

// Records each event it receives as a line of text in heard, so a test can compare the order and
// the arguments of delivered events with one vector comparison.
class Sink : public ovx::com::Object<Sink, ovx::com::DispatchSink<DITestEvents>> {
public:
    std::vector<std::string> heard;
    STDMETHODIMP OnImageStatus(LONG mode) override {
        heard.push_back("status " + std::to_string(mode));
        return S_OK;
    }
    STDMETHODIMP ProcessMatch(IDispatch* record, VARIANT_BOOL proceed) override {
        // VARIANT_TRUE is -1, so a call with a non-null record and a true flag logs "match record
        // -1".
        heard.push_back(std::string("match ") + (record ? "record " : "none ") + std::to_string(proceed));
        return S_OK;
    }
};

// A source of events, as a control is.
class Source : public ovx::com::Object<Source, IConnectionPointContainer> {
public:
    // Registers exactly two connection points. EnumConnectionPoints in the test expects this
    // count, and FireStatus relies on the DITestEvents point being present.
    Source() {
        points_.Add(this, DITestEvents::iid);
        points_.Add(this, IPropertyNotifySink::iid);
    }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return points_.Enumerate(Identity(), points);
    }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        // An IID that was never added gives CONNECT_E_NOCONNECTION, as the IStream lookup in the
        // test shows.
        return points_.Find(riid, point);
    }
    // Wraps the mode in a VT_I4 VARIANT and fires dispid 1 (OnImageStatus) at whatever sinks are
    // advised on the event point. After Unadvise the sink no longer hears it.
    HRESULT FireStatus(LONG mode) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = mode;
        return points_.Get(DITestEvents::iid)->Fire(1, {v});
    }

private:
    ovx::com::ConnectionPoints points_;
};

// Covers one point end to end: its interface and container, Advise with a nonzero cookie,
// delivery, enumeration of connections, Unadvise twice, a sink of the wrong kind, and enumeration
// of points.
TEST(ConnectionPoints, AdviseFireUnadvise) {
    auto source = ComPtr<Source>::Adopt(Source::Make());
    auto sink = ComPtr<Sink>::Adopt(Sink::Make());
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(source->FindConnectionPoint(DITestEvents::iid, point.Put()), S_OK);
    IID iid{};
    point->GetConnectionInterface(&iid);
    EXPECT_TRUE(iid == DITestEvents::iid);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(point->GetConnectionPointContainer(container.Put()), S_OK);
    // The container comes back as an interface pointer, so it is compared by COM identity rather
    // than by raw pointer.
    EXPECT_TRUE(ovx::com::SameIdentity(container.Get(), source->Identity()));
    ComPtr<IConnectionPoint> missing;
    EXPECT_EQ(source->FindConnectionPoint(IStream::iid, missing.Put()), CONNECT_E_NOCONNECTION);

    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink->Identity(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(source->FireStatus(3), S_OK);
    // An event with an object and a boolean, by late binding on the sink.
    ComPtr<IDispatch> d;
    ASSERT_EQ(sink->Identity()->QueryInterface(IDispatch::iid, d.PutVoid()), S_OK);
    // DISPPARAMS holds arguments in reverse order: args[0] is the last parameter (proceed) and
    // args[1] the first (record).
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_BOOL;
    args[0].boolVal = VARIANT_TRUE;
    args[1].vt = VT_DISPATCH;
    // The sink's own IDispatch serves as the record, so record is non-null and "record " is
    // logged.
    args[1].pdispVal = d.Get();
    // The fields are the argument array, the named-argument ids, the argument count and the named
    // count: two positional arguments, none named.
    DISPPARAMS p{args, nullptr, 2, 0};
    EXPECT_EQ(d->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(sink->heard, (std::vector<std::string>{"status 3", "match record -1"}));

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.Put()), S_OK);
    CONNECTDATA data[2];
    ULONG fetched = 0;
    // Asking for two with only one connection yields S_FALSE and fetched 1.
    EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(data[0].dwCookie, cookie);
    // Each CONNECTDATA returned by Next carries a referenced pUnk that the caller must release.
    data[0].pUnk->Release();

    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    // Fired after Unadvise, so heard must still hold only the two earlier entries.
    source->FireStatus(4);
    EXPECT_EQ(sink->heard.size(), 2u);

    // A sink that speaks neither the event interface nor IDispatch.
    ComPtr<IStream> stream;
    // A memory stream stands for an object that offers neither DITestEvents nor IDispatch.
    CreateStreamOnHGlobal(nullptr, TRUE, stream.Put());
    EXPECT_EQ(point->Advise(stream.Get(), &cookie), CONNECT_E_CANNOTCONNECT);

    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(source->EnumConnectionPoints(points.Put()), S_OK);
    // Three slots for two points, so Next returns S_FALSE with fetched 2, and each returned point
    // is released.
    IConnectionPoint* all[3] = {};
    EXPECT_EQ(points->Next(3, all, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) all[i]->Release();
}

TEST(ConnectionPoints, APointKeepsItsContainerAlive) {
    auto source = ComPtr<Source>::Adopt(Source::Make());
    ComPtr<IConnectionPoint> point;
    source->FindConnectionPoint(IPropertyNotifySink::iid, point.Put());
    // An extra reference on the identity lets the test watch the count after the Source pointer is
    // dropped.
    IUnknown* raw = source->Identity();
    raw->AddRef();
    source.Reset();
    // Release returns the new count. It stays at least 1 because the connection point still holds
    // the container.
    EXPECT_GE(raw->Release(), 1u);
    point.Reset();  // the last reference: the container goes with it
}

// ---- Persistence ----------------------------------------------------------------------
constexpr CLSID kControl = OVX_GUID("{6A1D1B10-0000-4000-8000-00000000F002}");

// A control's properties saved as a stream: a version word and two values.
class Control : public ovx::com::Object<Control, IPersistStreamInit, IPersistStorage> {
public:
    // Serialised as a 4-byte LONG after the version word.
    LONG exposure = 0;
    // Serialised as a character count followed by UTF-16 code units, two bytes each.
    std::u16string device;
    // Set directly by tests. Load clears it, and Save clears it only when clearDirty is set and
    // every write succeeded.
    bool dirty = false;

    STDMETHODIMP GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = kControl;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return dirty ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override {
        WORD version = 0;
        ULONG n = 0;
        // Any short read or a version other than 1 rejects the stream.
        if (FAILED(stream->Read(&version, 2, &n)) || n != 2 || version != 1) return E_FAIL;
        if (FAILED(stream->Read(&exposure, 4, &n)) || n != 4) return E_FAIL;
        ULONG chars = 0;
        // The count is capped at 1024 before resize, so a corrupt count cannot force a large
        // allocation.
        if (FAILED(stream->Read(&chars, 4, &n)) || n != 4 || chars > 1024) return E_FAIL;
        device.resize(chars);
        // Reads straight into the resized string's buffer; the byte count must match chars * 2
        // exactly.
        if (FAILED(stream->Read(device.data(), chars * 2, &n)) || n != chars * 2) return E_FAIL;
        dirty = false;
        return S_OK;
    }
    // Writes the fields in the order Load reads them and stops at the first failing write,
    // returning its HRESULT.
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override {
        const WORD version = 1;
        const ULONG chars = ULONG(device.size());
        HRESULT hr = stream->Write(&version, 2, nullptr);
        if (SUCCEEDED(hr)) hr = stream->Write(&exposure, 4, nullptr);
        if (SUCCEEDED(hr)) hr = stream->Write(&chars, 4, nullptr);
        if (SUCCEEDED(hr)) hr = stream->Write(device.data(), chars * 2, nullptr);
        if (SUCCEEDED(hr) && clearDirty) dirty = false;
        return hr;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        // 10 header bytes plus 2 per character; for "USBOVX.SYS" that is 10 + 20 = 30. The class
        // id written by WriteClassStm is not counted.
        size->QuadPart = 10 + device.size() * 2;
        return S_OK;
    }
    // Sets the defaults and leaves dirty alone.
    STDMETHODIMP InitNew() override {
        exposure = 200;
        device = u"USBOVX.SYS";
        return S_OK;
    }
    // IPersistStorage: the same properties in a stream "Contents".
    STDMETHODIMP InitNew(IStorage*) override { return InitNew(); }
    // Opens "Contents" for exclusive reading and hands it to the stream Load; an open failure is
    // returned unchanged.
    STDMETHODIMP Load(IStorage* storage) override {
        ComPtr<IStream> s;
        HRESULT hr = storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.Put());
        return FAILED(hr) ? hr : Load(s.Get());
    }
    // Creates or replaces "Contents", stamps the class id on the storage, then saves with
    // clearDirty TRUE whatever the second argument says.
    STDMETHODIMP Save(IStorage* storage, BOOL) override {
        ComPtr<IStream> s;
        HRESULT hr = storage->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                           s.Put());
        // The class id is stored on the storage itself rather than as an element, so ReadClassStg
        // finds it while enumeration lists only "Contents".
        if (SUCCEEDED(hr)) hr = WriteClassStg(storage, kControl);
        return FAILED(hr) ? hr : Save(s.Get(), TRUE);
    }
    // No storage is held between calls, so there is nothing to release or reacquire.
    STDMETHODIMP SaveCompleted(IStorage*) override { return S_OK; }
    STDMETHODIMP HandsOffStorage() override { return S_OK; }
};

TEST(Persistence, StreamRoundTrip) {
    auto a = ComPtr<Control>::Adopt(Control::Make());
    ComPtr<IPersistStreamInit> init;
    ASSERT_EQ(a->Identity()->QueryInterface(IPersistStreamInit::iid, init.PutVoid()), S_OK);
    ComPtr<IPersist> persist;
    ASSERT_EQ(init.As(&persist), S_OK);  // the parent interface is answered too
    init->InitNew();
    a->exposure = 350;
    a->dirty = true;
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()), S_OK);
    // The stream holds the 16-byte CLSID first and the control's own data after it.
    ASSERT_EQ(WriteClassStm(stream.Get(), kControl), S_OK);
    ASSERT_EQ(init->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(init->IsDirty(), S_FALSE);
    STATSTG st;
    stream->Stat(&st, STATFLAG_NONAME);
    // 16 (CLSID) + 2 (version) + 4 (exposure) + 4 (count) + 20 (ten UTF-16 characters) = 46 bytes.
    EXPECT_EQ(st.cbSize.QuadPart, 16u + 2 + 4 + 4 + 20);

    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    CLSID clsid{};
    // ReadClassStm consumes the 16 CLSID bytes, leaving the stream at the version word that Load
    // expects.
    ASSERT_EQ(ReadClassStm(stream.Get(), &clsid), S_OK);
    EXPECT_TRUE(clsid == kControl);
    auto b = ComPtr<Control>::Adopt(Control::Make());
    ComPtr<IPersistStreamInit> other;
    b->Identity()->QueryInterface(IPersistStreamInit::iid, other.PutVoid());
    ASSERT_EQ(other->Load(stream.Get()), S_OK);
    EXPECT_EQ(b->exposure, 350);
    EXPECT_EQ(b->device, u"USBOVX.SYS");
    // A truncated stream is refused.
    ComPtr<IStream> shortStream;
    CreateStreamOnHGlobal(nullptr, TRUE, shortStream.Put());
    const WORD version = 1;
    shortStream->Write(&version, 2, nullptr);
    shortStream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // Only the version word is present, so the exposure read returns n = 0 and Load fails.
    EXPECT_EQ(other->Load(shortStream.Get()), E_FAIL);
}

TEST(Persistence, StorageRoundTrip) {
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateMemoryStorage(storage.Put()), S_OK);
    auto a = ComPtr<Control>::Adopt(Control::Make());
    a->exposure = 90;
    a->device = u"OVXWL.SYS";
    ComPtr<IPersistStorage> ps;
    ASSERT_EQ(a->Identity()->QueryInterface(IPersistStorage::iid, ps.PutVoid()), S_OK);
    ASSERT_EQ(ps->Save(storage.Get(), FALSE), S_OK);
    CLSID clsid{};
    ASSERT_EQ(ReadClassStg(storage.Get(), &clsid), S_OK);
    EXPECT_TRUE(clsid == kControl);
    ComPtr<IEnumSTATSTG> elements;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, elements.Put()), S_OK);
    STATSTG st[2];
    ULONG fetched = 0;
    // Two slots, but only one element exists: Save made "Contents", and the class id is not an
    // element.
    elements->Next(2, st, &fetched);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(std::u16string(st[0].pwcsName), u"Contents");
    EXPECT_EQ(st[0].type, DWORD(STGTY_STREAM));
    // The enumerator allocates each name, and the caller frees it with CoTaskMemFree.
    CoTaskMemFree(st[0].pwcsName);

    auto b = ComPtr<Control>::Adopt(Control::Make());
    ComPtr<IPersistStorage> other;
    b->Identity()->QueryInterface(IPersistStorage::iid, other.PutVoid());
    ASSERT_EQ(other->Load(storage.Get()), S_OK);
    EXPECT_EQ(b->exposure, 90);
    EXPECT_EQ(b->device, u"OVXWL.SYS");

    // Names compare without regard to case; creating over an existing
    // element needs STGM_CREATE.
    ComPtr<IStream> s;
    EXPECT_EQ(storage->OpenStream(u"CONTENTS", nullptr, STGM_READ, 0, s.Put()), S_OK);
    EXPECT_EQ(storage->CreateStream(u"contents", STGM_READWRITE, 0, 0, s.Put()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(storage->OpenStream(u"Missing", nullptr, STGM_READ, 0, s.Put()), STG_E_FILENOTFOUND);
    ComPtr<IStorage> sub, copy;
    // A nested storage gives CopyTo something besides the stream to carry over.
    ASSERT_EQ(storage->CreateStorage(u"Pages", STGM_READWRITE, 0, 0, sub.Put()), S_OK);
    ASSERT_EQ(StgCreateMemoryStorage(copy.Put()), S_OK);
    // With no exclusions, every element is copied, so the copy loads like the original and holds
    // "Pages".
    ASSERT_EQ(storage->CopyTo(0, nullptr, nullptr, copy.Get()), S_OK);
    auto c = ComPtr<Control>::Adopt(Control::Make());
    ComPtr<IPersistStorage> third;
    c->Identity()->QueryInterface(IPersistStorage::iid, third.PutVoid());
    ASSERT_EQ(third->Load(copy.Get()), S_OK);
    EXPECT_EQ(c->device, u"OVXWL.SYS");
    ComPtr<IStorage> pages;
    // Lowercase lookup works in the copy as well.
    EXPECT_EQ(copy->OpenStorage(u"pages", nullptr, STGM_READ, nullptr, 0, pages.Put()), S_OK);
    EXPECT_EQ(storage->DestroyElement(u"Pages"), S_OK);
    // The element is already gone, so the second destroy fails.
    EXPECT_EQ(storage->DestroyElement(u"Pages"), STG_E_FILENOTFOUND);
}

}  // namespace
