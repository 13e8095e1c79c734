// Type information and type libraries made from interface descriptions,
// and their registration.

#include <ovx/com/object.h>
#include <ovx/com/registration.h>
#include <win/kernel.h>
#include <win/registry.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ovx::com {
namespace {

// Widens each byte to one UTF-16 unit without decoding UTF-8, so only ASCII text comes out
// unchanged. The caller owns the returned BSTR.
BSTR WideOf(const std::string& s) {
    std::u16string w(s.begin(), s.end());
    return SysAllocStringLen(w.data(), UINT(w.size()));
}

// Passes the MemberKind value through numerically, so its enumerators must hold the same numbers
// as INVOKEKIND.
INVOKEKIND InvokeKindOf(MemberKind k) { return static_cast<INVOKEKIND>(static_cast<WORD>(k)); }

// Fills one parameter description. The caller-supplied pointee must outlive the ELEMDESC, because
// an output parameter points at it.
void FillElem(ELEMDESC& e, const ParamDesc& p, TYPEDESC* pointee) {
    std::memset(&e, 0, sizeof e);
    // An output parameter is described as VT_PTR to its declared type. Example: an out VT_BSTR
    // becomes VT_PTR whose pointee is VT_BSTR.
    if (p.out) {
        pointee->vt = p.vt;
        e.tdesc.vt = VT_PTR;
        e.tdesc.lptdesc = pointee;
    } else {
        e.tdesc.vt = p.vt;
    }
    // Direction is either in or out, never both. Example: out plus retval gives PARAMFLAG_FOUT |
    // PARAMFLAG_FRETVAL.
    USHORT flags = p.out ? PARAMFLAG_FOUT : PARAMFLAG_FIN;
    if (p.retval) flags |= PARAMFLAG_FRETVAL;
    if (p.optional) flags |= PARAMFLAG_FOPT;
    if (p.hasDefault) flags |= PARAMFLAG_FHASDEFAULT;
    e.paramdesc.wParamFlags = flags;
}

// One heap block per FUNCDESC: the description, its parameters and the
// pointee types of output parameters.
struct FuncBlock {
    // ReleaseFuncDesc casts the FUNCDESC pointer back to FuncBlock, so this member must stay
    // first.
    FUNCDESC desc;
    // The FUNCDESC's parameter array points into this vector. It must not be resized after
    // GetFuncDesc sets that pointer.
    std::vector<ELEMDESC> params;
    // One slot per parameter, used only by output parameters as their pointed-to type.
    std::vector<TYPEDESC> pointees;
    // Default-value blocks that a parameter's pparamdescex points at when the parameter has a
    // default.
    std::vector<PARAMDESCEX> defaults;
};

// ITypeInfo built from one interface, enum or coclass description. Each kind answers only the
// queries that fit its description, and the rest return not found.
class TypeInfo : public Object<TypeInfo, ITypeInfo> {
public:
    TypeInfo(TYPEKIND kind, std::string name, GUID guid, const InterfaceDesc* iface, const EnumDesc* enumeration,
             const CoclassDesc* coclass, ITypeLib* lib, UINT index)
        : kind_(kind), name_(std::move(name)), guid_(guid), iface_(iface), enum_(enumeration), coclass_(coclass),
          lib_(lib), index_(index) {
        this->ReleaseModuleLock();
        // The member list is fetched once. Function indexes and the name and documentation lookups
        // all use this cached order.
        if (iface_) members_ = iface_->AllMembers();
    }

