// The plug-in device library back end: where the library is looked for,
// which libraries are accepted, what each DI_ export asks of the plug-in
// and hands back, and the failure codes that reach a take of the
// acquisition library.
#include "boards_support.h"
#include "plugin/test_plugin.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace boards_test {
namespace {

// The name carries the device prefix; the tests show that a path without it names no library.
constexpr const char* kPlugInPath = "\\\\.\\OVXDI_TEST_PLUGIN.DLL";

// Finds the plug-in only if it is already loaded, by module name, and never loads it. The result
// is nullptr when the module is absent or has no plugin_behaviour, and otherwise points into that
// library's own state, so it is valid only until the library is freed.
PlugInBehaviour* Behaviour(const char* name = "OVXDI_TEST_PLUGIN.DLL") {
    HMODULE plugIn = GetModuleHandleA(name);
    if (plugIn == nullptr) return nullptr;
    auto entry = reinterpret_cast<PlugInBehaviourEntry>(GetProcAddress(plugIn, "plugin_behaviour"));
    return entry != nullptr ? entry() : nullptr;
}

// Gives the file a loaded module came from, or an empty string when no module of that name is
// loaded, so a test can tell which of several copies the driver interface chose.
std::string LoadedFile(const char* name) {
    char path[MAX_PATH] = {};
    HMODULE plugIn = GetModuleHandleA(name);
    if (plugIn == nullptr || GetModuleFileNameA(plugIn, path, sizeof path) == 0) return {};
    return path;
}

// Only width, height and bufferLength vary between tests; every other field gets a fixed value, so
// a byte-for-byte comparison with the copy the plug-in recorded checks every field.
AcquisitionParams Block(std::uint16_t width, std::uint16_t height, std::uint32_t bufferLength) {
    AcquisitionParams block{};
    block.width = width;
    block.height = height;
    block.exposureTimeout = 15;
    block.triggerThreshold = 15;
    block.constant = 5;
    block.triggerCount = 40;
    block.port = 0x300;
    block.integrationTime = 7;
    block.bufferLength = bufferLength;
    block.resetDuration = 410;
    return block;
}

// Builds the frame the plug-in writes for a buffer of `bytes` length, for a direct comparison with
// the caller's buffer.
std::vector<std::uint8_t> Frame(std::size_t bytes) {
    std::vector<std::uint8_t> frame(bytes);
    for (std::size_t i = 0; i < bytes; ++i) frame[i] = PlugInFrameByte(i);
    return frame;
}

class PlugIn : public ::testing::Test {
protected:
    // A driver interface that fails to load stops the test here; TearDown unloads it again, which
    // frees any plug-in it still holds.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(di_.Load()); }
    void TearDown() override { di_.Unload(); }

    // Initialises on the complete test plug-in and returns its behaviour.
    PlugInBehaviour& Open() {
        // Only the complete plug-in is looked up afterwards; a failed initialise shows up both
        // here and as a missing module below.
        EXPECT_EQ(di_.initialize(kPlugInPath), 1);
        PlugInBehaviour* behaviour = Behaviour();
        if (behaviour == nullptr) {
            ADD_FAILURE() << "the plug-in is not loaded";
            // Lets the test go on with a reference after the failure is recorded. The record is
            // static, so it outlives the call.
            static PlugInBehaviour none;
            return none;
        }
        return *behaviour;
    }

