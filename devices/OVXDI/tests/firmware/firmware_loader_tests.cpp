// The firmware loader: packets, .obj images and names on their own, then
// downloads into the remote simulator in the kernel host through usbovx,
// checked by the simulated remote's own firmware state and, for what goes
// on the wire, by tshark reading a usbmon capture.
#include "firmware/firmware_loader.h"
#include "usb/usb_device.h"
#include "usb_capture.h"

#include <ovx/kernel/kernel_control.h>
#include <ovx/kernel/user_address.h>
#include <ovx/platform/clock.h>
#include <ovx/sim/firmware.h>
#include <ovx/testing/machine.h>
#include <win/kernel.h>
#include <win/resources.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using ovx::kernel::KernelControl;
using ovxdi::FirmwareLoader;
using ovxdi::UsbDevice;

// Little-endian encoding, for example 0x12345678 becomes 78 56 34 12.
Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}
// An .obj file: u32 first, u32 byte count, then `words` u32 values.
Bytes Obj(std::uint32_t first, std::uint32_t count, std::size_t words) {
    // Word i is 0xABCD0000 | i, so its low 16 bits are i, which ObjImage checks. The count is
    // written independently of the number of words, so inconsistent files can be built.
    Bytes obj = Le32(first), n = Le32(count);
    obj.insert(obj.end(), n.begin(), n.end());
    for (std::size_t i = 0; i < words; ++i) {
        Bytes w = Le32(0xABCD0000u | static_cast<std::uint32_t>(i));
        obj.insert(obj.end(), w.begin(), w.end());
    }
    return obj;
}

// ---- on their own -----------------------------------------------------------

TEST(LoaderPacket, HeaderAndPayloadLayout) {
    const Bytes header = {'d'};
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The asserts below fix the layout: bytes 0 and 1 are constant, 2 to 3 hold the content length
    // little-endian, 4 is the stream number passed in, then the header and the payload, and the
    // last two bytes are zero. Here 11 bytes of content give 11 + 7 = 18.
    Bytes packet = ovxdi::BuildLoaderPacket(2, header, payload);
    ASSERT_EQ(packet.size(), 18u);
    EXPECT_EQ(packet[0], 0xB6);
    EXPECT_EQ(packet[1], 0xC3);
    // 11 = 1 header byte + 10 payload bytes.
    EXPECT_EQ(packet[2] | packet[3] << 8, 11);
    EXPECT_EQ(packet[4], 2);
    EXPECT_EQ(packet[5], 'd');
    EXPECT_EQ(Bytes(packet.begin() + 6, packet.begin() + 16), payload);
    EXPECT_EQ(packet[16], 0);
    EXPECT_EQ(packet[17], 0);

    // The largest content whose request length (content + 7) fits 16 bits.
    Bytes big(0xFFFF - 7 - 1, 0x5A);
    // The content is 1 + 0xFFF7 = 0xFFF8 bytes, and 0xFFF8 + 7 = 0xFFFF.
    EXPECT_EQ(ovxdi::BuildLoaderPacket(3, header, big).size(), 0xFFFFu);
    big.push_back(0);
    // One more byte would make the length 0x10000, which does not fit, so the packet is refused
    // with an empty result.
    EXPECT_TRUE(ovxdi::BuildLoaderPacket(3, header, big).empty());
}

// The first u32 must be 0. The byte count must be non-zero, even, and no more than two bytes for
// each u32 in the file: Obj(0, 10, 4) asks for 10 but four words supply 8. An even count of 0xFFF6
// is accepted and 0xFFF8 is refused. A file shorter than its 8-byte header is refused.
TEST(ObjImage, AcceptedAndRefused) {
    struct Case { const char* what; Bytes obj; bool good; };
    const Case cases[] = {
        {"four words", Obj(0, 8, 4), true},
        {"more words in the file than counted", Obj(0, 4, 9), true},
        {"first value not 0", Obj(1, 8, 4), false},
        {"byte count 0", Obj(0, 0, 4), false},
        {"odd byte count", Obj(0, 7, 4), false},
        {"byte count larger than the file", Obj(0, 10, 4), false},
        {"header cut short", Bytes{0, 0, 0, 0, 8, 0}, false},
        {"count beyond one packet", Obj(0, 0xFFFF - 7, (0xFFFF - 7) / 2 + 1), false},
        {"count filling one packet", Obj(0, 0xFFFF - 8 - 1, (0xFFFF - 9) / 2), true},
    };
    for (const Case& c : cases) {
        Bytes words;
        ASSERT_EQ(ovxdi::ParseObjImage(c.obj, words), c.good) << c.what;
        if (!c.good) continue;
        // Only bytes 4 to 6 of the count are read, which is enough because every count here is
        // below 2^24.
        const std::uint32_t n = c.obj[4] | c.obj[5] << 8 | c.obj[6] << 16;
        ASSERT_EQ(words.size(), n) << c.what;
        // The output keeps two bytes from each u32, low byte first, so the count is in output
        // bytes.
        for (std::size_t i = 0; i < n / 2; ++i) {  // the low 16 bits of each u32
            ASSERT_EQ(words[2 * i], static_cast<std::uint8_t>(i)) << c.what;
            ASSERT_EQ(words[2 * i + 1], static_cast<std::uint8_t>(i >> 8)) << c.what;
        }
    }
}

