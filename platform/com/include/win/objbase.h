/*
 * Declares the in-process COM layer that the server helpers build on: calling-convention macros,
 * result codes, the interface structs, and the functions for activation, GUID text, task memory,
 * streams and storages. Each interface is a struct of pure virtual methods with a `static
 * constexpr GUID iid` member, which `__uuidof`, the templated QueryInterface and the `IID_`
 * constants all read. Those identifiers are parsed from their text form at compile time by
 * `OVX_GUID`, so a malformed GUID stops the build rather than failing at run time. CoInitialize or
 * CoInitializeEx must come before activation, and each successful call needs its own
 * CoUninitialize.
 */
#pragma once
// The component object model as the system uses it in process: interface
// identity and reference counting, class objects, activation through the
// registry, GUIDs and their text form, task memory, streams and storages.
// Everything runs on the caller's thread (apartment model, no marshalling).

#include <win/hresult.h>
#include <win/kernel.h>
#include <win/types.h>

#include <type_traits>


// The `IMP` forms carry no `virtual` and are used where a class defines a method, adding
// `override` itself, as object.h does; the `STDMETHOD` forms declare new virtual slots, and `PURE`
// turns them into `= 0`.
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
// The STDAPI forms give C linkage, so exported entry points such as DllGetClassObject keep
// unmangled names.
#define STDAPI extern "C" HRESULT STDMETHODCALLTYPE
#define STDAPI_(type) extern "C" type STDMETHODCALLTYPE
#define PURE = 0

using SCODE = LONG;
using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;
using OLECHAR = WCHAR;
using LCID = DWORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using PROPID = ULONG;
using LPCLSID = CLSID*;
using LPIID = IID*;

// More result codes of COM and its companions.
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)
#define CO_E_CLASSSTRING static_cast<HRESULT>(0x800401F3u)
#define CO_E_DLLNOTFOUND static_cast<HRESULT>(0x800401F8u)
#define CO_E_ERRORINDLL static_cast<HRESULT>(0x800401F9u)
#define CO_E_OBJNOTREG static_cast<HRESULT>(0x800401FBu)
#define CO_E_IIDSTRING static_cast<HRESULT>(0x800401F4u)
#define REGDB_E_READREGDB static_cast<HRESULT>(0x80040150u)
#define REGDB_E_WRITEREGDB static_cast<HRESULT>(0x80040151u)
#define REGDB_E_KEYMISSING static_cast<HRESULT>(0x80040152u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define REGDB_E_IIDNOTREG static_cast<HRESULT>(0x80040155u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE static_cast<HRESULT>(0x80040111u)
#define SELFREG_E_TYPELIB static_cast<HRESULT>(0x80040200u)
#define SELFREG_E_CLASS static_cast<HRESULT>(0x80040201u)
#define CONNECT_E_NOCONNECTION static_cast<HRESULT>(0x80040200u)
#define CONNECT_E_ADVISELIMIT static_cast<HRESULT>(0x80040201u)
#define CONNECT_E_CANNOTCONNECT static_cast<HRESULT>(0x80040202u)
#define CONNECT_E_OVERRIDDEN static_cast<HRESULT>(0x80040203u)
#define OLE_E_NOCONNECTION static_cast<HRESULT>(0x80040004u)
#define STG_E_INVALIDFUNCTION static_cast<HRESULT>(0x80030001u)
#define STG_E_FILENOTFOUND static_cast<HRESULT>(0x80030002u)
#define STG_E_ACCESSDENIED static_cast<HRESULT>(0x80030005u)
#define STG_E_INSUFFICIENTMEMORY static_cast<HRESULT>(0x80030008u)
#define STG_E_INVALIDPOINTER static_cast<HRESULT>(0x80030009u)
#define STG_E_WRITEFAULT static_cast<HRESULT>(0x8003001Du)
#define STG_E_READFAULT static_cast<HRESULT>(0x8003001Eu)
#define STG_E_FILEALREADYEXISTS static_cast<HRESULT>(0x80030050u)
#define STG_E_INVALIDPARAMETER static_cast<HRESULT>(0x80030057u)
#define STG_E_MEDIUMFULL static_cast<HRESULT>(0x80030070u)
#define STG_E_INVALIDNAME static_cast<HRESULT>(0x800300FCu)
#define STG_E_INVALIDFLAG static_cast<HRESULT>(0x800300FFu)
#define STG_E_REVERTED static_cast<HRESULT>(0x80030102u)

