/*
 * Gives the data server's tests COM set up per test, a snapshot of HKEY_CLASSES_ROOT taken before
 * registration, record and image fixtures stacked on each other, and helpers that drive the
 * server's objects late-bound through IDispatch and directly through vtable slots. Server
 * registers the server in SetUp and, in TearDown, checks that unregistration restores the key set
 * it saw first. RecordChain and ImageOfSeries each run their base's SetUp first and release their
 * own references before handing back to Server::TearDown, so no object is alive when
 * unregistration and the unload check run. CheckEveryProperty combines SampleValue, SameValue and
 * ThroughVtable: it puts by dispid, gets by name, then gets through the vtable.
 */
#pragma once
// What the data server's tests share: a host's view of the registry, the
// fixture that registers the server for each test, and late-bound calls.

#include <ovx/com/object.h>
#include <ovx/com/registration.h>
#include <ovx/settings/registry_settings.h>
#include <ovx/testing/classes_root.h>
#include <ovx/testing/machine.h>
#include <ovxdata/classes.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// The server's own exports, linked into the test. Server calls the first two around each test, and
// ImageOfSeries asks the third whether every object has been released.
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();
extern "C" HRESULT DllCanUnloadNow();

namespace ovxdata_test {

using ovx::com::ComPtr;

using ovx::testing::ClassesRoot;

// The name defaults to null and is passed through unchanged to the testing library's reader.
inline std::string Value(const std::string& key, const char* name = nullptr) {
    return ovx::testing::ClassesRootValue(key, name);
}

// True only when the key opens for reading. The handle is closed at once, so the probe leaves no
// open key behind.
inline bool KeyExists(const std::string& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}


// Each char is converted to one char16_t, so only ASCII text comes through as the same characters.
inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }


// Runs a child process (OVX_CHILD_PROCESS) with the server's German test
// library chosen as its language library; the server chooses when it is
// first entered, so only a process of its own sees the choice. Its exit code.
inline int RunWithTestLanguage(const std::string& child) {
    // These are written under HKEY_LOCAL_MACHINE before the child starts, because the child's
    // server reads the choice on first entry. A failed write marks the test failed, but the child
    // still runs.
    ovx::settings::RegistrySettings language(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(language.WriteString("Language", "Language", "Deutsch"));
    EXPECT_TRUE(language.WriteString("Language", "SubDir", ""));
    EXPECT_TRUE(language.WriteString("Language", "SuffixCode", "DEU"));
    // Blocks until the child exits and returns its exit code.
    return ovx::testing::StartChild(child).Wait();
}

class Server : public testing::Test {
protected:
    void SetUp() override {
        // COM must be initialised before registering. The snapshot is taken before
        // DllRegisterServer so that TearDown compares against the key set as it was before
        // registration.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        before_ = ClassesRoot();
        ASSERT_EQ(DllRegisterServer(), S_OK);
    }
    void TearDown() override {
        // Unregistration runs first, then the comparison, then CoUninitialize. Any key added by
        // registration and not removed shows up as a difference between the two sets.
        EXPECT_EQ(DllUnregisterServer(), S_OK);
        EXPECT_EQ(ClassesRoot(), before_) << "unregistration leaves every key as it was";
        CoUninitialize();
    }
    // Resolves the ProgID through the entries written in SetUp, then creates the object
    // in-process. On failure, a failure is recorded with the ProgID and an empty pointer is
    // returned; the test is not aborted.
    ComPtr<IDispatch> Create(const std::string& progId) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(Wide(progId).c_str(), &clsid), S_OK) << progId;
        ComPtr<IDispatch> d;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, d.PutVoid()), S_OK) << progId;
        return d;
    }
    template <class I>
    ComPtr<I> CreateAs(const std::string& progId) {
        ComPtr<I> typed;
        if (ComPtr<IDispatch> d = Create(progId)) {
            EXPECT_EQ(d->QueryInterface(I::iid, typed.PutVoid()), S_OK);
        }
        return typed;
    }
    // Key set of HKEY_CLASSES_ROOT taken before DllRegisterServer.
    std::set<std::string> before_;
};

