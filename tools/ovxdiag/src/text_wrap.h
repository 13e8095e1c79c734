#pragma once
// How the utility breaks a long line for a list or a printed page: at the
// last blank before the width, the rest going on as a continuation of eight
// leading blanks, until the rest fits. A piece without such a blank is cut
// at the width, so every continuation is shorter than what it continues.

#include <string>
#include <vector>

namespace ovxdiag {

inline constexpr std::size_t kContinuationIndent = 8;

// `firstMinimum`: the lowest index at which the first piece may be cut at a
// blank (continuations: after their eight leading blanks).
std::vector<std::string> WrapText(const std::string& text, std::size_t width, std::size_t firstMinimum = 1);

}  // namespace ovxdiag
