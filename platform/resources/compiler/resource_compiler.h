#pragma once
// The resource compiler: turns a resource script into the resources of a
// module, each in the binary layout Windows gives its type, and packs them
// into the blob that a module carries (ovx/resources/blob_format.h).
//
// Script statements (keywords in any case, BEGIN/END or { }):
//   LANGUAGE lang, sublang
//   STRINGTABLE BEGIN id[,] "text" ... END
//   name DIALOG x, y, cx, cy            (or DIALOGEX x, y, cx, cy [, helpId])
//     [STYLE s] [EXSTYLE s] [CAPTION "t"] [FONT size, "face"[, weight, italic, charset]]
//     [MENU name] [CLASS name]
//   BEGIN controls END                  (LTEXT, PUSHBUTTON, EDITTEXT, CONTROL, ...)
//   name MENU BEGIN POPUP "t" BEGIN MENUITEM "t", id[, GRAYED...] | MENUITEM SEPARATOR END END
//   name BITMAP "file.bmp"              (stored without its file header)
//   name ICON "file.ico"                (RT_GROUP_ICON plus one RT_ICON per image)
//   name VERSIONINFO FILEVERSION a,b,c,d PRODUCTVERSION ... BEGIN BLOCK/VALUE ... END
//   name type "file"                    (FILE, RCDATA or any named type: the file's bytes)
//   name type BEGIN 3, 6, 0L, "ab", L"w" END   (numbers are WORDs, L makes a DWORD)
// A name (or type) that is a #define'd number is that id, otherwise a text.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script_source.h"

namespace ovx::rc {

struct ResourceKey {
    bool isText = false;
    std::uint16_t id = 0;
    std::string text;  // upper case
};

struct CompiledResource {
    ResourceKey type;
    ResourceKey name;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> data;
};

struct CompileOptions {
    std::vector<std::string> includeDirs;
    std::map<std::string, std::int64_t> defines;
};

struct CompileOutput {
    std::vector<CompiledResource> resources;
    std::vector<std::string> dependencies;  // every file read
};

// Throws CompileError with "file:line: message" on a fault in the script.
CompileOutput CompileScript(const std::string& path, const CompileOptions& options);

// Packs resources into one blob. Throws CompileError on duplicates.
std::vector<std::uint8_t> BuildBlob(const std::vector<CompiledResource>& resources);

}  // namespace ovx::rc
