/*
 * Declares the automation data model and the functions that work on it: BSTR strings, VARIANTs,
 * SAFEARRAYs, OLE dates, and the dispatch and type-information interfaces. A late-bound call
 * passes through them in order: names become DISPIDs through GetIDsOfNames, and arguments travel
 * as VARIANTs in DISPPARAMS. IDispatch::Invoke, or DispInvoke over an ITypeInfo, runs the member;
 * the result returns in a VARIANT, and failures come back as DISP_E_ codes with details in
 * EXCEPINFO. A VARIANT's vt tag decides which union member is live and what VariantClear frees.
 * Descriptors from ITypeInfo and ITypeLib go back through their matching Release methods.
 */
#pragma once
// Automation: BSTR (length-prefixed UTF-16), VARIANT with coercion,
// SAFEARRAY, OLE dates, IDispatch, IEnumVARIANT, type information and type
// libraries.

#include <win/objbase.h>

using BSTR = OLECHAR*;
using LPBSTR = BSTR*;
using VARIANT_BOOL = SHORT;
using DATE = double;
using VARTYPE = USHORT;

// VARIANT_TRUE is -1, with all bits set, not the 1 of BOOL TRUE. A VARIANT_BOOL holding 1 equals
// neither constant, so a truth test compares against VARIANT_FALSE.
#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

// Currency held in 64 bits. s exposes the same bits as an unsigned low half and a signed high
// half, so the sign lives in Hi, and writing either view changes the other.
union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    } s;
    LONGLONG int64;
};

// Values up to 0x0FFF name a base type. VT_ARRAY and VT_BYREF are flag bits ORed onto a base type,
// and VT_TYPEMASK strips them. Example: VT_BYREF | VT_I4 is 0x4003, and 0x4003 & VT_TYPEMASK gives
// 3, which is VT_I4.
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// One dimension holds cElements indices starting at lLbound, so the upper bound is lLbound +
// cElements - 1. With lLbound 1 and cElements 10 the indices run 1..10, and cElements 0 makes the
// dimension empty.
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

