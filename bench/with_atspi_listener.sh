#!/usr/bin/env bash
# Runs a command (a *_ui_bench) in a real X server (Xvfb) with the accessibility bus on and a
# client listening for a screen reader's events, so that the window pays for what it tells
# assistive tools. Needs: xvfb, at-spi2-core, python3-pyatspi, dbus.
#   bench/with_atspi_listener.sh build/release/bench/plan_ui_bench /tmp/planb 150000 5
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/scripts/xvfb_atspi.sh"
start_xvfb "$work"
export HERE="$here" WORK="$work"
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately > "$WORK/atspi.log" 2>&1 &
  sleep 1
  /usr/bin/python3 "$HERE/atspi_listener.py" > "$WORK/listener.log" 2> "$WORK/heard.log" &
  listener=$!
  for _ in $(seq 50); do grep -q listening "$WORK/listener.log" && break; sleep 0.1; done
  status=0
  "$@" || status=$?
  kill $listener; wait $listener 2>/dev/null || true
  grep -h "events heard" "$WORK/heard.log" || true
  exit $status' bash "$@"
