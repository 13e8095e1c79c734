#!/usr/bin/env bash
# demo.sh <bin-dir>: the system's main job on a fresh machine root in
# build/demo-root. Each step shows one thing the system does today.
set -euo pipefail
bin=$1
top=$(cd "$(dirname "$0")/.." && pwd)
export OVX_ROOT="$top/build/demo-root"
rm -rf "$OVX_ROOT"
"$bin/ovxdemo"
