#pragma once
// The user-interface name of a mouth area (view type 1 to 8), position
// first ("Left Maxillary"); empty for any other type.

#include <win/types.h>

#include <string>

namespace ovxxray {

std::string ViewTypeName(SHORT type);

}  // namespace ovxxray
