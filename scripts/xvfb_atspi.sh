# Sourced, not run: starts Xvfb for a window under test with the accessibility bus on.
# start_xvfb WORK: picks a free display, waits until it accepts connections, exports DISPLAY and
# the Qt settings, and stops the server and removes WORK on exit.
start_xvfb() {
  local work=$1
  # Xvfb picks a free display itself and writes its number once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1400x1000x24 3> "$work/display" > "$work/xvfb.log" 2>&1 < /dev/null &
  xvfb=$!
  trap "kill $xvfb 2>/dev/null; rm -rf '$work'" EXIT
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  [[ -s "$work/display" ]] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=:$(head -n 1 "$work/display") QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}