// Arrays are laid out column-major, as Basic lays them out: the first
// dimension varies fastest. The descriptor keeps the bounds in reverse
// order of the dimensions (rgsabound[0] is the last dimension, the one
// SafeArrayRedim may change).
struct SAFEARRAY {
    // The number of entries actually present in rgsabound. The array is declared with a single
    // bound, so a descriptor of several dimensions is allocated larger than sizeof(SAFEARRAY),
    // with room for cDims bounds.
    USHORT cDims;
    USHORT fFeatures;
    // Size in bytes of one element; an element's byte offset in pvData is its index offset
    // multiplied by this.
    ULONG cbElements;
    // Raised by SafeArrayLock and SafeArrayAccessData and lowered by their partner calls. While it
    // is nonzero, destroying or resizing the array is refused with DISP_E_ARRAYISLOCKED.
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

// FADF_AUTO, FADF_STATIC and FADF_EMBEDDED mark data the array does not own, so destroying the
// array leaves that storage in place. FADF_BSTR, FADF_UNKNOWN, FADF_DISPATCH and FADF_VARIANT tell
// destroy and copy to free strings, release interfaces or clear variants element by element.
#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
#define FADF_HAVEVARTYPE 0x0080

struct IDispatch;

// Tagged union in which vt names the live member. The three reserved words pad the header to 8
// bytes, so the 64-bit members of the union start aligned.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    // Holds the value forms for base types and the pointer forms for VT_BYREF combinations: VT_I4
    // reads lVal, while VT_BYREF | VT_I4 reads plVal. A by-reference variant points at storage
    // owned elsewhere, and clearing the variant leaves that storage untouched.
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        // When vt is VT_BSTR the variant owns this string, and VariantClear frees it; for that
        // reason one BSTR is not placed in two variants.
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        // Untyped view of any by-reference pointer; V_BYREF reads it whatever the base type is.
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

// Each accessor takes a pointer to the variant. V_ISBYREF and V_ISARRAY yield the flag bit itself
// (0x4000 or 0x2000) rather than 1, so their result is tested as nonzero.
#define V_VT(v) ((v)->vt)
#define V_ISBYREF(v) (V_VT(v) & VT_BYREF)
#define V_ISARRAY(v) (V_VT(v) & VT_ARRAY)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_R8(v) ((v)->dblVal)
#define V_DATE(v) ((v)->date)
#define V_BSTR(v) ((v)->bstrVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_ARRAY(v) ((v)->parray)
#define V_BYREF(v) ((v)->byref)
#define V_VARIANTREF(v) ((v)->pvarVal)
#define V_ERROR(v) ((v)->scode)

// ---- Result codes of dispatch and type information ------------------------
#define DISP_E_UNKNOWNINTERFACE static_cast<HRESULT>(0x80020001u)
// Failures of IDispatch::Invoke and GetIDsOfNames. Only DISP_E_EXCEPTION carries detail, in the
// EXCEPINFO the callee fills. DISP_E_TYPEMISMATCH and DISP_E_PARAMNOTFOUND name the offending
// argument through argError.
#define DISP_E_MEMBERNOTFOUND static_cast<HRESULT>(0x80020003u)
#define DISP_E_PARAMNOTFOUND static_cast<HRESULT>(0x80020004u)
#define DISP_E_TYPEMISMATCH static_cast<HRESULT>(0x80020005u)
#define DISP_E_UNKNOWNNAME static_cast<HRESULT>(0x80020006u)
#define DISP_E_NONAMEDARGS static_cast<HRESULT>(0x80020007u)
#define DISP_E_BADVARTYPE static_cast<HRESULT>(0x80020008u)
#define DISP_E_EXCEPTION static_cast<HRESULT>(0x80020009u)
#define DISP_E_OVERFLOW static_cast<HRESULT>(0x8002000Au)
#define DISP_E_BADINDEX static_cast<HRESULT>(0x8002000Bu)
#define DISP_E_UNKNOWNLCID static_cast<HRESULT>(0x8002000Cu)
#define DISP_E_ARRAYISLOCKED static_cast<HRESULT>(0x8002000Du)
#define DISP_E_BADPARAMCOUNT static_cast<HRESULT>(0x8002000Eu)
#define DISP_E_PARAMNOTOPTIONAL static_cast<HRESULT>(0x8002000Fu)
#define DISP_E_BADCALLEE static_cast<HRESULT>(0x80020010u)
#define DISP_E_NOTACOLLECTION static_cast<HRESULT>(0x80020011u)
#define DISP_E_DIVBYZERO static_cast<HRESULT>(0x80020012u)
#define TYPE_E_REGISTRYACCESS static_cast<HRESULT>(0x8002801Cu)
#define TYPE_E_LIBNOTREGISTERED static_cast<HRESULT>(0x8002801Du)
#define TYPE_E_ELEMENTNOTFOUND static_cast<HRESULT>(0x8002802Bu)
#define TYPE_E_CANTLOADLIBRARY static_cast<HRESULT>(0x80029C4Au)

// DISPID_VALUE names the default member, used when an object is read as a value.
// DISPID_PROPERTYPUT is the dispid of the new value in a property put, which is passed as the
// single named argument. DISPID_NEWENUM names the member that returns an IEnumVARIANT.
#define DISPID_VALUE 0
#define DISPID_UNKNOWN (-1)
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define DISPID_EVALUATE (-5)
#define DISPID_CONSTRUCTOR (-6)
#define DISPID_DESTRUCTOR (-7)

// Bit flags for the flags argument of Invoke. A caller that cannot tell a method from a property
// passes DISPATCH_METHOD | DISPATCH_PROPERTYGET, which is 3.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_NEUTRAL 0x0000

// VariantChangeType flags.
#define VARIANT_NOVALUEPROP 0x01
// VARIANT_ALPHABOOL converts booleans to and from the words True and False instead of -1 and 0,
// and VARIANT_LOCALBOOL uses the words of the given locale. VARIANT_NOVALUEPROP keeps an object
// argument from being replaced by its default member during coercion.
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

// Example: a call f(a, b, c) with no names arrives with cArgs 3, rgvarg[0] = c, rgvarg[1] = b and
// rgvarg[2] = a.
struct DISPPARAMS {
    VARIANTARG* rgvarg;  // arguments in reverse order
    // Holds cNamedArgs dispids, where rgdispidNamedArgs[i] names rgvarg[i], so named arguments sit
    // at the low end of rgvarg. A property put has cNamedArgs 1, with DISPID_PROPERTYPUT as its
    // dispid.
    DISPID* rgdispidNamedArgs;
    // Counts every argument, named ones included, so cArgs is at least cNamedArgs.
    UINT cArgs;
    UINT cNamedArgs;
};

// Filled by the callee when Invoke returns DISP_E_EXCEPTION; the caller frees the three BSTRs.
struct EXCEPINFO {
    // Either wCode or scode describes the error, and the other one is zero.
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    // When this is set, the caller invokes it to fill in the remaining fields, which lets the
    // callee defer building the strings.
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

// ---- Type descriptions ------------------------------------------------------
enum TYPEKIND : DWORD {
    // Values run from 0 to 7 in declaration order and match the numbers stored in type libraries,
    // so reordering them changes their meaning.
    TKIND_ENUM = 0,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
};
// FUNC_DISPATCH members are reached only through IDispatch::Invoke and have no vtable slot of
// their own.
enum FUNCKIND : DWORD { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND : DWORD {
    // Uses the same bit values as DISPATCH_METHOD through DISPATCH_PROPERTYPUTREF, so a dispatch
    // flag can be tested directly against an INVOKEKIND. A property with both a get and a put
    // appears as two FUNCDESCs sharing one memid.
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};
enum CALLCONV : DWORD { CC_CDECL = 1, CC_STDCALL = 4 };
enum SYSKIND : DWORD { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 };
enum DESCKIND : DWORD { DESCKIND_NONE = 0, DESCKIND_FUNCDESC, DESCKIND_VARDESC, DESCKIND_TYPECOMP };
enum VARKIND : DWORD { VAR_PERINSTANCE = 0, VAR_STATIC, VAR_CONST, VAR_DISPATCH };

// TYPEFLAG_FDUAL marks an interface callable both through its vtable and through IDispatch. These
// dual interfaces, together with dispatch interfaces, are the ones RegisterTypeLib writes
// interface keys for.
#define TYPEFLAG_FAPPOBJECT 0x01
#define TYPEFLAG_FCANCREATE 0x02
#define TYPEFLAG_FCONTROL 0x20
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FNONEXTENSIBLE 0x80
#define TYPEFLAG_FOLEAUTOMATION 0x100
#define TYPEFLAG_FDISPATCHABLE 0x1000

// PARAMFLAG_FRETVAL marks the out parameter that late-bound callers see as the return value.
// PARAMFLAG_FHASDEFAULT means pparamdescex holds a default value, and PARAMFLAG_FOPT marks an
// argument the caller may omit.
#define PARAMFLAG_NONE 0x00
#define PARAMFLAG_FIN 0x01
#define PARAMFLAG_FOUT 0x02
#define PARAMFLAG_FLCID 0x04
#define PARAMFLAG_FRETVAL 0x08
#define PARAMFLAG_FOPT 0x10
#define PARAMFLAG_FHASDEFAULT 0x20

#define FUNCFLAG_FRESTRICTED 0x1
#define FUNCFLAG_FHIDDEN 0x40
#define FUNCFLAG_FDEFAULTBIND 0x20

// In a coclass, an implemented interface flagged with both FDEFAULT and FSOURCE is the default
// event interface, the one IProvideClassInfo2 reports under GUIDKIND_DEFAULT_SOURCE_DISP_IID.
#define IMPLTYPEFLAG_FDEFAULT 0x1
#define IMPLTYPEFLAG_FSOURCE 0x2

#define LIBFLAG_FRESTRICTED 0x1
#define LIBFLAG_FCONTROL 0x2
#define LIBFLAG_FHIDDEN 0x4
#define LIBFLAG_FHASDISKIMAGE 0x8

using HREFTYPE = DWORD;

struct ARRAYDESC;
// vt selects the union member. VT_PTR and VT_SAFEARRAY use lptdesc for the pointed-to or element
// type, and VT_USERDEFINED uses hreftype, which ITypeInfo::GetRefTypeInfo resolves. Example: a
// pointer to a LONG is vt VT_PTR whose lptdesc has vt VT_I4.
struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;
        ARRAYDESC* lpadesc;
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};
// Default value of an optional parameter, present only with PARAMFLAG_FHASDEFAULT; cBytes gives
// the size of this structure.
struct PARAMDESCEX {
    ULONG cBytes;
    VARIANT varDefaultValue;
};
struct PARAMDESC {
    PARAMDESCEX* pparamdescex;
    USHORT wParamFlags;
};
struct IDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
};
struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};
// Owned by the ITypeInfo that returned it and handed back through ReleaseFuncDesc. The cParams
// entries of lprgelemdescParam describe the parameters, elemdescFunc gives the return type, and
// oVft gives the byte offset of the vtable slot.
struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};
// varkind selects the union member. VAR_CONST uses lpvarValue, and VAR_PERINSTANCE uses oInst, the
// member's byte offset within the instance. Handed back through ReleaseVarDesc.
struct VARDESC {
    MEMBERID memid;
    LPOLESTR lpstrSchema;
    union {
        ULONG oInst;
        VARIANT* lpvarValue;
    };
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};
// cFuncs, cVars and cImplTypes bound the indices that GetFuncDesc, GetVarDesc and
// GetRefTypeOfImplType accept; with cFuncs 4 the valid indices are 0..3. tdescAlias applies only
// to TKIND_ALIAS. Handed back through ReleaseTypeAttr.
struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};
// Returned by GetLibAttr and handed back through ReleaseTLibAttr. The guid, version numbers, lcid
// and syskind match the arguments UnRegisterTypeLib takes.
struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct ITypeLib;
struct ITypeComp;

