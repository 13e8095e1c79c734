#pragma once
// What the utility's tests share without a remote: a program registered
// under the system's application paths, and where pictures go.
#include <ovx/testing/machine.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace diag_test {

// The default value of HKLM "...\App Paths\<program>" := path.
inline void RegisterAppPath(const std::string& program, const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              ("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + program).c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
}

// Where pictures go: $OVXDIAG_PNG_DIR when set (to look at them), else the root.
inline std::string PicturePath(const std::string& name) {
    const char* folder = std::getenv("OVXDIAG_PNG_DIR");
    return std::string(folder && *folder ? folder : ovx::testing::RootPath().c_str()) + "/" + name + ".png";
}

}  // namespace diag_test
