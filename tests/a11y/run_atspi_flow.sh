#!/usr/bin/env bash
# Runs the real window under Xvfb with an AT-SPI bus and drives it with flow_over_atspi.py.
# Needs: xvfb, at-spi2-core, python3-pyatspi, dbus. Usage: run_atspi_flow.sh PATH/TO/vantorra
set -euo pipefail
app=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME/.cache/someapp" "$HOME/proj/node_modules/x"
head -c 200000 /dev/urandom > "$HOME/.cache/someapp/blob"
head -c 50000 /dev/urandom > "$HOME/proj/node_modules/x/a.js"
mkdir -p "$HOME/docs/sub"
head -c 300000 /dev/urandom > "$HOME/docs/sub/part"
head -c 100000 /dev/urandom > "$HOME/docs/notes"
touch -d '60 days ago' "$HOME/.cache/someapp/blob" "$HOME/.cache/someapp"
source "$root/scripts/xvfb_atspi.sh"
start_xvfb "$work"
export APP="$app" HERE="$here" WORK="$work"
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately > "$WORK/atspi.log" 2>&1 &
  sleep 1
  "$APP" > "$WORK/app.log" 2>&1 &
  pid=$!
  status=0
  timeout 180 /usr/bin/python3 "$HERE/flow_over_atspi.py" < /dev/null || status=$?
  kill $pid 2>/dev/null || true
  if ((status)); then echo "--- the application said:"; tail -n 40 "$WORK/app.log"; fi
  exit $status'