    // Allocates the TYPEATTR with calloc, so every field not set here is zero. ReleaseTypeAttr
    // frees it.
    STDMETHODIMP GetTypeAttr(TYPEATTR** attr) override {
        if (!attr) return E_INVALIDARG;
        auto* a = static_cast<TYPEATTR*>(std::calloc(1, sizeof(TYPEATTR)));
        if (!a) return E_OUTOFMEMORY;
        a->guid = guid_;
        a->typekind = kind_;
        a->memidConstructor = DISPID_UNKNOWN;
        a->memidDestructor = DISPID_UNKNOWN;
        a->cbAlignment = 8;
        a->wMajorVerNum = 1;
        if (iface_) {
            a->cFuncs = WORD(members_.size());
            a->cImplTypes = 1;
            // Counts the vtable slots ending after the last declared member. Example: firstSlot 7
            // with 3 members on a 64-bit build gives (7 + 3) * 8 = 80 bytes.
            a->cbSizeVft = WORD((iface_->firstSlot + iface_->members.size()) * sizeof(void*));
            a->wTypeFlags = TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL;
        } else if (enum_) {
            a->cVars = WORD(enum_->values.size());
            // Enum values are described as 4-byte VT_I4 constants, matching GetVarDesc.
            a->cbSizeInstance = 4;
        } else if (coclass_) {
            // Counts the source interface as one more implemented type. Example: 2 interfaces plus
            // a source gives 3.
            a->cImplTypes = WORD(coclass_->interfaces.size() + (coclass_->source ? 1 : 0));
            a->wTypeFlags = WORD((coclass_->creatable ? TYPEFLAG_FCANCREATE : 0) |
                                 (coclass_->control ? TYPEFLAG_FCONTROL : 0));
        }
        *attr = a;
        return S_OK;
    }
    STDMETHODIMP GetTypeComp(ITypeComp** comp) override {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    }
    // Builds the FUNCDESC for the index-th cached member in one heap block that also holds its
    // parameter, pointee and default arrays. The caller must hand it back to ReleaseFuncDesc.
    STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** desc) override {
        if (!desc) return E_INVALIDARG;
        *desc = nullptr;
        if (index >= members_.size()) return TYPE_E_ELEMENTNOTFOUND;
        const MemberDesc& m = *members_[index];
        // nothrow new lets an allocation failure become E_OUTOFMEMORY instead of an exception
        // crossing the COM boundary.
        auto* block = new (std::nothrow) FuncBlock{};
        if (!block) return E_OUTOFMEMORY;
        block->params.resize(m.params.size());
        block->pointees.resize(m.params.size());
        block->defaults.resize(m.params.size());
        short optional = 0;
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            FillElem(block->params[i], m.params[i], &block->pointees[i]);
            if (m.params[i].hasDefault) {
                block->defaults[i].cBytes = sizeof(PARAMDESCEX);
                block->defaults[i].varDefaultValue = m.params[i].defaultValue;  // shallow: the description owns it
                block->params[i].paramdesc.pparamdescex = &block->defaults[i];
            }
            // Only optional VARIANT parameters without a default are counted as optional.
            if (m.params[i].optional && m.params[i].vt == VT_VARIANT && !m.params[i].hasDefault) ++optional;
        }
        FUNCDESC& f = block->desc;
        f.memid = m.dispid;
        f.lprgelemdescParam = block->params.empty() ? nullptr : block->params.data();
        f.funckind = FUNC_DISPATCH;
        f.invkind = InvokeKindOf(m.kind);
        f.callconv = CC_STDCALL;
        f.cParams = SHORT(m.params.size());
        f.cParamsOpt = optional;
        // Byte offset of the member's vtable slot. Example: slot 9 on a 64-bit build gives 72.
        f.oVft = SHORT(m.slot * int(sizeof(void*)));
        f.elemdescFunc.tdesc.vt = VT_HRESULT;
        // A name starting with an underscore marks the member as restricted and hidden.
        if (m.name.rfind("_", 0) == 0) f.wFuncFlags = FUNCFLAG_FRESTRICTED | FUNCFLAG_FHIDDEN;
        *desc = &block->desc;
        return S_OK;
    }
    // Describes one enum value as a VT_I4 constant. The description and its value share one calloc
    // block, so ReleaseVarDesc frees both with one call.
    STDMETHODIMP GetVarDesc(UINT index, VARDESC** desc) override {
        if (!desc) return E_INVALIDARG;
        *desc = nullptr;
        if (!enum_ || index >= enum_->values.size()) return TYPE_E_ELEMENTNOTFOUND;
        struct VarBlock {
            VARDESC desc;
            VARIANT value;
        };
        // desc is the first member of VarBlock, so the VARDESC pointer handed out is also the
        // block's start, which is what free needs.
        auto* block = static_cast<VarBlock*>(std::calloc(1, sizeof(VarBlock)));
        if (!block) return E_OUTOFMEMORY;
        block->value.vt = VT_I4;
        block->value.lVal = enum_->values[index].value;
        // For enums the member id is the value's position. GetNames and GetDocumentation read it
        // back as an index.
        block->desc.memid = MEMBERID(index);
        block->desc.lpvarValue = &block->value;
        block->desc.elemdescVar.tdesc.vt = VT_I4;
        block->desc.varkind = VAR_CONST;
        *desc = &block->desc;
        return S_OK;
    }
    // Fills names with the member's name, then its parameter names, up to maxNames. Each returned
    // BSTR belongs to the caller.
    STDMETHODIMP GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override {
        if (!names || !count) return E_INVALIDARG;
        *count = 0;
        if (enum_) {
            if (memid < 0 || std::size_t(memid) >= enum_->values.size() || maxNames == 0)
                return TYPE_E_ELEMENTNOTFOUND;
            names[0] = WideOf(enum_->values[std::size_t(memid)].name);
            *count = 1;
            return S_OK;
        }
        for (const MemberDesc* m : members_) {
            if (m->dispid != memid) continue;
            // A property put names only its index parameters, not its value.
            const std::size_t shown = m->kind == MemberKind::PROPPUT || m->kind == MemberKind::PROPPUTREF
                                          ? m->params.size() - 1
                                          : m->params.size() - (m->retval >= 0 ? 1 : 0);
            // With no room, a matching member still reports success with a count of zero. An enum
            // does the opposite and reports not found.
            if (maxNames == 0) return S_OK;
            names[(*count)++] = WideOf(m->name);
            // Example: a method with 3 parameters whose retval index is non-negative shows 2, so
            // it returns up to 3 names. A property put with 2 parameters returns its name and 1
            // index name.
            for (std::size_t i = 0; i < shown && *count < maxNames; ++i) names[(*count)++] = WideOf(m->params[i].name);
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // A reference handle is just the implemented-type index. GetRefTypeInfo maps it back the same
    // way, but only for coclasses.
    STDMETHODIMP GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
        if (!ref) return E_INVALIDARG;
        if (coclass_ && index < coclass_->interfaces.size() + (coclass_->source ? 1 : 0)) {
            *ref = index;
            return S_OK;
        }
        if (iface_ && index == 0) {
            *ref = 0;
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // Only coclasses have flags. Index 0 is the default, and the slot right after the listed
    // interfaces is the default source. Example: 2 interfaces plus a source give 0 FDEFAULT, 1
    // none, 2 FDEFAULT | FSOURCE.
    STDMETHODIMP GetImplTypeFlags(UINT index, INT* flags) override {
        if (!flags) return E_INVALIDARG;
        if (!coclass_ || index >= coclass_->interfaces.size() + (coclass_->source ? 1 : 0))
            return TYPE_E_ELEMENTNOTFOUND;
        *flags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : 0;
        if (index == coclass_->interfaces.size()) *flags = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
        return S_OK;
    }
    // Name lookup is answered only for interfaces, through the description-driven helper.
    STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        if (!iface_) return DISP_E_UNKNOWNNAME;
        return IdsOfNamesDescribed(*iface_, names, count, ids);
    }
    // Dispatches on the caller's instance through the interface description. IID_NULL is passed as
    // the interface id.
    STDMETHODIMP Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        if (!iface_ || !instance) return E_INVALIDARG;
        return InvokeDescribed(*iface_, instance, memid, IID_NULL, flags, params, result, exception, argError);
    }
    // DISPID_UNKNOWN names the type itself. Any other id is looked up among the members and then
    // the enum values. Only the name is filled, and the doc string, help context and help file
    // come back empty.
    STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext,
                                  BSTR* helpFile) override {
        std::string found;
        if (memid == DISPID_UNKNOWN) {
            found = name_;
        } else {
            for (const MemberDesc* m : members_)
                if (m->dispid == memid) {
                    found = m->name;
                    break;
                }
            // For an enum, the value at the id's position wins over any member match.
            if (enum_ && memid >= 0 && std::size_t(memid) < enum_->values.size())
                found = enum_->values[std::size_t(memid)].name;
            // A match whose name is empty is reported the same as no match.
            if (found.empty()) return TYPE_E_ELEMENTNOTFOUND;
        }
        if (name) *name = WideOf(found);
        if (docString) *docString = nullptr;
        if (helpContext) *helpContext = 0;
        if (helpFile) *helpFile = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return TYPE_E_ELEMENTNOTFOUND; }
    // Each call builds a new standalone interface TypeInfo with no containing library. Asking that
    // result for its library returns E_NOTIMPL.
    STDMETHODIMP GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (coclass_) {
            const InterfaceDesc* target = ref < coclass_->interfaces.size() ? coclass_->interfaces[ref]
                                          : ref == coclass_->interfaces.size() ? coclass_->source
                                                                               : nullptr;
            if (!target) return TYPE_E_ELEMENTNOTFOUND;
            return CreateInterfaceTypeInfo(*target, info);
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override { return E_NOTIMPL; }
    // Creates the coclass in-process by its class id, passing the outer object for aggregation.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) override {
        if (!coclass_) return TYPE_E_ELEMENTNOTFOUND;
        return CoCreateInstance(coclass_->clsid, outer, CLSCTX_INPROC_SERVER, riid, object);
    }
    // Reports success with no opcode string.
    STDMETHODIMP GetMops(MEMBERID, BSTR* mops) override {
        if (mops) *mops = nullptr;
        return S_OK;
    }
    // Available only for TypeInfos made by a TypeLib. The library is AddRef'd before it is handed
    // out.
    STDMETHODIMP GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
        if (!lib_) return E_NOTIMPL;
        if (lib) {
            lib_->AddRef();
            *lib = lib_.Get();
        }
        if (index) *index = index_;
        return S_OK;
    }
    // Each release matches its allocation: free for the calloc'd TYPEATTR and VARDESC blocks,
    // delete for FuncBlock.
    STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* attr) override { std::free(attr); }
    STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* desc) override { delete reinterpret_cast<FuncBlock*>(desc); }
    STDMETHODIMP_(void) ReleaseVarDesc(VARDESC* desc) override { std::free(desc); }

