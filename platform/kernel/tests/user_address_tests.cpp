// 32-bit data addresses for buffers of the calling process: a buffer longer
// than one address's 64 KB takes consecutive ones, each resolving to its
// part of the buffer, and nothing resolves past the buffer's end.
#include <ovx/kernel/user_address.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using ovx::kernel::ResolveUserDataAddress;
using ovx::kernel::UserDataAddress;

constexpr DWORD kSpan = 0x10000;

TEST(UserDataAddress, ALongBufferResolvesPartByPartToItsEnd) {
    for (DWORD length : {DWORD{100}, kSpan, kSpan + 1, 5 * kSpan + 123, 300 * kSpan}) {
        std::vector<std::uint8_t> buffer(length);
        const DWORD address = UserDataAddress(buffer.data(), length);
        ASSERT_NE(address, 0u) << length;
        for (DWORD offset : {DWORD{0}, DWORD{1}, kSpan - 1, kSpan, length / 2, length - 1}) {
            if (offset >= length) continue;
            DWORD available = 0;
            EXPECT_EQ(ResolveUserDataAddress(address + offset, &available), buffer.data() + offset) << length;
            EXPECT_EQ(available, std::max(length, kSpan) - offset) << length << " at " << offset;
        }
    }
}

TEST(UserDataAddress, BuffersOver256MBGetNoAddress) {
    std::uint8_t byte = 0;
    EXPECT_EQ(UserDataAddress(&byte, 4096 * kSpan + 1), 0u);
    EXPECT_EQ(UserDataAddress(nullptr, 16), 0u);
    EXPECT_EQ(ResolveUserDataAddress(0x1000, nullptr), nullptr);
}

TEST(UserDataAddress, ShortBuffersKeepTheirWholeSpan) {
    // The USB requests' addresses: a full span from each, whatever wLength.
    std::vector<std::uint8_t> buffer(kSpan);
    const DWORD address = UserDataAddress(buffer.data());
    DWORD available = 0;
    EXPECT_EQ(ResolveUserDataAddress(address + 10, &available), buffer.data() + 10);
    EXPECT_EQ(available, kSpan - 10);
}

}  // namespace
