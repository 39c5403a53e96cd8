#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts Vantorra.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVANTORRA_TESTS=OFF
exec "$root/build/release/host/vantorra" "$@"
