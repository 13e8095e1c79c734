// The deliverable's own part: process attach and detach of OVXGRAB.so.
// (The library's code itself is ovxgrab_core.)
namespace {
}  // namespace
