#!/usr/bin/env bash
# The installed game as a player gets it: `cmake --install` into a temporary prefix, the tree
# moved elsewhere, every file a desktop, AppStream and man need validated by their own tools, then
# the moved game played on a virtual display with an empty HOME and no XDG variables: a few
# seconds of a game, a screenshot ("s"), Esc to end it, Esc to quit. Its files must land in the
# XDG places, with nothing written beside the program or in the current folder.
#   install_test.sh BUILD_DIR SOURCE_DIR
# Exit 0 passed, 1 failed, 77 skipped (a tool is missing).
set -u
BUILD=$1
SOURCE=$2
for Tool in xvfb-run xdotool desktop-file-validate appstreamcli man; do
  command -v "$Tool" >/dev/null 2>&1 || { echo "skipped: $Tool is missing"; exit 77; }
done
T=$(mktemp -d "${TMPDIR:-/tmp}/vx-install.XXXXXX") || exit 1
trap 'rm -rf "$T"' EXIT
Fail=0
fail() { echo "FAIL: $*"; Fail=1; }

cmake --install "$BUILD" --prefix "$T/first" >"$T/install.log" 2>&1 || { cat "$T/install.log"; exit 1; }
# The unit names the server where it was installed: checked there, before the move.
if command -v systemd-analyze >/dev/null 2>&1; then
  systemd-analyze verify --man=no "$T/first/lib/systemd/system/vormaxa-hiscored.service" >"$T/v.txt" 2>&1 \
    || fail "systemd unit: $(cat "$T/v.txt")"
  [ -s "$T/v.txt" ] && fail "systemd unit: $(cat "$T/v.txt")"
fi
mv "$T/first" "$T/moved"  # relocatable: nothing may remember the first prefix
P=$T/moved

# The tree.
for F in bin/vormaxa bin/vormaxa-pack bin/vormaxa-hiscored bin/vormaxa-replay bin/vormaxa-kitdemo \
         games/vormaxa share/vormaxa/music.dat share/applications/org.vormaxa.Vormaxa.desktop \
         share/metainfo/org.vormaxa.Vormaxa.metainfo.xml share/doc/vormaxa/copyright \
         share/icons/hicolor/48x48/apps/vormaxa.png share/icons/hicolor/128x128/apps/vormaxa.png \
         share/icons/hicolor/256x256/apps/vormaxa.png share/man/man6/vormaxa.6.gz \
         share/man/man8/vormaxa-hiscored.8.gz share/man/man1/vormaxa-pack.1.gz \
         share/man/man1/vormaxa-replay.1.gz share/man/man1/vormaxa-kitdemo.1.gz \
         lib/systemd/system/vormaxa-hiscored.service; do
  [ -e "$P/$F" ] || fail "$F was not installed"
done
for Size in 48 128 256; do
  file "$P/share/icons/hicolor/${Size}x${Size}/apps/vormaxa.png" | grep -q "PNG image data, $Size x $Size" \
    || fail "the $Size px icon is not a $Size x $Size PNG"
done
grep -q "^ExecStart=$T/first/bin/vormaxa-hiscored " "$P/lib/systemd/system/vormaxa-hiscored.service" \
  || fail "the unit does not start the installed server"

# Validators: no complaint of any kind.
desktop-file-validate "$P/share/applications/org.vormaxa.Vormaxa.desktop" >"$T/v.txt" 2>&1 || fail "desktop entry: $(cat "$T/v.txt")"
[ -s "$T/v.txt" ] && fail "desktop entry: $(cat "$T/v.txt")"
appstreamcli validate --no-net "$P/share/metainfo/org.vormaxa.Vormaxa.metainfo.xml" >"$T/v.txt" 2>&1 \
  || fail "metainfo: $(cat "$T/v.txt")"
