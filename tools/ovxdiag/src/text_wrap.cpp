#include "text_wrap.h"

namespace ovxdiag {

std::vector<std::string> WrapText(const std::string& text, std::size_t width, std::size_t firstMinimum) {
    std::vector<std::string> pieces;
    // A continuation must have room beyond its indent, or it would never end.
    if (width <= kContinuationIndent) width = kContinuationIndent + 1;
    std::string rest = text;
    std::size_t minimum = firstMinimum;
    while (rest.size() > width) {
        std::size_t cut = rest.rfind(' ', width - 1);
        std::size_t next;
        if (cut == std::string::npos || cut < minimum) {
            cut = width;
            next = width;
        } else {
            next = cut + 1;
        }
        pieces.push_back(rest.substr(0, cut));
        rest = std::string(kContinuationIndent, ' ') + rest.substr(next);
        minimum = kContinuationIndent;
    }
    pieces.push_back(rest);
    return pieces;
}

}  // namespace ovxdiag
