#pragma once
// The driver-interface library as the acquisition library meets it: a copy
// of OVXDI in a folder of the machine root, with what an installation puts
// beside it (the sensor firmware files it does not carry, the firmware
// programmer ovxflash), the installed USB driver's file in the system folder, and
// the simulated remote plugged into the kernel host.
#include <ovxdi/ovxdi.h>

#include <ovx/kernel/kernel_control.h>
#include <ovx/platform/clock.h>
#include <ovx/platform/machine_root.h>
#include <ovx/platform/ui_automation.h>
#include <ovx/sim/firmware.h>
#include <ovx/sim/remote.h>
#include <ovx/testing/machine.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace sensor_test {

inline constexpr const char* kLibraryFolder = "C:\\OVX\\bin";
inline constexpr const char* kDriverPath = "\\\\.\\USBOVX.SYS";

struct Exports {
    decltype(&DI_initialize) initialize = nullptr;
    decltype(&DI_uninitialize) uninitialize = nullptr;
    decltype(&DI_acquire) acquire = nullptr;
    decltype(&DI_get_ID_data) getIdData = nullptr;
    decltype(&DI_get_serial_number) serialNumber = nullptr;
    decltype(&DI_get_sensor_technology) technology = nullptr;
    decltype(&DI_get_hardware_version) hardwareVersion = nullptr;
    decltype(&DI_get_hardware_type) hardwareType = nullptr;
    decltype(&DI_setup_acquire) setupAcquire = nullptr;
    decltype(&DI_end_acquire) endAcquire = nullptr;
    decltype(&DI_get_image_status) imageStatus = nullptr;
    decltype(&DI_read_image) readImage = nullptr;
    decltype(&DI_set_auto_acquire) setAutoAcquire = nullptr;
    decltype(&DI_is_initialized) initialized = nullptr;
};

// Binds every export of a loaded copy of the library. False when one is
// missing, with its name in `missing`.
inline bool BindExports(HMODULE library, Exports& di, std::string* missing = nullptr) {
    bool all = true;
    const auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(library, name));
        if (slot == nullptr && all) {
            all = false;
            if (missing != nullptr) *missing = name;
        }
    };
    bind(di.initialize, "DI_initialize");
    bind(di.uninitialize, "DI_uninitialize");
    bind(di.acquire, "DI_acquire");
    bind(di.getIdData, "DI_get_ID_data");
    bind(di.serialNumber, "DI_get_serial_number");
    bind(di.technology, "DI_get_sensor_technology");
    bind(di.hardwareVersion, "DI_get_hardware_version");
    bind(di.hardwareType, "DI_get_hardware_type");
    bind(di.setupAcquire, "DI_setup_acquire");
    bind(di.endAcquire, "DI_end_acquire");
    bind(di.imageStatus, "DI_get_image_status");
    bind(di.readImage, "DI_read_image");
    bind(di.setAutoAcquire, "DI_set_auto_acquire");
    bind(di.initialized, "DI_is_initialized");
    return all;
}

