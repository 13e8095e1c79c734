// Synthetic firmware images and what the remote does with them: the sensor
// firmware checked against the sensor, the loader, flash programming word
// by word, read-back with its prefix, start of the new image, resets.
#include "sim_test_support.h"

#include <ovx/sim/firmware.h>
#include <ovx/testing/machine.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace sim_test {
namespace {

using namespace ovx::sim;

// The library's firmware files with the sizes the system gives them.
const std::map<std::string, std::size_t> kResourceSizes = {
    {"OVXBASE.BIN", 4096}, {"INITFW34.BIN", 2047}, {"VLSTA34.OBJ", 3180}, {"VLSTA34.FIX", 260},
    {"VLSTB34.OBJ", 3192}, {"VLSTB34.FIX", 262},   {"SELFDRV34.OBJ", 3628}, {"SELFDRV34.FIX", 328},
    {"QTUDRAM.OBJ", 1068}, {"QTUDRAM.FIX", 84},
};

// ResourceFirmware must return exactly the files of the map, each of its size; every .OBJ must
// yield words.
TEST(FirmwareImages, NamesAndSizesOfTheLibrarySet) {
    auto files = ResourceFirmware();
    ASSERT_EQ(files.size(), kResourceSizes.size());
    for (const auto& file : files) {
        auto it = kResourceSizes.find(file.name);
        ASSERT_NE(it, kResourceSizes.end()) << file.name;
        EXPECT_EQ(file.bytes.size(), it->second) << file.name;
        if (file.name.ends_with(".OBJ")) {
            EXPECT_FALSE(ObjWords(file.bytes).empty());
        }
    }
    // Lookup ignores case, so a lower-case name finds VLSTA34.OBJ.
    auto vlsta = FirmwareNamed("vlsta34.obj");
    ASSERT_TRUE(vlsta);
    auto info = ReadSensorWords(ObjWords(vlsta->bytes));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, FirmwareKind::Sensor);
    EXPECT_EQ(info->technology, 5);
    EXPECT_EQ(info->revision, 0x34);
    auto loader = ReadSensorWords(ObjWords(FirmwareNamed("QTUDRAM.OBJ")->bytes));
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->kind, FirmwareKind::Loader);
}

// A sensor name is a prefix and an optional two-digit revision read in hexadecimal, so aps2a gives
// 0x2A; a drv name gives revision 0. Each .obj has its .fix.
TEST(FirmwareImages, SensorPairsByTechnologyAndRevision) {
    struct Case {
        const char* name;
        int technology;
        std::uint8_t revision;
    } cases[] = {{"ccd34.obj", 1, 0x34}, {"APS34.OBJ", 2, 0x34}, {"aps2a.obj", 2, 0x2A}, {"ccddrv.obj", 1, 0},
                 {"apsdrv.obj", 2, 0},   {"vlstbdrv.obj", 6, 0},  {"selfdrv17.obj", 9, 0}, {"wirel31.obj", 8, 0x31}};
    for (const Case& c : cases) {
        auto obj = FirmwareNamed(c.name);
        ASSERT_TRUE(obj) << c.name;
        auto info = ReadSensorWords(ObjWords(obj->bytes));
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->kind, FirmwareKind::Sensor) << c.name;
        EXPECT_EQ(info->technology, c.technology) << c.name;
        EXPECT_EQ(info->revision, c.revision) << c.name;
        std::string fix = c.name;
        // Replaces the last three characters, so "APS34.OBJ" becomes the mixed-case "APS34.fix",
        // which lookup also accepts.
        fix.replace(fix.size() - 3, 3, "fix");
        EXPECT_TRUE(FirmwareNamed(fix)) << fix;
    }
    // Names with no revision digits, three digits, letters that are not hexadecimal, the wrong
    // extension or an unknown prefix are refused.
    for (const char* name : {"ccd.obj", "ccd345.obj", "ccdzz.obj", "ccd34.bin", "xyz34.obj", ".obj"})
        EXPECT_FALSE(FirmwareNamed(name)) << name;
}

