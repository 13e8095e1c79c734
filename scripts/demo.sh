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
        # A process may end between the look and the read: its files go quietly.
        if { tr '\0' '\n' < "$proc/environ"; } 2>/dev/null | grep -qx "OVX_ROOT=$OVX_ROOT"; then
            kill "${proc#/proc/}" 2>/dev/null || true
        fi
    done
}
trap stop_kernel_host EXIT

rm -rf "$OVX_ROOT"
status=0
"$bin/ovxdemo" || status=$?

# The peers' word on the DICOM files the main job saved: the accepted image
# of the acquisition control and the exposure the data step kept.
images="$OVX_ROOT/c/OVX/Images"
check() {  # the tool, then the command that reads the file (its last word)
    local tool=$1 file=${@: -1}
    command -v "$tool" >/dev/null || return 0
    if "${@:2}" >/dev/null 2>&1; then
        echo "$tool reads $file"
    else
        echo "$tool REJECTS $file"
        status=1
    fi
}
for image in "$images/patient_image.dcm" "$images/exposure.dcm"; do
    [[ -f $image ]] || continue
    check dcmdump dcmdump -q "$image"
    check gdcminfo gdcminfo "$image"
done
# dciodvfy checks the control's image against its IOD: it prints errors as
# lines starting "Error".
image="$images/patient_image.dcm"
if [[ -f $image ]] && command -v dciodvfy >/dev/null; then
    errors=$(dciodvfy "$image" 2>&1 | grep -c '^Error' || true)
    if [[ $errors == 0 ]]; then
        echo "dciodvfy finds no error in $image"
    else
        echo "dciodvfy finds $errors error(s) in $image:"
        dciodvfy "$image" 2>&1 | grep '^Error'
        status=1
    fi
fi
exit $status