    DriverInterface di_;
};

// --- finding and accepting the library ------------------------------------------

TEST_F(PlugIn, IsFoundBesideTheHostProgramWhenNotBesideTheDriverInterface) {
    ASSERT_EQ(di_.initialize(kPlugInPath), 1);
    // PLUGIN_PATH is the copy the test build provides; no copy beside the driver interface exists
    // in this test.
    EXPECT_EQ(LoadedFile("OVXDI_TEST_PLUGIN.DLL"), PLUGIN_PATH);
    // Blanks end the library's name.
    ASSERT_EQ(di_.initialize("\\\\.\\ovxdi_test_plugin.dll 2 fast"), 1);
    // The lower-case name with trailing words loads the same file. The lookup by the upper-case
    // name still finds it, because module names are compared without regard to case.
    EXPECT_EQ(LoadedFile("OVXDI_TEST_PLUGIN.DLL"), PLUGIN_PATH);
}

TEST_F(PlugIn, ACopyBesideTheDriverInterfaceComesFirst) {
    // The copy beside the library is the form without read_image, so it
    // shows itself in what DI_read_image answers too.
    ASSERT_TRUE(CopyFileA(PLUGIN_NO_READ_IMAGE_PATH, "C:\\OVX\\bin\\ovxdi_test_plugin.so", FALSE));
    // A copy in C:\OVX\bin now exists as well as the one at PLUGIN_PATH, and the one in C:\OVX\bin
    // is the one loaded.
    ASSERT_EQ(di_.initialize(kPlugInPath), 1);
    EXPECT_EQ(LoadedFile("OVXDI_TEST_PLUGIN.DLL"), "C:\\OVX\\bin\\ovxdi_test_plugin.so");
    AcquisitionParams block = Block(8, 8, 128);
    std::vector<std::uint8_t> image(128, 0xEE);
    // With no read_image export, DI_readImage answers 0 and leaves every byte of the buffer at
    // 0xEE.
    EXPECT_EQ(di_.readImage(image.data(), &block), 0);
    EXPECT_EQ(image, std::vector<std::uint8_t>(128, 0xEE));
}

TEST_F(PlugIn, ALibraryInTheCurrentFolderIsNeverLoaded) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Work", nullptr));
    ASSERT_TRUE(CopyFileA(PLUGIN_PATH, "C:\\Work\\planted.so", FALSE));
    char previous[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryA(sizeof previous, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\Work"));
    // The platform's own search would find it there.
    HMODULE planted = LoadLibraryA("PLANTED.DLL");
    ASSERT_NE(planted, nullptr);
    FreeLibrary(planted);
    ASSERT_EQ(GetModuleHandleA("PLANTED.DLL"), nullptr);

    // The driver interface refuses the name and leaves nothing loaded, although the platform's
    // search would have found the file.
    EXPECT_EQ(di_.initialize("\\\\.\\PLANTED.DLL"), 0);
    EXPECT_EQ(GetModuleHandleA("PLANTED.DLL"), nullptr);
    // Restores the folder for later tests.
    SetCurrentDirectoryA(previous);
}

TEST_F(PlugIn, ANameWithAFolderInItIsNeverLoaded) {
    // Each name would reach C:\Work\planted.so from the driver interface's
    // folder C:\OVX\bin, or the copy in a folder below it.
    CreateDirectoryA("C:\\Work", nullptr);
    ASSERT_TRUE(CopyFileA(PLUGIN_PATH, "C:\\Work\\planted.so", FALSE));
    CreateDirectoryA("C:\\OVX\\bin\\Sub", nullptr);
    ASSERT_TRUE(CopyFileA(PLUGIN_PATH, "C:\\OVX\\bin\\Sub\\planted.so", FALSE));
    // The names cover folders going up, forward slashes, a folder below, an absolute path and a
    // drive-relative path. Each must answer 0 with no PLANTED module loaded, so this holds
    // whichever form a folder takes.
    for (const char* path : {"\\\\.\\..\\..\\Work\\PLANTED.DLL", "\\\\.\\../../Work/PLANTED.DLL",
                             "\\\\.\\SUB\\PLANTED.DLL", "\\\\.\\SUB/PLANTED.DLL", "\\\\.\\C:\\WORK\\PLANTED.DLL",
                             "\\\\.\\C:..\\..\\WORK\\PLANTED.DLL"}) {
        EXPECT_EQ(di_.initialize(path), 0) << path;
        EXPECT_EQ(GetModuleHandleA("PLANTED.DLL"), nullptr) << path;
    }
}

TEST_F(PlugIn, APathWithoutTheDevicePrefixNamesNoLibrary) {
    ASSERT_TRUE(CopyFileA(PLUGIN_PATH, "C:\\OVX\\bin\\ovxdi_test_plugin.so", FALSE));
    // A full path to a file that exists is refused when it lacks the prefix.
    EXPECT_EQ(di_.initialize("C:\\OVX\\bin\\ovxdi_test_plugin.dll"), 0);
    // A prefixed name with no such file is refused too.
    EXPECT_EQ(di_.initialize("\\\\.\\NO_SUCH_PLUGIN.DLL"), 0);
}

TEST_F(PlugIn, WithoutARequiredExportTheLibraryIsRefusedAndFreed) {
    // The library lacks footpedal, so it is refused, and it must also be freed rather than left
    // loaded.
    EXPECT_EQ(di_.initialize("\\\\.\\OVXDI_TEST_PLUGIN_NO_FOOTPEDAL.DLL"), 0);
    EXPECT_EQ(GetModuleHandleA("OVXDI_TEST_PLUGIN_NO_FOOTPEDAL.DLL"), nullptr);
    // Without an optional one it is accepted; its ReadImage answers false.
    ASSERT_EQ(di_.initialize("\\\\.\\OVXDI_TEST_PLUGIN_NO_READ_IMAGE.DLL"), 1);
    // The behaviour of this form is found by its own module name, since the complete plug-in is
    // not loaded.
    PlugInBehaviour* behaviour = Behaviour("OVXDI_TEST_PLUGIN_NO_READ_IMAGE.DLL");
    ASSERT_NE(behaviour, nullptr);
    AcquisitionParams block = Block(8, 8, 128);
    std::vector<std::uint8_t> image(128, 0xEE);
    EXPECT_EQ(di_.readImage(image.data(), &block), 0);
    // No transfer at all shows that DI_readImage answered 0 without falling back to acquire.
    EXPECT_EQ(behaviour->transfers, 0);
    // acquire still works in this form and delivers the whole frame.
    EXPECT_EQ(di_.acquire(image.data(), &block), 1);
    EXPECT_EQ(image, Frame(128));
}

TEST_F(PlugIn, UninitialiseFreesTheLibrary) {
    Open();
    // Uninitialising must free the library, not only drop the device object.
    di_.uninitialize();
    EXPECT_EQ(GetModuleHandleA("OVXDI_TEST_PLUGIN.DLL"), nullptr);
}

// --- the operations -----------------------------------------------------------------

TEST_F(PlugIn, QueriesPassOnWhatThePlugInFills) {
    PlugInBehaviour& plugIn = Open();
    plugIn.serial = 2004711;
    plugIn.hardwareType = 3;
    plugIn.technology = TECH_VLST_B;
    // The port argument is not handed to the plug-in; each query passes on what the plug-in
    // filled.
    EXPECT_EQ(di_.serialNumber(0x300), 2004711);
    EXPECT_EQ(di_.hardwareType(0x300), 3);
    EXPECT_EQ(di_.technology(0x300), TECH_VLST_B);
    // Nonsense is passed on as it came.
    plugIn.serial = -77;
    plugIn.hardwareType = -5;
    plugIn.technology = 1234;
    EXPECT_EQ(di_.serialNumber(0x300), -77);
    EXPECT_EQ(di_.hardwareType(0x300), -5);
    EXPECT_EQ(di_.technology(0x300), 1234);
    // A serial number the plug-in fails to read is -1, whatever it filled.
    plugIn.serial = 55;
    plugIn.serialResult = 0;
    // The plug-in filled 55, but its failed result turns the answer into -1.
    EXPECT_EQ(di_.serialNumber(0x300), -1);
}

TEST_F(PlugIn, TheIdentificationIsCopiedOnlyWhenThePlugInSucceeds) {
    PlugInBehaviour& plugIn = Open();
    // A pattern of 200 - i, distinct from the caller's 0x33 bytes, shows which bytes came from the
    // plug-in.
    for (int i = 0; i < 46; ++i) plugIn.idData[i] = static_cast<std::uint8_t>(200 - i);
    ID_DATA record{};
    std::memset(record.bytes, 0x33, sizeof record.bytes);
    ASSERT_EQ(di_.getIdData(&record), 1);
    for (int i = 0; i < 46; ++i) EXPECT_EQ(record.bytes[i], 200 - i) << i;
    // The plug-in is handed a zeroed record of its own with the size first.
    EXPECT_EQ(plugIn.lastIdSize, 46);
    // The plug-in never sees the caller's 0x33 bytes: it gets a record of its own whose first byte
    // is 46 and whose other 45 bytes are zero.
    EXPECT_EQ(plugIn.lastIdRecord[0], 46);
    EXPECT_EQ(std::count(plugIn.lastIdRecord + 1, plugIn.lastIdRecord + 46, 0), 45);

    plugIn.idResult = 0;
    std::memset(record.bytes, 0x33, sizeof record.bytes);
    // When idResult is 0, all 46 of the caller's bytes stay 0xEE... rather, stay 0x33, so nothing
    // is copied on failure.
    EXPECT_EQ(di_.getIdData(&record), 0);
    EXPECT_EQ(std::count(record.bytes, record.bytes + 46, 0x33), 46);
}

TEST_F(PlugIn, CommandsReachThePlugInWithoutThePort) {
    PlugInBehaviour& plugIn = Open();
    // Different port values are passed to show that the plug-in entry points take none; only the
    // counts are checked.
    di_.reset(0x308);
    di_.powerOn(0x30E);
    di_.powerOn(0x30E);
    di_.powerOff(0x30F);
    di_.setupAcquire();
    di_.endAcquire();
    // A second endAcquire also reaches the plug-in, so repeated commands are not filtered out.
    di_.endAcquire();
    EXPECT_EQ(plugIn.resets, 1);
    EXPECT_EQ(plugIn.powerOns, 2);
    EXPECT_EQ(plugIn.powerOffs, 1);
    EXPECT_EQ(plugIn.setups, 1);
    EXPECT_EQ(plugIn.ends, 2);
}

TEST_F(PlugIn, ThePedalByteIsThePlugInsOwn) {
    PlugInBehaviour& plugIn = Open();
    for (std::uint8_t pedal : {0x00, 0x5A, 0xDF, 0xFF}) {
        plugIn.pedal = pedal;
        // The byte comes back unchanged at this level; turning it into pressed switches happens
        // above the driver interface.
        EXPECT_EQ(di_.footpedal(0x300), pedal);
    }
}

TEST_F(PlugIn, OptionalAnswersCountOnlyWhenThePlugInReportsSuccess) {
    PlugInBehaviour& plugIn = Open();
    int version = -1;
    plugIn.version = 0x0203;
    EXPECT_EQ(di_.hardwareVersion(&version), 1);
    EXPECT_EQ(version, 0x0203);
    plugIn.versionResult = 2;  // only exactly 1 is success
    version = -1;
    // On failure, the caller's version keeps its -1.
    EXPECT_EQ(di_.hardwareVersion(&version), 0);
    EXPECT_EQ(version, -1);

    plugIn.imageStatus = IMAGE_STATUS_READY;
    EXPECT_EQ(di_.imageStatus(), IMAGE_STATUS_READY);
    plugIn.imageStatus = 77;  // out of range, passed on
    EXPECT_EQ(di_.imageStatus(), 77);
    plugIn.imageStatusResult = 0;
    // A failed status read answers 0, whatever status the plug-in filled.
    EXPECT_EQ(di_.imageStatus(), 0);

    AcquisitionParams block = Block(64, 48, 6144);
    // When the plug-in returns 1, the driver interface answers IMAGE_STATUS_AUTO_ARMED rather than
    // the plug-in's own 1.
    EXPECT_EQ(di_.setAutoAcquire(&block, 1), IMAGE_STATUS_AUTO_ARMED);
    EXPECT_EQ(plugIn.lastOn, 1);
    // The plug-in is handed 36 as the block size and a byte-for-byte copy of the block.
    EXPECT_EQ(plugIn.lastBlockSize, 36);
    EXPECT_EQ(std::memcmp(&plugIn.lastBlock, &block, sizeof block), 0);
    plugIn.autoAcquireResult = 0;
    // When the plug-in fails, the answer is 0, yet the `on` value of 0 still reaches it.
    EXPECT_EQ(di_.setAutoAcquire(&block, 0), 0);
    EXPECT_EQ(plugIn.lastOn, 0);
}

// --- frames -----------------------------------------------------------------------------

TEST_F(PlugIn, AcquireHandsTheFrameSizeAndACopyOfTheBlock) {
    PlugInBehaviour& plugIn = Open();
    // The buffer length is exactly 2 x width x height, 6144 bytes for 64 x 48.
    AcquisitionParams block = Block(64, 48, 2 * 64 * 48);
    const AcquisitionParams sent = block;
    std::vector<std::uint8_t> image(2 * 64 * 48, 0xEE);
    ASSERT_EQ(di_.acquire(image.data(), &block), 1);
    EXPECT_EQ(image, Frame(image.size()));
    EXPECT_EQ(plugIn.lastLength, 2 * 64 * 48);
    EXPECT_EQ(plugIn.lastBlockSize, 36);
    // The plug-in received the block as it was sent.
    EXPECT_EQ(std::memcmp(&plugIn.lastBlock, &sent, sizeof sent), 0);
    // The caller's block is unchanged after the call.
    EXPECT_EQ(std::memcmp(&block, &sent, sizeof sent), 0);
}

TEST_F(PlugIn, NothingIsWrittenPastTheBuffersLength) {
    PlugInBehaviour& plugIn = Open();
    // The caller's buffer holds 1000 bytes of a 6144-byte frame; what lies
    // behind it is not the caller's.
    std::vector<std::uint8_t> memory(1000 + 64, 0xEE);
    // bufferLength is 1000, but width and height still describe a 6144-byte frame.
    AcquisitionParams block = Block(64, 48, 1000);
    ASSERT_EQ(di_.acquire(memory.data(), &block), 1);
    // The plug-in is asked for the whole 2 x 64 x 48 = 6144 bytes, not the buffer length, so only
    // 1000 bytes may come back to the caller.
    EXPECT_EQ(plugIn.lastLength, 2 * 64 * 48);
    std::vector<std::uint8_t> expected = Frame(1000);
    expected.resize(memory.size(), 0xEE);
    // The first 1000 bytes hold the frame, and the 64 bytes behind them are still 0xEE.
    EXPECT_EQ(memory, expected);

    std::fill(memory.begin(), memory.end(), 0xEE);
    // readImage with the same block keeps to the same limit.
    ASSERT_EQ(di_.readImage(memory.data(), &block), 1);
    EXPECT_EQ(memory, expected);
}

struct FailureCase {
    const char* name;
    bool read;              // read_image, else acquire
    std::int32_t plugInCode;  // what the plug-in leaves (0: nothing)
    std::int32_t code;      // what the caller finds in the first four bytes
};
// gtest uses this to print a case by its name.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class PlugInFailures : public PlugIn, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PlugInFailures, LeaveTheirCodeAndNothingElse) {
    const FailureCase& c = GetParam();
    PlugInBehaviour& plugIn = Open();
    // Both results fail, so the case's `read` flag alone picks the path.
    plugIn.acquireResult = plugIn.readResult = 0;
    plugIn.failureCode = c.plugInCode;
    AcquisitionParams block = Block(16, 16, 512);
    std::vector<std::uint8_t> image(512, 0xEE);
    EXPECT_EQ(c.read ? di_.readImage(image.data(), &block) : di_.acquire(image.data(), &block), 0);
    // The caller's first four bytes hold the expected code. For a read, -8 passes through, while
    // zero or a positive word becomes -4; for acquire, no code leaves 0.
    EXPECT_EQ(FirstInt(image.data()), c.code);
    if (c.read) {  // a read that failed leaves the rest of the buffer alone
        EXPECT_EQ(std::count(image.begin() + 4, image.end(), 0xEE), 508);
    }
}

// The lambda names each instance after its case, so a failure shows, for example,
// ReadWithoutACode.
INSTANTIATE_TEST_SUITE_P(
    Codes, PlugInFailures,
    ::testing::Values(FailureCase{"AcquireWithItsCode", false, -8, -8},
                      // The work buffer the plug-in left untouched is zero.
                      FailureCase{"AcquireWithoutACode", false, 0, 0},
                      FailureCase{"ReadWithItsCode", true, -8, -8},
                      FailureCase{"ReadWithoutACode", true, 0, -4},
                      FailureCase{"ReadWithAPositiveWord", true, 0x01020304, -4}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::uint16_t width, height;
    std::int32_t code;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class PlugInRefusals : public PlugIn, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PlugInRefusals, BlocksWithoutAFrameOrTooLargeNeverReachThePlugIn) {
    const RefusalCase& c = GetParam();
    PlugInBehaviour& plugIn = Open();
    // The buffer is 64 bytes, and only width and height decide the refusal.
    AcquisitionParams block = Block(c.width, c.height, 64);
    std::vector<std::uint8_t> image(64, 0xEE);
    EXPECT_EQ(di_.acquire(image.data(), &block), 0);
    EXPECT_EQ(FirstInt(image.data()), c.code);
    image.assign(64, 0xEE);
    EXPECT_EQ(di_.readImage(image.data(), &block), 0);
    EXPECT_EQ(FirstInt(image.data()), c.code);
    // Neither acquire nor read_image reached the plug-in, so each refusal happens before any
    // transfer.
    EXPECT_EQ(plugIn.transfers, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, PlugInRefusals,
    ::testing::Values(RefusalCase{"NoWidth", 0, 48, -3}, RefusalCase{"NoHeight", 64, 0, -3},
                      // 2 x 16385 x 8192 bytes is just over 256 MB.
                      RefusalCase{"JustOver256MB", 16385, 8192, -4},
                      RefusalCase{"Largest", 65535, 65535, -4}),
    [](const auto& info) { return std::string(info.param.name); });

// --- through the acquisition library -----------------------------------------------

class PlugInTake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ovx_.Load());
        // The acquisition library is opened on the plug-in's name, and the plug-in behaviour is
        // looked up after that, since the library is loaded only then.
        ASSERT_NO_FATAL_FAILURE(ovx_.Open("OVXDI_TEST_PLUGIN.DLL"));
        plugIn_ = Behaviour();
        ASSERT_NE(plugIn_, nullptr);
        // A sensor of 64 x 48 pixels, as its identification tells.
        plugIn_->serial = 2004711;
        // Only these four bytes of the identification are set, and the rest stay zero.
        plugIn_->idData[0] = 46;
        plugIn_->idData[1] = 0xA0;
        plugIn_->idData[25] = 64;
        plugIn_->idData[27] = 48;
    }
    void TearDown() override { ovx_.Close(); }