inline std::string Windows(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

inline void WriteFileBytes(const std::string& windowsPath, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(ovx::platform::HostPath(windowsPath), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool Copy(const std::string& from, const std::string& to) { return CopyFileA(from.c_str(), to.c_str(), FALSE); }

class LibraryOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        ovx::platform::SetTimeScale(200);
        ovx::ui::ClearMessageBoxes();
        ovx::ui::ClearDialogHandlers();
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        // Tests of one program may share a root: nothing of an earlier
        // test's settings stays.
        SettingsAccessor().Delete("USB", "upgrade_override");
        SettingsAccessor().Delete("OVX", "frame");
        SettingsAccessor().Delete("OVX", "DEBUG");
        CreateDirectoryA("C:\\OVX", nullptr);
        CreateDirectoryA(kLibraryFolder, nullptr);
        ASSERT_TRUE(Copy(OVXDI_PATH, Windows(kLibraryFolder, "OVXDI.so")));
        ASSERT_TRUE(Copy(FLASH_PROGRAM_PATH, Windows(kLibraryFolder, "ovxflash")));
        for (const char* name : {"ccd34.obj", "ccd34.fix", "ccddrv.obj", "ccddrv.fix", "aps30.obj", "aps30.fix"})
            WriteFileBytes(Windows(kLibraryFolder, name), ovx::sim::FirmwareNamed(name)->bytes);
        InstallDriverFile(USBOVX2_CURRENT);
        control_ = ovx::kernel::KernelControl::Connect();
        ASSERT_NE(control_, nullptr);
        for (int port : control_->Ports()) control_->Unplug(port);
    }

    void TearDown() override {
        ovx::ui::ClearDialogHandlers();
        ovx::ui::SetMessageBoxHandler(nullptr);
        if (di_.uninitialize) di_.uninitialize();
        if (library_) FreeLibrary(library_);
        if (control_)
            for (int port : control_->Ports()) control_->Unplug(port);
    }

    static void InstallDriverFile(const char* source) {
        std::string system = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System);
        ASSERT_TRUE(Copy(source, Windows(system, "usbovx2.sys")));
    }
    static void RemoveDriverFile() {
        std::string system = ovx::platform::KnownFolderPath(ovx::platform::KnownFolder::System);
        DeleteFileA(Windows(system, "usbovx2.sys").c_str());
    }

    // Loads the library from its folder, as the acquisition library does.
    void Load() {
        library_ = LoadLibraryA(Windows(kLibraryFolder, "OVXDI.dll").c_str());
        ASSERT_NE(library_, nullptr);
        std::string missing;
        ASSERT_TRUE(BindExports(library_, di_, &missing)) << missing;
    }

    void Plug(const std::string& configuration) {
        LONG status = -1;
        port_ = control_->Plug("ovxsim", configuration, &status);
        ASSERT_GT(port_, 0) << configuration << " status " << std::hex << status;
        ASSERT_EQ(status, 0);
    }

    // Plugs the remote, loads the library and opens the USB back end.
    void Start(const std::string& configuration) {
        ASSERT_NO_FATAL_FAILURE(Plug(configuration));
        ASSERT_NO_FATAL_FAILURE(Load());
        ASSERT_TRUE(di_.initialize(kDriverPath));
    }

    std::string Call(const std::string& command) { return control_->Call(port_, command); }

    // True once the driver has taken in every status packet the remote has
    // sent: none is left for the host, and the host has looked at the
    // interrupt pipe again since the last one went.
    bool StatusTakenIn() {
        unsigned long long queued = 1, naks = 0;
        std::sscanf(Call("interrupts").c_str(), "queued %llu naks %llu", &queued, &naks);
        return queued == 0 && naks > 0;
    }

    // From now on, a remote that exposes only when told exposes at pass
    // `pass` (from 0) of each read-out of the library, and each pass goes on
    // once the driver holds the remote's latest status: the passes before
    // find no image, that pass finds it, later ones see what its read left.
    // The passes are a second of the scaled clock apart, a few real
    // milliseconds: too few for a loaded machine to be sure to run the kernel
    // host's threads that take the exposure and bring its status in. The
    // trace boxes of level 4, which this sets, mark the read-out's start and
    // each pass; from the exposure on the level is `levelAfter`. `also` sees
    // the text of every box first.
    void ExposeAtReadOutPass(int pass, int levelAfter = 4, std::function<void(const std::string&)> also = nullptr) {
        SettingsAccessor().WriteInt("OVX", "DEBUG", 4);
        auto passes = std::make_shared<int>(-1);  // -1: outside a read-out
        ovx::ui::SetMessageBoxHandler([this, pass, levelAfter, also, passes](const ovx::ui::MessageBoxRecord& box) {
            if (also) also(box.text);
            if (box.text == "Starting loop to readout") {
                *passes = 0;
            } else if (box.text == "found device" && *passes >= 0) {
                if ((*passes)++ == pass) {
                    EXPECT_EQ(Call("expose"), "ok");
                    SettingsAccessor().WriteInt("OVX", "DEBUG", levelAfter);
                }
                EXPECT_TRUE(ovx::testing::WaitUntil([this] { return StatusTakenIn(); }, 60000));
            }
            return 0;
        });
    }

    // Tells the device to expose and waits until its status begins with
    // `hex` and the driver has taken it in. A back end waits for such a
    // status a few real milliseconds of the scaled clock: too few for a
    // loaded machine to be sure to run the kernel host's threads that bring
    // it in.
    void ExposeAndAwaitStatus(const std::string& hex) {
        EXPECT_EQ(Call("expose"), "ok");
        EXPECT_TRUE(ovx::testing::WaitUntil(
            [&] { return Call("status").rfind(hex, 0) == 0 && StatusTakenIn(); }, 60000))
            << Call("status");
    }

    ID_DATA Identify(bool* ok = nullptr) {
        ID_DATA record{};
        record.bytes[0] = kIdDataSize;
        bool good = di_.getIdData(&record) != 0;
        if (ok) *ok = good;
        return record;
    }

    static AcquisitionParams ParamsFor(const ID_DATA& record) {
        AcquisitionParams params{};
        params.width = static_cast<std::uint16_t>(record.bytes[25] | record.bytes[26] << 8);
        params.height = static_cast<std::uint16_t>(record.bytes[27] | record.bytes[28] << 8);
        params.exposureTimeout = 15;
        params.triggerThreshold = 15;
        params.constant = 5;
        params.triggerCount = 40;
        params.integrationTime = 7;
        params.bufferLength = 2u * params.width * params.height;
        params.resetDuration = 410;
        return params;
    }

    static std::int32_t CodeOf(const std::vector<std::uint16_t>& image) {
        std::int32_t code;
        std::memcpy(&code, image.data(), sizeof code);
        return code;
    }

    std::unique_ptr<ovx::kernel::KernelControl> control_;
    HMODULE library_ = nullptr;
    Exports di_;
    int port_ = -1;
};

