// Tags that more than one module of the mapping writes.
#pragma once

#include "dicom/DicomTypes.h"

namespace mapping_detail {

inline constexpr DicomTag kSopClassUidTag = MakeTag(0x0008, 0x0016);
inline constexpr DicomTag kSopInstanceUidTag = MakeTag(0x0008, 0x0018);
inline constexpr DicomTag kModalityTag = MakeTag(0x0008, 0x0060);
inline constexpr DicomTag kSeriesInstanceUidTag = MakeTag(0x0020, 0x000E);
inline constexpr DicomTag kSeriesNumberTag = MakeTag(0x0020, 0x0011);

}  // namespace mapping_detail
