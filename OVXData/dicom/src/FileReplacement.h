// Writing a file whole or not at all. The new contents go to a temporary
// file beside the target, which takes the target's place in one step only
// when it is complete, so a reader (or a writer that dies half way) never
// leaves a half file behind.
//
// The target is the file a symbolic link names, not the link; a replaced
// file keeps its permission bits, and a read-only one is not replaced.
#pragma once

#include <win/types.h>

#include <string>

class FileReplacement {
public:
    // Resolves the target (a host path), removes what earlier writers that
    // died left in its folder, and makes the temporary file.
    explicit FileReplacement(const char* target);
    // Removes the temporary file unless it took the target's place.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when the target cannot be resolved or the temporary file made.
    bool Ready() const { return file_ != nullptr; }
    // Host paths: where to write, and the file that is replaced.
    const std::string& TemporaryPath() const { return temporary_; }
    const std::string& TargetPath() const { return target_; }
    // Puts the written temporary file in the target's place.
    bool Commit();

private:
    std::string target_;
    std::string temporary_;
    HANDLE file_ = nullptr;  // the temporary file, locked while it is written
    bool committed_ = false;
};
