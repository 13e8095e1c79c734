// The deliverable's own part: process attach and detach of OVXGRAB.so.
// (The library's code itself is ovxgrab_core.) Detach shuts acquisition
// down and releases and closes the init lock if this process made it.

#include "api/library_lifetime.h"

namespace {

struct LibraryEntry {
    LibraryEntry() { ovxgrab::AttachProcess(); }
    ~LibraryEntry() { ovxgrab::DetachProcess(); }
};

LibraryEntry g_entry;

}  // namespace
