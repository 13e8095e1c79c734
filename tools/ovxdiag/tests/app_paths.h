#pragma once
// Test support: a program registered under the system's application paths
// (HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\<program>"),
// as the product's set-up registers it and the utility's installation
// selection finds it.
#include <win/registry.h>

#include <gtest/gtest.h>

#include <string>

namespace app_paths {

inline void RegisterProgram(const std::string& program, const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              ("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + program).c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
}

}  // namespace app_paths