    AcquisitionLibrary ovx_;
    PlugInBehaviour* plugIn_ = nullptr;
};

TEST_F(PlugInTake, DriverCodesBecomeTheTakesResult) {
    std::vector<std::uint8_t> image(2 * 64 * 48);
    plugIn_->acquireResult = 0;
    plugIn_->failureCode = -8;
    // The plug-in's -8 becomes the take's result as it is.
    EXPECT_EQ(ovx_.takeXray(64, 48, image.data()), -8);
    // The take asked for a 64 x 48 frame of 2 x 64 x 48 bytes, with a block of those sizes.
    EXPECT_EQ(plugIn_->lastLength, 2 * 64 * 48);
    EXPECT_EQ(plugIn_->lastBlock.width, 64);
    EXPECT_EQ(plugIn_->lastBlock.height, 48);
    plugIn_->failureCode = 0;
    // A failure without a code gives -4 at this level, where DI_acquire itself leaves 0 in the
    // buffer.
    EXPECT_EQ(ovx_.takeXray(64, 48, image.data()), -4);
    plugIn_->acquireResult = 1;
    EXPECT_GE(ovx_.takeXray(64, 48, image.data()), 0);
    // Each of the three takes, failed or not, called setup and end once.
    EXPECT_EQ(plugIn_->setups, 3);
    EXPECT_EQ(plugIn_->ends, 3);
}