// GUID from its registry text form at compile time:
// "{D629A5C1-2C48-4077-92EA-FC7BEBF43B34}" (the braces are optional).
namespace ovx::com::detail {
// In constant evaluation the `throw` arm cannot be evaluated, so a bad character becomes a compile
// error; at run time it throws a string literal. Example: 'B' gives 'B' - 'A' + 10 = 11.
constexpr unsigned HexDigit(char c) {
    return c >= '0' && c <= '9'   ? unsigned(c - '0')
           : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                  : throw "not a hexadecimal digit in a GUID";
}
// Reads n digits most significant first, shifting four bits per digit: "1A" gives (0 << 4 | 1) <<
// 4 | 10 = 26. The widest run used is 8 digits, which fits easily.
constexpr unsigned long long HexRun(const char* s, int n) {
    unsigned long long v = 0;
    for (int i = 0; i < n; ++i) v = (v << 4) | HexDigit(s[i]);
    return v;
}
// N counts the terminating null: 36 characters plus null is 37 without braces, and 38 plus null is
// 39 with them.
template <std::size_t N>
constexpr GUID GuidFromText(const char (&t)[N]) {
    // Skipping the opening brace lets the dash positions 8, 13, 18 and 23 and every later offset
    // be the same for both forms.
    const char* s = t[0] == '{' ? t + 1 : t;
    if ((t[0] == '{' ? N != 39 : N != 37) || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        throw "malformed GUID text";
    GUID g{};
    // The text groups are 8-4-4-4-12 digits. Data1, Data2 and Data3 take the first three groups
    // whole, and Data4 takes the fourth group as two bytes at 19 and 21.
    g.Data1 = static_cast<DWORD>(HexRun(s, 8));
    g.Data2 = static_cast<WORD>(HexRun(s + 9, 4));
    g.Data3 = static_cast<WORD>(HexRun(s + 14, 4));
    g.Data4[0] = static_cast<BYTE>(HexRun(s + 19, 2));
    g.Data4[1] = static_cast<BYTE>(HexRun(s + 21, 2));
    // The last group starts at 24, just past the dash at 23, and fills Data4[2] to Data4[7] two
    // digits at a time: byte i comes from offset 24 + 2i, so the last one comes from 34.
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<BYTE>(HexRun(s + 24 + 2 * i, 2));
    return g;
}
}  // namespace ovx::com::detail

// Used to initialise a `static constexpr` member such as `iid`, it forces the parse to run at
// compile time.
#define OVX_GUID(text) (::ovx::com::detail::GuidFromText(text))

// All three are plain value comparisons, since GUID, IID and CLSID share one type.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }
// Lets code write `riid != IID_NULL`, as GetIDsOfNames in object.h does.
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Value-initialised, so all three compare equal to one another and to `GUID{}`.
inline constexpr GUID GUID_NULL{};
inline constexpr GUID IID_NULL{};
inline constexpr GUID CLSID_NULL{};

// Every interface carries its identifier as `iid`; __uuidof reads it.
#define __uuidof(I) (std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<decltype(I)>>>::iid)
#define IID_PPV_ARGS(pp) (std::remove_pointer_t<std::remove_reference_t<decltype(pp)>>)

// The root of every interface. Each derived struct repeats `iid` with its own value, and the
// nearest declaration hides the base's, so `I::iid` always names I's own identifier.
struct IUnknown {
    static constexpr GUID iid = OVX_GUID("{00000000-0000-0000-C000-000000000046}");
    STDMETHOD(QueryInterface)(REFIID riid, void** object) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;

