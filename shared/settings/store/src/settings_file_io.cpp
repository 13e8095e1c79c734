#include "settings_file_io.h"

#include <ovx/platform/machine_root.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

SettingsFileState ReadSettingsFileBytes(const std::string& windowsPath, std::string& bytes) {
    const fs::path path = ovx::platform::HostPath(windowsPath);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return SettingsFileState::Missing;
    if (error || status.type() != fs::file_type::regular) return SettingsFileState::Unreadable;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) return SettingsFileState::Unreadable;
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(bytes.data(), size);
    return in.gcount() == size ? SettingsFileState::Read : SettingsFileState::Unreadable;
}

bool ReplaceSettingsFile(const std::string& windowsPath, const char* bytes, std::size_t size) {
    const fs::path path = ovx::platform::HostPath(windowsPath);
    fs::path temporary = path;
    temporary += ".tmp";
    std::error_code error;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes, static_cast<std::streamsize>(size));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}
