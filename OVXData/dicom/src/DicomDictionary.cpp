/*
 * Gives the VR and name for a tag from six maps that the shared instance fills once from the
 * generated tables. Lookup picks the map by the tag's group and returns false when the tag has no
 * row.
 */
#include "dicom/DicomDictionary.h"

#include "DicomDictionaryTables.h"

namespace {

using dicom_tables::DictionaryRow;

void Fill(std::map<DicomTag, DictionaryEntry>& map, const DictionaryRow* rows, std::size_t count)
{
    // emplace keeps the first row when a table repeats a tag.
    for (std::size_t i = 0; i < count; ++i)
        map.emplace(rows[i].tag, DictionaryEntry{static_cast<DicomVR>(rows[i].vr), rows[i].name});
}

}  // namespace

const DicomDictionary& DicomDictionary::Instance()
{
    static const DicomDictionary instance;
    return instance;
}

DicomDictionary::DicomDictionary() { Build(); }

void DicomDictionary::Build()
{
    using namespace dicom_tables;
    Fill(command_, kCommandRows, kCommandRowsCount);
    Fill(fileMeta_, kFileMetaRows, kFileMetaRowsCount);
    Fill(directory_, kDirectoryRows, kDirectoryRowsCount);
    Fill(curve_, kCurveRows, kCurveRowsCount);
    Fill(overlay_, kOverlayRows, kOverlayRowsCount);
    Fill(main_, kMainRows, kMainRowsCount);
}

bool DicomDictionary::Lookup(DicomTag tag, DicomVR& vr, std::string* name) const
{
    const std::uint16_t group = TagGroup(tag);
    // An odd group's name is set before the search, so it stays "Private Tag" on a miss but is
    // overwritten when the tag has a row.
    if ((group & 1) != 0 && name)
        *name = "Private Tag";

    const Map* map = &main_;
    DicomTag key = tag;
    if (group == 0x0000) {
        map = &command_;
    } else if (group == 0x0002) {
        map = &fileMeta_;
    } else if (group == 0x0004) {
        map = &directory_;
    } else if (group >= 0x5000 && group <= 0x50FF) {
        map = &curve_;
        // Curve and overlay groups repeat, and the mask folds them onto one row: for example,
        // 0x50120010 becomes 0x50000010.
        key = tag & 0xFF00FFFF;
    } else if (group >= 0x6000 && group <= 0x60FF) {
        map = &overlay_;
        key = tag & 0xFF00FFFF;
    }

    const auto found = map->find(key);
    if (found == map->end())
        return false;
    vr = found->second.vr;
    if (name)
        *name = found->second.name;
    return true;
}