TEST(FirmwareImages, RemoteImagesByRevision) {
    // The decimal revision in the name comes back with one digit per nibble: 34 gives 3 x 16 + 4 =
    // 0x34, 99 gives 0x99. Revisions 18 and 100 are refused below.
    for (int revision : {19, 27, 34, 99}) {
        auto file = FirmwareNamed("initfw" + std::to_string(revision) + ".bin");
        ASSERT_TRUE(file) << revision;
        EXPECT_EQ(file->bytes.size(), 2047u);
        auto info = ReadRemoteImage(file->bytes);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->revision, (revision / 10) * 16 + revision % 10);
        EXPECT_EQ(info->productId, 0xFFF4);
    }
    for (const char* name : {"initfw18.bin", "initfw100.bin", "initfw34.binx", "initfw.bin", "initfw+34.bin", "x"})
        EXPECT_FALSE(FirmwareNamed(name)) << name;
    EXPECT_EQ(FirmwareNamed("INITFW34.BIN")->bytes, FirmwareNamed("initfw34.bin")->bytes);
    auto boot = FirmwareNamed("initboot.bin");
    ASSERT_TRUE(boot);
    // The boot image reports product 0xFFF0 rather than 0xFFF4.
    EXPECT_EQ(ReadRemoteImage(boot->bytes)->productId, 0xFFF0);
    // OVXBASE.BIN is refused as a remote image.
    EXPECT_FALSE(ReadRemoteImage(FirmwareNamed("OVXBASE.BIN")->bytes)) << "not a remote image";
    EXPECT_NE(FirmwareNamed("initfw33.bin")->bytes, FirmwareNamed("initfw34.bin")->bytes);
}

#ifdef OVXFWGEN_PATH
TEST(FirmwareImages, GeneratorWritesTheFiles) {
    std::string folder = ovx::testing::RootPath() + "/fw";
    // Paths are quoted in single quotes for the shell; the test needs a zero exit status from each
    // command.
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    ASSERT_EQ(std::system(("'" OVXFWGEN_PATH "' '" + folder + "'").c_str()), 0);
    ASSERT_EQ(std::system(("'" OVXFWGEN_PATH "' '" + folder + "' initfw27.bin initboot.bin").c_str()), 0);
    // A one-digit revision must make the generator fail; its error output is thrown away.
    EXPECT_NE(std::system(("'" OVXFWGEN_PATH "' '" + folder + "' initfw7.bin 2>/dev/null").c_str()), 0);
    auto sizes = kResourceSizes;
    sizes["initfw27.bin"] = 2047;
    sizes["initboot.bin"] = 2047;
    // The files named in the second command join the full set, and every file's size is checked.
    for (const auto& [name, size] : sizes) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size(), size) << name;
    }
}
#endif

class FirmwareRemote : public RemoteTest {
protected:
    // The manual clock lets the test advance time by hand, so the programming and restart delays
    // below pass exactly when told.
    void SetUp() override { ovx::platform::UseManualClock(); }
    void TearDown() override {
        RemoteTest::TearDown();
        // The real clock comes back only after the base teardown.
        ovx::platform::UseRealClock();
    }

    // The host's download of an .obj/.fix pair: words, fix bytes, start.
    void Download(const std::string& base) {
        auto obj = FirmwareNamed(base + ".OBJ");
        auto fix = FirmwareNamed(base + ".FIX");
        ASSERT_TRUE(obj && fix) << base;
        // Three loader-stream packets, each with its request number inside: 2 carries the .obj
        // words, 3 the .fix bytes, 6 the start.
        ASSERT_EQ(OutData(kLoaderStream, 2, 0, Packet(2, ObjWords(obj->bytes))), UsbReply::Ack);
        ASSERT_EQ(OutData(kLoaderStream, 3, 0, Packet(3, fix->bytes)), UsbReply::Ack);
        ASSERT_EQ(OutData(kLoaderStream, 6, 0, Packet(6, {})), UsbReply::Ack);
    }
    // Byte 1 of the 128-byte identification block is the firmware state; -1 means the block did
    // not arrive whole.
    int FirmwareState() {
        EXPECT_EQ(Out(kReadId, 0, 128), UsbReply::Ack);
        auto block = BulkRead(128);
        return block && block->size() == 128 ? (*block)[1] : -1;
    }
    int IdByte(int index) {
        EXPECT_EQ(Out(kReadId, 0, 128), UsbReply::Ack);
        auto block = BulkRead(128);
        return block && block->size() == 128 ? (*block)[index] : -1;
    }
    // Program memory as the programmer reads it: prefix and image.
    std::vector<std::uint8_t> ReadMemory(std::size_t imageSize) {
        // Asks for two more bytes than the image, because the read returns a two-byte prefix
        // first.
        EXPECT_EQ(Out(kReadData, 0, static_cast<std::uint16_t>(imageSize + 2)), UsbReply::Ack);
        auto bytes = BulkRead(imageSize + 2);
        EXPECT_TRUE(bytes);
        return bytes ? *bytes : std::vector<std::uint8_t>{};
    }
    // Compares memory from byte 2 onwards with the image. A memory that is too short counts each
    // missing byte as a mismatch, and first receives the index of the first mismatch.
    static int Mismatches(const std::vector<std::uint8_t>& memory, const std::vector<std::uint8_t>& image,
                          int* first = nullptr) {
        int count = 0;
        for (std::size_t i = 0; i < image.size(); ++i)
            if (i + 2 >= memory.size() || memory[i + 2] != image[i]) {
                if (first && count == 0) *first = static_cast<int>(i);
                ++count;
            }
        return count;
    }
};

