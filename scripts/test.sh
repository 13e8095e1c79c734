#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: with
# AddressSanitizer and UndefinedBehaviorSanitizer, and in the release
# configuration that `make run` uses. Each build finds what the other hides
# (a freed address reused at once, an uninitialised value). Warnings are
# errors in both.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"

# Two tests a core: a third of the suite's time goes in waiting on other
# processes (the kernel host, child programs, a clock's period), which
# another test's work fills.
run_tests() {
    (cd "$1" && ctest --parallel "$((2 * $(nproc)))" --output-on-failure --timeout 600)
}

# Benchmarks are release programs: the release build compiles them.
"$top/scripts/build.sh" "$top/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVX_SANITIZE=ON -DOVX_WERROR=ON \
    -DOVX_BUILD_BENCHMARKS=OFF
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_tests "$top/build/test"

"$top/scripts/build.sh" "$top/build/test-release" -DCMAKE_BUILD_TYPE=Release -DOVX_WERROR=ON
run_tests "$top/build/test-release"
