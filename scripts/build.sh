#!/usr/bin/env bash
# Configures and builds one build folder. Usage: build.sh DIR [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
# Paths relative to the checkout, so a fresh clone elsewhere still hits the compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
cmake -S "$root" -B "$dir" -G Ninja "$@"
cmake --build "$dir" -j"$(nproc)"
