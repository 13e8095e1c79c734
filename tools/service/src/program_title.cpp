/*
 * Gives this process's executable name without its folder or last extension. It is empty when the
 * module path cannot be read or fills the whole buffer.
 */
#include <ovxservice/program_title.h>

#include <win/kernel.h>

namespace ovxservice {

std::string ProgramTitle() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return {};
    std::string name(path, length);
    std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::size_t dot = name.rfind('.');
    // The dot > 0 test keeps a name that starts with its only dot, such as ".cfg", whole.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace ovxservice
