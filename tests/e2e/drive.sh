#!/usr/bin/env bash
# Plays one short game of the vormaxa copy in $1 on the current X display: main menu, "Start new
# game", "Easy", a few seconds of steering and button presses, a screenshot, pause, Esc to end the
# paused game, a typed name, Enter, then Esc to quit. Leaves the exit code in $1/exitcode.
set -u
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$1"
SDL_AUDIODRIVER=dummy ./vormaxa > vormaxa.log 2>&1 &
PID=$!
# Never outlive the test: a stuck game is killed after two minutes (sanitizer builds start slowly).
( sleep 120; kill -9 "$PID" 2>/dev/null ) &
WATCHDOG=$!

. "$HERE/game_window.sh"
if ! wait_for_game_window; then
  kill "$WATCHDOG" 2>/dev/null
  exit 1
fi

# A press held long enough for a slow tick to see it.
click() {
  xdotool mousemove --window "$WID" "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.5
  xdotool mouseup 1
  sleep 1
}

sleep 2                 # the main menu
click 400 260           # "Start new game"
click 400 260           # "Easy"
for p in "200 150" "600 150" "600 450" "200 450" "400 300"; do
  set -- $p
  xdotool mousemove --window "$WID" "$1" "$2"
  xdotool mousedown 1
  sleep 0.3
  xdotool mouseup 1
  xdotool mousedown 3
  sleep 0.2
  xdotool mouseup 3
done
xdotool key s           # screenshot
sleep 1
xdotool key space       # pause
sleep 1
xdotool key Escape      # end the paused game: the score enters the table
sleep 1.5
xdotool type --delay 200 tester
sleep 1
xdotool key Return      # accept the name
sleep 1.5
xdotool key Escape      # quit from the main menu
wait "$PID"
echo $? > exitcode
kill "$WATCHDOG" 2>/dev/null
exit 0
