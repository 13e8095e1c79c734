#!/usr/bin/env bash
# The main job: installs what is missing, builds the system and runs its
# demonstration on a fresh machine root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
dir="$top/build/release"
"$top/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release
exec "$top/scripts/demo.sh" "$dir/bin"
