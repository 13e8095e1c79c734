#pragma once
// Test support: a test program that links `ovx_testing_heap` counts what the
// whole process holds on the C heap (malloc and its kin, on which operator
// new and the C libraries the system uses build), in every thread, so that
// a test can bound what a library builds from its input however it
// allocates. Link it only into a program of its own, beside the area's
// other tests.

#include <cstddef>

namespace ovx::testing {

// The most bytes the process's heap held at once while the object lived,
// above what it held when the object was made. One at a time.
class HeapPeak {
public:
    HeapPeak();
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;
    std::size_t Bytes() const;

private:
    long long base_;
};

}  // namespace ovx::testing
