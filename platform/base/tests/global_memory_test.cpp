// Global memory blocks when allocations fail: each allocation of a
// GlobalAlloc call is failed in turn; the call answers null with
// ERROR_NOT_ENOUGH_MEMORY and holds nothing (the leak checker of the
// sanitizer build sees what it would keep), or gives a block that works.

#include <ovx/testing/allocations.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

constexpr DWORD kErrorNotEnoughMemory = 8;

struct BlockKind {
    const char* name;
    UINT flags;
};

void PrintTo(const BlockKind& kind, std::ostream* out) { *out << kind.name; }

class GlobalAllocWhenMemoryRunsOut : public ::testing::TestWithParam<BlockKind> {};

TEST_P(GlobalAllocWhenMemoryRunsOut, AnswersNullAndKeepsNothing) {
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 100) << "the call never ran through";
        SetLastError(0);
        HGLOBAL block = nullptr;
        ovx::testing::FailAllocationAfter(n);
        EXPECT_NO_THROW(block = GlobalAlloc(GetParam().flags, 4096)) << "allocation " << n + 1 << " failed";
        const bool failed = ovx::testing::AllocationFailed();
        ovx::testing::FailAllocationAfter(-1);
        if (failed) {
            EXPECT_EQ(block, nullptr) << "allocation " << n + 1 << " failed";
            EXPECT_EQ(GetLastError(), kErrorNotEnoughMemory);
            continue;
        }
        ASSERT_NE(block, nullptr);
        auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(GlobalSize(block), 4096u);
        std::memset(bytes, 0x5A, 4096);
        GlobalUnlock(block);
        EXPECT_EQ(GlobalFree(block), nullptr);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, GlobalAllocWhenMemoryRunsOut,
                         ::testing::Values(BlockKind{"Moveable", GHND}, BlockKind{"Fixed", GPTR}),
                         [](const ::testing::TestParamInfo<BlockKind>& info) { return std::string(info.param.name); });

}  // namespace
