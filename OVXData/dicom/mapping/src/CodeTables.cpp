// The code tables, in the order of their rows.

#include "mapping/CodeTables.h"

// Anatomic regions carry their codes without the "T-" prefix.
const std::array<AnatomicCode, 73> AnatomicRegionCodes = {{
    {"D3000", "Chest"},
    {"280A0", "Apex of Lung"},
    {"25000", "Trachea"},
    {"26000", "Bronchus"},
    {"24100", "Larynx"},
    {"D3300", "Mediastinum"},
    {"32000", "Heart"},
    {"D1600", "Neck"},
    {"11210", "Sternum"},
    {"15610", "Sternoclavicular joint"},
    {"11300", "Rib"},
    {"11500", "Spine"},
    {"11501", "Cervical spine"},
    {"11502", "Thoracic spine"},
    {"11503", "Lumbar spine"},
    {"11AD0", "Sacrum"},
    {"11BF0", "Coccyx"},
    {"D4000", "Abdomen"},
    {"D0300", "Extremity"},
    {"D8200", "Arm"},
    {"D8810", "Thumb"},
    {"D8800", "Finger"},
    {"D8700", "Hand"},
    {"D8600", "Wrist"},
    {"12402", "Forearm bone"},
    {"D8300", "Elbow"},
    {"12410", "Humerus"},
    {"D2220", "Shoulder"},
    {"12310", "Clavicle"},
    {"12280", "Scapula"},
    {"15420", "Acromioclavicular joint"},
    {"D9800", "Toe"},
    {"12980", "Sesamoid bones of foot"},
    {"D9700", "Foot"},
    {"12770", "Calcaneus"},
    {"15770", "Tarsal joint"},
    {"15750", "Ankle joint"},
    {"D9400", "Leg"},
    {"D9200", "Knee"},
    {"12730", "Patella"},
    {"12710", "Femur"},
    {"15710", "Hip joint"},
    {"D6000", "Pelvis"},
    {"15680", "Sacroiliac joint"},
    {"D1100", "Head"},
    {"11100", "Skull"},
    {"11196", "Facial bones"},
    {"11167", "Zygomatic arch"},
    {"11149", "Nasal bone"},
    {"D1480", "Orbit"},
    {"11102", "Optic canal"},
    {"11180", "Mandible"},
    {"11170", "Maxilla"},
    {"D1217", "Maxilla and mandible"},
    {"15290", "Temporomandibular joint"},
    {"22000", "Paranasal sinus"},
    {"11133", "Mastoid bone"},
    {"D1460", "Sella turcica"},
    {"04000", "Breast"},
    {"61100", "Parotid gland"},
    {"61300", "Submandibular gland"},
    {"63000", "Gall bladder"},
    {"60610", "Bile duct"},
    {"56000", "Esophagus"},
    {"57000", "Stomach"},
    {"58200", "Duodenum"},
    {"58000", "Small intestine"},
    {"59000", "Large intestine"},
    {"59600", "Rectum"},
    {"70010", "Upper urinary tract"},
    {"74000", "Bladder"},
    {"75000", "Urethra"},
    {"D6151", "Uterus and fallopian tubes"},
}};

// Unlike the anatomic region table, these codes keep their "T-" prefix, so CodeMeaning finds
// "T-11170" here and "11170" in the region table, each as "Maxilla".
const std::array<AnatomicCode, 4> JawRegionCodes = {{
    {"T-D1217", "Maxilla and mandible"},
    {"T-D1213", "Jaw Region"},
    {"T-11170", "Maxilla"},
    {"T-11180", "Mandible"},
}};

// These view codes carry no "T-" prefix, like the anatomic region codes.
const std::array<AnatomicCode, 9> IntraOralViewCodes = {{
    {"51005", "Anterior 1"},
    {"51006", "Anterior 2"},
    {"51007", "Anterior 3"},
    {"51008", "Premolar 1"},
    {"51009", "Premolar 2"},
    {"5100A", "Molar 1"},
    {"5100B", "Molar 2"},
    {"5100C", "Molar 3"},
    {"5100D", "Occlusal"},
}};

// Quadrants 1 upper right, 2 upper left, 3 lower left, 4 lower right.
const std::array<ToothCode, 32> PermanentToothCodes = {{
    {"T-54210", "Maxillary right third molar tooth", 1, 8},
    {"T-54220", "Maxillary right second molar tooth", 1, 7},
    {"T-54230", "Maxillary right first molar tooth", 1, 6},
    {"T-54240", "Maxillary right second premolar tooth", 1, 5},
    {"T-54250", "Maxillary right first premolar tooth", 1, 4},
    {"T-54260", "Maxillary right canine tooth", 1, 3},
    {"T-54270", "Maxillary right lateral incisor tooth", 1, 2},
    {"T-54280", "Maxillary right central incisor tooth", 1, 1},
    {"T-54290", "Maxillary left central incisor tooth", 2, 1},
    {"T-54300", "Maxillary left lateral incisor tooth", 2, 2},
    {"T-54310", "Maxillary left canine tooth", 2, 3},
    {"T-54320", "Maxillary left first premolar tooth", 2, 4},
    {"T-54330", "Maxillary left second premolar tooth", 2, 5},
    {"T-54340", "Maxillary left first molar tooth", 2, 6},
    {"T-54350", "Maxillary left second molar tooth", 2, 7},
    {"T-54360", "Maxillary left third molar tooth", 2, 8},
    {"T-54370", "Mandibular left third molar tooth", 3, 8},
    {"T-54380", "Mandibular left second molar tooth", 3, 7},
    {"T-54390", "Mandibular left first molar tooth", 3, 6},
    {"T-54400", "Mandibular left second premolar tooth", 3, 5},
    {"T-54410", "Mandibular left first premolar tooth", 3, 4},
    {"T-54420", "Mandibular left canine tooth", 3, 3},
    {"T-54430", "Mandibular left lateral incisor tooth", 3, 2},
    {"T-54440", "Mandibular left central incisor tooth", 3, 1},
    {"T-54450", "Mandibular right central incisor tooth", 4, 1},
    {"T-54460", "Mandibular right lateral incisor tooth", 4, 2},
    {"T-54470", "Mandibular right canine tooth", 4, 3},
    {"T-54480", "Mandibular right first premolar tooth", 4, 4},
    {"T-54490", "Mandibular right second premolar tooth", 4, 5},
    {"T-54500", "Mandibular right first molar tooth", 4, 6},
    {"T-54510", "Mandibular right second molar tooth", 4, 7},
    {"T-54520", "Mandibular right third molar tooth", 4, 8},
}};

