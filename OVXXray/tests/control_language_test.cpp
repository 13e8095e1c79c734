// The control with a language library: chosen at the first entry into the
// control (not when it is loaded), its strings first, the control's own
// strings and icons where it has none, and the re-initialisation window
// made from its template.

#include "control_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using namespace ovxxray::testing;
using ovx::com::ComPtr;

void SetLanguageValue(const char* name, const char* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Tamvik Technologies, Inc.\\OVX\\Language", &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
    RegCloseKey(key);
}

std::u16string Name(IAcquireCtrl* c, HRESULT (IAcquireCtrl::*get)(SHORT, BSTR*), SHORT type) {
    BSTR b = nullptr;
    EXPECT_EQ((c->*get)(type, &b), S_OK);
    std::u16string s = b ? b : u"";
    SysFreeString(b);
    return s;
}

TEST(ControlLanguage, TheLanguageLibraryIsChosenAtTheFirstEntryAndTakesPrecedence) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    {
        ControlHost host;  // loaded: nothing decided yet
        const std::string lang = ovx::platform::HostPath(std::string(kInstallFolder) + "\\lang");
        std::filesystem::create_directories(lang);
        std::filesystem::copy_file(LANGUAGE_LIBRARY_PATH, lang + "/OVXXrayDEU.so");
        SetLanguageValue("Language", "German");
        SetLanguageValue("SubDir", "lang");
        SetLanguageValue("SuffixCode", "DEU");
        ASSERT_EQ(host.Register(), S_OK);
        {
            ComPtr<IAcquireCtrl> control = ControlHost::Create();
            ASSERT_TRUE(control);
            BSTR menu = nullptr;
            control->get_MenuName(&menu);
            EXPECT_EQ(std::u16string(menu), u"&R\u00f6ntgen");
            SysFreeString(menu);
            EXPECT_EQ(Name(control.Get(), &IAcquireCtrl::get_TypeName, 1), u"Links Maxillary");
            EXPECT_EQ(Name(control.Get(), &IAcquireCtrl::get_ShortTypeName, 4), u"Li. Bite");
            ComPtr<IPictureDisp> icon;
            EXPECT_EQ(control->get_ViewTypeIcon(3, icon.Put()), S_OK);
            // The window of re-initialisation comes from the language library's template.
            ClearCallLog();
            VARIANT_BOOL ok = 0;
            ASSERT_EQ(control->Reinitialize(&ok), S_OK);
            EXPECT_EQ(ok, 1);
            EXPECT_FALSE(CallsOf("OVX_init ").empty());
        }
        host.Unregister();
    }
    CoUninitialize();
}

}  // namespace
