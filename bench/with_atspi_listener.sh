#!/usr/bin/env bash
# Runs a command (a *_ui_bench) in a real X server (Xvfb) with the accessibility bus on and a
# client listening for a screen reader's events, so that the window pays for what it tells
# assistive tools. Needs: xvfb, at-spi2-core, python3-pyatspi, dbus.
#   bench/with_atspi_listener.sh build/release/bench/plan_ui_bench /tmp/planb 150000 5
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1400x1000x24 3> "$work/display" > "$work/xvfb.log" 2>&1 < /dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display") QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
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
