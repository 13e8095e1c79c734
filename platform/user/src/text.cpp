// The small text helpers of user32, and font resources.

#include "window_system.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

using namespace ovx::user;

// wsprintf writes at most 1024 characters, as on Windows.
int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    if (!buffer || !format) return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, 1025, format, args);
    va_end(args);
    return n < 0 ? 0 : std::min(n, 1024);
}

LPSTR CharUpperA(LPSTR text) {
    if (IS_INTRESOURCE(text)) {
        auto c = static_cast<unsigned char>(reinterpret_cast<ULONG_PTR>(text));
        return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(std::toupper(c)));
    }
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

LPSTR CharLowerA(LPSTR text) {
    if (IS_INTRESOURCE(text)) {
        auto c = static_cast<unsigned char>(reinterpret_cast<ULONG_PTR>(text));
        return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(std::tolower(c)));
    }
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

LPSTR CharNextA(LPCSTR text) {
    if (!text) return nullptr;
    return const_cast<LPSTR>(*text ? text + 1 : text);
}

namespace {
std::mutex g_fontMu;
std::multiset<std::string> g_fontFiles;
}  // namespace

// Font files are counted per process; every face draws with the built-in font.
int AddFontResourceA(LPCSTR fileName) {
    if (!fileName || !*fileName) return 0;
    std::lock_guard lock(g_fontMu);
    g_fontFiles.insert(fileName);
    return 1;
}

BOOL RemoveFontResourceA(LPCSTR fileName) {
    if (!fileName) return FALSE;
    std::lock_guard lock(g_fontMu);
    auto it = g_fontFiles.find(fileName);
    if (it == g_fontFiles.end()) return FALSE;
    g_fontFiles.erase(it);
    return TRUE;
}

// A font given as a LOGFONT record (the service programs carry one as a
// resource): accepted when it is one, reported as one font installed.
HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID, DWORD* installed) {
    if (!data || size < sizeof(LOGFONTA)) return nullptr;
    auto* copy = new LOGFONTA;
    std::memcpy(copy, data, sizeof(LOGFONTA));
    copy->lfFaceName[LF_FACESIZE - 1] = 0;
    if (installed) *installed = 1;
    return copy;
}

BOOL RemoveFontMemResourceEx(HANDLE handle) {
    if (!handle) return FALSE;
    delete static_cast<LOGFONTA*>(handle);
    return TRUE;
}
