// Registry entries of an in-process server's classes, and its class table.

#include "loader.h"

#include <ovx/com/registration.h>
#include <win/kernel.h>
#include <win/registry.h>

namespace ovx::com {
namespace {

// Creates the key and any missing parent under HKEY_CLASSES_ROOT, then writes a REG_SZ value; a
// null name writes the default value. The size includes the terminator.
LONG SetValue(const std::string& key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(k);
    return rc;
}

// Makes an empty marker key, for example Programmable or Control.
LONG MakeKey(const std::string& key) {
    HKEY k = nullptr;
    const LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    if (rc == ERROR_SUCCESS) RegCloseKey(k);
    return rc;
}

// Reads the key's default value into a 512-byte buffer; returns false if the key is missing or the
// read fails.
bool ReadValue(const std::string& key, std::string* value) {
    char buffer[512] = {};
    LONG size = sizeof buffer;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), buffer, &size) != ERROR_SUCCESS) return false;
    *value = buffer;
    return true;
}

// A ProgID key is removed only when it still names this class.
void RemoveProgId(const char* progId, const std::string& clsid) {
    if (!progId) return;
    std::string named;
    // The key is skipped only when it names a different class. If its CLSID cannot be read, the
    // key is still deleted.
    if (ReadValue(std::string(progId) + "\\CLSID", &named) && named != clsid) return;
    RegDeleteTreeA(HKEY_CLASSES_ROOT, progId);
}

}  // namespace

// The class description is the name followed by " Class", and both ProgID keys use it as their
// default value as well.
HRESULT RegisterServerClass(const ClassRegistration& reg, const char* modulePath) {
    if (!reg.name || !modulePath) return E_INVALIDARG;
    const std::string clsid = GuidText(reg.clsid);
    const std::string key = "CLSID\\" + clsid;
    const std::string description = std::string(reg.name) + " Class";
    LONG rc = SetValue(key, nullptr, description);
    // Keeps the first failure code but carries on with the remaining writes, so one failure does
    // not stop the rest from being registered.
    auto step = [&rc](LONG result) {
        if (rc == ERROR_SUCCESS) rc = result;
    };
    if (reg.progId) step(SetValue(key + "\\ProgID", nullptr, reg.progId));
    if (reg.versionIndependentProgId) step(SetValue(key + "\\VersionIndependentProgID", nullptr, reg.versionIndependentProgId));
    if (reg.programmable) step(MakeKey(key + "\\Programmable"));
    // Always written: the default value is the module path, and the threading model is a named
    // value on the same key.
    step(SetValue(key + "\\InprocServer32", nullptr, modulePath));
    if (reg.threadingModel) step(SetValue(key + "\\InprocServer32", "ThreadingModel", reg.threadingModel));
    if (reg.typeLib) step(SetValue(key + "\\TypeLib", nullptr, GuidText(*reg.typeLib)));
    if (reg.control) step(MakeKey(key + "\\Control"));
    if (reg.insertable) step(MakeKey(key + "\\Insertable"));
    if (reg.miscStatus) {
        // MiscStatus gets "0" as its default, and its subkey 1 gets the flags in decimal.
        step(SetValue(key + "\\MiscStatus", nullptr, "0"));
        step(SetValue(key + "\\MiscStatus\\1", nullptr, std::to_string(reg.miscStatus)));
    }
    // The bitmap is named as "module path, resource number".
    if (reg.toolboxBitmap)
        step(SetValue(key + "\\ToolboxBitmap32", nullptr, std::string(modulePath) + ", " + std::to_string(reg.toolboxBitmap)));
    if (reg.version) step(SetValue(key + "\\Version", nullptr, reg.version));
    // AppID is a named value on the class key itself, not a subkey.
    if (reg.appId) step(SetValue(key, "AppID", GuidText(*reg.appId)));
    // Each ProgID links back to the class through its CLSID subkey; the version-independent one
    // also points to the versioned ProgID through CurVer.
    if (reg.progId) {
        step(SetValue(reg.progId, nullptr, description));
        step(SetValue(std::string(reg.progId) + "\\CLSID", nullptr, clsid));
    }
    if (reg.versionIndependentProgId) {
        step(SetValue(reg.versionIndependentProgId, nullptr, description));
        step(SetValue(std::string(reg.versionIndependentProgId) + "\\CLSID", nullptr, clsid));
        if (reg.progId) step(SetValue(std::string(reg.versionIndependentProgId) + "\\CurVer", nullptr, reg.progId));
    }
    return rc == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

// The ProgIDs are removed first, while the class key still exists. Deletion results are not
// checked, and the call always reports success.
HRESULT UnregisterServerClass(const ClassRegistration& reg) {
    const std::string clsid = GuidText(reg.clsid);
    RemoveProgId(reg.versionIndependentProgId, clsid);
    RemoveProgId(reg.progId, clsid);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str());
    return S_OK;
}

HRESULT ServerGetClassObject(const ClassEntry* table, std::size_t count, REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The first entry with a matching CLSID decides the result; an entry without a factory gives
    // CLASS_E_CLASSNOTAVAILABLE.
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].registration.clsid == clsid)
            return table[i].getClassObject ? table[i].getClassObject(riid, object) : CLASS_E_CLASSNOTAVAILABLE;
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerRegisterClasses(const ClassEntry* table, std::size_t count, const char* modulePath) {
    for (std::size_t i = 0; i < count; ++i) {
        const HRESULT hr = RegisterServerClass(table[i].registration, modulePath);
        // Stops at the first failing class; classes earlier in the table stay registered.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT ServerUnregisterClasses(const ClassEntry* table, std::size_t count) {
    // Unregisters every entry, and no failure is reported.
    for (std::size_t i = 0; i < count; ++i) UnregisterServerClass(table[i].registration);
    return S_OK;
}

std::string ModulePathOf(const void* address) { return detail::ModuleFileOf(address); }

}  // namespace ovx::com
