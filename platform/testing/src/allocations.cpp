/*
 * Replaces the global operator new and delete with versions that draw on malloc but first consult
 * per-thread settings. Allocate rejects a request larger than the size limit, then applies the
 * failure countdown, then counts the block. AllocatedBytes adds requested sizes while it lives;
 * PeakAllocation tracks usable sizes held against a peak. Release takes a block back out of the
 * held count only while PeakAllocation is measuring. Since all this state is thread_local, two
 * live objects of one kind on the same thread share and reset the same counters.
 */
#include <ovx/testing/allocations.h>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

thread_local long allocationsBeforeFailure = -1;
thread_local bool allocationFailed = false;
thread_local std::size_t largestAllocation = SIZE_MAX;
thread_local bool measuring = false;
thread_local long long heldBytes = 0;
thread_local long long peakBytes = 0;
thread_local bool counting = false;
thread_local std::size_t allocatedBytes = 0;

void* Allocate(std::size_t size) {
    // The size limit is checked before the countdown, so an oversized request neither uses up the
    // countdown nor sets allocationFailed.
    if (size > largestAllocation) throw std::bad_alloc();
    // With FailAllocationAfter(2), two allocations succeed (2 to 1, then 1 to 0) and the third
    // throws. Resetting to -1 makes the failure happen only once.
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        allocationFailed = true;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    // A zero-byte request still gets a real block, so the caller receives a distinct non-null
    // pointer.
    void* memory = std::malloc(size ? size : 1);
    if (!memory) throw std::bad_alloc();
    // This counts the requested size, not the usable size that malloc rounded it up to.
    if (counting) allocatedBytes += size;
    if (measuring) {
        // Usable size is used here because Release subtracts the same measure, so a block freed
        // while measuring cancels exactly what it added.
        heldBytes += static_cast<long long>(malloc_usable_size(memory));
        if (heldBytes > peakBytes) peakBytes = heldBytes;
    }
    return memory;
}

void* AllocateOrNull(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void Release(void* memory) noexcept {
    if (memory && measuring) heldBytes -= static_cast<long long>(malloc_usable_size(memory));
    std::free(memory);
}

}  // namespace

namespace ovx::testing {

void FailAllocationAfter(long allocations) {
    allocationsBeforeFailure = allocations;
    allocationFailed = false;
}

bool AllocationFailed() { return allocationFailed; }

void LimitAllocationSize(std::size_t bytes) { largestAllocation = bytes; }

// Held bytes restart from zero, so Bytes reports growth from this moment.
PeakAllocation::PeakAllocation() {
    heldBytes = 0;
    peakBytes = 0;
    measuring = true;
}

PeakAllocation::~PeakAllocation() { measuring = false; }

std::size_t PeakAllocation::Bytes() const { return static_cast<std::size_t>(peakBytes); }

AllocatedBytes::AllocatedBytes() {
    allocatedBytes = 0;
    counting = true;
}

AllocatedBytes::~AllocatedBytes() { counting = false; }

std::size_t AllocatedBytes::Bytes() const { return allocatedBytes; }

}  // namespace ovx::testing

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* memory) noexcept { Release(memory); }
void operator delete[](void* memory) noexcept { Release(memory); }
// The size argument is ignored, because Release reads the block's size from malloc itself.
void operator delete(void* memory, std::size_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Release(memory); }
