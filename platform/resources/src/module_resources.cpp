#include "ovx/resources/module_resources.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include <ovx/platform/machine_root.h>
#include <ovx/platform/module_seams.h>
#include <ovx/platform/text.h>
#include <win/kernel.h>

#include "elf_section.h"
#include "ovx/resources/blob_format.h"
#include "resource_table.h"

namespace ovx::resources {
namespace {

struct DataFileModule {
    std::string hostPath;
    const ResourceTable* table;
};

struct FileIdentity {
    dev_t device;
    ino_t inode;
    std::int64_t modified;
    std::int64_t size;
    auto Tie() const { return std::tie(device, inode, modified, size); }
    bool operator<(const FileIdentity& o) const { return Tie() < o.Tie(); }
};

struct Registry {
    std::mutex lock;
    // Keyed by the file's identity, so that a file rewritten at the same
    // path (a rebuilt language library) is read again, while handed-out
    // pointers into the old table stay valid.
    std::map<FileIdentity, std::unique_ptr<ResourceTable>> tables;
    // Last table seen per module handle and path: spares a stat per lookup.
    std::unordered_map<HMODULE, std::pair<std::string, const ResourceTable*>> recent;
    std::map<HMODULE, std::unique_ptr<DataFileModule>> dataFiles;
    // ANSI forms of resource texts, by the text's address (resource data
    // never moves or goes away, so the set is bounded by the resources).
    std::map<const char16_t*, std::string> ansiTexts;
};

Registry& Modules() {
    static Registry* registry = new Registry;  // used until the very end of the process
    return *registry;
}

const ResourceTable* TableForFileLocked(Registry& r, const std::string& hostPath) {
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    FileIdentity id{st.st_dev, st.st_ino,
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    static_cast<std::int64_t>(st.st_size)};
    auto it = r.tables.find(id);
    if (it != r.tables.end()) return it->second.get();
    std::vector<std::uint8_t> section;
    SectionResult result = ReadElfSection(hostPath, kSectionName, section);
    if (result == SectionResult::NotElf || result == SectionResult::Unreadable) return nullptr;
    auto table = std::make_unique<ResourceTable>(std::move(section));  // empty when the file has none
    const ResourceTable* raw = table.get();
    r.tables.emplace(id, std::move(table));
    return raw;
}

}  // namespace

HMODULE OpenDataFileModule(const char* fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string hostPath = ovx::platform::HostPath(fileName);
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    Registry& r = Modules();
    std::lock_guard<std::mutex> guard(r.lock);
    const ResourceTable* table = TableForFileLocked(r, hostPath);
    if (!table) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    auto module = std::make_unique<DataFileModule>(DataFileModule{hostPath, table});
    HMODULE handle = reinterpret_cast<HMODULE>(reinterpret_cast<std::uintptr_t>(module.get()) | 1u);
    r.dataFiles.emplace(handle, std::move(module));
    return handle;
}

bool IsDataFileModule(HMODULE module) {
    if (!(reinterpret_cast<std::uintptr_t>(module) & 1u)) return false;
    Registry& r = Modules();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.dataFiles.count(module) > 0;
}

bool CloseDataFileModule(HMODULE module) {
    Registry& r = Modules();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.dataFiles.erase(module) > 0;  // the table stays: pointers into it may still be held
}

bool DataFileModuleName(HMODULE module, std::string& hostPath) {
    Registry& r = Modules();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.dataFiles.find(module);
    if (it == r.dataFiles.end()) return false;
    hostPath = it->second->hostPath;
    return true;
}

const ResourceTable* TableForFile(const std::string& hostPath) {
    Registry& r = Modules();
    std::lock_guard<std::mutex> guard(r.lock);
    return TableForFileLocked(r, hostPath);
}

const char* AnsiTextOfResource(const char16_t* text, std::size_t length) {
    Registry& r = Modules();
    std::lock_guard<std::mutex> guard(r.lock);
    bool inResources = false;
    for (const auto& [identity, table] : r.tables) inResources = inResources || table->Contains(text);
    if (!inResources) return nullptr;
    auto it = r.ansiTexts.find(text);
    if (it == r.ansiTexts.end()) {
        std::u16string wide(text, length);
        while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
        it = r.ansiTexts.emplace(text, ovx::platform::WideToAnsi(wide)).first;
    }
    return it->second.c_str();
}

const ResourceTable* TableForModule(HMODULE module) {
    Registry& r = Modules();
    if (reinterpret_cast<std::uintptr_t>(module) & 1u) {
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.dataFiles.find(module);
        return it == r.dataFiles.end() ? nullptr : it->second->table;
    }
    // The loader names the module's file; the table found for it is
    // remembered per module, so a repeated lookup does not look at the disk.
    std::string hostPath = ovx::platform::ModuleHostPath(module);
    if (hostPath.empty()) return nullptr;
    std::lock_guard<std::mutex> guard(r.lock);
    auto recent = r.recent.find(module);
    if (recent != r.recent.end() && recent->second.first == hostPath) return recent->second.second;
    const ResourceTable* table = TableForFileLocked(r, hostPath);
    if (table) r.recent[module] = {hostPath, table};
    return table;
}

namespace {

// The loader opens files as data through these.
HMODULE OpenHook(const std::string& hostPath) { return OpenDataFileModule(hostPath.c_str()); }
bool CloseHook(HMODULE module) { return CloseDataFileModule(module); }
bool PathHook(HMODULE module, std::string& path) { return DataFileModuleName(module, path); }

const bool g_hooksRegistered = [] {
    ovx::platform::DataFileModuleHooks hooks;
    hooks.open = &OpenHook;
    hooks.close = &CloseHook;
    hooks.hostPath = &PathHook;
    ovx::platform::RegisterDataFileModuleHooks(hooks);
    return true;
}();

}  // namespace

}  // namespace ovx::resources
