#!/usr/bin/env bash
# build.sh <build-dir> [--target <target>]... [cmake options...]: configures
# (once) and builds the targets named, or everything.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
targets=()
while [[ ${1:-} == --target ]]; do
    targets+=(--target "$2")
    shift 2
done
# ccache keys on paths relative to the checkout, so a fresh clone in another
# folder reuses what an earlier build of the same sources compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The test programs share a precompiled header: ccache caches the sources
# that use it only when told that the header's own definitions and time
# macros may be taken as they are.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
cmake -S "$top" -B "$dir" -G Ninja "$@"
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