struct IDispatch;
// Each Get call that returns a TYPEATTR, FUNCDESC or VARDESC pointer is paired with the matching
// Release call on the same ITypeInfo, rather than with the caller freeing the memory.
struct ITypeInfo : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00020401-0000-0000-C000-000000000046}");
    STDMETHOD(GetTypeAttr)(TYPEATTR** attr) PURE;
    STDMETHOD(GetTypeComp)(ITypeComp** comp) PURE;
    STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** desc) PURE;
    STDMETHOD(GetVarDesc)(UINT index, VARDESC** desc) PURE;
    // names[0] receives the member name, and the following entries receive its parameter names,
    // with at most maxNames written. count reports how many were written, and the caller frees
    // each BSTR.
    STDMETHOD(GetNames)(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) PURE;
    STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* ref) PURE;
    STDMETHOD(GetImplTypeFlags)(UINT index, INT* flags) PURE;
    STDMETHOD(GetIDsOfNames)(LPOLESTR* names, UINT count, MEMBERID* ids) PURE;
    // instance is the object whose vtable this type describes, and the call goes through that
    // vtable according to the FUNCDESC for memid.
    STDMETHOD(Invoke)(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) PURE;
    STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext,
                                BSTR* helpFile) PURE;
    STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) PURE;
    // Turns an HREFTYPE obtained from GetRefTypeOfImplType or from a VT_USERDEFINED TYPEDESC into
    // the ITypeInfo it refers to.
    STDMETHOD(GetRefTypeInfo)(HREFTYPE ref, ITypeInfo** info) PURE;
    STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND kind, PVOID* address) PURE;
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, PVOID* object) PURE;
    STDMETHOD(GetMops)(MEMBERID memid, BSTR* mops) PURE;
    STDMETHOD(GetContainingTypeLib)(ITypeLib** lib, UINT* index) PURE;
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* attr) PURE;
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* desc) PURE;
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC* desc) PURE;
};
using LPTYPEINFO = ITypeInfo*;

