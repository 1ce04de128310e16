#!/bin/sh
# The real game, full screen with SDL's default renderer, on a virtual X server without a
# window manager: within a few seconds it must run its frame timer (the caption counts frames
# per second) and show the main menu over the whole desktop, letterboxed. A watchdog kills it.
#   run-game-fullscreen.sh <vormaxa> <music.dat> [openbox]
# With "openbox" a window manager runs first, as on a desktop, and grants the full-screen request.
# Exit 0 passed, 1 failed, 77 skipped (no xvfb-run, ImageMagick, window manager or music.dat).
set -u
GAME=$1
MUSIC=$2
MANAGER=${3:-}
[ -z "$MANAGER" ] || command -v "$MANAGER" >/dev/null 2>&1 || { echo "skipped: $MANAGER is missing"; exit 77; }
for Tool in xvfb-run xwininfo import convert; do
  command -v "$Tool" >/dev/null 2>&1 || { echo "skipped: $Tool is missing"; exit 77; }
done
[ -f "$MUSIC" ] || { echo "skipped: $MUSIC is missing"; exit 77; }

# The settings file lies beside the executable: a copy of its own starts from the defaults,
# which have full screen on, and leaves the build's settings alone.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vx-fullscreen.XXXXXX") || exit 1
trap 'rm -rf "$WORK"' EXIT
cp "$GAME" "$WORK/vormaxa" && cp "$MUSIC" "$WORK/music.dat" || exit 1

cat >"$WORK/probe.sh" <<'PROBE'
#!/bin/sh
# Runs inside the virtual X server; prints what it saw, one "key value" a line.
cd "$1" || exit 1
if [ -n "$2" ]; then
  "$2" >/dev/null 2>&1 &
  sleep 1
fi
./vormaxa >game.log 2>&1 &
Game=$!
Caption=""
Waited=0
while [ $Waited -lt 200 ]; do
  Caption=$(xwininfo -root -tree 2>/dev/null | grep -o '"Vormaxa[^"]*FPS: [1-9][^"]*"' | head -n 1)
  [ -n "$Caption" ] && break
  kill -0 $Game 2>/dev/null || break
  sleep 0.1
  Waited=$((Waited + 1))
done
echo "caption $Caption"
sleep 1
import -window root shot.png 2>/dev/null
echo "covered $(convert shot.png -fuzz 3% -trim -format '%w %h' info: 2>/dev/null)"
echo "screen $(convert shot.png -format '%w %h' info: 2>/dev/null)"
if kill -0 $Game 2>/dev/null; then echo "alive yes"; else echo "alive no"; fi
kill -KILL $Game 2>/dev/null
PROBE

REPORT=$(timeout -s KILL 90 xvfb-run -a -s "-screen 0 1280x1024x24" \
  env -u SDL_RENDER_DRIVER SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy sh "$WORK/probe.sh" "$WORK" "$MANAGER" 2>/dev/null)
echo "$REPORT"
Fail=0
echo "$REPORT" | grep -q '^caption "Vormaxa' || { echo "FAIL: no frame-rate caption: the frame timer never ran"; Fail=1; }
echo "$REPORT" | grep -q '^alive yes' || { echo "FAIL: the game did not keep running"; cat "$WORK/game.log"; Fail=1; }
# 1280 x 1024 holds the 4:3 picture as 1280 x 960 with bars of 32 above and below; the menu's
# grid reaches the picture's edges, so what is not black spans (nearly) that rectangle.
set -- $(echo "$REPORT" | sed -n 's/^covered //p') 0 0
if [ "$1" -lt 1200 ] || [ "$2" -lt 900 ] || [ "$2" -gt 1000 ]; then
  echo "FAIL: the picture covers $1 x $2 pixels, not the desktop's width letterboxed"
  Fail=1
fi
exit $Fail
