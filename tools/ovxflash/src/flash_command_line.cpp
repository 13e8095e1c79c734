/*
 * Picks the programmer's settings out of free command-line text by searching for its keys, and
 * finds a revision number from 19 to 99 inside a text.
 */
#include "flash_command_line.h"

#include <cstdlib>

namespace ovxflash {
namespace {

constexpr const char* kPathKey = "path ";
constexpr const char* kFlagKey = "flag ";
constexpr const char* kRevisionKey = "revision";
constexpr const char* kDriverInterface = "ovxdi.dll";
constexpr int kFirstRevision = 19;
constexpr int kLastRevision = 99;

}  // namespace

FlashCommandLine ParseFlashCommandLine(const std::string& line) {
    FlashCommandLine parsed;
    const std::size_t revision = line.find(kRevisionKey);
    if (revision == std::string::npos) return parsed;
    parsed.hasRevision = true;
    parsed.revisionText = line.substr(revision, kRevisionTextLimit);

    const std::size_t flag = line.find("flag");
    // Only the first "flag" counts: a blank must follow it, and a "!" somewhere after it.
    if (flag != std::string::npos && line.find('!', flag) != std::string::npos &&
        line.compare(flag, 5, kFlagKey) == 0) {
        // "flag 2!revision 0" gives "2!", which atoi reads as 2.
        const std::string digits = line.substr(flag + 5, 2);
        parsed.flag = std::atoi(digits.c_str());
    }

    const std::size_t path = line.find(kPathKey);
    const std::size_t bang = line.find('!');
    // The line's first "!" must follow at least one character of the value; "path !" or a "!"
    // before "path " leaves the path empty.
    if (path != std::string::npos && bang != std::string::npos && bang > path + 5)
        parsed.path = line.substr(path + 5, bang - (path + 5));
    if (parsed.path.empty()) return parsed;
    if (parsed.path.find(kDriverInterface) != std::string::npos) {
        parsed.fromDriverInterface = true;
        return parsed;
    }
    parsed.firmwareFolder = parsed.path;
    if (parsed.firmwareFolder.back() != '\\') parsed.firmwareFolder += '\\';
    return parsed;
}

std::string RevisionDigits(const std::string& text) {
    if (text.size() < 2) return {};
    // Numbers are tried in rising order, not by position: "revision 219" holds "19" and yields
    // "19".
    for (int n = kFirstRevision; n <= kLastRevision; ++n) {
        const std::string digits = std::to_string(n);
        if (text.find(digits) != std::string::npos) return digits;
    }
    return {};
}

}  // namespace ovxflash
