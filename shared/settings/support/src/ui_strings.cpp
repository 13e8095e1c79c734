/*
 * Loads user-interface strings from string tables and forwards help requests to the HTML Help
 * library, found at run time. LoadUiString looks first in the module that CurrentResourceHandle
 * names, then in ModuleInstance, and only then takes the fallback. LoadFrom reads into a first
 * buffer and retries with the largest possible one when the string may have been cut. CallHtmlHelp
 * keeps one library handle for the process and looks up HtmlHelpA on each call.
 */
#include "ovx/settings/ui_strings.h"

#include <win/kernel.h>
#include <win/resources.h>

#include <vector>

#include "ovx/settings/library_holder.h"
#include "ovx/settings/module_state.h"

namespace ovx::settings {
namespace {

constexpr int kFirstBuffer = 1024;
constexpr int kLongestString = 65536;  // a string-table entry holds at most 65535 characters

bool LoadFrom(HMODULE module, UINT id, std::string& out) {
    std::vector<char> buffer(kFirstBuffer);
    int n = LoadStringA(module, id, buffer.data(), kFirstBuffer);
    // LoadStringA stops at the buffer size less one, so a result of exactly 1023 characters may be
    // cut; the second read uses a buffer big enough for the longest entry.
    if (n == kFirstBuffer - 1) {  // possibly cut: read it whole
        buffer.resize(kLongestString);
        n = LoadStringA(module, id, buffer.data(), kLongestString);
    }
    if (n <= 0) return false;
    out.assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

}  // namespace

std::string LoadUiString(UINT id, const char* fallback) {
    std::string text;
    if (LoadFrom(CurrentResourceHandle(), id, text)) return text;
    if (LoadFrom(ModuleInstance(), id, text)) return text;
    return fallback ? fallback : "";
}

int CallHtmlHelp(HWND owner, const char* file, UINT command, DWORD_PTR data) {
    using HtmlHelpFunction = HWND (*)(HWND, LPCSTR, UINT, DWORD_PTR);
    static LibraryHolder control("HHCTRL.OCX");  // from first use to the end of the process
    if (!control.Handle()) return 0;
    auto htmlHelp = reinterpret_cast<HtmlHelpFunction>(GetProcAddress(control.Handle(), "HtmlHelpA"));
    if (!htmlHelp) return 0;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(htmlHelp(owner, file, command, data)));
}

}  // namespace ovx::settings
