// The data server as a host meets it: registered by its own
// DllRegisterServer (and by the registration program), its value classes
// created by ProgID and CLSID through the registry, every member called
// late-bound by name, by dispid and through the vtable, and unregistration
// leaving the registry as it was.

#include <ovx/com/object.h>
#include <ovx/com/registration.h>
#include <ovx/testing/classes_root.h>
#include <ovxdata/classes.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();
extern "C" HRESULT DllCanUnloadNow();

namespace {

using ovx::com::ComPtr;

using ovx::testing::ClassesRoot;

std::string Value(const std::string& key, const char* name = nullptr) {
    return ovx::testing::ClassesRootValue(key, name);
}

bool KeyExists(const std::string& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

struct ValueClass {
    const char* name;
    CLSID clsid;
    IID iid;
};

const ValueClass kValueClasses[] = {
    {"OVXViewSetItem", ovxdata::CLSID_OVXViewSetItem, IOVXViewSetItem::iid},
    {"OVXNoteItem", ovxdata::CLSID_OVXNoteItem, IOVXNoteItem::iid},
    {"OVXNoteList", ovxdata::CLSID_OVXNoteList, IOVXNoteList::iid},
    {"OVXChangeItem", ovxdata::CLSID_OVXChangeItem, IOVXChangeItem::iid},
    {"OVXChangeList", ovxdata::CLSID_OVXChangeList, IOVXChangeList::iid},
    {"OVXImageLUT", ovxdata::CLSID_OVXImageLUT, IOVXImageLUT::iid},
    {"OVXImageList", ovxdata::CLSID_OVXImageList, IOVXImageList::iid},
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class Server : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        before_ = ClassesRoot();
        ASSERT_EQ(DllRegisterServer(), S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(DllUnregisterServer(), S_OK);
        EXPECT_EQ(ClassesRoot(), before_) << "unregistration leaves every key as it was";
        CoUninitialize();
    }
    ComPtr<IDispatch> Create(const std::string& progId) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(Wide(progId).c_str(), &clsid), S_OK) << progId;
        ComPtr<IDispatch> d;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, d.PutVoid()), S_OK) << progId;
        return d;
    }
    std::set<std::string> before_;
};

