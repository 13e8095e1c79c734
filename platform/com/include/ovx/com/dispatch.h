#pragma once
// Late binding over interface descriptions: IDispatch members, type
// information and type libraries made from the one declaration of each
// interface (ovx/com/declare.h).

#include <ovx/com/declare.h>

namespace ovx::com {

// IDispatch::Invoke on `self`, an interface pointer of the described kind.
// A failing member gives its HRESULT, or DISP_E_EXCEPTION with the code in
// *exception when the caller passed one.
HRESULT InvokeDescribed(const InterfaceDesc& desc, void* self, DISPID id, REFIID riid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError);

// IDispatch::GetIDsOfNames: names[0] is a member, the others its parameters
// (for named arguments); DISP_E_UNKNOWNNAME with DISPID_UNKNOWN for any
// name not found.
HRESULT IdsOfNamesDescribed(const InterfaceDesc& desc, LPOLESTR* names, UINT count, DISPID* ids);

// Type information of an interface (TKIND_DISPATCH, dual).
HRESULT CreateInterfaceTypeInfo(const InterfaceDesc& desc, ITypeInfo** info);

// ---- Type libraries -----------------------------------------------------------
struct EnumDesc {
    const char* name;
    struct Value {
        const char* name;
        LONG value;
    };
    std::vector<Value> values;
};

struct CoclassDesc {
    const char* name;
    CLSID clsid;
    std::vector<const InterfaceDesc*> interfaces;  // the first is the default
    const InterfaceDesc* source = nullptr;          // default event interface
    bool creatable = true;
    bool control = false;
};

struct TypeLibraryDesc {
    const char* name;
    GUID libid;
    WORD major = 1;
    WORD minor = 0;
    const char* helpString = "";
    std::vector<const InterfaceDesc*> interfaces;
    std::vector<const InterfaceDesc*> dispinterfaces;  // dispatch only (events)
    std::vector<EnumDesc> enums;
    std::vector<CoclassDesc> classes;
};

// An ITypeLib over a description that lives as long as the process.
HRESULT CreateTypeLib(const TypeLibraryDesc& desc, ITypeLib** lib);
// Makes the library and registers it for a server's module file (a
// Windows path in the ANSI code page), as DllRegisterServer does.
HRESULT RegisterTypeLibrary(const TypeLibraryDesc& desc, const std::string& modulePath);

}  // namespace ovx::com
