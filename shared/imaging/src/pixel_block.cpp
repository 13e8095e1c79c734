#include "ovx/imaging/pixel_block.h"

#include <cstdlib>

namespace ovx::imaging {

void* AllocPixelBlock(std::size_t bytes) {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void FreePixelBlock(void* block) {
    std::free(block);
}

}  // namespace ovx::imaging
