// ApplyOp turns an exception inside an operation into its null result: the
// allocations of the operation are made to fail with std::bad_alloc.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ovx/imaging/pixel_image.h"

namespace {
std::atomic<bool> g_failAllocations{false};
}  // namespace

// The replacement pair allocates with malloc and frees with free; the
// compiler cannot see that they belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (g_failAllocations.load()) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace ovx::imaging;

TEST(ApplyOpFaults, AnExceptionInsideAnOperationGivesNull) {
    for (int32_t op : {kOpTwoScaleEnhance, kOpTwoScaleEnhanceByLevel}) {
        PixelImage image(16, 12, nullptr, Gray12, true);
        image.ResetState();
        void* fine = image.ApplyOp(op);
        ASSERT_NE(fine, nullptr);  // the operation works when memory does
        image.FreeResult(fine);
        g_failAllocations = true;
        void* r = image.ApplyOp(op);
        g_failAllocations = false;
        EXPECT_EQ(r, nullptr) << op;
        // The image goes on working afterwards.
        r = image.ApplyOp(op);
        EXPECT_NE(r, nullptr);
        image.FreeResult(r);
    }
}

}  // namespace