private:
    TYPEKIND kind_;
    std::string name_;
    GUID guid_;
    // Exactly one of these three description pointers is set by every shown creator. The
    // descriptions are not owned and must outlive this object.
    const InterfaceDesc* iface_;
    const EnumDesc* enum_;
    const CoclassDesc* coclass_;
    // Null for standalone TypeInfos. GetContainingTypeLib checks it first.
    ComPtr<ITypeLib> lib_;
    UINT index_;
    // Filled only for interfaces, so member lookups find nothing for enums and coclasses.
    std::vector<const MemberDesc*> members_;
};

// ITypeLib over a library description. Type indexes follow a fixed entry order, and each type info
// is built on request.
class TypeLib : public Object<TypeLib, ITypeLib> {
public:
    explicit TypeLib(const TypeLibraryDesc& desc) : desc_(desc) {
        this->ReleaseModuleLock();
        // Entry order sets the type indexes: interfaces, then dispinterfaces, then enums, then
        // classes. Interfaces and dispinterfaces are both reported as TKIND_DISPATCH.
        for (const InterfaceDesc* i : desc_.interfaces) entries_.push_back({TKIND_DISPATCH, i->name, i->iid, i, nullptr, nullptr});
        for (const InterfaceDesc* i : desc_.dispinterfaces)
            entries_.push_back({TKIND_DISPATCH, i->name, i->iid, i, nullptr, nullptr});
        // Enums get GUID_NULL, so GetTypeInfoOfGuid can never return them.
        for (const EnumDesc& e : desc_.enums) entries_.push_back({TKIND_ENUM, e.name, GUID_NULL, nullptr, &e, nullptr});
        for (const CoclassDesc& c : desc_.classes)
            entries_.push_back({TKIND_COCLASS, c.name, c.clsid, nullptr, nullptr, &c});
    }
    STDMETHODIMP_(UINT) GetTypeInfoCount() override { return UINT(entries_.size()); }
    // Builds a new TypeInfo on every call, so two calls for one index return different objects.
    STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (index >= entries_.size()) return TYPE_E_ELEMENTNOTFOUND;
        const Entry& e = entries_[index];
        TypeInfo* t = TypeInfo::Make(e.kind, e.name, e.guid, e.iface, e.enumeration, e.coclass, this, index);
        if (!t) return E_OUTOFMEMORY;
        *info = t;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_INVALIDARG;
        if (index >= entries_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = entries_[index].kind;
        return S_OK;
    }
    // Returns the first entry whose GUID matches. GUID_NULL never matches, even though enums carry
    // it.
    STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        for (UINT i = 0; i < entries_.size(); ++i)
            if (entries_[i].guid == guid && guid != GUID_NULL) return GetTypeInfo(i, info);
        if (info) *info = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // The TLIBATTR is calloc'd and freed by ReleaseTLibAttr. Its libid and version come straight
    // from the description.
    STDMETHODIMP GetLibAttr(TLIBATTR** attr) override {
        if (!attr) return E_INVALIDARG;
        auto* a = static_cast<TLIBATTR*>(std::calloc(1, sizeof(TLIBATTR)));
        if (!a) return E_OUTOFMEMORY;
        a->guid = desc_.libid;
        a->syskind = SYS_WIN32;
        a->wMajorVerNum = desc_.major;
        a->wMinorVerNum = desc_.minor;
        a->wLibFlags = LIBFLAG_FHASDISKIMAGE;
        *attr = a;
        return S_OK;
    }
    STDMETHODIMP GetTypeComp(ITypeComp** comp) override {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    }
    // A negative index describes the library itself, with its name and help string. A valid index
    // gives only the entry's name.
    STDMETHODIMP GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) override {
        if (index >= INT(entries_.size())) return TYPE_E_ELEMENTNOTFOUND;
        if (name) *name = WideOf(index < 0 ? std::string(desc_.name) : entries_[std::size_t(index)].name);
        if (docString) *docString = index < 0 ? WideOf(desc_.helpString) : nullptr;
        if (helpContext) *helpContext = 0;
        if (helpFile) *helpFile = nullptr;
        return S_OK;
    }
    // Checks only type names, not member names, comparing through VarBstrCmp with a temporary BSTR
    // pair per entry. The caller's name and hash are not changed.
    STDMETHODIMP IsName(LPOLESTR name, ULONG, BOOL* found) override {
        if (!name || !found) return E_INVALIDARG;
        *found = FALSE;
        for (const Entry& e : entries_) {
            std::u16string w(e.name.begin(), e.name.end());
            BSTR a = SysAllocString(w.c_str()), b = SysAllocString(name);
            const bool same = VarBstrCmp(a, b, 0, 1) == VARCMP_EQ;
            SysFreeString(a);
            SysFreeString(b);
            if (same) {
                *found = TRUE;
                break;
            }
        }
        return S_OK;
    }
    // Name search is not offered, and found is reset to zero.
    STDMETHODIMP FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* found) override {
        if (found) *found = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR* attr) override { std::free(attr); }

    const TypeLibraryDesc& Desc() const { return desc_; }

