#pragma once

#include <cstddef>

namespace ovx::imaging {

// Every result block an operation returns comes from here and goes back
// through FreePixelBlock; allocation failure gives null, never an exception.
void* AllocPixelBlock(std::size_t bytes);
void FreePixelBlock(void* block);

template <typename T>
T* AllocSamples(std::size_t count) {
    return static_cast<T*>(AllocPixelBlock(count * sizeof(T)));
}

}  // namespace ovx::imaging