struct ITypeLib : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00020402-0000-0000-C000-000000000046}");
    // Returns the count directly rather than through an HRESULT; indices 0 to count - 1 are valid
    // for GetTypeInfo and GetTypeInfoType.
    STDMETHOD_(UINT, GetTypeInfoCount)() PURE;
    STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** info) PURE;
    STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* kind) PURE;
    STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** info) PURE;
    STDMETHOD(GetLibAttr)(TLIBATTR** attr) PURE;
    STDMETHOD(GetTypeComp)(ITypeComp** comp) PURE;
    // An index of -1 asks for the documentation of the library itself rather than of one of its
    // types.
    STDMETHOD(GetDocumentation)(INT index, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) PURE;
    STDMETHOD(IsName)(LPOLESTR name, ULONG hash, BOOL* found) PURE;
    // found is both in and out: on entry it gives the capacity of infos and ids, and on return the
    // number of matches written.
    STDMETHOD(FindName)(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids, USHORT* found) PURE;
    STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* attr) PURE;
};
using LPTYPELIB = ITypeLib*;

struct IDispatch : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00020400-0000-0000-C000-000000000046}");
    // Sets count to 1 when the object offers type information and to 0 when it does not; in the
    // first case GetTypeInfo is then called with index 0.
    STDMETHOD(GetTypeInfoCount)(UINT* count) PURE;
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) PURE;
    // names[0] is the member and later entries are its named parameters, mapped into ids in the
    // same order. riid is reserved and passed as IID_NULL.
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) PURE;
    // argError receives the rgvarg index of the argument behind DISP_E_TYPEMISMATCH or
    // DISP_E_PARAMNOTFOUND.
    STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) PURE;
};
using LPDISPATCH = IDispatch*;
// Constant for code that names interface identifiers in the IID_ form rather than through the iid
// member.
inline constexpr IID IID_IDispatch = IDispatch::iid;