// Each known technology has its own name stem. Some revisions get a name that carries the revision
// in lower-case hex and set byRevision. Others get the stem plus "drv" and clear it, except
// technology 9, which keeps the revision in the name even then. Unknown technologies give an empty
// name but still set the flag as listed.
TEST(SensorFirmwareName, ByTechnologyAndRevision) {
    struct Case { int technology; std::uint8_t revision; const char* name; bool byRevision; };
    const Case cases[] = {
        {1, 0x34, "ccd34", true},      {1, 0x23, "ccddrv", false},   {1, 0x24, "ccd24", true},
        {1, 0xFF, "ccddrv", false},    {2, 0x34, "aps34", true},     {2, 0x10, "apsdrv", false},
        {5, 0x34, "vlsta34", true},    {5, 0x20, "vlstdrv", false},  {6, 0x3a, "vlstb3a", true},
        {6, 0x00, "vlstbdrv", false},  {8, 0x40, "wirel40", true},   {8, 0xFF, "wireldrv", false},
        {9, 0x34, "selfdrv34", true},  {9, 0x17, "selfdrv17", false}, {3, 0x34, "", true},
        {0, 0x34, "", true},           {7, 0x20, "", false},         {999, 0x34, "", true},
    };
    for (const Case& c : cases) {
        // Starting from the opposite value proves the function writes the flag in every case.
        bool byRevision = !c.byRevision;
        EXPECT_EQ(ovxdi::SensorFirmwareName(c.technology, c.revision, &byRevision), c.name)
            << c.technology << " " << int{c.revision};
        EXPECT_EQ(byRevision, c.byRevision) << c.technology << " " << int{c.revision};
    }
}

