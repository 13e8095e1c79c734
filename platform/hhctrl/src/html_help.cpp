// HtmlHelpA of the platform's "HHCTRL.OCX": no viewer, no window; each
// request is appended to the help record of the machine root, a text
// pop-up with the text it would show (its own, or its string resource).

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <ovx/hhctrl/help_log.h>
#include <ovx/platform/machine_root.h>
#include <win/htmlhelp.h>
#include <win/resources.h>

namespace {

std::string Escape(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\t') out += "\\t";
        else if (*p == '\n') out += "\\n";
        else if (*p == '\\') out += "\\\\";
        else out += *p;
    }
    return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command,
                                                                 DWORD_PTR data) {
    unsigned popupId = 0;
    std::string popupText;
    long x = 0, y = 0;
    if (command == HH_DISPLAY_TEXT_POPUP && data) {
        const auto* popup = reinterpret_cast<const HH_POPUP*>(data);
        popupId = popup->idString;
        popupText = Escape(popup->pszText);
        if (!popup->pszText && popup->idString) {
            char text[1024] = {};
            if (LoadStringA(popup->hinst, popup->idString, text, sizeof text) > 0) popupText = Escape(text);
        }
        x = popup->pt.x;
        y = popup->pt.y;
    }
    std::string line = std::to_string(command) + '\t' + std::to_string(static_cast<std::uint64_t>(data)) + '\t' +
                       Escape(file) + '\t' + std::to_string(reinterpret_cast<std::uintptr_t>(caller)) + '\t' +
                       std::to_string(popupId) + '\t' + popupText + '\t' + std::to_string(x) + '\t' +
                       std::to_string(y) + '\n';
    // One write per request with O_APPEND: lines of several processes never mix.
    const std::string path = ovx::hhctrl::HelpLogPath(ovx::platform::MachineRoot());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t written = ::write(fd, line.data(), line.size());
        (void)written;
        ::close(fd);
    }
    return nullptr;  // no help window
}
