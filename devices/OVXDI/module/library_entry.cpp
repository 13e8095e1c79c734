// The deliverable's own part: process attach and detach of OVXDI.so.
// (The library's code itself is ovxdi_core.)
namespace {
}  // namespace
