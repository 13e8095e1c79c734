#pragma once
// The firmware programmer's tests against the remote simulator in the
// kernel host: a simulated remote, the images written where the programmer
// looks for them, the programmer's temporary files and an independent read
// of the remote's program memory (through the loader, as the factory would
// read it).
#include "service_test_support.h"

#include <ovxservice/firmware_files.h>
#include <ovxservice/remote_device.h>
#include <ovxservice/remote_failure.h>

#include <ovx/platform/machine_root.h>
#include <ovx/sim/firmware.h>
#include <ovxusb/remote_request.h>
#include <win/kernel.h>

#include <fstream>
#include <string>
#include <vector>

namespace flash_test {

using Bytes = std::vector<std::uint8_t>;

inline void WriteFileAt(const std::string& windowsPath, const Bytes& bytes) {
    std::ofstream out(ovx::platform::HostPath(windowsPath), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes Image(const char* name) { return ovx::sim::FirmwareNamed(name)->bytes; }

using service_test::Entries;

class ProgrammerFixture : public service_test::ServiceRemoteFixture {
protected:
    void SetUp() override {
        ServiceRemoteFixture::SetUp();
        // Fast, yet slow enough that a remote's restart (its enumeration in
        // the kernel host takes real time) fits the waits the programmer
        // and the loader allow for it on a loaded machine.
        UseTimeScale(50);
        ovx::ui::SetMessageBoxPolicy(ovx::ui::MessageBoxPolicy::DefaultButton);
        ovx::ui::ClearDialogHandlers();
    }

    // A firmware folder with the loader pair and the named images.
    static void MakeFirmwareFolder(const std::string& folder, const std::vector<const char*>& images) {
        CreateDirectoryA(folder.c_str(), nullptr);
        for (const char* name : {"qtudram.obj", "qtudram.fix"}) WriteFileAt(folder + "\\" + name, Image(name));
        for (const char* name : images) WriteFileAt(folder + "\\" + name, Image(name));
    }

    // `length` bytes of program memory from 0x8002, read through the loader
    // after the remote came back; empty when it cannot be read.
    Bytes ProgramMemory(std::size_t length) {
        if (!WaitForRemote()) return {};
        const std::string folder = "C:\\READBACK";
        MakeFirmwareFolder(folder, {});
        Bytes memory(length + 2);
        try {
            ovxservice::RemoteDevice device(ovxservice::kRemoteId);
            if (!device.Device().Reopen() || device.Loader().DownloadObjFix((folder + "\\qtudram").c_str()) != 0)
                return {};
            device.Remote().RequestRead(ovxusb::REQ_READ_DATA, 0, static_cast<std::uint16_t>(length + 2),
                                        memory.data(), static_cast<std::uint32_t>(length + 2));
        } catch (const ovxservice::RemoteFailure&) {
            return {};
        }
        return Bytes(memory.begin() + 2, memory.end());
    }

    // The revision byte of the remote on the bus now (0 when none answers).
    int RemoteRevisionByte(std::uint16_t productId = ovxservice::kRemoteId) {
        if (!WaitForRemote() && productId == ovxservice::kRemoteId) return 0;
        try {
            ovxservice::UsbRemote remote;
            if (remote.Find(productId) != productId) return 0;
            return remote.ReadIdByte(112);
        } catch (const ovxservice::RemoteFailure&) {
            return 0;
        }
    }
};

}  // namespace flash_test
