#pragma once
// Registration of an in-process server's classes in HKEY_CLASSES_ROOT, as
// the class scripts of the system write them, and the server side of
// activation (the class table behind DllGetClassObject).
//
//   CLSID\{clsid}                  = "<Name> Class"   [AppID = "{appid}"]
//       ProgID                     = "<ProgID>"
//       VersionIndependentProgID   = "<VersionIndependentProgID>"
//       Programmable
//       InprocServer32             = "<module path>", ThreadingModel = "Apartment"
//       TypeLib                    = "{libid}"
//       Control, Insertable, MiscStatus = "0" (1 = "<status>"),
//       ToolboxBitmap32 = "<module path>, <id>", Version = "<x.y>"   (controls)
//   <ProgID>                       = "<Name> Class",  CLSID = "{clsid}"
//   <VersionIndependentProgID>     = "<Name> Class",  CLSID = "{clsid}", CurVer = "<ProgID>"

#include <win/objbase.h>

#include <cstddef>
#include <string>

namespace ovx::com {

struct ClassRegistration {
    CLSID clsid{};
    const char* name = nullptr;  // the class name; the description is "<name> Class"
    const char* progId = nullptr;  // null: no ProgID keys or values
    const char* versionIndependentProgId = nullptr;
    const GUID* typeLib = nullptr;  // null: no TypeLib value
    const char* threadingModel = "Apartment";
    bool programmable = true;
    // ActiveX control keys.
    bool control = false;
    bool insertable = false;
    DWORD miscStatus = 0;     // MiscStatus\1 when not 0 (MiscStatus itself is "0")
    int toolboxBitmap = 0;    // resource id of ToolboxBitmap32 when not 0
    const char* version = nullptr;
    const GUID* appId = nullptr;
};

HRESULT RegisterServerClass(const ClassRegistration& reg, const char* modulePath);
// Removes the class key and the ProgID keys that name this class.
HRESULT UnregisterServerClass(const ClassRegistration& reg);

// One line of a server's class table; a class registered without a class
// object of its own (null) is not available.
struct ClassEntry {
    ClassRegistration registration;
    HRESULT (*getClassObject)(REFIID riid, void** object);
};

HRESULT ServerGetClassObject(const ClassEntry* table, std::size_t count, REFCLSID clsid, REFIID riid,
                             void** object);
// Registers every class in table order; stops at the first failure.
HRESULT ServerRegisterClasses(const ClassEntry* table, std::size_t count, const char* modulePath);
HRESULT ServerUnregisterClasses(const ClassEntry* table, std::size_t count);

// The file of the module that holds `address` (a function of the server), as
// a Windows path, as InprocServer32 records it.
std::string ModulePathOf(const void* address);

// Registry text of a GUID ("{...}", upper case).
std::string GuidText(REFGUID guid);
bool GuidFromText(const std::string& text, GUID* guid);

}  // namespace ovx::com
