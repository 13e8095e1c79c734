#pragma once

// The hot kernels of the library come in a baseline build and, on x86-64,
// in builds for AVX2 (and AVX-512 for a few look-ups); each call takes the
// best build the processor runs.
//
// OVX_IMAGING_BASELINE=1 in the environment (read once, at the first
// kernel call) makes every kernel take its baseline build, as on a
// processor without those extensions, so that the fallbacks can be run and
// tested on any machine. Tests can also switch at run time.

namespace ovx::imaging {

// True when the kernels take their AVX2 (AVX-512) builds.
bool UseAvx2Kernels();
bool UseAvx512Kernels();      // AVX-512 F and BW
bool UseAvx512VbmiKernels();  // and VBMI

// Forces the baseline builds (true) or goes back to what the processor
// offers (false). Not for use while other threads run kernels.
void ForceBaselineKernels(bool force);
bool BaselineKernelsForced();

}  // namespace ovx::imaging
