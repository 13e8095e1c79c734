#pragma once
// Test support: a test program that links `ovx_testing_allocations` has the
// global allocation functions replaced, so that a test can watch and fail
// the allocations of its own thread (other threads are never affected).
// Link it only into a program of its own, beside the area's other tests.

#include <cstddef>

namespace ovx::testing {

// After `allocations` more allocations of this thread, the next one fails
// with std::bad_alloc, once; negative: none fails.
void FailAllocationAfter(long allocations);
// Whether an allocation failed since the last FailAllocationAfter.
bool AllocationFailed();

// Every single request of this thread above `bytes` fails (SIZE_MAX: none),
// as in a process whose address space is nearly used up.
void LimitAllocationSize(std::size_t bytes);

// The most memory the thread's allocations held at once while the object
// lived, above what they held when it was made.
class PeakAllocation {
public:
    PeakAllocation();
    ~PeakAllocation();
    PeakAllocation(const PeakAllocation&) = delete;
    PeakAllocation& operator=(const PeakAllocation&) = delete;
    std::size_t Bytes() const;
};

// The bytes the thread's allocations asked for while the object lived, in
// all (what was freed meanwhile still counts): the work of copying
// buffers about, which a cost that grows too fast with its input shows.
class AllocatedBytes {
public:
    AllocatedBytes();
    ~AllocatedBytes();
    AllocatedBytes(const AllocatedBytes&) = delete;
    AllocatedBytes& operator=(const AllocatedBytes&) = delete;
    std::size_t Bytes() const;
};

}  // namespace ovx::testing
