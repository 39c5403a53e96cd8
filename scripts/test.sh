#!/usr/bin/env bash
# Installs what is missing, checks formatting, builds in Release, runs clang-tidy over the sources
# changed since .ci/tidy-base and every test, drives the real window over the accessibility bus,
# then builds and tests again under AddressSanitizer (leaks included) and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/check_format.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVANTORRA_WERROR=ON
"$root/scripts/tidy_changed.sh" "" "$root/build/release"
(cd "$root/build/release" && ctest --output-on-failure -j"$jobs" --timeout 120)
# The real window driven over the accessibility bus (Xvfb, D-Bus, AT-SPI).
bash "$root/tests/a11y/run_atspi_flow.sh" "$root/build/release/host/vantorra"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/scripts/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DVANTORRA_WERROR=ON \
  -DVANTORRA_SANITIZE=ON -DVANTORRA_BENCH=OFF
(cd "$root/build/asan" && ctest --output-on-failure -j"$jobs" --timeout 120)