private:
    struct Entry {
        TYPEKIND kind;
        std::string name;
        GUID guid;
        const InterfaceDesc* iface;
        const EnumDesc* enumeration;
        const CoclassDesc* coclass;
    };
    // A reference, not a copy: the description must outlive the library and every TypeInfo that
    // points into it.
    const TypeLibraryDesc& desc_;
    std::vector<Entry> entries_;
};

// Copies ASCII units directly and converts every other UTF-16 unit to UTF-8 on its own. A unit
// that converts to nothing is dropped. Null gives an empty string.
std::string Narrow(LPCOLESTR w) {
    std::string s;
    if (!w) return s;
    for (; *w; ++w) {
        if (*w < 0x80) {
            s += char(*w);
        } else {
            char buffer[8];
            const int n = WideCharToMultiByte(CP_UTF8, 0, w, 1, buffer, sizeof buffer, nullptr, nullptr);
            s.append(buffer, std::size_t(n > 0 ? n : 0));
        }
    }
    return s;
}

// Creates the key, or opens it if present, sets one REG_SZ value, and closes it. A null name sets
// the key's default value.
LONG SetText(HKEY root, const std::string& key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    LONG rc = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // The size includes the terminating zero, which REG_SZ data carries.
    rc = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(k);
    return rc;
}

