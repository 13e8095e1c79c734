#pragma once
// The caption of the service programs' own message boxes where no other is
// given: the program's file name without folder and extension.

#include <string>

namespace ovxservice {

std::string ProgramTitle();

}  // namespace ovxservice
