#!/usr/bin/env bash
# demo.sh <bin-dir>: the system's main job on a fresh machine root in
# build/demo-root. Each step shows one thing the system does today.
set -euo pipefail
bin=$1
top=$(cd "$(dirname "$0")/.." && pwd)
export OVX_ROOT="$top/build/demo-root"

# The kernel host of a root outlives its clients for ten idle minutes; the
# demo's root is kept for a look at its results, so end the host by hand.
stop_kernel_host() {
    local proc
    for proc in /proc/[0-9]*; do
        [[ $(cat "$proc/comm" 2>/dev/null) == ovxkernelhost ]] || continue
        if tr '\0' '\n' < "$proc/environ" 2>/dev/null | grep -qx "OVX_ROOT=$OVX_ROOT"; then
            kill "${proc#/proc/}" 2>/dev/null || true
        fi
    done
}
trap stop_kernel_host EXIT

rm -rf "$OVX_ROOT"
status=0
"$bin/ovxdemo" || status=$?

# A peer's word on the image the data step saved.
image="$OVX_ROOT/c/OVX/Images/exposure.dcm"
if [[ -f $image ]] && command -v dcmdump >/dev/null; then
    if dcmdump -q "$image" >/dev/null; then
        echo "dcmtk's dcmdump reads $image"
    else
        echo "dcmtk's dcmdump REJECTS $image"
        status=1
    fi
fi
exit $status