// Plain decimal major.minor. Example: 1 and 0 give "1.0", the form used in every TypeLib key here.
std::string VersionText(WORD major, WORD minor) { return std::to_string(major) + "." + std::to_string(minor); }

}  // namespace

// Makes a standalone interface TypeInfo with no containing library and index 0.
HRESULT CreateInterfaceTypeInfo(const InterfaceDesc& desc, ITypeInfo** info) {
    if (!info) return E_INVALIDARG;
    TypeInfo* t = TypeInfo::Make(TKIND_DISPATCH, desc.name, desc.iid, &desc, nullptr, nullptr, nullptr, 0);
    *info = t;
    return t ? S_OK : E_OUTOFMEMORY;
}

// The library keeps a reference to desc, so desc must outlive the returned ITypeLib.
HRESULT CreateTypeLib(const TypeLibraryDesc& desc, ITypeLib** lib) {
    if (!lib) return E_INVALIDARG;
    TypeLib* t = TypeLib::Make(desc);
    *lib = t;
    return t ? S_OK : E_OUTOFMEMORY;
}

// Builds the library from its description and registers it with the module path and an empty help
// directory.
HRESULT RegisterTypeLibrary(const TypeLibraryDesc& desc, const std::string& modulePath) {
    ComPtr<ITypeLib> lib;
    HRESULT hr = CreateTypeLib(desc, lib.Put());
    if (FAILED(hr)) return hr;
    // The first call measures the path including its terminator. The second fills a string of that
    // length, so c_str() below is terminated.
    const int n = MultiByteToWideChar(CP_ACP, 0, modulePath.c_str(), -1, nullptr, 0);
    if (n <= 0) return E_INVALIDARG;
    std::u16string path(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, modulePath.c_str(), -1, path.data(), n);
    return RegisterTypeLib(lib.Get(), path.c_str(), u"");
}

}  // namespace ovx::com

