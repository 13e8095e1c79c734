// The simulated legacy board's model on its own: its commands, and what a
// request finds when the board is absent, refuses a code or gets too small
// a buffer.
#include <ovx/sim/board.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using ovx::sim::BoardModel;

// The Windows NT status values that Control returns; the casts turn each 0xC... error code into a
// negative int32.
constexpr std::int32_t kSuccess = 0;
constexpr std::int32_t kUnsuccessful = static_cast<std::int32_t>(0xC0000001u);
constexpr std::int32_t kNoSuchDevice = static_cast<std::int32_t>(0xC000000Eu);
constexpr std::int32_t kBufferTooSmall = static_cast<std::int32_t>(0xC0000023u);
constexpr std::int32_t kInvalidDeviceRequest = static_cast<std::int32_t>(0xC0000010u);

// Passes the port as the four-byte input buffer and no second buffer; information receives the
// byte count of the reply.
std::int32_t Ask(BoardModel& board, std::uint32_t code, std::int32_t port, void* out, std::uint32_t outSize,
                 std::uint32_t* information) {
    return board.Control(code, &port, sizeof port, out, outSize, nullptr, 0, information);
}

TEST(BoardModel, CommandsAnswerOkOrSayWhatIsWrong) {
    BoardModel board;
    EXPECT_FALSE(board.Present());
    // insert makes the board present, and its keys may be hexadecimal.
    EXPECT_EQ(board.Call("insert hardware=2 serial=0x10"), "ok");
    EXPECT_TRUE(board.Present());
    EXPECT_EQ(board.Call("set pedal=0xDF fail=0x222014"), "ok");
    EXPECT_EQ(board.Call("set fail=none"), "ok");
    EXPECT_EQ(board.Call("set colour=3"), "error unknown key: colour");
    EXPECT_EQ(board.Call("set serial=12x"), "error not a number: serial=12x");
    EXPECT_EQ(board.Call("set serial"), "error no value: serial");
    EXPECT_EQ(board.Call("explode"), "error unknown command: explode");
    EXPECT_EQ(board.Call(""), "error empty");
    // A bad insert changes nothing.
    EXPECT_EQ(board.Call("insert hardware=q"), "error not a number: hardware=q");
    std::uint32_t value = 0, information = 0;
    ASSERT_EQ(Ask(board, 0x22201C, 0x300, &value, 4, &information), kSuccess);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(board.Call("remove"), "ok");
    EXPECT_FALSE(board.Present());
}

TEST(BoardModel, RequestsAnswerWithTheirSizesAndAreLogged) {
    BoardModel board;
    std::uint32_t value = 0, information = 0;
    // With no board the request fails as no such device, yet it is still logged, as the list of
    // requests shows.
    EXPECT_EQ(Ask(board, 0x222014, 0x300, &value, 4, &information), kNoSuchDevice);
    ASSERT_EQ(board.Call("insert serial=77 pedal=0x5A"), "ok");
    ASSERT_EQ(Ask(board, 0x222014, 0x300, &value, 4, &information), kSuccess);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(information, 4u);
    std::uint8_t pedal = 0;
    // A negative port is accepted and logged as port=-2.
    ASSERT_EQ(Ask(board, 0x222018, -2, &pedal, 1, &information), kSuccess);
    EXPECT_EQ(pedal, 0x5A);
    // A three-byte buffer is too small for the four-byte serial.
    EXPECT_EQ(Ask(board, 0x222014, 0x300, &value, 3, &information), kBufferTooSmall);
    EXPECT_EQ(Ask(board, 0x222030, 0x300, &value, 4, &information), kInvalidDeviceRequest);
    ASSERT_EQ(board.Call("set fail=0x222018"), "ok");
    EXPECT_EQ(Ask(board, 0x222018, 0x300, &pedal, 1, &information), kUnsuccessful);
    // Every Control call is logged in order, failures included, with the port in signed decimal:
    // 0x300 is 768.
    EXPECT_EQ(board.Call("requests"),
              "0x222014 port=768\n0x222018 port=-2\n0x222014 port=768\n0x222030 port=768\n0x222018 port=768\n");
    EXPECT_EQ(board.Call("clear"), "ok");
    EXPECT_EQ(board.Call("requests"), "");
}

TEST(BoardModel, KeepsEveryParameterBlock) {
    BoardModel board;
    ASSERT_EQ(board.Call("insert"), "ok");
    std::uint8_t block[36];
    for (int i = 0; i < 36; ++i) block[i] = static_cast<std::uint8_t>(i);
    std::uint32_t out = 0, information = 0;
    // The parameter block must be all 36 bytes; the 35-byte call is refused and does not appear
    // among the kept blocks.
    ASSERT_EQ(board.Control(0x22202C, block, sizeof block, &out, 4, nullptr, 0, &information), kSuccess);
    EXPECT_EQ(board.Control(0x22202C, block, 35, &out, 4, nullptr, 0, &information), kBufferTooSmall);
    EXPECT_EQ(board.Call("blocks"), "0x22202C 000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20212223\n");
}

}  // namespace