for Page in "$P"/share/man/man*/*.gz; do
  MANWIDTH=80 man --warnings -l "$Page" >"$T/page.txt" 2>"$T/v.txt" || fail "man $Page failed"
  [ -s "$T/v.txt" ] && fail "man $(basename "$Page"): $(cat "$T/v.txt")"
  grep -q "^NAME" "$T/page.txt" || fail "man $(basename "$Page") shows no NAME"
done

# Every program answers --help and --version; the game refuses what it does not know.
for Program in vormaxa vormaxa-pack vormaxa-hiscored vormaxa-replay vormaxa-kitdemo; do
  "$P/bin/$Program" --version >"$T/v.txt" 2>&1 || fail "$Program --version failed"
  grep -Eq "^$Program 1\.[0-9]+\.[0-9]+\.[0-9]+ \(build [0-9]+\)$" "$T/v.txt" || fail "$Program --version: $(cat "$T/v.txt")"
  "$P/bin/$Program" --help >"$T/v.txt" 2>&1 || fail "$Program --help failed"
  grep -q "usage: $Program" "$T/v.txt" || fail "$Program --help: $(cat "$T/v.txt")"
done
"$P/bin/vormaxa" --windowed >/dev/null 2>"$T/v.txt"
[ $? -eq 2 ] || fail "an unknown option does not end with exit code 2"
grep -q "unknown option '--windowed'" "$T/v.txt" || fail "an unknown option is not named: $(cat "$T/v.txt")"

# The game, played from an empty folder with an empty home.
mkdir -p "$T/home" "$T/cwd"
ls -A "$P/bin" | sort >"$T/bin-before"
cat >"$T/drive.sh" <<DRIVE
#!/usr/bin/env bash
cd "$T/cwd"
timeout -s KILL 120 "$P/bin/vormaxa" --window >"$T/game.log" 2>&1 &
PID=\$!
. "$SOURCE/tests/e2e/game_window.sh"
wait_for_game_window || exit 1
click() {
  xdotool mousemove --window "\$WID" "\$1" "\$2"; sleep 0.3
  xdotool mousedown 1; sleep 0.5; xdotool mouseup 1; sleep 1
}
sleep 2
click 400 260           # "Start new game"
click 400 260           # "Easy"
for p in "200 150" "600 150" "600 450" "200 450" "400 300"; do
  set -- \$p
  xdotool mousemove --window "\$WID" "\$1" "\$2"; sleep 0.5
done
xdotool key s; sleep 1  # screenshot
xdotool key Escape; sleep 1    # pause
xdotool key Escape; sleep 1.5  # end the game
xdotool type --delay 150 tester; sleep 0.5
xdotool key Return; sleep 1.5  # a name, should the score have made the table
xdotool key Escape             # quit from the main menu
wait "\$PID"
echo \$? >"$T/exitcode"
exit 0
DRIVE
# A clean environment: no XDG variables; the sanitizers' options of a sanitizer build kept.
(cd "$T/cwd" && env -i PATH="$PATH" HOME="$T/home" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 \
  ${ASAN_OPTIONS+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
  timeout -s KILL 150 xvfb-run -a -s "-screen 0 1024x768x24" bash "$T/drive.sh")
Code=$(cat "$T/exitcode" 2>/dev/null || echo none)
[ "$Code" = 0 ] || { fail "the game ended with $Code"; cat "$T/game.log"; }

H=$T/home
for F in .config/vormaxa/vormaxa.settings .local/share/vormaxa/vormaxa.hiscore Pictures/Vormaxa/picture0.jpg; do
  [ -f "$H/$F" ] || fail "$F is missing in the home folder"
done
for D in .config/vormaxa .local/share/vormaxa Pictures/Vormaxa; do
  [ "$(stat -c %a "$H/$D" 2>/dev/null)" = 700 ] || fail "$D is not private: $(stat -c %a "$H/$D" 2>/dev/null)"
done
grep -q '"fullscreen"' "$H/.config/vormaxa/vormaxa.settings" || fail "the settings file holds no full-screen key"
grep -Eq '"fullscreen"[[:space:]]+"1"' "$H/.config/vormaxa/vormaxa.settings" \
  || fail "--window changed the full-screen setting: $(grep fullscreen "$H/.config/vormaxa/vormaxa.settings")"
[ -z "$(ls -A "$T/cwd")" ] || fail "the game wrote into the current folder: $(ls -A "$T/cwd")"
ls -A "$P/bin" | sort | cmp -s - "$T/bin-before" || fail "the game wrote beside the program: $(ls -A "$P/bin")"
[ "$(ls -A "$P/share/vormaxa")" = music.dat ] || fail "the game wrote into its data folder: $(ls -A "$P/share/vormaxa")"
# The game played was recorded beside the hiscores, and the installed verifier agrees with it.
Replays=("$H"/.local/share/vormaxa/replays/game-*.vxreplay)
if [ -f "${Replays[0]}" ]; then
  Verdict=$("$P/bin/vormaxa-replay" --verify "${Replays[0]}" 2>&1) || fail "the game's replay does not verify: $Verdict"
else
  fail "the game played left no replay in .local/share/vormaxa/replays"
fi
Unexpected=$(cd "$H" && find . -type f ! -path './.cache/*' ! -path ./.config/vormaxa/vormaxa.settings \
  ! -path ./.local/share/vormaxa/vormaxa.hiscore ! -path ./.local/share/vormaxa/vormaxa.replays \
  ! -path './.local/share/vormaxa/replays/game-*.vxreplay' ! -path './Pictures/Vormaxa/picture*.jpg' \
  ! -name .Xauthority)
[ -z "$Unexpected" ] || fail "unexpected files in the home folder: $Unexpected"
[ $Fail = 0 ] && echo "installed tree, validators and a played game: all as expected"
exit $Fail
