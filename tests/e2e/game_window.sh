# Sourced by the drive scripts: waits for the game's window, the game's process in $PID.
# Sets WID and returns 0 once the window is there. After 30 s without one (a loaded machine or a
# sanitizer build is slow to start) it tells what it saw, kills the game, leaves "no-window" in
# ./exitcode and returns 1.
wait_for_game_window() {
  WID=""
  local tries
  for tries in $(seq 1 300); do
    WID=$(xdotool search --name '^Vormaxa' 2>/dev/null | head -1)
    [ -n "$WID" ] && break
    sleep 0.1
  done
  if [ -z "$WID" ]; then
    echo "no game window on $DISPLAY after $tries looks" >&2
    kill -0 "$PID" 2>/dev/null && echo "the game is still running" >&2
    if xdpyinfo >/dev/null 2>&1; then
      echo "the display answers; windows there:" >&2
      xdotool search --name '' getwindowname %@ >&2 2>/dev/null
    else
      echo "the display does not answer" >&2
    fi
    kill -9 "$PID" 2>/dev/null
    wait "$PID"
    echo "no-window" > exitcode
    return 1
  fi
  xdotool windowfocus --sync "$WID" 2>/dev/null || true
}