TEST_F(FirmwareRemote, SensorFirmwareMustFitTheSensor) {
    Make("sensor=emulator revision=0x34");
    Download("VLSTA34");
    // Firmware of another sensor leaves state 0 and the sensor unarmed, so the trigger is accepted
    // but the expose is not.
    EXPECT_EQ(FirmwareState(), 0) << "firmware of another sensor does not run";
    ASSERT_EQ(Out(kTrigger, 0, 128), UsbReply::Ack);
    EXPECT_EQ(Call("expose"), "not armed");
    Download("SELFDRV34");
    EXPECT_EQ(FirmwareState(), 1);
    // Words 2 and 3 of the status read 1 once the matching firmware runs.
    EXPECT_EQ(Le16(&Status()[2]), 1);

    Make("sensor=emulator revision=0x33");
    Download("SELFDRV34");
    EXPECT_EQ(FirmwareState(), 0) << "firmware of another revision does not run";
    Make("sensor=redirect-vlsta revision=0x34");
    Download("VLSTA34");
    EXPECT_EQ(FirmwareState(), 1);
}

TEST_F(FirmwareRemote, VerifyReadsTheFactoryImageWithItsPrefix) {
    Make("revision=0x34 bios=0x1234");
    auto image = FirmwareNamed("initfw34.bin")->bytes;
    // 2049 is the 2047-byte image plus the prefix; while the resident firmware runs, the read is
    // acknowledged but no data comes.
    EXPECT_EQ(Out(kReadData, 0, 2049), UsbReply::Ack);
    EXPECT_FALSE(BulkRead(2049)) << "no image while the resident firmware runs";
    Download("QTUDRAM");
    // State 15 is what the loader reports.
    EXPECT_EQ(FirmwareState(), 15);
    auto memory = ReadMemory(image.size());
    ASSERT_EQ(memory.size(), 2049u);
    EXPECT_EQ(Mismatches(memory, image), 0);
    // The prefix reads 2048 for the 2047-byte image.
    EXPECT_EQ(Le16(memory.data()), 2048) << "the prefix";
    std::vector<std::uint8_t> word;
    // Request 7 reads a word of memory: 0xFFFC holds the configured bios value, and 0x8004 holds
    // image byte 2, which places image byte 0 at 0x8002.
    ASSERT_EQ(In(kLoaderStream, 7, 0xFFFC, 2, word), UsbReply::Ack);
    EXPECT_EQ(Le16(word.data()), 0x1234);
    ASSERT_EQ(In(kLoaderStream, 7, 0x8004, 2, word), UsbReply::Ack);
    EXPECT_EQ(word[0], image[2]);

    ASSERT_EQ(Call("fault flash-byte 5"), "ok");
    int first = -1;
    // flash-byte 5 corrupts byte 5 on every read, so each of the six reads has exactly that one
    // mismatch.
    for (int attempt = 0; attempt < 6; ++attempt) EXPECT_EQ(Mismatches(ReadMemory(image.size()), image, &first), 1);
    EXPECT_EQ(first, 5);
    ASSERT_EQ(Call("clear"), "ok");
    EXPECT_EQ(Mismatches(ReadMemory(image.size()), image), 0);
}

