#pragma once
// The printout of the configuration report: a header with the maker's
// address on the first page, then the report's lines, their list
// continuations joined again and cut anew at the printer's width.

#include <win/types.h>

#include <string>
#include <vector>

namespace ovxdiag {

// Runs the print dialog and prints the lines as the report list shows
// them; false when the dialog was not confirmed or printing failed.
bool PrintReport(HWND owner, const std::vector<std::string>& listLines);

}  // namespace ovxdiag
