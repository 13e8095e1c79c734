#pragma once

#include <cstddef>

namespace ovx::imaging {

// Every result block an operation returns comes from here and goes back
// through FreePixelBlock (never through free or delete: a block carries a
// header); allocation failure gives null, never an exception. Blocks are
// 64-byte aligned. A few large freed blocks are kept for reuse.
void* AllocPixelBlock(std::size_t bytes);
void FreePixelBlock(void* block);

template <typename T>
T* AllocSamples(std::size_t count) {
    return static_cast<T*>(AllocPixelBlock(count * sizeof(T)));
}

}  // namespace ovx::imaging
