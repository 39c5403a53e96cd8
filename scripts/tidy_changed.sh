#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the C++ source files changed against a base
# (committed, staged or not), using the compile commands of a build folder. Fails when it reports.
# Usage: tidy_changed.sh [BASE_REF] [BUILD_DIR]   (defaults: main, build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
base=${1:-main}
build=${2:-build/release}
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed (scripts/setup.sh)" >&2; exit 2; }
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "$build/compile_commands.json is missing: build there first (scripts/build.sh $build ...)" >&2
  exit 2
fi
merge_base=$(git merge-base "$base" HEAD)
# Headers are checked through the sources that include them (HeaderFilterRegex in .clang-tidy).
mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$merge_base" -- '*.cpp' | sort -u)
existing=()
for f in "${files[@]}"; do [[ -f "$f" ]] && existing+=("$f"); done
if ((${#existing[@]} == 0)); then
  echo "No changed C++ sources against $base."
  exit 0
fi
echo "clang-tidy over ${#existing[@]} changed file(s) against $base:"
status=0
printf '%s\0' "${existing[@]}" |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$build" --quiet --warnings-as-errors='*' || status=1
exit $status