// Next returns S_FALSE when fewer than count items remain, with fetched set to the number copied.
// The caller clears each VARIANT it receives.
struct IEnumVARIANT : IUnknown {
    static constexpr GUID iid = OVX_GUID("{00020404-0000-0000-C000-000000000046}");
    STDMETHOD(Next)(ULONG count, VARIANT* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumVARIANT** clone) PURE;
};

// The class object that hands out type information of a coclass.
struct IProvideClassInfo : IUnknown {
    static constexpr GUID iid = OVX_GUID("{B196B283-BAB4-101A-B69C-00AA00341D07}");
    STDMETHOD(GetClassInfo)(ITypeInfo** info) PURE;
};

// Returns S_OK when the methods of riid set thread error information on failure, which tells the
// caller that GetErrorInfo is worth calling.
struct ISupportErrorInfo : IUnknown {
    static constexpr GUID iid = OVX_GUID("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) PURE;
};

// ---- BSTR -------------------------------------------------------------------
// A BSTR points just past a 32-bit byte length; the text is followed by a
// null character not counted in the length. A null BSTR is the empty string.
BSTR SysAllocString(const OLECHAR* text);
// Copies length characters, embedded nulls included; a null text allocates the string without
// filling it. Example: length 3 gives a prefix holding 6, then six bytes of text and a 2-byte
// terminator.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// length counts bytes and may be odd. SysStringByteLen returns it unchanged while SysStringLen
// rounds down, so 5 bytes report 2 characters.
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
// The INT result is a truth value that is nonzero when the reallocation succeeded.
INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length);
void SysFreeString(BSTR bstr);
// Reads the character count from the prefix, so embedded nulls are counted; a null BSTR gives 0.
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

// ---- VARIANT ------------------------------------------------------------------
void VariantInit(VARIANTARG* v);
// Frees whatever vt owns (a string, an interface reference or an array) and leaves vt as VT_EMPTY.
// Targets of by-reference variants are left alone.
HRESULT VariantClear(VARIANTARG* v);
// Clears target first, then duplicates strings and arrays and adds a reference to interfaces, so
// each variant can later be cleared on its own.
HRESULT VariantCopy(VARIANTARG* target, const VARIANTARG* source);
// Works like VariantCopy, except that a by-reference source is copied as the value it points to,
// so the target holds a value rather than a reference.
HRESULT VariantCopyInd(VARIANT* target, const VARIANTARG* source);
// Coercion between the automation types; the source may be by reference.
// DISP_E_TYPEMISMATCH where no conversion exists, DISP_E_OVERFLOW where the
// value does not fit. Floating values round half to even into integers.
HRESULT VariantChangeType(VARIANTARG* target, const VARIANTARG* source, USHORT flags, VARTYPE vt);
// lcid governs text parsing and formatting, such as the decimal separator in a VT_BSTR to VT_R8
// conversion.
HRESULT VariantChangeTypeEx(VARIANTARG* target, const VARIANTARG* source, LCID lcid, USHORT flags, VARTYPE vt);