// A patient made through the registry, with a study and a series below it.
class RecordChain : public Server {
protected:
    // Builds the chain top-down: the study comes from the patient and the series from the study.
    // An ASSERT failure stops SetUp and leaves the later members null.
    void SetUp() override {
        Server::SetUp();
        patient = CreateAs<IOVXPatient>("OVXData.OVXPatient");
        ASSERT_TRUE(patient);
        ASSERT_EQ(patient->CreateStudy(study.Put()), S_OK);
        ASSERT_EQ(study->CreateSeries(series.Put()), S_OK);
    }
    void TearDown() override {
        // The chain is released before Server::TearDown unregisters the server.
        ReleaseChain();
        Server::TearDown();
    }
    // Releases bottom-up: series, then study, then patient.
    void ReleaseChain() {
        series.Reset();
        study.Reset();
        patient.Reset();
    }
    ComPtr<IOVXPatient> patient;
    ComPtr<IOVXStudy> study;
    ComPtr<IOVXSeries> series;
};

// The chain with an image of its series; at the end every image, list and
// LUT must have been let go.
class ImageOfSeries : public RecordChain {
protected:
    void SetUp() override {
        RecordChain::SetUp();
        // Stops here when the chain could not be built, since NewImage would call through a null
        // series.
        if (HasFatalFailure()) return;
        image = NewImage();
        ASSERT_TRUE(image);
    }
    void TearDown() override {
        image.Reset();
        ReleaseChain();
        // Asked only after the image and the chain are released, and before unregistration; S_OK
        // then means the server reports that it may be unloaded.
        EXPECT_EQ(DllCanUnloadNow(), S_OK) << "every image, list and LUT is released";
        Server::TearDown();
    }
    // Makes another image under the same series. If CreateImage fails, a failure is recorded and
    // the returned pointer is empty.
    ComPtr<IOVXImage> NewImage() {
        ComPtr<IOVXImage> made;
        EXPECT_EQ(series->CreateImage(made.Put()), S_OK);
        return made;
    }
    // Pixels put as an acquisition does: allocated, locked, written, then the shape.
    static void PutPixels(IOVXImage* target, const void* bytes, LONG size, LONG width, LONG height, LONG depth) {
        // An ASSERT in this static void helper returns only from PutPixels, not from the calling
        // test.
        ASSERT_EQ(target->AllocPixelData(size), S_OK);
        LONG_PTR address = 0;
        ASSERT_EQ(target->LockPixels(&address), S_OK);
        // Copies size bytes into the locked buffer at the address LockPixels returned; bytes must
        // hold at least that many.
        std::memcpy(reinterpret_cast<void*>(address), bytes, std::size_t(size));
        target->ReleasePixels();
        // The shape is set after the pixels are released, and these results are not checked.
        target->put_Width(width);
        target->put_Height(height);
        target->put_Depth(depth);
    }
    ComPtr<IOVXImage> image;
};

// The image's pixel bytes as a late-bound host gets them.
inline std::vector<std::uint8_t> Pixels(IOVXImage* image) {
    VARIANT v;
    VariantInit(&v);
    // Both optional arguments are null; the bytes come back in the VARIANT.
    EXPECT_EQ(image->GetPixelsSingleDim(nullptr, nullptr, &v), S_OK);
    std::vector<std::uint8_t> bytes;
    // Only a VT_UI1 array yields bytes, and its length is the element count of the first bound.
    // Any other variant type gives an empty vector.
    if (v.vt == (VT_ARRAY | VT_UI1)) {
        void* data = nullptr;
        SafeArrayAccessData(v.parray, &data);
        const auto* b = static_cast<const std::uint8_t*>(data);
        bytes.assign(b, b + v.parray->rgsabound[0].cElements);
        SafeArrayUnaccessData(v.parray);
    }
    // Frees whatever the call returned, including the SAFEARRAY.
    VariantClear(&v);
    return bytes;
}

// A null BSTR reads as empty. The length comes from SysStringLen, so embedded null characters are
// kept.
inline std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Reads a text property through the vtable.
template <class I>
std::u16string Read(I* record, HRESULT (STDMETHODCALLTYPE I::*get)(BSTR*)) {
    // Calls the getter through a pointer to member, so the call dispatches through the interface.
    // The BSTR the callee allocated is freed once it has been copied.
    BSTR b = nullptr;
    EXPECT_EQ((record->*get)(&b), S_OK);
    std::u16string text = Text(b);
    SysFreeString(b);
    return text;
}

template <class I>
void Write(I* record, HRESULT (STDMETHODCALLTYPE I::*put)(BSTR), const std::u16string& text) {
    // Passes a fresh BSTR of exactly text.size() characters and frees it after the call, as COM's
    // [in] rule allows.
    BSTR b = SysAllocStringLen(text.data(), UINT(text.size()));
    EXPECT_EQ((record->*put)(b), S_OK);
    SysFreeString(b);
}

