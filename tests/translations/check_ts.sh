#!/usr/bin/env bash
# Fails when a translation misses a text of the window: lupdate reads the sources again into a
# copy of each .ts, and any message left unfinished (new, changed or never translated) or no
# longer in the sources is reported. Usage: check_ts.sh LUPDATE SOURCE_DIR
set -euo pipefail
lupdate=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for ts in "$src"/translations/*.ts; do
  copy="$work/$(basename "$ts")"
  cp "$ts" "$copy"
  # The same sources and options as the update_translations target.
  (cd "$src" && "$lupdate" -silent -locations none -I app -I host \
      app/features app/elements app/theme app/state app/util/format.cpp app/util/file_actions.h \
      app/services/copilot_service.cpp app/services/ai/ai_settings.cpp host \
      -extensions cpp,h,ui -ts "$copy") >/dev/null
  if grep -q 'type="unfinished"\|type="vanished"\|type="obsolete"' "$copy"; then
    echo "$(basename "$ts"): messages without a finished translation:"
    grep -B3 'type="unfinished"\|type="vanished"\|type="obsolete"' "$copy" | grep '<source>' | head -50
    status=1
  fi
  if ! cmp -s <(grep -c '<message' "$ts") <(grep -c '<message' "$copy"); then
    echo "$(basename "$ts"): the sources have other texts than the file; run the update_translations target"
    status=1
  fi
done
exit $status