    // The templated form of the COM headers: asks for Q's own identifier.
    template <class Q>
    HRESULT QueryInterface(Q** object) {
        // Q is deduced from the argument, so `unk->QueryInterface(&stream)` with `IStream* stream`
        // asks for IStream::iid. The cast is needed only because the virtual form takes `void**`.
        return QueryInterface(Q::iid, reinterpret_cast<void**>(object));
    }
};
using LPUNKNOWN = IUnknown*;
// These constants copy the `iid` members, so code that spells either name gets the same value.
inline constexpr IID IID_IUnknown = IUnknown::iid;

struct IClassFactory : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00000001-0000-0000-C000-000000000046}");
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) PURE;
    STDMETHOD(LockServer)(BOOL lock) PURE;
};
inline constexpr IID IID_IClassFactory = IClassFactory::iid;

// The combined values are unions of the single bits: INPROC 0x3 = 0x1 | 0x2, SERVER 0x15 = 0x1 |
// 0x4 | 0x10, and ALL 0x17 is SERVER plus the in-process handler bit 0x2.
enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_INPROC = 0x3,
    CLSCTX_SERVER = 0x15,
    CLSCTX_ALL = 0x17,
};

// COINIT_MULTITHREADED is zero, so it is the mode used when no apartment bit is set and cannot be
// tested as a bit of its own.
enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
};

enum REGCLS : DWORD { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1 };

// Per-thread initialisation: the first call on a thread gives S_OK, later
// ones S_FALSE; each needs its CoUninitialize. Activation needs it.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();

// Activation. A class registered in this process (CoRegisterClassObject)
// comes first; otherwise HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 names
// the library, which is loaded once and asked through DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid, LPVOID* object);
// Goes through a class object as CoGetClassObject finds it; `outer` asks for aggregation, which
// the factories in object.h refuse with CLASS_E_NOAGGREGATION.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object);
// A class registered here is found before the registry lookup, and the returned cookie is what
// CoRevokeClassObject takes to remove it again.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, LPDWORD cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
// Unloads each loaded server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// ProgIDs: HKEY_CLASSES_ROOT\<ProgID>\CLSID, else the one its CurVer names.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

// Text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int size);
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);
HRESULT CoCreateGuid(GUID* guid);

// Task memory is what STATSTG::pwcsName is allocated from, so whoever receives a STATSTG frees
// that name with CoTaskMemFree.
LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID memory, SIZE_T size);
void CoTaskMemFree(LPVOID memory);

// The entry points of an in-process server.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();

// ---- Streams and storages ---------------------------------------------------
enum STGM : DWORD {
    // READ, FAILIFTHERE and DIRECT are zero and act as defaults, present whenever their
    // alternatives are absent. Modes combine with `|`, for example STGM_READWRITE |
    // STGM_SHARE_EXCLUSIVE | STGM_CREATE.
    STGM_READ = 0x0,
    STGM_WRITE = 0x1,
    STGM_READWRITE = 0x2,
    STGM_SHARE_DENY_NONE = 0x40,
    STGM_SHARE_DENY_READ = 0x30,
    STGM_SHARE_DENY_WRITE = 0x20,
    STGM_SHARE_EXCLUSIVE = 0x10,
    STGM_CREATE = 0x1000,
    STGM_FAILIFTHERE = 0x0,
    STGM_DIRECT = 0x0,
    STGM_TRANSACTED = 0x10000,
    STGM_DELETEONRELEASE = 0x4000000,
};
// Values for the `origin` argument of IStream::Seek; the move is signed, so CUR and END can step
// backwards.
enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STATFLAG : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };
enum STGC : DWORD { STGC_DEFAULT = 0, STGC_OVERWRITE = 1, STGC_ONLYIFCURRENT = 2 };

// What the Stat methods of IStream and IStorage fill in. `type` holds an STGTY value, and cbSize
// is the byte length of a stream.
struct STATSTG {
    LPOLESTR pwcsName;  // task memory, freed by the caller
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

// IStream derives from this, which is why ParentOf<IStream> in object.h names it: an object with
// an IStream base then also answers QueryInterface for ISequentialStream.
struct ISequentialStream : IUnknown {
    static constexpr GUID iid = OVX_GUID("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
    STDMETHOD(Read)(void* data, ULONG size, ULONG* read) PURE;
    STDMETHOD(Write)(const void* data, ULONG size, ULONG* written) PURE;
};

// The positioned, sizable stream that CreateStreamOnHGlobal hands out and that
// IPersistStream::Load and Save read and write.
struct IStream : ISequentialStream {
    static constexpr GUID iid = OVX_GUID("{0000000C-0000-0000-C000-000000000046}");
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) PURE;
    STDMETHOD(SetSize)(ULARGE_INTEGER size) PURE;
    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) PURE;
    STDMETHOD(Commit)(DWORD flags) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) PURE;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) PURE;
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) PURE;
    STDMETHOD(Clone)(IStream** clone) PURE;
};
using LPSTREAM = IStream*;

