#pragma once
// The machine root: the folder that holds all state of one simulated
// Windows machine (its drives, known folders, registry, INI files, named
// objects, kernel host socket). Environment variable OVX_ROOT, else a
// per-user default. Tests give each process a fresh root.

#include <string>
#include <string_view>

namespace ovx::platform {

// The root folder (host path, no trailing slash). Created on first use,
// with its standard layout (see EnsureMachineLayout).
const std::string& MachineRoot();

// True once this process has resolved its root (by MachineRoot, a path
// mapping, the registry, a named object...); it never changes after that.
// Code that runs before main (a library's attach) must leave it false, so
// that a program can still choose its root.
bool MachineRootResolved();

// Creates the standard folders of a machine (drive C, Windows and system
// folders, temp, common application data with "Tamvik Technologies\OVX",
// the user's documents) and, once per root, the registry entries a Windows
// installation carries (the XML parser's class key, the computer's name and
// processor, a PCI USB host controller). Idempotent; MachineRoot() calls it.
void EnsureMachineLayout();

// Known folders, as Windows paths ("C:\WINDOWS").
enum class KnownFolder {
    Windows,          // "C:\WINDOWS"
    System,           // "C:\WINDOWS\system32"
    Temp,             // "C:\WINDOWS\Temp"
    CommonAppData,    // "C:\Documents and Settings\All Users\Application Data"
    AppData,          // "C:\Documents and Settings\User\Application Data"
    Documents,        // "C:\Documents and Settings\User\My Documents"
    ProgramFiles,     // "C:\Program Files"
    LocalAppData,     // "C:\Documents and Settings\User\Local Settings\Application Data"
    CommonDocuments,  // "C:\Documents and Settings\All Users\Documents"
};
std::string KnownFolderPath(KnownFolder folder);

// Maps a Windows path into the root: "C:\X\y.txt" -> "<root>/c/X/y.txt".
// "\" and "/" both separate; each component that exists on disk under
// another case is matched without regard to case. A relative path is taken
// relative to the current directory (itself a Windows path). Host paths
// (already under the root, or absolute POSIX paths outside a drive form)
// pass through unchanged.
std::string HostPath(std::string_view windowsPath);

// The inverse for paths under the root: "<root>/c/X/y.txt" -> "C:\X\y.txt".
// A host path outside the root comes back unchanged.
std::string WindowsPath(std::string_view hostPath);

// The absolute, normalised form of a path as GetFullPathNameA gives it
// ("." and ".." resolved, "/" turned into "\"), relative to the current
// directory; host paths stay host paths.
std::string FullPath(std::string_view path);

}  // namespace ovx::platform
