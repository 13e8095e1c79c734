#!/usr/bin/env bash
# The main job: installs what is missing, builds what the demonstration runs
# (the deliverables, the kernel host, the simulator and the tools, not the
# tests or the benchmarks) and runs it on a fresh machine root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
dir="$top/build/release"
"$top/scripts/build.sh" "$dir" --target ovxdemo -DCMAKE_BUILD_TYPE=Release
exec "$top/scripts/demo.sh" "$dir/bin"