TEST_F(FirmwareRemote, ProgrammingWordByWordThenStartingTheNewImage) {
    Make("revision=0x33 reset-ms=1000 program-ms=4000");
    auto image = FirmwareNamed("initfw34.bin")->bytes;
    // Words are refused until the loader runs.
    EXPECT_EQ(Out(kWriteWord, 0x0101, 0xC018), UsbReply::Stall) << "only the loader takes words";
    Download("QTUDRAM");
    ASSERT_EQ(FirmwareState(), 15);
    ASSERT_EQ(Out(kWriteWord, 0x0101, 0xC018), UsbReply::Ack);
    std::uint16_t address = 0x8002;
    std::size_t count = 0;
    for (std::size_t i = 0; i < image.size(); i += 2, address += 2, count += 2) {
        // The image has an odd length, so its last word pairs the final byte with a high byte of
        // 0.
        std::uint16_t word = static_cast<std::uint16_t>(image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0));
        ASSERT_EQ(Out(kWriteWord, word, address), UsbReply::Ack);
    }
    // 1024 words from 0x8002 end at 0x8002 + 2048 = 0x8802.
    EXPECT_EQ(address, 0x8802);
    EXPECT_EQ(count, 2048u);
    // The end word 0xDEAF follows the image directly.
    ASSERT_EQ(Out(kWriteWord, 0xDEAF, address), UsbReply::Ack);
    // The programming request gives the byte count as its value and the start address as its
    // index.
    ASSERT_EQ(Out(kProgram, static_cast<std::uint16_t>(count), 0x8002), UsbReply::Ack);
    // One millisecond short of program-ms, the state must stay 15; the short sleep gives the model
    // time to act on the clock.
    ovx::platform::AdvanceManualClock(3999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(FirmwareState(), 15) << "still programming";
    ovx::platform::AdvanceManualClock(1);
    ASSERT_TRUE(Eventually([&] { return FirmwareState() == 2; }));
    EXPECT_EQ(Mismatches(ReadMemory(image.size()), image), 0);
    // Byte 112 of the identification block is the revision, and it stays 0x33 until the new image
    // is started.
    EXPECT_EQ(IdByte(112), 0x33) << "the old firmware still reports until started";

    ASSERT_EQ(Out(kStartFirmware, 1, 0), UsbReply::Ack);
    // A request made while the remote restarts is stalled.
    EXPECT_EQ(Out(kReadId, 0, 128), UsbReply::Stall) << "away while it restarts";
    ASSERT_EQ(port_.leaves, 1) << "leaves the bus";
    // The time away is reset-ms.
    EXPECT_EQ(port_.lastAwayMs, 1000u);
    ComeBack();
    // After the restart the new image reports revision 0x34, byte 114 reads 4, the sensor firmware
    // state is back to 0 and the product id is 0xFFF4.
    EXPECT_EQ(IdByte(112), 0x34);
    EXPECT_EQ(IdByte(114), 4);
    EXPECT_EQ(IdByte(1), 0);
    EXPECT_EQ(Le16(&remote_->DeviceDescriptor()[10]), 0xFFF4);
}

// Program memory ends at the control word 0xC018: the largest image
// (16,404 bytes: words up to 0xC014, the end word at 0xC016) fits; one more
// word would land on the control word and is refused, as is programming
// that reaches it.
TEST_F(FirmwareRemote, ProgramMemoryEndsAtTheControlWord) {
    Make("revision=0x33");
    Download("QTUDRAM");
    ASSERT_EQ(FirmwareState(), 15);
    EXPECT_EQ(Out(kWriteWord, 0x0101, 0xC018), UsbReply::Ack) << "the control word";
    EXPECT_EQ(Out(kWriteWord, 0xDEAF, 0xC016), UsbReply::Ack) << "the last word below it";
    EXPECT_EQ(Out(kWriteWord, 0xDEAF, 0xC018), UsbReply::Stall) << "an end word on the control word";
    EXPECT_EQ(Out(kWriteWord, 0x1234, 0xC01A), UsbReply::Stall);
    EXPECT_EQ(Out(kWriteWord, 0x1234, 0xFFFE), UsbReply::Stall);
    // 0x8002 + 16408 = 0xC01A, which reaches over the control word at 0xC018.
    EXPECT_EQ(Out(kProgram, 16408, 0x8002), UsbReply::Stall) << "programming into the control word";
    // 0x8002 + 16406 = 0xC018, so the last word programmed is 0xC016.
    EXPECT_EQ(Out(kProgram, 16406, 0x8002), UsbReply::Ack) << "up to the word below it";
}

