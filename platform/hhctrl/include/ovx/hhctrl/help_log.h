#pragma once
// The record of the help library: one line per HtmlHelpA call, appended to
// "hhctrl.log" in the machine root, so that tests (in any process of the
// root) can see what help was asked for. Header-only, so a test reads the
// record without linking the library it loads at run time.
//
// Line: command TAB data TAB file TAB owner TAB popup-id TAB popup-text TAB x TAB y
// (data is the number passed; for a text pop-up the pop-up's fields follow;
// tabs, line breaks and backslashes in texts are written as \t, \n, \\).

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ovx::hhctrl {

struct HelpRequest {
    unsigned command = 0;
    std::uint64_t data = 0;
    std::string file;
    std::uint64_t owner = 0;
    unsigned popupId = 0;
    std::string popupText;
    long popupX = 0;
    long popupY = 0;
};

inline std::string HelpLogPath(const std::string& machineRoot) { return machineRoot + "/hhctrl.log"; }

inline std::string UnescapeHelpField(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

inline std::vector<HelpRequest> ReadHelpRequests(const std::string& machineRoot) {
    std::vector<HelpRequest> out;
    std::ifstream in(HelpLogPath(machineRoot));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        if (f.size() < 8) continue;
        HelpRequest r;
        r.command = static_cast<unsigned>(std::stoul(f[0]));
        r.data = std::stoull(f[1]);
        r.file = UnescapeHelpField(f[2]);
        r.owner = std::stoull(f[3]);
        r.popupId = static_cast<unsigned>(std::stoul(f[4]));
        r.popupText = UnescapeHelpField(f[5]);
        r.popupX = std::stol(f[6]);
        r.popupY = std::stol(f[7]);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace ovx::hhctrl
