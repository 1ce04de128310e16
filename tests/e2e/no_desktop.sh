#!/usr/bin/env bash
# The game started where no desktop can be reached must say so and end with a failure code, not
# run on unseen. $1: the game program.
set -u
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
# With its music at hand the game gets as far as it can.
[ -f "$(dirname "$1")/music.dat" ] && cp "$(dirname "$1")/music.dat" .
# A display number nobody serves, no Wayland, and no driver asked for by name.
OUT=$(env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:4242 XDG_RUNTIME_DIR="$WORK" SDL_AUDIODRIVER=dummy \
      timeout -k 5 20 "$1" 2>&1)
RC=$?
echo "$OUT"
if [ "$RC" -ne 1 ]; then
  echo "exit code $RC, wanted 1 (124 means it ran on until killed)"
  exit 1
fi
case "$OUT" in
  *"Cannot open the display"*) exit 0 ;;
  *) echo "no message about the display"; exit 1 ;;
esac