struct IEnumSTATSTG : IUnknown {
    static constexpr GUID iid = OVX_GUID("{0000000D-0000-0000-C000-000000000046}");
    STDMETHOD(Next)(ULONG count, STATSTG* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumSTATSTG** clone) PURE;
};

using SNB = LPOLESTR*;
// Element names here are OLE strings. Open and Create calls return a new reference in their
// out-parameter, which the caller releases.
struct IStorage : IUnknown {
    static constexpr GUID iid = OVX_GUID("{0000000B-0000-0000-C000-000000000046}");
    STDMETHOD(CreateStream)(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) PURE;
    STDMETHOD(OpenStream)(LPCOLESTR name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) PURE;
    STDMETHOD(CreateStorage)(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) PURE;
    STDMETHOD(OpenStorage)(LPCOLESTR name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                           IStorage** storage) PURE;
    STDMETHOD(CopyTo)(DWORD excludeCount, const IID* exclude, SNB excludeNames, IStorage* target) PURE;
    STDMETHOD(MoveElementTo)(LPCOLESTR name, IStorage* target, LPCOLESTR newName, DWORD flags) PURE;
    STDMETHOD(Commit)(DWORD flags) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** elements) PURE;
    STDMETHOD(DestroyElement)(LPCOLESTR name) PURE;
    STDMETHOD(RenameElement)(LPCOLESTR oldName, LPCOLESTR newName) PURE;
    STDMETHOD(SetElementTimes)(LPCOLESTR name, const FILETIME* created, const FILETIME* accessed,
                               const FILETIME* modified) PURE;
    STDMETHOD(SetClass)(REFCLSID clsid) PURE;
    STDMETHOD(SetStateBits)(DWORD bits, DWORD mask) PURE;
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) PURE;
};
using LPSTORAGE = IStorage*;

// A stream over memory. Only a null memory handle is supported here: the
// stream owns a growable buffer of its own.
HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream);
// A storage held wholly in memory (streams and sub-storages by name, names
// compared without regard to case); what a container gives a control that
// saves itself with IPersistStorage.
HRESULT StgCreateMemoryStorage(IStorage** storage);
// The Stg pair keeps a CLSID on a storage and the Stm pair keeps one in a stream, so a loader can
// learn which class saved the data before creating it.
HRESULT ReadClassStg(IStorage* storage, CLSID* clsid);
HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid);
HRESULT ReadClassStm(IStream* stream, CLSID* clsid);
HRESULT WriteClassStm(IStream* stream, REFCLSID clsid);

// Every persistence interface here derives from IPersist, and the ParentOf specialisations in
// object.h record that, so an object with any of them also answers for IPersist.
struct IPersist : IUnknown {
    static constexpr GUID iid = OVX_GUID("{0000010C-0000-0000-C000-000000000046}");
    STDMETHOD(GetClassID)(CLSID* clsid) PURE;
};
struct IPersistStream : IPersist {
    static constexpr GUID iid = OVX_GUID("{00000109-0000-0000-C000-000000000046}");
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(Load)(IStream* stream) PURE;
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) PURE;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) PURE;
};
// A control gets its storage from InitNew, Load or Save, and HandsOffStorage and SaveCompleted
// frame the time when it may not touch the storage it was given.
struct IPersistStorage : IPersist {
    static constexpr GUID iid = OVX_GUID("{0000010A-0000-0000-C000-000000000046}");
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(InitNew)(IStorage* storage) PURE;
    STDMETHOD(Load)(IStorage* storage) PURE;
    STDMETHOD(Save)(IStorage* storage, BOOL sameAsLoad) PURE;
    STDMETHOD(SaveCompleted)(IStorage* storage) PURE;
    STDMETHOD(HandsOffStorage)() PURE;
};
