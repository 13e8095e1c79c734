#include "text_wrap.h"

#include <algorithm>

namespace ovxdiag {

std::vector<std::string> WrapText(const std::string& text, std::size_t width, std::size_t firstMinimum) {
    std::vector<std::string> pieces;
    // A continuation must have room beyond its indent, or it would never end.
    if (width <= kContinuationIndent) width = kContinuationIndent + 1;
    // The rest is `indent` blanks followed by the text from `at`; each piece
    // is taken from the text in place, so the work grows with the text, not
    // with its square.
    std::size_t at = 0, indent = 0, minimum = firstMinimum;
    while (indent + (text.size() - at) > width) {
        // The last blank of the rest's first `width` characters at or after
        // `minimum` (never one of the indent's own blanks), else the width.
        std::size_t cut = width, next = width;
        for (std::size_t i = width; i-- > std::max(minimum, indent);) {
            if (text[at + i - indent] == ' ') {
                cut = i;
                next = i + 1;
                break;
            }
        }
        std::string piece(indent, ' ');
        piece.append(text, at, cut - indent);
        pieces.push_back(std::move(piece));
        at += next - indent;
        indent = minimum = kContinuationIndent;
    }
    std::string last(indent, ' ');
    last.append(text, at, std::string::npos);
    pieces.push_back(std::move(last));
    return pieces;
}

}  // namespace ovxdiag
