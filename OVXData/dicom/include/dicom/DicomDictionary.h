// The built-in subset of the DICOM data dictionary: value representations
// where a stream carries none (implicit VR) or where a value's VR is UN.
#pragma once

#include "dicom/DicomTypes.h"

#include <map>
#include <string>

struct DictionaryEntry {
    DicomVR vr;
    const char* name;
};

class DicomDictionary {
public:
    // The one instance, built on first use (thread-safe) and read-only after.
    static const DicomDictionary& Instance();

    // True and the VR (and name when asked) when the tag is known. Otherwise
    // false with the VR untouched; the name is "Private Tag" for odd groups.
    bool Lookup(DicomTag tag, DicomVR& vr, std::string* name = nullptr) const;

    // Static convenience over the instance.
    static bool Find(DicomTag tag, DicomVR& vr, std::string* name = nullptr)
    {
        return Instance().Lookup(tag, vr, name);
    }

    // Curve data (50xx,3000) and overlay data (60xx,3000): a tag matches when
    // tag AND mask equals the value.
    struct MaskedTag {
        DicomTag value;
        DicomTag mask;
        bool Matches(DicomTag tag) const { return (tag & mask) == value; }
    };
    static constexpr MaskedTag kCurveData{0x50003000, 0xFF00FFFF};
    static constexpr MaskedTag kOverlayData{0x60003000, 0xFF00FFFF};

    std::size_t MainSize() const { return main_.size(); }

private:
    DicomDictionary();
    void Build();

    using Map = std::map<DicomTag, DictionaryEntry>;
    Map command_, fileMeta_, directory_, curve_, overlay_, main_;
};