// Resources are found regardless of letter case ("vlsta34.obj", "Initfw34.Bin"). The same sizes
// are found under type "FILE" in the library module itself.
TEST(FirmwareResources, NamesAndSizes) {
    struct Case { const char* name; std::size_t bytes; };
    const Case cases[] = {
        {"OVXBASE.BIN", 4096},  {"INITFW34.BIN", 2047}, {"VLSTA34.OBJ", 3180},   {"VLSTA34.FIX", 260},
        {"VLSTB34.OBJ", 3192},  {"VLSTB34.FIX", 262},   {"SELFDRV34.OBJ", 3628}, {"SELFDRV34.FIX", 328},
        {"QTUDRAM.OBJ", 1068},  {"QTUDRAM.FIX", 84},    {"vlsta34.obj", 3180},   {"Initfw34.Bin", 2047},
    };
    for (const Case& c : cases) EXPECT_EQ(ovxdi::FirmwareResource(c.name).size(), c.bytes) << c.name;
    // The library itself carries them, read as a data file.
    HMODULE library = LoadLibraryExA("OVXDI.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(library, nullptr);
    for (const Case& c : cases) {
        HRSRC resource = FindResourceA(library, c.name, "FILE");
        ASSERT_NE(resource, nullptr) << c.name;
        EXPECT_EQ(SizeofResource(library, resource), c.bytes) << c.name;
    }
    FreeLibrary(library);
    // A name with no carried resource, or an empty name, gives an empty image.
    EXPECT_TRUE(ovxdi::FirmwareResource("vlstdrv.obj").empty());
    EXPECT_TRUE(ovxdi::FirmwareResource("").empty());
    // The images are the simulator's own.
    auto vlsta = ovx::sim::FirmwareNamed("VLSTA34.OBJ");
    ASSERT_TRUE(vlsta);
    auto carried = ovxdi::FirmwareResource("VLSTA34.OBJ");
    EXPECT_EQ(Bytes(carried.begin(), carried.end()), vlsta->bytes);
}

// ---- files --------------------------------------------------------------

// Host path of a Windows path under the machine root ("C:\X" -> root/c/X).
bool WriteFileAt(const std::string& windowsPath, const Bytes& bytes) {
    // Creates the file or truncates an existing one. Returns true only if every byte was written.
    HANDLE out = CreateFileA(windowsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL good = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(out);
    return good && written == bytes.size();
}
// Returns an empty vector if the file cannot be opened or the read fails, and sizes the buffer
// from GetFileSize.
Bytes ReadFileAt(const std::string& windowsPath) {
    Bytes bytes;
    HANDLE in = CreateFileA(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return bytes;
    bytes.resize(GetFileSize(in, nullptr));
    DWORD read = 0;
    if (!bytes.empty() && !ReadFile(in, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) bytes.clear();
    CloseHandle(in);
    return bytes;
}
// True for any existing file or folder.
bool Exists(const std::string& windowsPath) { return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Each PrivateTempFolder is a new folder under the temp path, different for each instance, and
// ends with a backslash. Destroying it removes the folder together with the files written into it.
TEST(PrivateTempFolder, FreshFolderRemovedWithItsFiles) {
    std::string first, second;
    {
        ovxdi::PrivateTempFolder folder, other;
        first = folder.Path();
        second = other.Path();
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(first.back(), '\\');
        EXPECT_NE(first, second);
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // rfind with position 0 is a prefix test: the folder lies under GetTempPathA's result.
        EXPECT_EQ(first.rfind(temp, 0), 0u) << first;

        // The resource is written under its own name inside the folder, with the carried bytes.
        ASSERT_TRUE(ovxdi::ExtractResourceToTemp(first.c_str(), "VLSTB34.FIX"));
        auto resource = ovxdi::FirmwareResource("VLSTB34.FIX");
        EXPECT_EQ(ReadFileAt(first + "VLSTB34.FIX"), Bytes(resource.begin(), resource.end()));
        // Rewritten whole over an existing file.
        ASSERT_TRUE(WriteFileAt(first + "QTUDRAM.OBJ", Bytes(5000, 1)));
        ASSERT_TRUE(ovxdi::ExtractResourceToTemp(first.c_str(), "qtudram.obj"));
        EXPECT_EQ(ReadFileAt(first + "qtudram.obj").size(), 1068u);

        struct Refused { std::string folder; const char* name; };
        // Refused: a folder without its final backslash, a name with no resource, a name with a
        // path part, and an empty name.
        const Refused refused[] = {
            {first.substr(0, first.size() - 1), "VLSTB34.FIX"},  // no final backslash
            {first, "NOSUCH.BIN"},
            {first, "..\\VLSTB34.FIX"},
            {first, ""},
        };
        for (const Refused& r : refused) EXPECT_FALSE(ovxdi::ExtractResourceToTemp(r.folder.c_str(), r.name)) << r.name;
        // A refused extraction leaves no file behind.
        EXPECT_FALSE(Exists(first + "NOSUCH.BIN"));
    }
    // The final backslash is dropped so the folder itself is tested. Both are gone after their
    // scope ends.
    EXPECT_FALSE(Exists(first.substr(0, first.size() - 1)));
    EXPECT_FALSE(Exists(second.substr(0, second.size() - 1)));
}

// ---- against the simulated remote -------------------------------------------

using usb_test::ControlSetups;
using usb_test::HaveTshark;
using usb_test::SetupRow;

// A loader whose requests can be watched or made to meet a fault of the
// remote at a chosen request.
class WatchedLoader : public FirmwareLoader {
public:
    using FirmwareLoader::FirmwareLoader;
    // Called with each setup block just before it is sent. The tests use it to arm a remote stall
    // for one chosen request.
    std::function<void(const UsbSetupBlock&)> before;
    // Every block that reached ControlRequest, in order, including any the remote then refused.
    std::vector<UsbSetupBlock> sent;

protected:
    // The block is recorded before the base request runs, so a failed request still appears in
    // sent.
    bool ControlRequest(UsbSetupBlock& block) override {
        if (before) before(block);
        sent.push_back(block);
        return FirmwareLoader::ControlRequest(block);
    }
};

// Each test plugs one simulated remote into the kernel host and drives it through a UsbDevice
// opened on USBOVX.SYS and a WatchedLoader over that device. FirmwareState reads the remote's own
// report to check what it accepted.
class RemoteFirmware : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets and programming pass a hundred times faster.
        ovx::platform::SetTimeScale(100);
        control_ = KernelControl::Connect();
        ASSERT_NE(control_, nullptr);
        // No remote from an earlier test stays plugged.
        for (int port : control_->Ports()) control_->Unplug(port);
    }
    void TearDown() override {
        // The loader is built on *device_, so it is destroyed before the device, here and in Plug.
        loader_.reset();
        device_.reset();
        if (control_)
            for (int port : control_->Ports()) control_->Unplug(port);
    }
    // One remote at a time: a loader and remote from before go first.
    void Plug(const std::string& configuration) {
        loader_.reset();
        device_.reset();
        for (int port : control_->Ports()) control_->Unplug(port);
        LONG status = -1;
        // Plugs the "ovxsim" remote with the given configuration. A port number above 0 means it
        // is present.
        port_ = control_->Plug("ovxsim", configuration, &status);
        ASSERT_GT(port_, 0) << configuration;
        device_ = std::make_unique<UsbDevice>("\\\\.\\USBOVX.SYS");
        ASSERT_TRUE(device_->Reopen());
        // The loader is built over the open device, so it sends through this remote.
        loader_ = std::make_unique<WatchedLoader>(*device_);
    }
    // "state S auto A fw F revision R" -> F
    int FirmwareState() {
        std::string state = control_->Call(port_, "state");
        int s = -1, a = -1, f = -1;
        std::sscanf(state.c_str(), "state %d auto %d fw %d", &s, &a, &f);
        return f;
    }
    // Sends a stall or other command to the remote and returns its reply. The tests expect "ok".
    std::string Fault(const std::string& fault) { return control_->Call(port_, "fault " + fault); }

    std::unique_ptr<KernelControl> control_;
    int port_ = -1;
    std::unique_ptr<UsbDevice> device_;
    std::unique_ptr<WatchedLoader> loader_;
};

struct SensorCase { const char* sensor; int technology; };
class SensorFirmwareDownload : public RemoteFirmware, public ::testing::WithParamInterface<SensorCase> {};

// LoadSensorFirmware moves the remote from firmware state 0 to 1, remembers revision 0x34, and
// makes the device use the protocol number given as the third argument.
TEST_P(SensorFirmwareDownload, CarriedPairIsAcceptedByTheRemote) {
    Plug(std::string("sensor=") + GetParam().sensor + " revision=0x34");
    ASSERT_EQ(FirmwareState(), 0);
    ASSERT_TRUE(loader_->LoadSensorFirmware(GetParam().technology, 0x34, 4));
    EXPECT_EQ(FirmwareState(), 1);
    EXPECT_EQ(loader_->LoadedRevision(), 0x34);
    ASSERT_NE(device_->Protocol(), nullptr);
    EXPECT_EQ(device_->Protocol()->Number(), 4);
    // Read-back first, then the word, fix and start streams.
    ASSERT_EQ(loader_->sent.size(), 4u);
    // The read-back is a vendor IN request for 2 bytes, with value 7 and index 0xFFFC.
    EXPECT_EQ(loader_->sent[0].bmRequestType, 0xC0);
    EXPECT_EQ(loader_->sent[0].wValue, 7);
    EXPECT_EQ(loader_->sent[0].wIndex, 0xFFFC);
    EXPECT_EQ(loader_->sent[0].wLength, 2);
    EXPECT_EQ(loader_->ReadBackWord(), 0x0102);  // the remote's BIOS word at 0xFFFC
    const int streams[] = {2, 3, 6};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(loader_->sent[k + 1].bmRequestType, 0x40);
        EXPECT_EQ(loader_->sent[k + 1].bRequest, 0xFF);
        EXPECT_EQ(loader_->sent[k + 1].wValue, streams[k]);
    }
}

// Each case is named after its sensor.
INSTANTIATE_TEST_SUITE_P(Pairs, SensorFirmwareDownload,
                         ::testing::Values(SensorCase{"vlsta", 5}, SensorCase{"vlstb", 6},
                                           SensorCase{"emulator", 9}),
                         [](const auto& info) { return std::string(info.param.sensor); });

// The loader pair puts the remote into firmware state 15, the state the base station tests start
// from.
TEST_F(RemoteFirmware, LoaderPairStartsTheResidentLoader) {
    Plug("sensor=vlsta revision=0x34");
    ASSERT_TRUE(loader_->LoadPair("qtudram"));
    EXPECT_EQ(FirmwareState(), 15);
}

// The remote's loader checks the technology and revision of what it gets:
// a pair for another sensor travels but starts nothing.
TEST_F(RemoteFirmware, PairForAnotherSensorStartsNothing) {
    Plug("sensor=vlstb revision=0x34");
    // The transfer itself succeeds, so LoadPair returns true, but the firmware state stays 0.
    EXPECT_TRUE(loader_->LoadPair("vlsta34"));
    EXPECT_EQ(FirmwareState(), 0);
    Plug("sensor=vlsta revision=0x35");
    EXPECT_FALSE(loader_->LoadSensorFirmware(5, 0x35, 4));  // no vlsta35 anywhere
    EXPECT_TRUE(loader_->LoadPair("vlsta34"));
    EXPECT_EQ(FirmwareState(), 0);
}

// Technology 3 has no firmware name, so LoadSensorFirmware fails without sending anything and
// keeps the protocol chosen before.
TEST_F(RemoteFirmware, TechnologyWithoutFirmwareLeavesProtocolAlone) {
    Plug("sensor=vlsta revision=0x34");
    ASSERT_TRUE(device_->ChooseProtocol(0x27, 3));
    ASSERT_NE(device_->Protocol(), nullptr);
    EXPECT_EQ(device_->Protocol()->Number(), 3);
    EXPECT_FALSE(loader_->LoadSensorFirmware(3, 0x34, 4));
    ASSERT_NE(device_->Protocol(), nullptr);
    EXPECT_EQ(device_->Protocol()->Number(), 3);
    EXPECT_TRUE(loader_->sent.empty());
    EXPECT_EQ(FirmwareState(), 0);
}

// Result codes of a download from files, each fault of the remote met at
// the request it names (the remote stalls that one request).
struct DownloadCase {
    // The case name. Non-alphanumeric characters become '_' in the test name.
    const char* what;
    // Whether pair.obj and pair.fix are written for this case.
    bool obj, fix;
    Bytes objBytes, fixBytes;  // empty: the simulator's vlsta pair
    int stallStream;           // -1: none
    // The result DownloadObjFix must return.
    int expected;
};

class DownloadResults : public RemoteFirmware, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadResults, FromFiles) {
    const DownloadCase& c = GetParam();
    Plug("sensor=vlsta revision=0x34");
    ovxdi::PrivateTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // The base path has no extension. DownloadObjFix is given this path, and the files it needs
    // are written as base + ".obj" and base + ".fix".
    const std::string base = folder.Path() + "pair";
    Bytes obj = c.objBytes, fix = c.fixBytes;
    if (obj.empty()) obj = ovx::sim::FirmwareNamed("VLSTA34.OBJ")->bytes;
    if (fix.empty()) fix = ovx::sim::FirmwareNamed("VLSTA34.FIX")->bytes;
    if (c.obj) {
        ASSERT_TRUE(WriteFileAt(base + ".obj", obj));
    }
    if (c.fix) {
        ASSERT_TRUE(WriteFileAt(base + ".fix", fix));
    }
    // Arms a single stall just before the stream request whose wValue equals stallStream. 255 is
    // 0xFF, the bRequest of the stream requests.
    loader_->before = [&](const UsbSetupBlock& block) {
        if (block.bmRequestType == 0x40 && block.bRequest == 0xFF && block.wValue == c.stallStream) {
            EXPECT_EQ(Fault("stall 255 1"), "ok");
        }
    };
    EXPECT_EQ(loader_->DownloadObjFix(base.c_str()), c.expected) << c.what;
    // The remote reaches firmware state 1 only when the download returns 0.
    EXPECT_EQ(FirmwareState(), c.expected == 0 ? 1 : 0) << c.what;
    // The read-back always goes first; refused images send no stream.
    ASSERT_FALSE(loader_->sent.empty());
    EXPECT_EQ(loader_->sent[0].bmRequestType, 0xC0);
    // Codes 1 to 3 (no obj, no fix, obj refused) stop after the read-back.
    if (c.expected >= 1 && c.expected <= 3) {
        EXPECT_EQ(loader_->sent.size(), 1u) << c.what;
    }
}

// Results: 0 success, 1 no obj, 2 no fix, 3 obj refused by the parser (including a count too large
// for one packet), 4 word stream stalled, 5 fix stream stalled or a fix too large for one packet,
// 6 start stalled.
INSTANTIATE_TEST_SUITE_P(
    Codes, DownloadResults,
    ::testing::Values(DownloadCase{"good", true, true, {}, {}, -1, 0},
                      DownloadCase{"no obj", false, true, {}, {}, -1, 1},
                      DownloadCase{"no fix", true, false, {}, {}, -1, 2},
                      DownloadCase{"first value not 0", true, true, Obj(1, 8, 4), {}, -1, 3},
                      DownloadCase{"odd byte count", true, true, Obj(0, 7, 4), {}, -1, 3},
                      DownloadCase{"count beyond the file", true, true, Obj(0, 400, 10), {}, -1, 3},
                      DownloadCase{"obj beyond one packet", true, true, Obj(0, 70000, 35000), {}, -1, 3},
                      DownloadCase{"words stalled", true, true, {}, {}, 2, 4},
                      DownloadCase{"fix stalled", true, true, {}, {}, 3, 5},
                      DownloadCase{"fix beyond one packet", true, true, {}, Bytes(70000, 7), -1, 5},
                      DownloadCase{"start stalled", true, true, {}, {}, 6, 6}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// An odd-length .fix is sent as it stands; an empty one sends no fix stream.
TEST_F(RemoteFirmware, FixOfAnyLengthFromMemory) {
    Plug("sensor=vlsta revision=0x34");
    auto obj = ovx::sim::FirmwareNamed("VLSTA34.OBJ")->bytes;
    const Bytes odd(33, 0x11), none;
    // The 33-byte fix goes as stream 3, in a request of 41 bytes: 33 bytes of content plus one
    // header byte and the 7 fixed bytes of the packet.
    EXPECT_EQ(loader_->DownloadObjFix(obj, odd), 0);
    ASSERT_EQ(loader_->sent.size(), 4u);
    EXPECT_EQ(loader_->sent[2].wValue, 3);
    EXPECT_EQ(loader_->sent[2].wLength, 33 + 8);
    EXPECT_EQ(FirmwareState(), 1);
    loader_->sent.clear();
    // With no fix, only the read-back, the words and the start (stream 6) go out.
    EXPECT_EQ(loader_->DownloadObjFix(obj, none), 0);
    ASSERT_EQ(loader_->sent.size(), 3u);
    EXPECT_EQ(loader_->sent[2].wValue, 6);
    // The two flags say whether the obj and the fix are present. Clearing either gives the same
    // code as a missing file: 1 for the obj, 2 for the fix.
    EXPECT_EQ(loader_->DownloadObjFix(obj, odd, false, true), 1);
    EXPECT_EQ(loader_->DownloadObjFix(obj, odd, true, false), 2);
}

// On the wire (tshark's reading): header 'd' and 10 payload bytes travel
// as an 18-byte data stage whose length field reads 11.
TEST_F(RemoteFirmware, LoaderPacketOnTheWire) {
    // The expected data reads: the two constant bytes, 0b 00 for length 11, 03 for the stream, 64
    // for 'd', payload 01 to 0a, and the two zero bytes.
    Plug("sensor=vlsta revision=0x34");
    const std::string capture = ovx::testing::RootPath() + "/packet.pcap";
    ASSERT_TRUE(control_->StartCapture(capture));
    const std::uint8_t d = 'd';
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_TRUE(loader_->SendPacket(3, &d, 1, payload.data(), payload.size()));
    control_->StopCapture();
    // The skip comes after the capture, so the send itself is still checked without tshark.
    if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed";
    auto rows = ControlSetups(capture);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, 0x40);
    EXPECT_EQ(rows[0].request, 0xFF);
    EXPECT_EQ(rows[0].value, 3);
    EXPECT_EQ(rows[0].index, 0);
    EXPECT_EQ(rows[0].length, 18);
    std::string data = rows[0].data;
    // tshark prints the data stage as colon-separated hex bytes.
    data.erase(std::remove(data.begin(), data.end(), ':'), data.end());
    EXPECT_EQ(data, "b6c30b0003640102030405060708090a0000");
}

TEST_F(RemoteFirmware, SendPacketRefusesWhatItCannotCarry) {
    Plug("sensor=vlsta revision=0x34");
    // With nothing to carry, SendPacket returns true without sending any request.
    EXPECT_TRUE(loader_->SendPacket(2, nullptr, 0, nullptr, 0));  // nothing to carry, nothing sent
    EXPECT_TRUE(loader_->sent.empty());
    const Bytes tooMuch(0xFFFF, 0);
    const std::uint8_t d = 'd';
    // 0xFFFF payload bytes plus a header byte and the 7 fixed bytes exceed 16 bits, so the packet
    // is refused before anything is sent.
    EXPECT_FALSE(loader_->SendPacket(3, &d, 1, tooMuch.data(), tooMuch.size()));
    EXPECT_TRUE(loader_->sent.empty());
}

// Early revisions take the pair without a revision in its name, which the
// library does not carry: it is found beside the host program.
TEST_F(RemoteFirmware, EarlyRevisionLooksBesideTheProgram) {
    // Revision 0x20 for technology 5 maps to the name "vlstdrv", which has no carried resource.
    Plug("sensor=vlsta revision=0x20");
    char program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    std::string folder = program;
    const std::size_t slash = folder.find_last_of("\\/");
    ASSERT_NE(slash, std::string::npos) << folder;
    // Cutting at the last slash leaves the folder that holds the running program.
    folder.resize(slash);
    const std::string base = folder + "\\vlstdrv";
    DeleteFileA((base + ".obj").c_str());
    DeleteFileA((base + ".fix").c_str());
    // With both files deleted, the load fails and the remote keeps state 0.
    EXPECT_FALSE(loader_->LoadSensorFirmware(5, 0x20, 0));
    EXPECT_EQ(FirmwareState(), 0);

    ASSERT_TRUE(WriteFileAt(base + ".obj", ovx::sim::FirmwareNamed("vlstdrv.obj")->bytes));
    ASSERT_TRUE(WriteFileAt(base + ".fix", ovx::sim::FirmwareNamed("vlstdrv.fix")->bytes));
    // The result is kept so the files are deleted before any check runs.
    const bool loaded = loader_->LoadSensorFirmware(5, 0x20, 0);
    DeleteFileA((base + ".obj").c_str());
    DeleteFileA((base + ".fix").c_str());
    EXPECT_TRUE(loaded);
    EXPECT_EQ(FirmwareState(), 1);
    EXPECT_EQ(loader_->LoadedRevision(), 0);  // a name without revision remembers none
    ASSERT_NE(device_->Protocol(), nullptr);
    // The third argument was 0, yet the chosen protocol is numbered 1.
    EXPECT_EQ(device_->Protocol()->Number(), 1);
}

TEST_F(RemoteFirmware, AbsentRemoteLoadsNothing) {
    Plug("sensor=vlsta revision=0x34");
    control_->Unplug(port_);
    // With the remote gone, neither load succeeds, and LoadPair sends no request at all.
    EXPECT_FALSE(loader_->LoadPair("vlsta34"));
    EXPECT_TRUE(loader_->sent.empty());
    EXPECT_FALSE(loader_->LoadBaseFirmware("OVXBASE.BIN"));
}

// The base station's image goes word by word to 0xA000 upward, then the
// program request; tshark reads the requests back from a usbmon capture.
TEST_F(RemoteFirmware, BaseStationImageWordByWord) {
    Plug("sensor=vlsta revision=0x34");
    ASSERT_TRUE(loader_->LoadPair("qtudram"));  // the remote takes words while its loader runs
    ASSERT_EQ(FirmwareState(), 15);
    loader_->sent.clear();
    // Base station mode 1 is what lets the destructor tests below decide whether to reset.
    loader_->SetBaseStationMode(1);
    EXPECT_EQ(loader_->GetBaseStationMode(), 1);
    const std::string capture = ovx::testing::RootPath() + "/base.pcap";
    ASSERT_TRUE(control_->StartCapture(capture));
    ASSERT_TRUE(loader_->LoadBaseFirmware("ovxbase.bin"));
    control_->StopCapture();
    EXPECT_TRUE(loader_->BaseFirmwareLoaded());

    auto image = ovxdi::FirmwareResource("OVXBASE.BIN");
    ASSERT_EQ(image.size(), 4096u);
    // 4096 bytes give 2048 word requests plus the program request. This is checked before the
    // tshark skip, so it runs even without tshark.
    ASSERT_EQ(loader_->sent.size(), 2048u + 1);
    if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed";
    auto rows = ControlSetups(capture);
    ASSERT_EQ(rows.size(), 2048u + 1);
    for (std::size_t k = 0; k < 2048; ++k) {
        const SetupRow& row = rows[k];
        ASSERT_EQ(row.type, 0x40) << k;
        ASSERT_EQ(row.request, 0x50) << k;
        // Word k is image[2k] | image[2k + 1] << 8, written at address 0xA000 + 2k with no data
        // stage.
        ASSERT_EQ(row.value, image[2 * k] | image[2 * k + 1] << 8) << k;
        ASSERT_EQ(row.index, static_cast<long>(0xA000 + 2 * k)) << k;
        ASSERT_EQ(row.length, 0) << k;
    }
    // The program request 0x51 follows the words, with value 0 and index 0xAF00.
    EXPECT_EQ(rows.back().request, 0x51);
    EXPECT_EQ(rows.back().value, 0);
    EXPECT_EQ(rows.back().index, 0xAF00);
}

TEST_F(RemoteFirmware, BaseStationImagesRefused) {
    Plug("sensor=vlsta revision=0x34");
    ASSERT_TRUE(loader_->LoadPair("qtudram"));
    loader_->sent.clear();
    struct Case { const char* what; Bytes image; };
    const Case cases[] = {
        {"odd length", Bytes(4095, 1)},
        {"empty", Bytes{}},
        {"past address 0xFFFF", Bytes(0x6002, 1)},
    };
    // Refused before anything is sent: an odd length, an empty image, and 0x6002 bytes, whose last
    // word would land at 0xA000 + 0x6000 = 0x10000.
    for (const Case& c : cases) EXPECT_FALSE(loader_->WriteBaseImage(c.image)) << c.what;
    EXPECT_TRUE(loader_->sent.empty());
    EXPECT_FALSE(loader_->LoadBaseFirmware("NOSUCH.BIN"));
    // A word the remote refuses stops the download: nothing programmed.
    ASSERT_EQ(Fault("stall 80 1"), "ok");
    EXPECT_FALSE(loader_->LoadBaseFirmware("OVXBASE.BIN"));
    EXPECT_EQ(loader_->sent.size(), 1u);
    EXPECT_FALSE(loader_->BaseFirmwareLoaded());
}

// ---- reset and wait -----------------------------------------------------

int PresentPort(KernelControl& control) {
    auto ports = control.Ports();
    return ports.empty() ? -1 : ports.front();
}

TEST_F(RemoteFirmware, DestructorResetsAndWaitsForTheReturn) {
    Plug("sensor=vlsta revision=0x34");
    ASSERT_TRUE(loader_->LoadSensorFirmware(5, 0x34, 4));
    ASSERT_EQ(FirmwareState(), 1);
    // The destructor resets the remote and waits until it is back on the bus.
    loader_.reset();
    // Back on the bus when the destructor returns, without its sensor firmware.
    EXPECT_TRUE(device_->Reopen());
    port_ = PresentPort(*control_);
    ASSERT_GT(port_, 0);
    EXPECT_EQ(FirmwareState(), 0);
}

TEST_F(RemoteFirmware, DestructorWaitIsBoundedWhenTheRemoteNeverReturns) {
    Plug("sensor=vlsta revision=0x34");
    ASSERT_EQ(Fault("no-return"), "ok");
    const std::uint64_t start = ovx::platform::NowMs();
    loader_.reset();
    const std::uint64_t waited = ovx::platform::NowMs() - start;
    // The remote never came back, so the device cannot be reopened.
    EXPECT_FALSE(device_->Reopen());
    // The wait for the return ran out its 50 x 100 ms, then gave up.
    EXPECT_GE(waited, 5000u);
}

// Runs `work` on a manual clock that never moves: true when it finished
// without waiting on the clock (else the clock is moved on to free it).
bool FinishesWithoutWaiting(const std::function<void()>& work) {
    // The manual clock stays still, so any wait on the platform clock inside the work blocks until
    // the clock is moved.
    ovx::platform::UseManualClock();
    auto done = std::async(std::launch::async, work);
    // Up to 20 real seconds for the work to finish without the clock moving.
    const bool finished = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Moves the clock on in 1000 ms steps until the work ends, so the future never blocks waiting
    // for it.
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        ovx::platform::AdvanceManualClock(1000);
    // Later tests run on the real clock again.
    ovx::platform::UseRealClock();
    return finished;
}

TEST_F(RemoteFirmware, NoRemoteNoResetAndNoWait) {
    Plug("sensor=vlsta revision=0x34");
    control_->Unplug(port_);
    // With no remote present, the destructor neither resets nor waits.
    EXPECT_TRUE(FinishesWithoutWaiting([&] { loader_.reset(); }));
}

TEST_F(RemoteFirmware, BaseStationWithoutItsFirmwareIsNotReset) {
    Plug("sensor=vlsta revision=0x34");
    ASSERT_TRUE(loader_->LoadPair("qtudram"));
    loader_->SetBaseStationMode(1);
    // In base station mode without the base firmware loaded, the destructor sends no reset and
    // does not wait.
    EXPECT_TRUE(FinishesWithoutWaiting([&] { loader_.reset(); }));
    EXPECT_EQ(FirmwareState(), 15);  // still running its loader: no reset came
}

TEST_F(RemoteFirmware, BaseStationWithItsFirmwareIsResetByABareRequest) {
    Plug("sensor=vlsta revision=0x34");
    ASSERT_TRUE(loader_->LoadPair("qtudram"));
    loader_->SetBaseStationMode(1);
    ASSERT_TRUE(loader_->LoadBaseFirmware("OVXBASE.BIN"));
    const std::string capture = ovx::testing::RootPath() + "/reset.pcap";
    ASSERT_TRUE(control_->StartCapture(capture));
    // With the base firmware loaded, destruction sends one vendor request 0x4B with no data stage.
    // The remote comes back without its firmware.
    loader_.reset();
    control_->StopCapture();
    EXPECT_TRUE(device_->Reopen());
    port_ = PresentPort(*control_);
    ASSERT_GT(port_, 0);
    EXPECT_EQ(FirmwareState(), 0);
    if (!HaveTshark()) GTEST_SKIP() << "tshark is not installed";
    auto rows = ControlSetups(capture);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, 0x40);
    EXPECT_EQ(rows[0].request, 0x4B);
    EXPECT_EQ(rows[0].length, 0);
}

}  // namespace
