// The private blocks of this system: their creators, and the image's note
// list and change list in group 0021. A list block holds (0021,bb01) the
// image UID and (0021,bb02) one item per list entry, each item carrying an
// item block of its own.
#pragma once

#include "dicom/DicomDataSet.h"

#include <ovxdata/interfaces.h>

#include <cstdint>

inline constexpr const char* kViewSetCreator = "TAMVIK TECHNOLOGIES - Viewset Creator ID";
inline constexpr const char* kViewSetItemCreator = "TAMVIK TECHNOLOGIES - Viewset Item Creator ID";
inline constexpr const char* kNoteListCreator = "TAMVIK TECHNOLOGIES - Note List Creator ID";
inline constexpr const char* kNoteItemCreator = "TAMVIK TECHNOLOGIES - Note Item Creator ID";
inline constexpr const char* kChangeListCreator = "TAMVIK TECHNOLOGIES - Change List Creator ID";
inline constexpr const char* kChangeItemCreator = "TAMVIK TECHNOLOGIES - Change Item Creator ID";
inline constexpr const char* kImageSecurityCreator = "TAMVIK TECHNOLOGIES - Image Security Creator ID";

inline constexpr std::uint16_t kViewSetGroup = 0x0009;
inline constexpr std::uint16_t kImageListGroup = 0x0021;
inline constexpr std::uint16_t kImageSecurityGroup = 0x0029;

// Element xx of private block bb in the group.
constexpr DicomTag PrivateTag(std::uint16_t group, int block, std::uint8_t element)
{
    return MakeTag(group, static_cast<std::uint16_t>((block & 0xFF) << 8 | element));
}

// Clear the list, then read the block into it through new items made by
// COM; false (with the list cleared) when the set holds no such block.
bool ImportNoteList(const DicomDataSet& set, IOVXNoteList* list);
bool ImportChangeList(const DicomDataSet& set, IOVXChangeList* list);
// Write the list's block; false when no creator slot of group 0021 is free.
bool ExportNoteList(IOVXNoteList* list, DicomDataSet& set);
bool ExportChangeList(IOVXChangeList* list, DicomDataSet& set);