TEST_F(Server, WritesTheClassScriptsKeys) {
    for (const ValueClass& c : kValueClasses) {
        const std::string clsid = ovx::com::GuidText(c.clsid);
        const std::string key = "CLSID\\" + clsid;
        const std::string progId = std::string("OVXData.") + c.name + ".1";
        const std::string independent = std::string("OVXData.") + c.name;
        EXPECT_EQ(Value(key), std::string(c.name) + " Class");
        EXPECT_EQ(Value(key + "\\ProgID"), progId);
        EXPECT_EQ(Value(key + "\\VersionIndependentProgID"), independent);
        EXPECT_TRUE(KeyExists(key + "\\Programmable"));
        EXPECT_EQ(Value(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_NE(Value(key + "\\InprocServer32").find("OVXData"), std::string::npos);
        EXPECT_EQ(Value(key + "\\TypeLib"), "{8D82B9C6-374C-48F9-AE2A-A51FB7F44752}");
        EXPECT_EQ(Value(progId), std::string(c.name) + " Class");
        EXPECT_EQ(Value(progId + "\\CLSID"), clsid);
        EXPECT_EQ(Value(independent + "\\CLSID"), clsid);
        EXPECT_EQ(Value(independent + "\\CurVer"), progId);
        // The interface is known with its type library.
        EXPECT_EQ(Value("Interface\\" + ovx::com::GuidText(c.iid) + "\\TypeLib"),
                  "{8D82B9C6-374C-48F9-AE2A-A51FB7F44752}");
    }
    EXPECT_EQ(Value("TypeLib\\{8D82B9C6-374C-48F9-AE2A-A51FB7F44752}\\1.0"), "OVXDATALib");
    EXPECT_TRUE(KeyExists("TypeLib\\{C606B4A4-C3FF-4E01-8348-B5EB197EC3FC}\\1.0\\0\\win32"));
}

TEST_F(Server, CreatesEachClassByProgIdAndClsid) {
    for (const ValueClass& c : kValueClasses) {
        for (const std::string& progId : {std::string("OVXData.") + c.name + ".1", std::string("OVXData.") + c.name}) {
            ComPtr<IDispatch> d = Create(progId);
            ASSERT_TRUE(d) << progId;
            ComPtr<IUnknown> typed;
            EXPECT_EQ(d->QueryInterface(c.iid, typed.PutVoid()), S_OK) << progId;
        }
        ComPtr<IUnknown> byClsid;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, IUnknown::iid, byClsid.PutVoid()), S_OK);
    }
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"OVXData.OVXNoSuchThing", &clsid), CO_E_CLASSSTRING);
    ComPtr<IUnknown> none;
    EXPECT_EQ(CoCreateInstance(ovxdata::CLSID_OVXPatient, nullptr, CLSCTX_ALL, IUnknown::iid, none.PutVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(Server, StaysLoadedWhileItsObjectsLive) {
    {
        ComPtr<IDispatch> lut = Create("OVXData.OVXImageLUT");
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// ---- Every member, three ways ---------------------------------------------------------
VARIANT SampleValue(VARTYPE vt, int seed) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    switch (vt) {
    case VT_I2: v.iVal = SHORT(100 + seed); break;
    case VT_I4: v.lVal = 70000 + seed; break;
    case VT_BOOL: v.boolVal = VARIANT_TRUE; break;
    case VT_DATE: v.date = 40000.5 + seed; break;
    case VT_BSTR: v.bstrVal = SysAllocString(Wide("text " + std::to_string(seed)).c_str()); break;
    case VT_VARIANT:
        v.vt = VT_ARRAY | VT_I2;
        v.parray = SafeArrayCreateVector(VT_I2, 0, ULONG(seed + 1));
        break;
    default: v.vt = VT_EMPTY; break;
    }
    return v;
}

bool SameValue(const VARIANT& a, const VARIANT& b) {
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
VARIANT ThroughVtable(IUnknown* iface, int slotOffset, VARTYPE vt) {
    void** vtable = *reinterpret_cast<void***>(iface);
    void* fn = vtable[slotOffset / int(sizeof(void*))];
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = E_FAIL;
    switch (vt) {
    case VT_I2: case VT_BOOL: hr = reinterpret_cast<HRESULT (*)(IUnknown*, SHORT*)>(fn)(iface, &v.iVal); break;
    case VT_I4: hr = reinterpret_cast<HRESULT (*)(IUnknown*, LONG*)>(fn)(iface, &v.lVal); break;
    case VT_DATE: hr = reinterpret_cast<HRESULT (*)(IUnknown*, DATE*)>(fn)(iface, &v.date); break;
    case VT_BSTR: hr = reinterpret_cast<HRESULT (*)(IUnknown*, BSTR*)>(fn)(iface, &v.bstrVal); break;
    case VT_VARIANT: hr = reinterpret_cast<HRESULT (*)(IUnknown*, VARIANT*)>(fn)(iface, &v); return v;
    default: break;
    }
    v.vt = SUCCEEDED(hr) ? vt : VARTYPE(VT_ERROR);
    return v;
}

TEST_F(Server, EveryPropertyIsReachableByNameByDispidAndThroughTheVtable) {
    int properties = 0;
    for (const ValueClass& c : kValueClasses) {
        ComPtr<IDispatch> d = Create(std::string("OVXData.") + c.name);
        ComPtr<IUnknown> iface;
        ASSERT_EQ(d->QueryInterface(c.iid, iface.PutVoid()), S_OK);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(d->GetTypeInfo(0, 0, info.Put()), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_TRUE(attr->guid == c.iid);
        std::map<DISPID, int> getSlot;
        std::map<DISPID, VARTYPE> getType;
        for (UINT i = 0; i < attr->cFuncs; ++i) {
            FUNCDESC* f = nullptr;
            ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
            if (f->invkind == INVOKE_PROPERTYGET && f->cParams == 1) {
                getSlot[f->memid] = f->oVft;
                getType[f->memid] = f->lprgelemdescParam[0].tdesc.lptdesc->vt;
            }
            info->ReleaseFuncDesc(f);
        }
        for (UINT i = 0; i < attr->cFuncs; ++i) {
            FUNCDESC* f = nullptr;
            info->GetFuncDesc(i, &f);
            const bool simplePut = f->invkind == INVOKE_PROPERTYPUT && f->cParams == 1;
            const DISPID id = f->memid;
            const VARTYPE vt = simplePut ? f->lprgelemdescParam[0].tdesc.vt : VARTYPE(VT_EMPTY);
            info->ReleaseFuncDesc(f);
            if (!simplePut) continue;
            ++properties;
            BSTR name = nullptr;
            info->GetDocumentation(id, &name, nullptr, nullptr, nullptr);
            // Put by dispid.
            VARIANT value = SampleValue(vt, int(i));
            DISPID putId = DISPID_PROPERTYPUT;
            DISPPARAMS put{&value, &putId, 1, 1};
            EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK)
                << c.name << "." << std::string(name, name + SysStringLen(name));
            // Get by name, upper-cased.
            std::u16string upper(name, SysStringLen(name));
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
            EXPECT_TRUE(SameValue(got, value)) << c.name << " late-bound " << std::string(name, name + SysStringLen(name));
            // And through the vtable slot of its get.
            ASSERT_TRUE(getSlot.count(id));
            VARIANT slot = ThroughVtable(iface.Get(), getSlot[id], getType[id]);
            EXPECT_TRUE(SameValue(slot, value)) << c.name << " vtable " << std::string(name, name + SysStringLen(name));
            VariantClear(&slot);
            VariantClear(&got);
            VariantClear(&value);
            SysFreeString(name);
        }
        info->ReleaseTypeAttr(attr);
    }
    // 14 + 5 + 1 + 4 + 1 + 7 put properties; the lists' Item put takes an index.
    EXPECT_EQ(properties, 14 + 5 + 4 + 7 + 1 + 1);
}

// Calls a member by name with positional arguments (given first to last).
HRESULT CallByName(IDispatch* d, const char16_t* member, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(member)};
    DISPID id;
    HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS p{reversed.empty() ? nullptr : reversed.data(), flags & DISPATCH_PROPERTYPUT ? &putId : nullptr,
                 UINT(reversed.size()), flags & DISPATCH_PROPERTYPUT ? 1u : 0u};
    if (result) VariantInit(result);
    return d->Invoke(id, IID_NULL, 0, flags, &p, result, nullptr, nullptr);
}

VARIANT Dispatch(IDispatch* d) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = d;  // borrowed
    return v;
}

VARIANT Long(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

TEST_F(Server, MethodsAndCollectionsLateBound) {
    ComPtr<IDispatch> list = Create("OVXData.OVXNoteList");
    ComPtr<IDispatch> a = Create("OVXData.OVXNoteItem");
    ComPtr<IDispatch> b = Create("OVXData.OVXNoteItem");
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"caries distal 36");
    VARIANT r;
    ASSERT_EQ(CallByName(a.Get(), u"NoteText", DISPATCH_PROPERTYPUT, {text}, nullptr), S_OK);
    VariantClear(&text);
    ASSERT_EQ(CallByName(b.Get(), u"copyfrom", DISPATCH_METHOD, {Dispatch(a.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(b.Get(), u"NoteText", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(std::u16string(r.bstrVal), u"caries distal 36");
    VariantClear(&r);

    ASSERT_EQ(CallByName(list.Get(), u"Add", DISPATCH_METHOD, {Dispatch(a.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(list.Get(), u"Add", DISPATCH_METHOD, {Dispatch(b.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(list.Get(), u"Count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 2);
    // Item is the default member: list(2).
    DISPPARAMS index{nullptr, nullptr, 0, 0};
    VARIANT two = Long(2);
    index.rgvarg = &two;
    index.cArgs = 1;
    ASSERT_EQ(list->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &index, &r, nullptr,
                           nullptr),
              S_OK);
    ASSERT_EQ(r.vt, VT_DISPATCH);
    EXPECT_TRUE(ovx::com::SameIdentity(r.pdispVal, b.Get()));
    VariantClear(&r);
    EXPECT_EQ(CallByName(list.Get(), u"Item", DISPATCH_PROPERTYGET, {Long(3)}, &r), E_FAIL);
    // _NewEnum through its dispid.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(list->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), S_OK);
    ASSERT_EQ(r.vt, VT_UNKNOWN);
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(r.punkVal->QueryInterface(IEnumVARIANT::iid, e.PutVoid()), S_OK);
    VariantClear(&r);
    VARIANT items[2];
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(2, items, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    VariantClear(&items[0]);
    VariantClear(&items[1]);
    // Item put, Remove and Clear.
    EXPECT_EQ(CallByName(list.Get(), u"Item", DISPATCH_PROPERTYPUT, {Long(1), Dispatch(b.Get())}, nullptr), S_OK);
    EXPECT_EQ(CallByName(list.Get(), u"Remove", DISPATCH_METHOD, {Long(2)}, nullptr), S_OK);
    ASSERT_EQ(CallByName(list.Get(), u"Count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 1);
    EXPECT_EQ(CallByName(list.Get(), u"Clear", DISPATCH_METHOD, {}, nullptr), S_OK);
    ASSERT_EQ(CallByName(list.Get(), u"Count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 0);

    // The change item's data and the LUT's copy, late-bound.
    ComPtr<IDispatch> change = Create("OVXData.OVXChangeItem.1");
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 44);
    EXPECT_EQ(CallByName(change.Get(), u"SetData", DISPATCH_METHOD, {bytes, Long(0)}, nullptr), S_OK);
    VariantClear(&bytes);
    ASSERT_EQ(CallByName(change.Get(), u"DataLength", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 44);
    ASSERT_EQ(CallByName(change.Get(), u"GetData", DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_ARRAY | VT_UI1);
    VariantClear(&r);
    ComPtr<IDispatch> changes = Create("OVXData.OVXChangeList");
    EXPECT_EQ(CallByName(changes.Get(), u"Add", DISPATCH_METHOD, {Dispatch(change.Get())}, nullptr), S_OK);
    ComPtr<IDispatch> copy = Create("OVXData.OVXChangeList");
    EXPECT_EQ(CallByName(copy.Get(), u"CopyFrom", DISPATCH_METHOD, {Dispatch(changes.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(copy.Get(), u"Item", DISPATCH_PROPERTYGET, {Long(1)}, &r), S_OK);
    VARIANT len;
    ASSERT_EQ(CallByName(r.pdispVal, u"DataLength", DISPATCH_PROPERTYGET, {}, &len), S_OK);
    EXPECT_EQ(len.lVal, 44);
    VariantClear(&r);

    ComPtr<IDispatch> lut = Create("OVXData.OVXImageLUT");
    ComPtr<IDispatch> lut2 = Create("OVXData.OVXImageLUT");
    EXPECT_EQ(CallByName(lut.Get(), u"WindowWidth", DISPATCH_PROPERTYPUT, {Long(4000)}, nullptr), S_OK);
    EXPECT_EQ(CallByName(lut2.Get(), u"CopyFrom", DISPATCH_METHOD, {Dispatch(lut.Get())}, nullptr), S_OK);
    ASSERT_EQ(CallByName(lut2.Get(), u"WindowWidth", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 4000);
    EXPECT_EQ(CallByName(lut2.Get(), u"Clear", DISPATCH_METHOD, {}, nullptr), S_OK);
    ASSERT_EQ(CallByName(lut2.Get(), u"WindowWidth", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 0);

    // The image list takes only images: a note is the wrong type.
    ComPtr<IDispatch> images = Create("OVXData.OVXImageList");
    EXPECT_EQ(CallByName(images.Get(), u"Add", DISPATCH_METHOD, {Dispatch(a.Get())}, nullptr), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(CallByName(images.Get(), u"Count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 0);
}

TEST(RegistrationProgram, RegistersAndUnregistersTheServer) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const std::set<std::string> before = ClassesRoot();
    const std::string program = OVXREGSVR_PATH;
    const std::string server = OVXDATA_PATH;
    ASSERT_EQ(std::system((program + " /s \"" + server + "\"").c_str()), 0);
    EXPECT_EQ(Value("OVXData.OVXViewSetItem\\CurVer"), "OVXData.OVXViewSetItem.1");
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"OVXData.OVXViewSetItem", &clsid), S_OK);
    ComPtr<IUnknown> item;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IOVXViewSetItem::iid, item.PutVoid()), S_OK);
    item.Reset();
    ASSERT_EQ(std::system((program + " /u /s \"" + server + "\"").c_str()), 0);
    EXPECT_EQ(ClassesRoot(), before);
    EXPECT_NE(std::system((program + " /s /no/such/library.so").c_str()), 0);
    CoUninitialize();
}

}  // namespace