TEST_F(FirmwareRemote, BootImageComesBackAsTheObsoleteRemote) {
    // Short restart and programming times keep the test quick; the clock is still advanced by
    // hand.
    Make("revision=0x34 reset-ms=10 program-ms=10");
    auto image = FirmwareNamed("initboot.bin")->bytes;
    Download("QTUDRAM");
    for (std::size_t i = 0; i < image.size(); i += 2) {
        std::uint16_t word = static_cast<std::uint16_t>(image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0));
        ASSERT_EQ(Out(kWriteWord, word, static_cast<std::uint16_t>(0x8002 + i)), UsbReply::Ack);
    }
    ASSERT_EQ(Out(kProgram, 2048, 0x8002), UsbReply::Ack);
    ovx::platform::AdvanceManualClock(10);
    ASSERT_TRUE(Eventually([&] { return FirmwareState() == 2; }));
    ASSERT_EQ(Out(kStartFirmware, 1, 0), UsbReply::Ack);
    ASSERT_EQ(port_.leaves, 1);
    EXPECT_EQ(port_.lastAwayMs, 10u);
    ComeBack();
    // After the start the boot image enumerates as product 0xFFF0 with revision 0x17.
    EXPECT_EQ(Le16(&remote_->DeviceDescriptor()[10]), 0xFFF0);
    EXPECT_EQ(IdByte(112), 0x17);
}

TEST_F(FirmwareRemote, ProgrammingThatNeverCompletesAndStartWithoutImage) {
    Make("revision=0x34 program-ms=100");
    Download("QTUDRAM");
    // program-stuck keeps programming from ever finishing: a minute later the state is still 15.
    ASSERT_EQ(Call("fault program-stuck"), "ok");
    ASSERT_EQ(Out(kProgram, 2048, 0x8002), UsbReply::Ack);
    ovx::platform::AdvanceManualClock(60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(FirmwareState(), 15);
    // Erased words in place of an image: nothing to start.
    ASSERT_EQ(Out(kWriteWord, 0xFFFF, 0x8002), UsbReply::Ack);
    ASSERT_EQ(Call("clear"), "ok");
    ASSERT_EQ(Out(kProgram, 2, 0x8002), UsbReply::Ack);
    ovx::platform::AdvanceManualClock(100);
    ASSERT_TRUE(Eventually([&] { return FirmwareState() == 2; }));
    EXPECT_EQ(Out(kStartFirmware, 1, 0), UsbReply::Stall);
}

TEST_F(FirmwareRemote, LateAndMissingReturnAfterReset) {
    // late-return 2000 1 adds 2000 ms to one restart: 500 + 2000 = 2500.
    Make("fwstate=1 reset-ms=500");
    ASSERT_EQ(Call("fault late-return 2000 1"), "ok");
    ASSERT_EQ(Out(kReset), UsbReply::Ack);
    ASSERT_EQ(port_.leaves, 1);
    EXPECT_EQ(port_.lastAwayMs, 2500u) << "the restart time and the late return";
    EXPECT_EQ(Out(kReadId, 0, 128), UsbReply::Stall) << "away";
    ComeBack();
    // A reset clears the sensor firmware that fwstate=1 gave.
    EXPECT_EQ(FirmwareState(), 0) << "sensor firmware is gone";
    ASSERT_EQ(Out(kReset), UsbReply::Ack);
    ASSERT_EQ(port_.leaves, 2);
    EXPECT_EQ(port_.lastAwayMs, 500u) << "the late return struck once";
    ComeBack();

    ASSERT_EQ(Call("fault no-return 1"), "ok");
    ASSERT_EQ(Out(kReset), UsbReply::Ack);
    ASSERT_EQ(port_.leaves, 3);
    // no-return keeps the remote away: even ten minutes later it has not come back, and requests
    // still stall.
    EXPECT_EQ(port_.lastAwayMs, ovx::kernel::UsbPort::kNoReturn);
    ovx::platform::AdvanceManualClock(600000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(port_.reenumerations, 0);
    EXPECT_EQ(Out(kReadId, 0, 128), UsbReply::Stall);
}

}  // namespace
}  // namespace sim_test