// Quadrants 5 upper right, 6 upper left, 7 lower left, 8 lower right.
const std::array<ToothCode, 20> DeciduousToothCodes = {{
    {"T-54610", "Deciduous maxillary right central incisor tooth", 5, 1},
    {"T-54620", "Deciduous maxillary right lateral incisor tooth", 5, 2},
    {"T-54630", "Deciduous maxillary right canine tooth", 5, 3},
    {"T-54640", "Deciduous maxillary right first molar tooth", 5, 4},
    {"T-54650", "Deciduous maxillary right second molar tooth", 5, 5},
    {"T-54660", "Deciduous maxillary left central incisor tooth", 6, 1},
    {"T-54670", "Deciduous maxillary left lateral incisor tooth", 6, 2},
    {"T-54680", "Deciduous maxillary left canine tooth", 6, 3},
    {"T-54690", "Deciduous maxillary left first molar tooth", 6, 4},
    {"T-54700", "Deciduous maxillary left second molar tooth", 6, 5},
    {"T-54760", "Deciduous mandibular left central incisor tooth", 7, 1},
    {"T-54770", "Deciduous mandibular left lateral incisor tooth", 7, 2},
    {"T-54780", "Deciduous mandibular left canine tooth", 7, 3},
    {"T-54790", "Deciduous mandibular left first molar tooth", 7, 4},
    {"T-54800", "Deciduous mandibular left second molar tooth", 7, 5},
    {"T-54710", "Deciduous mandibular right central incisor tooth", 8, 1},
    {"T-54720", "Deciduous mandibular right lateral incisor tooth", 8, 2},
    {"T-54730", "Deciduous mandibular right canine tooth", 8, 3},
    {"T-54740", "Deciduous mandibular right first molar tooth", 8, 4},
    {"T-54750", "Deciduous mandibular right second molar tooth", 8, 5},
}};

namespace {

// Linear search in row order, comparing the whole code exactly; the first matching row's meaning
// is returned, nullptr when none matches. It serves both AnatomicCode and ToothCode tables, since
// it uses only their code and meaning fields.
template <class Table>
const char* FindMeaning(const Table& table, std::string_view code)
{
    for (const auto& row : table) {
        if (code == row.code)
            return row.meaning;
    }
    return nullptr;
}

}  // namespace

// The five tables are tried in a fixed order and the search stops at the first hit, so a code
// present in two tables would take the earlier table's meaning. Comparison is case-sensitive and
// whole, so "t-54210" or "T-5421" match nothing.
const char* CodeMeaning(std::string_view code)
{
    const char* meaning = FindMeaning(AnatomicRegionCodes, code);
    if (!meaning)
        meaning = FindMeaning(JawRegionCodes, code);
    if (!meaning)
        meaning = FindMeaning(IntraOralViewCodes, code);
    if (!meaning)
        meaning = FindMeaning(PermanentToothCodes, code);
    if (!meaning)
        meaning = FindMeaning(DeciduousToothCodes, code);
    // An unmatched code gives the text "Unknown" rather than null, so the result is never null.
    return meaning ? meaning : "Unknown";
}

// Builds a one-item code sequence whose item holds the code value (0008,0100), coding scheme
// designator (0008,0102) and code meaning (0008,0104), each set whatever its text, empty text
// included.
std::unique_ptr<DicomItemList> MakeCodeSequence(std::string_view value, std::string_view scheme,
                                                std::string_view meaning)
{
    CountedPtr<DicomDataSet> item(new DicomDataSet);
    item->SetString(MakeTag(0x0008, 0x0100), VR_SH, value);
    item->SetString(MakeTag(0x0008, 0x0102), VR_SH, scheme);
    item->SetString(MakeTag(0x0008, 0x0104), VR_LO, meaning);
    // The list takes over the item's counted reference; the caller owns the list and can hand it
    // to SetSequence, as ExportVoiLut does with its own item list.
    auto list = std::make_unique<DicomItemList>();
    list->push_back(std::move(item));
    return list;
}

// Joins the code values of the items with commas: items holding "A", nothing and "B" give "A,B";
// an empty list gives an empty string.
std::string JoinCodeValues(const DicomItemList& items)
{
    std::string joined;
    for (const CountedPtr<DicomDataSet>& item : items) {
        std::string value;
        // Null items, items without (0008,0100) as SH, and empty values are skipped, so they leave
        // no empty field between commas.
        if (!item || !item->TryGetString(MakeTag(0x0008, 0x0100), VR_SH, value) || value.empty())
            continue;
        // A comma goes only before the second and later kept values, never leading or trailing.
        if (!joined.empty())
            joined += ',';
        joined += value;
    }
    return joined;
}