// ---- SAFEARRAY ------------------------------------------------------------
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
// Creates a single dimension: SafeArrayCreateVector(VT_I4, 0, 5) gives indices 0..4.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Creation in two steps: allocate the descriptor, set cbElements, fFeatures and the bounds, then
// call SafeArrayAllocData. The Ex form also records vt.
HRESULT SafeArrayAllocDescriptor(UINT dims, SAFEARRAY** array);
HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT dims, SAFEARRAY** array);
HRESULT SafeArrayAllocData(SAFEARRAY* array);
// Destroys the data, freeing elements according to their FADF kind, and then the descriptor;
// refused while cLocks is nonzero.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayDestroyData(SAFEARRAY* array);
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** target);
HRESULT SafeArrayCopyData(SAFEARRAY* source, SAFEARRAY* target);
// When the dimension shrinks, the elements that fall off the end are freed.
HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* lastDimension);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// dim counts from 1 for the first dimension. Because the bounds are stored reversed, dim reads
// rgsabound[cDims - dim], so in a two-dimensional array dim 1 reads rgsabound[1].
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// Each Lock is matched by one Unlock, and while the count is held pvData stays in place.
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks the array and returns pvData; paired with SafeArrayUnaccessData, which drops that lock.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// indices[0] goes with the first dimension, indices[dims-1] with the last.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
// Copies value into the array: a BSTR is duplicated and an interface gets a new reference, so the
// caller keeps ownership of what it passed.
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
// Takes no lock. The offset is column-major: with a first dimension of 0..2 and a second of 0..3,
// indices {1, 2} land 1 + 2 * 3 = 7 elements, or 7 * cbElements bytes, into pvData.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, LONG* indices, void** element);

// ---- OLE dates ------------------------------------------------------------
// Days since 30 December 1899 as a double; the fraction is the time of day,
// counted forward from midnight also for dates before the epoch (-1.25 is
// 29 December 1899, 06:00). Valid from 1 January 100 (-657434.0) to
// 31 December 9999 (2958465.0 and its time of day).
#define OVX_MIN_DATE (-657434.0)
// The time of day on the last day adds a fraction, so 2958465.5, noon on 31 December 9999, is
// still in range; an upper-bound test has to allow for that fraction.
#define OVX_MAX_DATE 2958465.0
// The INT result is a truth value that is zero when the time lies outside the valid date range.
INT SystemTimeToVariantTime(SYSTEMTIME* time, double* date);
// Example: 2.5 is 1 January 1900 at 12:00, two days after the epoch day.
INT VariantTimeToSystemTime(double date, SYSTEMTIME* time);
// Reads the packed FAT date and time words. Their seconds field has two-second resolution, so odd
// seconds cannot be represented.
INT DosDateTimeToVariantTime(USHORT dosDate, USHORT dosTime, double* date);
// lcid decides how an ambiguous day and month order in the text is read.
HRESULT VarDateFromStr(LPCOLESTR text, LCID lcid, ULONG flags, DATE* date);
// Flags of VarBstrFromDate: only the time of day, or only the date (the
// epoch day included).
#define VAR_TIMEVALUEONLY 0x00000001
#define VAR_DATEVALUEONLY 0x00000002
HRESULT VarBstrFromDate(DATE date, LCID lcid, ULONG flags, BSTR* text);
// The result is a VARCMP_ value rather than an error code. VARCMP_LT equals S_OK (0) and the other
// results are also non-negative, so SUCCEEDED cannot tell one outcome from another; the value is
// compared with the constants instead.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);  // VARCMP_* + 0
#define VARCMP_LT 0
#define VARCMP_EQ 1
#define VARCMP_GT 2
#define VARCMP_NULL 3

// ---- Dispatch helpers and type libraries --------------------------------------
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
// Lets an object implement IDispatch::Invoke by forwarding. Arguments are converted according to
// info, and the call goes through the vtable of instance.
HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError);
// position counts arguments in call order from 0, even though rgvarg stores them reversed. The
// argument is coerced to vt into result, and on failure argError receives its index.
HRESULT DispGetParam(DISPPARAMS* params, UINT position, VARTYPE vt, VARIANT* result, UINT* argError);

// Writes HKEY_CLASSES_ROOT\TypeLib\{libid}\<major.minor> (name, 0\win32 =
// path, FLAGS, HELPDIR) and, for every dual or dispatch interface of the
// library, HKEY_CLASSES_ROOT\Interface\{iid} with its TypeLib and proxy.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir);
// Removes the keys that RegisterTypeLib wrote for that library version.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
// The path registered for a type library (TYPE_E_LIBNOTREGISTERED if none).
HRESULT QueryPathOfRegTypeLib(REFGUID libid, USHORT major, USHORT minor, LCID lcid, LPBSTR path);
