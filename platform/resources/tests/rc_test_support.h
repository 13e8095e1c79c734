/*
 * Helpers shared by the resource compiler tests. ScriptFolder gives each instance its own fresh
 * temporary directory, writes named text or byte files into it and removes the whole tree when
 * destroyed. CompileText writes the given text into that folder as script.ovxrc and passes that
 * path and the options to CompileScript, so a test first writes any files the script refers to
 * through the same folder. FindById and the U16 and U32 readers then inspect the compiled
 * resources.
 */
#pragma once
// Writing scripts and their files into a fresh folder and compiling them.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "resource_compiler.h"

namespace ovx::rc::test {

class ScriptFolder {
public:
    ScriptFolder() {
        // The process id and a per-process counter keep folders apart across concurrent test
        // processes and across instances in one process.
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("ovxrc-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
    }
    // The error_code overload of remove_all does not throw, so a failed cleanup cannot escape the
    // destructor.
    ~ScriptFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        auto path = dir_ / name;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode writes the text byte for byte with no newline translation. Parent folders
        // are created first, so names such as fw/remote.hex work.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return Write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string Path() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
};

// Every call writes script.ovxrc, so a later call on the same folder replaces the previous script.
inline CompileOutput CompileText(const ScriptFolder& folder, const std::string& text, CompileOptions options = {}) {
    return CompileScript(folder.Write("script.ovxrc", text), options);
}

// Matches only resources whose type and name are both numeric, returning the first match or
// nullptr.
inline const CompiledResource* FindById(const CompileOutput& out, std::uint16_t type, std::uint16_t name) {
    for (const auto& r : out.resources)
        if (!r.type.isText && r.type.id == type && !r.name.isText && r.name.id == name) return &r;
    return nullptr;
}

// Reads little-endian. vector::at throws std::out_of_range past the end, so a short result fails
// the test instead of reading beyond it.
inline std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return U16(b, at) | (static_cast<std::uint32_t>(U16(b, at + 2)) << 16);
}

}  // namespace ovx::rc::test