// ---- Late binding ----------------------------------------------------------------------
inline VARIANT SampleValue(VARTYPE vt, int seed) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    // Each type gets a value derived from seed. For example, seed 3 gives VT_I2 103, VT_I4 70003,
    // VT_DATE 40003.5 and VT_BSTR "text 3", while VT_BOOL is always VARIANT_TRUE. A VT_VARIANT
    // property gets a VT_I2 vector of seed + 1 elements, and any unlisted type comes back
    // VT_EMPTY.
    switch (vt) {
    case VT_I2: v.iVal = SHORT(100 + seed); break;
    case VT_I4: v.lVal = 70000 + seed; break;
    case VT_BOOL: v.boolVal = VARIANT_TRUE; break;
    case VT_DATE: v.date = 40000.5 + seed; break;
    // The caller owns this BSTR and frees it with VariantClear.
    case VT_BSTR: v.bstrVal = SysAllocString(Wide("text " + std::to_string(seed)).c_str()); break;
    case VT_VARIANT:
        v.vt = VT_ARRAY | VT_I2;
        v.parray = SafeArrayCreateVector(VT_I2, 0, ULONG(seed + 1));
        break;
    default: v.vt = VT_EMPTY; break;
    }
    return v;
}

inline bool SameValue(const VARIANT& a, const VARIANT& b) {
    // VT_BOOL is compared through iVal because boolVal shares that 16-bit slot. Arrays are equal
    // when their first dimensions hold the same number of elements; their contents are not
    // compared. Any other type, VT_EMPTY and VT_ERROR included, never compares equal.
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_I2: case VT_BOOL: return a.iVal == b.iVal;
    case VT_I4: return a.lVal == b.lVal;
    case VT_DATE: return a.date == b.date;
    case VT_BSTR: return VarBstrCmp(a.bstrVal, b.bstrVal, 0, 0) == VARCMP_EQ;
    case VT_ARRAY | VT_I2: return a.parray->rgsabound[0].cElements == b.parray->rgsabound[0].cElements;
    default: return false;
    }
}

// Reads a property through its vtable slot into a VARIANT of type vt.
inline VARIANT ThroughVtable(IUnknown* iface, int slotOffset, VARTYPE vt) {
    // The vtable pointer is the object's first pointer-sized word. slotOffset is a byte offset
    // (FUNCDESC::oVft), so it is divided by the pointer size; on 64-bit, an offset of 56 is slot
    // 7.
    void** vtable = *reinterpret_cast<void***>(iface);
    void* fn = vtable[slotOffset / int(sizeof(void*))];
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = E_FAIL;
    switch (vt) {
    // Each getter is called as a plain function with the interface pointer as its first argument.
    // VT_BOOL shares the SHORT path.
    case VT_I2: case VT_BOOL: hr = reinterpret_cast<HRESULT (*)(IUnknown*, SHORT*)>(fn)(iface, &v.iVal); break;
    case VT_I4: hr = reinterpret_cast<HRESULT (*)(IUnknown*, LONG*)>(fn)(iface, &v.lVal); break;
    case VT_DATE: hr = reinterpret_cast<HRESULT (*)(IUnknown*, DATE*)>(fn)(iface, &v.date); break;
    case VT_BSTR: hr = reinterpret_cast<HRESULT (*)(IUnknown*, BSTR*)>(fn)(iface, &v.bstrVal); break;
    // For a VARIANT-typed getter the callee fills the whole VARIANT, vt included, so this returns
    // before the vt assignment below.
    case VT_VARIANT: hr = reinterpret_cast<HRESULT (*)(IUnknown*, VARIANT*)>(fn)(iface, &v); return v;
    default: break;
    }
    // A failed call or an unlisted type is marked VT_ERROR, which SameValue never matches.
    v.vt = SUCCEEDED(hr) ? vt : VARTYPE(VT_ERROR);
    return v;
}

