/*
 * Maps transfer syntax values to their UIDs and properties through parallel tables indexed by the
 * value, and tests VR codes against a fixed list. Index folds any value outside 0 to 8 onto slot
 * 8, the Unknown slot, so every table read stays in bounds.
 */
#include "dicom/DicomTypes.h"

namespace {

constexpr const char* kUIDs[8] = {
    "1.2.840.10008.1.2",      "1.2.840.10008.1.2.1",    "1.2.840.10008.1.2.2",
    "1.2.840.10008.1.2.5",    "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51",
    "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91",
};
// Indexed by the syntax value, Unknown last.
constexpr bool kExplicitVR[9] = {false, true, true, true, true, true, true, true, false};
constexpr bool kBigEndian[9] = {false, false, true, false, false, false, false, false, false};
constexpr bool kLossy[9] = {false, false, false, false, true, true, false, true, false};

int Index(TransferSyntax syntax)
{
    const int value = static_cast<int>(static_cast<TransferSyntax::Value>(syntax));
    return (value >= 0 && value <= 8) ? value : 8;
}

constexpr DicomVR kKnownVRs[] = {
    VR_AE, VR_AS, VR_AT, VR_CS, VR_DA, VR_DS, VR_DT, VR_FD, VR_FL, VR_IS, VR_LO,
    VR_LT, VR_OB, VR_OD, VR_OF, VR_OL, VR_OV, VR_OW, VR_PN, VR_SH, VR_SL, VR_SQ,
    VR_SS, VR_ST, VR_SV, VR_TM, VR_UC, VR_UI, VR_UL, VR_UN, VR_UR, VR_US, VR_UT, VR_UV,
};

}  // namespace

// A linear scan of the 34 known codes.
bool IsKnownVR(DicomVR vr)
{
    for (DicomVR known : kKnownVRs) {
        if (known == vr)
            return true;
    }
    return false;
}

// Exact comparison: trailing padding left on the UID gives Unknown.
TransferSyntax TransferSyntax::FromUID(std::string_view uid)
{
    for (int i = 0; i < 8; ++i) {
        if (uid == kUIDs[i])
            return TransferSyntax(static_cast<Value>(i));
    }
    return TransferSyntax::Unknown;
}

const char* TransferSyntax::UID(TransferSyntax syntax)
{
    const int i = Index(syntax);
    // Slot 8 has no UID, so it gets an empty literal instead of a read past kUIDs.
    return i < 8 ? kUIDs[i] : "";
}

bool IsExplicitVR(TransferSyntax syntax) { return kExplicitVR[Index(syntax)]; }
bool IsBigEndian(TransferSyntax syntax) { return kBigEndian[Index(syntax)]; }
bool IsLossy(TransferSyntax syntax) { return kLossy[Index(syntax)]; }

bool IsEncapsulated(TransferSyntax syntax)
{
    const int i = Index(syntax);
    // Slots 3 to 7 count as encapsulated; 0 to 2 and Unknown do not.
    return i >= 3 && i <= 7;
}
