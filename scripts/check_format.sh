#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted as .clang-format says; lists the ones that are
# not and fails. With --fix, rewrites them instead.
# Usage: check_format.sh [--fix]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/setup.sh)" >&2; exit 2; }

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if ((fix)); then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 50 -P "$(nproc)" clang-format -i --style=file
  exit 0
fi
# One clang-format per batch of files, one after another (parallel reports would interleave);
# each unformatted file is named in the report.
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -r -n 50 clang-format --style=file --dry-run -Werror 2>&1 >/dev/null || true)
mapfile -t bad < <(grep -oP '[^[:space:]]+?(?=:[0-9]+:[0-9]+: error: code should be clang-formatted)' <<<"$report" | sort -u |
  grep -Fxf <(printf '%s\n' "${files[@]}") || true)
if ((${#bad[@]})); then
  echo "Not formatted (run scripts/check_format.sh --fix):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "All ${#files[@]} C++ files are formatted."