// Puts a sample value into every simple property of `d` (interface `iid`)
// by dispid, reads it back by its upper-cased name and through the vtable
// slot of its get; returns the number of properties checked.
inline int CheckEveryProperty(IDispatch* d, const IID& iid, const std::string& label) {
    // Counts only the simple puts that are actually exercised, so a caller can compare the result
    // with the number it expects.
    int properties = 0;
    ComPtr<IUnknown> iface;
    EXPECT_EQ(d->QueryInterface(iid, iface.PutVoid()), S_OK) << label;
    if (!iface) return 0;
    ComPtr<ITypeInfo> info;
    // Type info 0 is taken to describe iid itself; the guid check below records a failure if it
    // does not.
    EXPECT_EQ(d->GetTypeInfo(0, 0, info.Put()), S_OK) << label;
    if (!info) return 0;
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
    if (!attr) return 0;
    EXPECT_TRUE(attr->guid == iid) << label;
    std::map<DISPID, int> getSlot;
    std::map<DISPID, VARTYPE> getType;
    // First pass: for each one-argument property get, maps its dispid to its vtable byte offset
    // and to the type its out parameter points to, so a BSTR* parameter gives VT_BSTR.
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (info->GetFuncDesc(i, &f) != S_OK) {
            ADD_FAILURE() << label;
            continue;
        }
        if (f->invkind == INVOKE_PROPERTYGET && f->cParams == 1) {
            getSlot[f->memid] = f->oVft;
            getType[f->memid] = f->lprgelemdescParam[0].tdesc.lptdesc->vt;
        }
        info->ReleaseFuncDesc(f);
    }
    // Second pass: exercises each one-argument put. Its index i also seeds SampleValue, so
    // different properties get different values.
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        info->GetFuncDesc(i, &f);
        const bool simplePut = f->invkind == INVOKE_PROPERTYPUT && f->cParams == 1;
        const DISPID id = f->memid;
        const VARTYPE vt = simplePut ? f->lprgelemdescParam[0].tdesc.vt : VARTYPE(VT_EMPTY);
        info->ReleaseFuncDesc(f);
        // Interface-valued properties (pictures) have tests of their own.
        if (!simplePut || vt == VT_DISPATCH || vt == VT_UNKNOWN) continue;
        ++properties;
        BSTR name = nullptr;
        // The member's name serves both as the failure label and for the lookup by name.
        info->GetDocumentation(id, &name, nullptr, nullptr, nullptr);
        // Put by dispid.
        VARIANT value = SampleValue(vt, int(i));
        // A property put must pass its value as the single named argument DISPID_PROPERTYPUT.
        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS put{&value, &putId, 1, 1};
        EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK)
            << label << "." << std::string(name, name + SysStringLen(name));
        // Get by name, upper-cased.
        std::u16string upper(name, SysStringLen(name));
        // Upper-casing the ASCII letters checks that GetIDsOfNames matches names
        // case-insensitively. Characters outside a–z are left unchanged.
        for (char16_t& ch : upper)
            if (ch >= 'a' && ch <= 'z') ch = char16_t(ch - 32);
        LPOLESTR names[1] = {upper.data()};
        DISPID byName = DISPID_UNKNOWN;
        EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &byName), S_OK);
        EXPECT_EQ(byName, id);
        VARIANT got;
        VariantInit(&got);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXPECT_EQ(d->Invoke(byName, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr), S_OK);
        EXPECT_TRUE(SameValue(got, value)) << label << " late-bound " << std::string(name, name + SysStringLen(name));
        // And through the vtable slot of its get.
        EXPECT_TRUE(getSlot.count(id)) << label;
        if (getSlot.count(id)) {
            VARIANT slot = ThroughVtable(iface.Get(), getSlot[id], getType[id]);
            EXPECT_TRUE(SameValue(slot, value)) << label << " vtable " << std::string(name, name + SysStringLen(name));
            VariantClear(&slot);
        }
        VariantClear(&got);
        VariantClear(&value);
        SysFreeString(name);
    }
    info->ReleaseTypeAttr(attr);
    return properties;
}

// Calls a member by name with positional arguments (given first to last).
inline HRESULT CallByName(IDispatch* d, const char16_t* member, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
    // GetIDsOfNames takes a non-const array of names, hence the cast.
    LPOLESTR names[1] = {const_cast<LPOLESTR>(member)};
    DISPID id;
    HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // Invoke expects arguments last to first, so {a, b} is passed as b, a. The VARIANTs are copied
    // bitwise without AddRef, so ownership stays with the caller.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    // For a put, rgvarg[0] (the last argument given) becomes the named DISPID_PROPERTYPUT value.
    DISPPARAMS p{reversed.empty() ? nullptr : reversed.data(), flags & DISPATCH_PROPERTYPUT ? &putId : nullptr,
                 UINT(reversed.size()), flags & DISPATCH_PROPERTYPUT ? 1u : 0u};
    // The result is initialised, so the caller can VariantClear it even when lookup or Invoke
    // fails.
    if (result) VariantInit(result);
    return d->Invoke(id, IID_NULL, 0, flags, &p, result, nullptr, nullptr);
}

// Holds d without AddRef, so this VARIANT must not be cleared and d must outlive it.
inline VARIANT Dispatch(IDispatch* d) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = d;  // borrowed
    return v;
}

inline VARIANT Long(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

}  // namespace ovxdata_test
