#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the C++ source files changed since a base
# commit (committed, staged or not), using the compile commands of a build folder. Fails when it
# reports anything.
# Usage: tidy_changed.sh [BASE_REF] [BUILD_DIR]
#   BASE_REF defaults to the commit named in .ci/tidy-base (the last one whose sources were
#   checked), BUILD_DIR to build/release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
base=${1:-}
base=${base:-$(sed -n 's/^\([0-9a-f]\{7,40\}\).*/\1/p' .ci/tidy-base | head -n 1)}
build=${2:-build/release}
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed (scripts/setup.sh)" >&2; exit 2; }
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "$build/compile_commands.json is missing: build there first (scripts/build.sh $build ...)" >&2
  exit 2
fi
if ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  # A shallow clone may not hold the base; its history is not there to compare with.
  echo "The tidy base $base is not in this clone (a shallow one?): no sources checked." >&2
  exit 0
fi
merge_base=$(git merge-base "$base" HEAD)
# Headers are checked through the sources that include them (HeaderFilterRegex in .clang-tidy).
mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$merge_base" -- '*.cpp' | sort -u)
existing=()
for f in "${files[@]}"; do [[ -f "$f" ]] && existing+=("$f"); done
if ((${#existing[@]} == 0)); then
  echo "No changed C++ sources since $base."
  exit 0
fi
# The build uses GCC; clang does not know a few of its flags, so it reads a copy without them.
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
sed -e 's/ -fcoroutines\b//g; s/ -Wno-restrict\b//g' "$build/compile_commands.json" >"$db/compile_commands.json"
echo "clang-tidy over ${#existing[@]} C++ source(s) changed since $base:"
status=0
printf '%s\0' "${existing[@]}" |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$db" --quiet --warnings-as-errors='*' \
    >"$db/report" 2>&1 || status=1
# The counts of suppressed warnings in library headers are noise.
grep -v -E '^[0-9]+ (warning|error)s?( and [0-9]+ (warning|error)s?)? generated\.$' "$db/report" || true
((status == 0)) && echo "clang-tidy: nothing to report."
exit $status
