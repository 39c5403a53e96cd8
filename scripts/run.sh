#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts Vantorra.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Its own build folder, so it never reconfigures the test build in build/release.
"$root/scripts/build.sh" "$root/build/app" -DCMAKE_BUILD_TYPE=Release -DVANTORRA_TESTS=OFF
exec "$root/build/app/host/vantorra" "$@"
