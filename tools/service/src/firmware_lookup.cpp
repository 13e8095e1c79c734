/*
 * Looks for a firmware or driver file in five places, in order: the utility's own FILE resources,
 * the utility's own folder, the driver-interface library's resources, the selected program's
 * folder, and the library's folder. Extraction renames some files through ExtractedFileName and
 * writes them into the installation context's temporary firmware folder, which every lookup here
 * shares. The folder searches use the name as asked, not the renamed one.
 */
#include <ovxservice/firmware_lookup.h>

#include <ovxservice/firmware_files.h>
#include <ovxservice/installation.h>
#include <ovxservice/service_settings.h>

#include <ovxusb/firmware_files.h>
#include <win/kernel.h>

namespace ovxservice {
namespace {

constexpr const char* kDriverInterface = "OVXDI.dll";

// A folder with the asked name does not count as a file.
bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The wireless back ends of the driver-interface library skip their
// start-up load while another program holds the library: the switch is on
// for the guard's life and off again on every way out.
class StartupLoadSwitch {
public:
    StartupLoadSwitch() { WriteSettingInt("OVXDI", "SKIP_STARTUP_LOAD", 1, "ovx.ini"); }
    ~StartupLoadSwitch() { WriteSettingInt("OVXDI", "SKIP_STARTUP_LOAD", 0, "ovx.ini"); }
    StartupLoadSwitch(const StartupLoadSwitch&) = delete;
    StartupLoadSwitch& operator=(const StartupLoadSwitch&) = delete;
};

}  // namespace

std::string ExtractedFileName(const std::string& name) {
    static const struct {
        const char* asked;
        const char* written;
    } renamed[] = {
        {"ccd17.fix", "ccddrv.fix"},     {"ccd17.obj", "ccddrv.obj"},     {"vlsta17.fix", "vlstdrv.fix"},
        {"vlsta17.obj", "vlstdrv.obj"},  {"vlstb17.fix", "vlstbdrv.fix"}, {"vlstb17.obj", "vlstbdrv.obj"},
    };
    // The names must match exactly: "ccd17.fix" becomes "ccddrv.fix", but "CCD17.FIX" keeps its
    // name.
    for (const auto& r : renamed)
        if (name == r.asked) return r.written;
    // These are substring tests made after the table, so "usbovx.sys" and "usbovx_x64.sys" both
    // become "usbovx2.sys".
    if (name.find("usbovx") != std::string::npos) return "usbovx2.sys";
    if (name.find("ovxkestrel") != std::string::npos) return "ovxkestrel_2.inf";
    return name;
}

int ExtractFileResource(std::string& fileName, HMODULE module) {
    // A name containing a path is rejected before anything is written, and `fileName` stays as it
    // was.
    if (!IsPlainFileName(fileName)) return kResourceMissing;
    const std::string written = ExtractedFileName(fileName);
    const int result = WriteFileResource(module, fileName, TempFirmwareFolder(), written);
    // After a failed load or write, the caller still gets the renamed name; only a missing
    // resource leaves it unchanged.
    if (result != kResourceMissing) fileName = written;
    return result;
}

int LoadDriverInterfaceResources(const std::string& fileName, std::string& path) {
    path.clear();
    std::string library;
    // Kind 0 installations, and those without a registered path, fall back to the running
    // program's folder.
    if (AppPathShared(kDriverInterface, library) == 0 || library.empty()) {
        // The system's search would find the library beside the program first.
        const std::string own = ovxusb::ModuleFolder(nullptr);
        library = own.empty() ? std::string() : own + "OVXDI.DLL";
    }
    std::string extracted = fileName;
    int result = kResourceMissing;
    {
        // The guard is scoped so that SKIP_STARTUP_LOAD is written back to 0 after FreeLibrary and
        // before the folder searches.
        StartupLoadSwitch skip;
        // Only its resources are wanted: the library is read as data, and
        // none of its code runs in this process.
        HMODULE data = library.empty() ? nullptr : LoadLibraryExA(library.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        result = ExtractFileResource(extracted, data);
        if (data) FreeLibrary(data);
    }
    const std::string temp = TempFirmwareFolder();
    // The check uses the renamed name: asking for "vlsta17.obj" returns the temporary folder plus
    // "vlstdrv.obj".
    if (result == kResourceWritten && !temp.empty() && IsFile(temp + extracted)) {
        path = temp + extracted;
        return kFromDriverInterface;
    }
    std::string program;
    // With no selected program, `program` stays empty and this step is skipped.
    AppPathDefault(Installation().selectedProgram, program);
    const std::string programFolder = ProgramFolderOf(program);
    if (!programFolder.empty() && IsFile(programFolder + fileName)) {
        path = programFolder + fileName;
        return kFromInstallFolder;
    }
    std::string shared;
    const std::string sharedFolder = AppPathShared(kDriverInterface, shared) > 0 ? ProgramFolderOf(shared) : "";
    if (!sharedFolder.empty() && IsFile(sharedFolder + fileName)) {
        path = sharedFolder + fileName;
        return kFromSharedFolder;
    }
    return kFileNotFound;
}

int FindFirmwareFile(const std::string& fileName, std::string& path) {
    path.clear();
    if (!IsPlainFileName(fileName)) return kFileNotFound;
    std::string extracted = fileName;
    const std::string temp = TempFirmwareFolder();
    // An empty temporary folder means no selection has made one yet, so the utility's own
    // resources are skipped.
    if (!temp.empty() && ExtractFileResource(extracted, nullptr) == kResourceWritten) {
        path = temp + extracted;
        return kFromOwnResources;
    }
    const std::string own = ovxusb::ModuleFolder(nullptr);
    if (!own.empty() && IsFile(own + fileName)) {
        path = own + fileName;
        return kFromOwnFolder;
    }
    return LoadDriverInterfaceResources(fileName, path);
}

void DeleteTempFolder(const std::string& folder) {
    if (folder.empty()) return;
    auto& context = Installation();
    // Only an exact string match, including the trailing backslash, lets the context drop its own
    // folder.
    if (context.tempFirmwareFolder && context.tempFirmwareFolder->Path() == folder) {
        context.tempFirmwareFolder.reset();  // removes it with its files
        return;
    }
    ovxusb::RemoveFolderAndFiles(folder);
}

}  // namespace ovxservice
