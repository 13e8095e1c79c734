/*
 * Loads a copy of the driver-interface library from the machine root's C:\OVX\bin and binds its
 * DI_ exports to pointers of their own types, and loads the acquisition library by name and binds
 * its OVX_ exports. Load must come before any call through these pointers. A missing export fails
 * the test but leaves that pointer null while the rest are still bound. Unload uninitialises,
 * frees the library and resets every member, so it can also run after a failed Load or none at
 * all. AcquisitionLibrary::Open writes the DEVICE setting before initAcquire.
 */
#pragma once
// The driver-interface library as an installation has it: a copy of OVXDI
// in C:\OVX\bin of the test's machine root, loaded by file name, its DI_
// exports looked up; and the acquisition library (OVXGRAB, beside the test
// program with the OVXDI it links) for what a take sees.
#include <ovxdi/ovxdi.h>
#include <ovxgrab/ovxgrab.h>

#include <ovx/platform/machine_root.h>
#include <settings/settings_accessor.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace boards_test {

inline constexpr const char* kLibraryFolder = "C:\\OVX\\bin";

// Each pointer stays null until Load binds it; a null pointer marks an interface that Load has not
// reached.
struct DriverInterface {
    HMODULE module = nullptr;
    decltype(&DI_initialize) initialize = nullptr;
    decltype(&DI_uninitialize) uninitialize = nullptr;
    decltype(&DI_acquire) acquire = nullptr;
    decltype(&DI_get_ID_data) getIdData = nullptr;
    decltype(&DI_get_serial_number) serialNumber = nullptr;
    decltype(&DI_reset) reset = nullptr;
    decltype(&DI_power_on) powerOn = nullptr;
    decltype(&DI_power_off) powerOff = nullptr;
    decltype(&DI_footpedal) footpedal = nullptr;
    decltype(&DI_get_hardware_type) hardwareType = nullptr;
    decltype(&DI_get_sensor_technology) technology = nullptr;
    decltype(&DI_get_hardware_version) hardwareVersion = nullptr;
    decltype(&DI_setup_acquire) setupAcquire = nullptr;
    decltype(&DI_end_acquire) endAcquire = nullptr;
    decltype(&DI_get_image_status) imageStatus = nullptr;
    decltype(&DI_read_image) readImage = nullptr;
    decltype(&DI_set_auto_acquire) setAutoAcquire = nullptr;

    // Copies the built library to C:\OVX\bin and loads that copy.
    void Load() {
        // The results are not checked, so folders that already exist do no harm.
        CreateDirectoryA("C:\\OVX", nullptr);
        CreateDirectoryA(kLibraryFolder, nullptr);
        // FALSE lets the copy overwrite one left by an earlier test.
        ASSERT_TRUE(CopyFileA(OVXDI_PATH, (std::string(kLibraryFolder) + "\\OVXDI.so").c_str(), FALSE));
        module = LoadLibraryA((std::string(kLibraryFolder) + "\\OVXDI.dll").c_str());
        ASSERT_NE(module, nullptr);
        // An ASSERT inside Bind returns only from Bind, so Load goes on binding the rest; callers
        // see the failure through ASSERT_NO_FATAL_FAILURE.
        Bind(initialize, "DI_initialize");
        Bind(uninitialize, "DI_uninitialize");
        Bind(acquire, "DI_acquire");
        Bind(getIdData, "DI_get_ID_data");
        Bind(serialNumber, "DI_get_serial_number");
        Bind(reset, "DI_reset");
        Bind(powerOn, "DI_power_on");
        Bind(powerOff, "DI_power_off");
        Bind(footpedal, "DI_footpedal");
        Bind(hardwareType, "DI_get_hardware_type");
        Bind(technology, "DI_get_sensor_technology");
        Bind(hardwareVersion, "DI_get_hardware_version");
        Bind(setupAcquire, "DI_setup_acquire");
        Bind(endAcquire, "DI_end_acquire");
        Bind(imageStatus, "DI_get_image_status");
        Bind(readImage, "DI_read_image");
        Bind(setAutoAcquire, "DI_set_auto_acquire");
    }
    void Unload() {
        // DI_uninitialize runs whenever it is bound, even if initialize failed. Resetting every
        // member afterwards makes a second Unload do nothing.
        if (uninitialize) uninitialize();
        if (module) FreeLibrary(module);
        *this = DriverInterface{};
    }

    template <typename F>
    void Bind(F& function, const char* name) {
        // The address is cast to F, the export's own pointer type taken by decltype.
        function = reinterpret_cast<F>(GetProcAddress(module, name));
        ASSERT_NE(function, nullptr) << name;
    }
};

// The acquisition library's exports a take and the queries use.
struct AcquisitionLibrary {
    HMODULE module = nullptr;
    OVX_init_acquire_fn initAcquire = nullptr;
    OVX_uninit_acquire_fn uninitAcquire = nullptr;
    OVX_init_fn init = nullptr;
    OVX_take_xray_fn takeXray = nullptr;
    OVX_get_serial_num_fn serialNumber = nullptr;
    OVX_get_sensor_technology_fn technology = nullptr;
    OVX_get_board_type_fn boardType = nullptr;
    OVX_footpedal_fn footpedal = nullptr;

    void Load() {
        // Loaded by file name alone, so it comes from the search path.
        module = LoadLibraryA("OVXGRAB.DLL");
        ASSERT_NE(module, nullptr);
        Bind(initAcquire, "OVX_init_acquire");
        Bind(uninitAcquire, "OVX_uninit_acquire");
        Bind(init, "OVX_init");
        Bind(takeXray, "OVX_take_xray");
        Bind(serialNumber, "OVX_get_serial_num");
        Bind(technology, "OVX_get_sensor_technology");
        Bind(boardType, "OVX_get_board_type");
        Bind(footpedal, "OVX_footpedal");
    }
    // Opens the library on the device the DEVICE setting names.
    void Open(const char* device) {
        ASSERT_TRUE(SettingsAccessor().WriteString("OVX", "DEVICE", device));
        CreateDirectoryA("C:\\OVX", nullptr);
        CreateDirectoryA("C:\\OVX\\Calibration", nullptr);
        // initAcquire must answer 1 and init must answer 0; init also gets the calibration folder
        // made above.
        ASSERT_EQ(initAcquire(), 1) << device;
        ASSERT_EQ(init(15, 40, 3, "C:\\OVX\\Calibration"), 0);
    }
    void Close() {
        // Does nothing unless Load bound the export.
        if (uninitAcquire) uninitAcquire();
    }

    template <typename F>
    void Bind(F& function, const char* name) {
        function = reinterpret_cast<F>(GetProcAddress(module, name));
        ASSERT_NE(function, nullptr) << name;
    }
};

// memcpy reads the first four bytes as an int32 without any alignment required of bytes.
inline std::int32_t FirstInt(const void* bytes) {
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace boards_test
