#pragma once
// Test support for COM servers: the registry's HKEY_CLASSES_ROOT as text
// lines (to compare before registration and after unregistration) and one
// value of it. Header-only.

#include <win/registry.h>

#include <set>
#include <string>
#include <vector>

namespace ovx::testing {

// Every key below `key` ("path") and every value ("path|name=data").
inline void DumpRegistryKey(HKEY key, const std::string& path, std::set<std::string>& out) {
    out.insert(path);
    char name[512];
    BYTE data[2048];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
        out.insert(path + "|" + name + "=" + std::string(reinterpret_cast<char*>(data), dataSize));
    }
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name, nameSize);
    }
    for (const std::string& s : subkeys) {
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, s.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        DumpRegistryKey(sub, path + "\\" + s, out);
        RegCloseKey(sub);
    }
}

// HKEY_CLASSES_ROOT, with the containers every Windows machine has (which
// registration adds below and never removes) made first.
inline std::set<std::string> ClassesRoot() {
    for (const char* name : {"CLSID", "Interface", "TypeLib", "AppID"}) {
        HKEY k = nullptr;
        if (RegCreateKeyA(HKEY_CLASSES_ROOT, name, &k) == ERROR_SUCCESS) RegCloseKey(k);
    }
    std::set<std::string> all;
    DumpRegistryKey(HKEY_CLASSES_ROOT, "HKCR", all);
    return all;
}

// A text value of HKEY_CLASSES_ROOT: "<no key>" or "<no value>" when missing.
inline std::string ClassesRootValue(const std::string& key, const char* name = nullptr) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    char data[1024] = {};
    DWORD size = sizeof data, type = 0;
    const LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

}  // namespace ovx::testing
