// The deliverable's own part: process attach and detach of OVXDI.so. The
// platform has no DllMain; the loader runs these when the library is
// loaded and unloaded (at process start and end for a library linked at
// load time).
#include "core/library.h"

#include <ovx/settings/module_state.h>

namespace {

__attribute__((constructor)) void ProcessAttach() {
    ovxdi::LibraryAttach(ovx::settings::ModuleInstance());
}

__attribute__((destructor)) void ProcessDetach() { ovxdi::LibraryDetach(); }

}  // namespace
