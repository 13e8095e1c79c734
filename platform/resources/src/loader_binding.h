#pragma once
// The loader functions of the platform base that the resource functions
// use, bound weakly: a program links the resources library whether or not
// its base carries the loader yet, and the program's own resources (the
// null module) are found through /proc/self/exe without it.

#include <win/kernel.h>

#include <string>

#if __has_include(<ovx/platform/module_seams.h>)
#include <ovx/platform/module_seams.h>
#define OVX_RESOURCES_WITH_LOADER_SEAMS 1
#endif

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) __attribute__((weak));
HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags) __attribute__((weak));
BOOL FreeLibrary(HMODULE module) __attribute__((weak));

namespace ovx::resources {

// The file of a module (null: the program): its host path from the
// loader's seam, else its name as GetModuleFileNameA gives it.
std::string ModuleFileName(HMODULE module);

}  // namespace ovx::resources
