#!/usr/bin/env bash
# Lets the vormaxa copy in $1 play its title song into $1/sound.raw through SDL's disk audio
# driver, clicks "Options" once, lets the click ring out, then leaves with Esc. Leaves the exit code
# in $1/exitcode.
set -u
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$1"
rm -f sound.raw exitcode
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$1/sound.raw" ./vormaxa > vormaxa.log 2>&1 &
PID=$!
# Never outlive the test: a stuck game is killed after a minute. A loaded machine may take many
# seconds to show the window.
( sleep 60; kill -9 "$PID" 2>/dev/null ) &
WATCHDOG=$!

. "$HERE/game_window.sh"
if ! wait_for_game_window; then
  kill "$WATCHDOG" 2>/dev/null
  exit 1
fi

xdotool mousemove --window "$WID" 400 200   # away from every item while the song plays
sleep 4
xdotool mousemove --window "$WID" 400 320   # "Options"
sleep 0.3
xdotool mousedown 1
sleep 0.3
xdotool mouseup 1
sleep 2.5                                   # the click rings out over the song
xdotool key Escape                          # back to the main menu
sleep 0.5
kill -0 "$PID" 2>/dev/null && xdotool key Escape   # and out
sleep 1
kill -0 "$PID" 2>/dev/null && xdotool key Escape
wait "$PID"
echo $? > exitcode
kill "$WATCHDOG" 2>/dev/null
exit 0
