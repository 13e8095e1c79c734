// The character set label of written data sets.

#include "mapping/CharacterSet.h"

namespace {

constexpr DicomTag kSpecificCharacterSet = MakeTag(0x0008, 0x0005);

// Only string-valued VRs are scanned; binary values such as OB or US may hold any byte without it
// being text.
bool IsTextVR(DicomVR vr)
{
    switch (vr) {
    case VR_AE: case VR_AS: case VR_CS: case VR_DA: case VR_DS: case VR_DT: case VR_IS: case VR_LO:
    case VR_LT: case VR_PN: case VR_SH: case VR_ST: case VR_TM: case VR_UC: case VR_UI: case VR_UR:
    case VR_UT:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool HoldsExtendedText(const DicomDataSet& set)
{
    for (const auto& [tag, value] : set.elements) {
        if (!value)
            continue;
        // Sequence items are searched recursively; a sequence element's own bytes are never
        // examined.
        if (value->items) {
            for (const CountedPtr<DicomDataSet>& item : *value->items) {
                if (item && HoldsExtendedText(*item))
                    return true;
            }
            continue;
        }
        // Values without bytes or of undefined length are skipped.
        if (!IsTextVR(value->vr) || !value->data || value->length == kUndefinedLength)
            continue;
        for (std::uint32_t i = 0; i < value->length; ++i) {
            if (value->data[i] > 0x7F)
                return true;
        }
    }
    return false;
}

bool LabelCharacterSet(DicomDataSet& set)
{
    // An existing (0008,0005) is kept as it is; ISO_IR 100 is added only when some text byte is
    // above 0x7F. The result tells whether the set carries a label afterwards.
    if (!set.Exists(kSpecificCharacterSet) && HoldsExtendedText(set))
        set.AddString(kSpecificCharacterSet, VR_CS, "ISO_IR 100");
    return set.Exists(kSpecificCharacterSet);
}
