#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs every test, then does the same
# under AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVANTORRA_WERROR=ON
(cd "$root/build/release" && ctest --output-on-failure -j"$jobs" --timeout 600)

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/scripts/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DVANTORRA_WERROR=ON \
  -DVANTORRA_SANITIZE=ON -DVANTORRA_BENCH=OFF
(cd "$root/build/asan" && ctest --output-on-failure -j"$jobs" --timeout 900)