using ovx::com::GuidText;

// Writes the library keys, then one Interface key per dispatch or interface type. Any registry
// failure returns TYPE_E_REGISTRYACCESS and leaves the keys already written in place.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
    if (!lib || !fullPath) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    BSTR name = nullptr;
    // The result is not checked. If no name is returned, it stays null and Narrow turns it into an
    // empty default value.
    lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    const std::string libKey = "TypeLib\\" + GuidText(attr->guid) + "\\" + ovx::com::VersionText(attr->wMajorVerNum, attr->wMinorVerNum);
    const std::string libid = GuidText(attr->guid);
    const std::string version = ovx::com::VersionText(attr->wMajorVerNum, attr->wMinorVerNum);
    lib->ReleaseTLibAttr(attr);
    const std::string libName = ovx::com::Narrow(name);
    SysFreeString(name);
    // Writes under TypeLib\{libid}\major.minor: the library name as the default value, the module
    // path under 0\win32, flags "0", and the help directory.
    LONG rc = ovx::com::SetText(HKEY_CLASSES_ROOT, libKey, nullptr, libName);
    if (rc == ERROR_SUCCESS) rc = ovx::com::SetText(HKEY_CLASSES_ROOT, libKey + "\\0\\win32", nullptr, ovx::com::Narrow(fullPath));
    if (rc == ERROR_SUCCESS) rc = ovx::com::SetText(HKEY_CLASSES_ROOT, libKey + "\\FLAGS", nullptr, "0");
    if (rc == ERROR_SUCCESS) rc = ovx::com::SetText(HKEY_CLASSES_ROOT, libKey + "\\HELPDIR", nullptr, ovx::com::Narrow(helpDir));
    if (rc != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    // Interfaces: the standard automation proxy, so a client can find their
    // type library.
    const UINT count = lib->GetTypeInfoCount();
    // Other type kinds are skipped, and so is an index whose type info cannot be fetched.
    for (UINT i = 0; i < count; ++i) {
        TYPEKIND kind;
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || (kind != TKIND_DISPATCH && kind != TKIND_INTERFACE)) continue;
        ITypeInfo* info = nullptr;
        if (FAILED(lib->GetTypeInfo(i, &info))) continue;
        TYPEATTR* ta = nullptr;
        BSTR iname = nullptr;
        info->GetDocumentation(DISPID_UNKNOWN, &iname, nullptr, nullptr, nullptr);
        // If the attributes cannot be read, this interface is skipped with rc still at its last
        // value, so the loop goes on.
        if (SUCCEEDED(info->GetTypeAttr(&ta))) {
            const std::string key = "Interface\\" + GuidText(ta->guid);
            rc = ovx::com::SetText(HKEY_CLASSES_ROOT, key, nullptr, ovx::com::Narrow(iname));
            if (rc == ERROR_SUCCESS)
                rc = ovx::com::SetText(HKEY_CLASSES_ROOT, key + "\\ProxyStubClsid32", nullptr,
                                       "{00020424-0000-0000-C000-000000000046}");
            if (rc == ERROR_SUCCESS)
                rc = ovx::com::SetText(HKEY_CLASSES_ROOT, key + "\\ProxyStubClsid", nullptr,
                                       "{00020424-0000-0000-C000-000000000046}");
            if (rc == ERROR_SUCCESS) rc = ovx::com::SetText(HKEY_CLASSES_ROOT, key + "\\TypeLib", nullptr, libid);
            if (rc == ERROR_SUCCESS) rc = ovx::com::SetText(HKEY_CLASSES_ROOT, key + "\\TypeLib", "Version", version);
            info->ReleaseTypeAttr(ta);
        }
        SysFreeString(iname);
        info->Release();
        // Stops at the first interface whose keys could not be written. Earlier interfaces stay
        // registered.
        if (rc != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    }
    return S_OK;
}