TEST_F(PlugInTake, AnArmedAutomaticTakeReadsThroughReadImage) {
    OVX_set_auto_acquire_fn setAutoAcquire = nullptr;
    ovx_.Bind(setAutoAcquire, "OVX_set_auto_acquire");
    // acquireResult stays 1 throughout, so the -8 and -4 below can come only from read_image.
    plugIn_->imageStatus = IMAGE_STATUS_IDLE;  // a device that reports no status cannot arm
    ASSERT_EQ(setAutoAcquire(15, 15, 40, 1), IMAGE_STATUS_AUTO_ARMED);
    std::vector<std::uint8_t> image(2 * 64 * 48);
    plugIn_->readResult = 0;
    plugIn_->failureCode = -8;
    EXPECT_EQ(ovx_.takeXray(64, 48, image.data()), -8);
    plugIn_->failureCode = 0;
    EXPECT_EQ(ovx_.takeXray(64, 48, image.data()), -4);
    // One transfer per take.
    EXPECT_EQ(plugIn_->transfers, 2);
}

TEST_F(PlugInTake, QueriesAnswerFromThePlugIn) {
    plugIn_->technology = TECH_VLST_A;
    plugIn_->hardwareType = 3;
    plugIn_->pedal = 0xDF;  // bit 4 up, bit 5 down
    EXPECT_EQ(ovx_.serialNumber(), 2004711);
    EXPECT_EQ(ovx_.technology(), TECH_VLST_A);
    EXPECT_EQ(ovx_.boardType(), 3);
    // 0xDF has bit 4 set and bit 5 clear, so bit 0 is 0 and bit 1 is 1, which gives 2.
    EXPECT_EQ(ovx_.footpedal(), 2);
}

}  // namespace
}  // namespace boards_test
