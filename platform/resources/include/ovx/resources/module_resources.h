#pragma once
// Where the resource functions find a module's resources, and the modules
// that are files opened only as data.
//
// A loaded module (the program, a shared library) is read through its file:
// the loader names it, and the ".ovx_resources" section of that
// file is read once and kept for the life of the process, so pointers that
// LockResource hands out stay valid as long as the caller can use them.
// A data-file module (LoadLibraryExA with LOAD_LIBRARY_AS_DATAFILE) is the
// same file read without loading it: no code of it runs, which is how a
// language library of unknown version, or a library used only as a
// container of firmware files, is opened.

#include <win/types.h>

#include <string>

namespace ovx::resources {

class ResourceTable;

// Opens a file (a Windows path, or a host path) as a data-file module.
// Null with ERROR_FILE_NOT_FOUND when the file is missing, ERROR_BAD_FORMAT
// when it is not a module file. Its handle has the low bit set, as Windows
// marks data-file mappings, so it never equals a loaded module's handle.
HMODULE OpenDataFileModule(const char* fileName);
bool IsDataFileModule(HMODULE module);
bool CloseDataFileModule(HMODULE module);
// The file name a data-file module was opened with (its host path).
bool DataFileModuleName(HMODULE module, std::string& hostPath);

// The resources of a module (null module: the program); null when the
// module's file cannot be read. Tables are never freed.
const ResourceTable* TableForModule(HMODULE module);
// The resources of a file by host path, whether loaded or not.
const ResourceTable* TableForFile(const std::string& hostPath);

// The ANSI form of a UTF-16 text that lies in some module's resources
// (a version block used straight from LockResource), kept for the life of
// the process; null when `text` is not resource data.
const char* AnsiTextOfResource(const char16_t* text, std::size_t length);

}  // namespace ovx::resources
