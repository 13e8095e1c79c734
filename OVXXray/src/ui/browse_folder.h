#pragma once
// The shell's folder browser as the control uses it.

#include <win/user.h>

#include <string>

namespace ovxxray {

// Lets the user pick a folder, starting at `path` when it is not empty.
// On a choice `path` becomes the folder, with a trailing "\", and the
// result is true; a cancelled browser leaves `path` as it was.
bool BrowseForDirectory(std::string& path, const char* title, HWND owner, UINT flags);

}  // namespace ovxxray