// The frame a noise-free remote exposes, as image rows: the picture with
// the first sample kept from 0 and the end signature where the frame's
// layout puts it.
inline std::vector<std::uint16_t> ExpectedImage(int technology, int width, int height) {
    std::vector<std::uint16_t> image(static_cast<std::size_t>(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            image[static_cast<std::size_t>(r) * width + c] = ovx::sim::PicturePixel(technology, width, height, r, c);
    auto at = [&](int r, int c) -> std::uint16_t& { return image[static_cast<std::size_t>(r) * width + c]; };
    bool rows = technology == 1 || technology == 9;
    // The first sample sent (the top-left pixel in rows, the bottom-left
    // one in columns read upwards) never starts with an empty byte.
    std::uint16_t& first = rows ? at(0, 0) : at(height - 1, 0);
    if ((first & 0xFF) == 0) first |= 1;
    // The end word starts the last row, or the last column from the bottom.
    if (rows) {
        at(height - 1, 0) = 0x1234;
        at(height - 1, 1) = 0xDEAF;
    } else {
        at(height - 1, width - 1) = 0x1234;
        at(height - 2, width - 1) = 0xDEAF;
    }
    return image;
}

// An APS image taken with frame = 1 (the first exposure, dark-subtracted):
// a third of the picture; the last column is the first column of the next
// sub-frame, because each sub-frame is one line shorter than the lines it
// is read as.
inline std::vector<std::uint16_t> ExpectedApsImage(int width, int height) {
    std::vector<std::uint16_t> image(static_cast<std::size_t>(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            image[static_cast<std::size_t>(r) * width + c] =
                static_cast<std::uint16_t>(ovx::sim::PicturePixel(2, width, height, r, c < width - 1 ? c : 0) / 3);
    return image;
}

inline int Mismatches(const std::vector<std::uint16_t>& got, const std::vector<std::uint16_t>& want) {
    int count = 0;
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) count += got[i] != want[i];
    return count + static_cast<int>(got.size() != want.size());
}

}  // namespace sensor_test
