#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds in Release (the same build folder
# as scripts/test.sh, so a tested build is only packaged) and writes
# vantorra_VERSION-1_ARCH.deb into OUT_DIR.
# Usage: package.sh [BUILD_DIR [OUT_DIR]]   (defaults: build/release, build/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
out=${2:-$root/build/package}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DVANTORRA_WERROR=ON
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"
ls -l "$out"/vantorra_*.deb
