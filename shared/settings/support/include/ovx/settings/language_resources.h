#pragma once
// The language resource library of a module: a resource-only library named
// after the module with a language suffix, chosen by three registry values
// of HKEY_LOCAL_MACHINE\Software\Tamvik Technologies, Inc.\OVX\Language:
//   Language    "English" (any case) means none
//   SubDir      folder of the library: absolute with a colon, else below
//               the module's folder; empty: the bare name, found by the
//               library search
//   SuffixCode  appended to the module's base name; empty means none
// The decision is made once per module and process; a library that is
// missing, has no version information or is older than the module's
// "MINIMUM_RES_VER" (compared to the build number) leaves the module with
// its own resources.

#include <win/types.h>

#include <string>

namespace ovx::settings {

// The language library's handle, or null; the work is done on the first
// call, later calls return the same handle.
HMODULE LoadLanguageResourceDll();

// Makes the language library (when there is one) the module's current
// resource handle; returns the handle that was current before.
HMODULE UseLanguageResources();

// The path the rules give for a module file, SubDir and suffix (empty when
// there is no language library or the path would not fit in 260
// characters). Exposed for tests.
std::string LanguageLibraryPath(const std::string& moduleFileName, const std::string& subDir,
                                const std::string& suffix);

}  // namespace ovx::settings
