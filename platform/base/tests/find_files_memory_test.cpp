// A folder search when allocations fail: each allocation of a
// FindFirstFileA call is failed in turn; whatever the call answers, it keeps
// no descriptor of the folder open (a process that leaked one per failure
// would run out of them).

#include <ovx/testing/allocations.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <new>
#include <string>

namespace {

// The descriptors this process holds open.
int OpenDescriptors() {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int count = 0;
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
    return count;
}

TEST(FindFirstFileWhenMemoryRunsOut, KeepsNoDescriptorOfTheFolder) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Found", nullptr));
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
        HANDLE file = CreateFileA((std::string("C:\\Found\\") + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    const int before = OpenDescriptors();
    ASSERT_GT(before, 0);
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 1000) << "the call never ran through";
        WIN32_FIND_DATAA data{};
        HANDLE find = INVALID_HANDLE_VALUE;
        ovx::testing::FailAllocationAfter(n);
        try {
            find = FindFirstFileA("C:\\Found\\*.TXT", &data);
        } catch (const std::bad_alloc&) {
        }
        const bool failed = ovx::testing::AllocationFailed();
        ovx::testing::FailAllocationAfter(-1);
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
        EXPECT_EQ(OpenDescriptors(), before) << "allocation " << n + 1 << " failed";
        if (!failed) {
            EXPECT_NE(find, INVALID_HANDLE_VALUE);
            EXPECT_STREQ(data.cFileName, "A.TXT");
            break;
        }
    }
}

}  // namespace
