// Tags, value representations and transfer syntaxes: the small value types
// that the whole DICOM toolkit shares.
#pragma once

#include <cstdint>
#include <string_view>

// A tag: group in the high 16 bits, element in the low 16 bits, so that the
// natural unsigned order is group first, then element.
using DicomTag = std::uint32_t;

constexpr DicomTag MakeTag(std::uint16_t group, std::uint16_t element)
{
    return static_cast<DicomTag>(group) << 16 | element;
}
constexpr std::uint16_t TagGroup(DicomTag tag) { return static_cast<std::uint16_t>(tag >> 16); }
constexpr std::uint16_t TagElement(DicomTag tag) { return static_cast<std::uint16_t>(tag & 0xFFFF); }
constexpr bool IsPrivateTag(DicomTag tag) { return (TagGroup(tag) & 1) != 0; }

inline constexpr DicomTag kItemTag = 0xFFFEE000;
inline constexpr DicomTag kItemDelimitationTag = 0xFFFEE00D;
inline constexpr DicomTag kSequenceDelimitationTag = 0xFFFEE0DD;
inline constexpr DicomTag kTrailingPaddingTag = 0xFFFCFFFC;
inline constexpr DicomTag kPixelDataTag = 0x7FE00010;

// A value representation: first letter in the low byte, second in the high
// byte, so the two letters of an explicit-VR stream read as a little-endian
// 16-bit number equal the code.
using DicomVR = std::uint16_t;

constexpr DicomVR MakeVR(char first, char second)
{
    return static_cast<DicomVR>(static_cast<std::uint8_t>(first) |
                                static_cast<std::uint8_t>(second) << 8);
}

inline constexpr DicomVR VR_AE = MakeVR('A', 'E');
inline constexpr DicomVR VR_AS = MakeVR('A', 'S');
inline constexpr DicomVR VR_AT = MakeVR('A', 'T');
inline constexpr DicomVR VR_CS = MakeVR('C', 'S');
inline constexpr DicomVR VR_DA = MakeVR('D', 'A');
inline constexpr DicomVR VR_DS = MakeVR('D', 'S');
inline constexpr DicomVR VR_DT = MakeVR('D', 'T');
inline constexpr DicomVR VR_FD = MakeVR('F', 'D');
inline constexpr DicomVR VR_FL = MakeVR('F', 'L');
inline constexpr DicomVR VR_IS = MakeVR('I', 'S');
inline constexpr DicomVR VR_LO = MakeVR('L', 'O');
inline constexpr DicomVR VR_LT = MakeVR('L', 'T');
inline constexpr DicomVR VR_OB = MakeVR('O', 'B');
inline constexpr DicomVR VR_OD = MakeVR('O', 'D');
inline constexpr DicomVR VR_OF = MakeVR('O', 'F');
inline constexpr DicomVR VR_OL = MakeVR('O', 'L');
inline constexpr DicomVR VR_OV = MakeVR('O', 'V');
inline constexpr DicomVR VR_OW = MakeVR('O', 'W');
inline constexpr DicomVR VR_PN = MakeVR('P', 'N');
inline constexpr DicomVR VR_SH = MakeVR('S', 'H');
inline constexpr DicomVR VR_SL = MakeVR('S', 'L');
inline constexpr DicomVR VR_SQ = MakeVR('S', 'Q');
inline constexpr DicomVR VR_SS = MakeVR('S', 'S');
inline constexpr DicomVR VR_ST = MakeVR('S', 'T');
inline constexpr DicomVR VR_SV = MakeVR('S', 'V');
inline constexpr DicomVR VR_TM = MakeVR('T', 'M');
inline constexpr DicomVR VR_UC = MakeVR('U', 'C');
inline constexpr DicomVR VR_UI = MakeVR('U', 'I');
inline constexpr DicomVR VR_UL = MakeVR('U', 'L');
inline constexpr DicomVR VR_UN = MakeVR('U', 'N');
inline constexpr DicomVR VR_UR = MakeVR('U', 'R');
inline constexpr DicomVR VR_US = MakeVR('U', 'S');
inline constexpr DicomVR VR_UT = MakeVR('U', 'T');
inline constexpr DicomVR VR_UV = MakeVR('U', 'V');

// Explicit-VR elements of these VRs carry two reserved bytes and a 32-bit
// length; UT is among them except in files of older versions of this system.
// UC, UR, OD, OF, OL, OV, SV and UV came later to the standard but use the
// same long form, so they are read and written back by it.
constexpr bool HasLongLengthForm(DicomVR vr)
{
    switch (vr) {
    case VR_OB: case VR_OW: case VR_SQ: case VR_UN: case VR_UT:
    case VR_UC: case VR_UR: case VR_OD: case VR_OF: case VR_OL:
    case VR_OV: case VR_SV: case VR_UV:
        return true;
    default:
        return false;
    }
}

// Size of the numeric unit that is byte-swapped under big endian; 1 for
// values that are bytes or text.
constexpr unsigned SwapUnitSize(DicomVR vr)
{
    switch (vr) {
    case VR_US: case VR_SS: case VR_AT: case VR_OW:
        return 2;
    case VR_UL: case VR_SL: case VR_FL: case VR_OF: case VR_OL:
        return 4;
    case VR_FD: case VR_OD: case VR_OV: case VR_SV: case VR_UV:
        return 8;
    default:
        return 1;
    }
}

// True for the two-letter codes the standard defines (used to tell an
// explicit-VR body from an implicit one).
bool IsKnownVR(DicomVR vr);

// The transfer syntaxes this system reads and writes. The number is stored in
// data sets, pixel caches and file metas.
class TransferSyntax {
public:
    enum Value : int {
        ImplicitVRLittleEndian = 0,
        ExplicitVRLittleEndian = 1,
        ExplicitVRBigEndian = 2,
        RLELossless = 3,
        JPEGBaseline = 4,
        JPEGExtended = 5,
        JPEG2000Lossless = 6,
        JPEG2000 = 7,
        Unknown = 8,
    };

    constexpr TransferSyntax(Value value = Unknown) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The syntax whose UID equals the text exactly; Unknown when none does.
    static TransferSyntax FromUID(std::string_view uid);
    // The UID of syntaxes 0 to 7; empty for Unknown.
    static const char* UID(TransferSyntax syntax);

private:
    Value value_;
};

bool IsExplicitVR(TransferSyntax syntax);
bool IsBigEndian(TransferSyntax syntax);
bool IsLossy(TransferSyntax syntax);
// Syntaxes 3 to 7 carry (7FE0,0010) encapsulated.
bool IsEncapsulated(TransferSyntax syntax);

// UIDs of syntaxes the system names but does not decode.
inline constexpr const char* kDeflatedExplicitVRLittleEndianUID = "1.2.840.10008.1.2.1.99";