// Removes one registered version, then every Interface key whose TypeLib default value names this
// libid, whatever version it records. The locale and system kind are ignored.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
    const std::string root = "TypeLib\\" + GuidText(libid);
    const std::string key = root + "\\" + ovx::com::VersionText(major, minor);
    HKEY k = nullptr;
    // Nothing is removed unless this exact version key exists.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    RegCloseKey(k);
    // Interfaces whose TypeLib names this library.
    std::vector<std::string> doomed;
    HKEY interfaces = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "Interface", 0, KEY_READ, &interfaces) == ERROR_SUCCESS) {
        char name[128];
        // Matches are collected first and deleted afterwards, because deleting during index-based
        // RegEnumKeyA would shift the indexes and skip keys.
        for (DWORD i = 0; RegEnumKeyA(interfaces, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
            char value[64] = {};
            LONG size = sizeof value;
            const std::string sub = std::string(name) + "\\TypeLib";
            if (RegQueryValueA(interfaces, sub.c_str(), value, &size) == ERROR_SUCCESS &&
                ovx::com::GuidText(libid) == std::string(value))
                doomed.push_back(name);
        }
        for (const std::string& n : doomed) RegDeleteTreeA(interfaces, n.c_str());
        RegCloseKey(interfaces);
    }
    // The version key and its subtree go even if the Interface scan could not open its root.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
    // The library key goes when no other version is left.
    HKEY r = nullptr;
    // Deletes the libid key only when it no longer has any subkeys.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, root.c_str(), 0, KEY_READ, &r) == ERROR_SUCCESS) {
        char name[64];
        const bool empty = RegEnumKeyA(r, 0, name, sizeof name) != ERROR_SUCCESS;
        RegCloseKey(r);
        if (empty) RegDeleteTreeA(HKEY_CLASSES_ROOT, root.c_str());
    }
    return S_OK;
}

// Reads the module path written by RegisterTypeLib under 0\win32 and converts it from UTF-8 to a
// BSTR the caller must free.
HRESULT QueryPathOfRegTypeLib(REFGUID libid, USHORT major, USHORT minor, LCID, LPBSTR path) {
    if (!path) return E_INVALIDARG;
    const std::string key = "TypeLib\\" + GuidText(libid) + "\\" + ovx::com::VersionText(major, minor) + "\\0\\win32";
    char value[MAX_PATH * 2] = {};
    LONG size = sizeof value;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS) return TYPE_E_LIBNOTREGISTERED;
    std::u16string w;
    // If the conversion fails, the string keeps one zero unit, and an empty path is returned with
    // S_OK.
    const int n = MultiByteToWideChar(CP_UTF8, 0, value, -1, nullptr, 0);
    w.resize(std::size_t(n > 0 ? n : 1));
    MultiByteToWideChar(CP_UTF8, 0, value, -1, w.data(), n);
    *path = SysAllocString(w.c_str());
    return S_OK;
}
