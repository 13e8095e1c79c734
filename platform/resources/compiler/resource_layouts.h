#pragma once
// The standard binary layouts of the resource types: dialog templates
// (DLGTEMPLATE and DLGTEMPLATEEX), menu templates, string-table blocks,
// icon groups and VS_VERSIONINFO.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ovx::rc {

// A name-or-ordinal field: 0x0000 (none), 0xFFFF followed by an id, or text.
struct NameOrOrdinal {
    bool isOrdinal = false;
    std::uint16_t ordinal = 0;
    std::u16string text;
};

struct DialogControl {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t helpId = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t id = 0;  // 16 bits in DLGTEMPLATE, 32 in DLGTEMPLATEEX
    NameOrOrdinal windowClass;
    NameOrOrdinal title;
    std::vector<std::uint8_t> creationData;
};

struct DialogModel {
    bool extended = false;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t helpId = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::u16string caption;
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t charset = 1;
    std::u16string face;
    std::vector<DialogControl> controls;
};

struct MenuItem {
    std::uint16_t flags = 0;  // MF_GRAYED, MF_CHECKED, ... (MF_POPUP and MF_END are set by the layout)
    std::uint16_t id = 0;
    std::u16string text;
    bool popup = false;
    std::vector<MenuItem> children;
};

struct VersionNode {
    std::u16string key;
    bool isText = false;
    std::u16string text;              // isText
    std::vector<std::uint8_t> binary;  // !isText
    std::vector<VersionNode> children;
};

struct VersionModel {
    std::uint32_t fileVersionMS = 0, fileVersionLS = 0;
    std::uint32_t productVersionMS = 0, productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0x3F, fileFlags = 0;
    std::uint32_t fileOS = 0x40004, fileType = 1, fileSubtype = 0;
    std::vector<VersionNode> children;
};

inline constexpr std::uint32_t kDsSetFont = 0x40;
inline constexpr std::uint32_t kDsFixedSys = 0x08;

std::vector<std::uint8_t> DialogTemplate(const DialogModel& dialog);
std::vector<std::uint8_t> MenuTemplate(const std::vector<MenuItem>& items);
std::vector<std::uint8_t> StringBlock(const std::array<std::u16string, 16>& strings);
std::vector<std::uint8_t> VersionInfo(const VersionModel& version);

}  // namespace ovx::rc
