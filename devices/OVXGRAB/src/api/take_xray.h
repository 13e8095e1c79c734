#pragma once
// What the take adds to the library state: the working-copy allocation seam
// for tests (the frame buffer's is FailFrameBufferAllocations).

#include <cstdint>

namespace ovxgrab {

// The AcquireError a take answers for a failure code that the driver
// interface left in the frame buffer.
int MapDriverCode(std::int32_t code);

// Test seam: the next `count` working-copy allocations of a take fail.
void FailWorkingCopyAllocations(int count);

}  // namespace ovxgrab
