#pragma once
// The firmware programmer's command line: free text in which three keys,
// each followed by one blank and a value, are looked for, separated by
// "!": "path ovxdi.dll!flag 2!revision 0" (the driver interface and the
// diagnostic utility), or a folder holding the images in place of
// "ovxdi.dll".

#include <string>

namespace ovxflash {

// The revision text keeps at most this many characters.
inline constexpr std::size_t kRevisionTextLimit = 22;
// The reprogramming flag when the command line gives none: ask before
// programming a remote whose firmware is newer (0x10) or the same (0x04).
inline constexpr int kDefaultFlag = 22;
inline constexpr int kAskWhenNewer = 0x10;
inline constexpr int kAskWhenSame = 0x04;

struct FlashCommandLine {
    // Whether "revision" occurs: the programmer then runs the reprogramming
    // at once and ends, without a main window.
    bool hasRevision = false;
    // The command line from "revision" on, cut to 22 characters.
    std::string revisionText;
    // The two characters after "flag " read as a decimal number, when a
    // "!" follows "flag" somewhere; else 22.
    int flag = kDefaultFlag;
    // The text after "path " up to the first "!" of the whole line; empty
    // when either is missing.
    std::string path;
    // The path names the driver interface ("ovxdi.dll" in it): the images
    // are its FILE resources.
    bool fromDriverInterface = false;
    // The path as a folder with its trailing backslash; empty when there is
    // no path or it names the driver interface.
    std::string firmwareFolder;
};

FlashCommandLine ParseFlashCommandLine(const std::string& line);

// For N from 19 to 99, the first N whose decimal text occurs in the text;
// empty when none does or the text has fewer than 2 characters.
std::string RevisionDigits(const std::string& text);

}  // namespace ovxflash
