#!/usr/bin/env bash
# The Debian package: built with CPack from the build folder into a temporary folder, its control
# fields and contents checked, and lintian run on it: no errors allowed. Prints what each step
# took. Exit 0 passed, 1 failed, 77 skipped (cpack's DEB generator needs dpkg-shlibdeps).
#   package_test.sh BUILD_DIR
set -u
BUILD=$1
for Tool in cpack lintian dpkg-deb dpkg-shlibdeps; do
  command -v "$Tool" >/dev/null 2>&1 || { echo "skipped: $Tool is missing"; exit 77; }
done
T=$(mktemp -d "${TMPDIR:-/tmp}/vx-package.XXXXXX") || exit 1
trap 'rm -rf "$T"' EXIT
Fail=0
fail() { echo "FAIL: $*"; Fail=1; }

Start=$SECONDS
(cd "$BUILD" && cpack -G DEB -B "$T" >"$T/cpack.log" 2>&1) || { cat "$T/cpack.log"; exit 1; }
Built=$SECONDS
Deb=$(ls "$T"/vormaxa_*.deb 2>/dev/null | head -n 1)
[ -n "$Deb" ] || { echo "FAIL: no vormaxa_*.deb"; cat "$T/cpack.log"; exit 1; }

Depends=$(dpkg-deb -f "$Deb" Depends)
for Needed in fonts-liberation fonts-dejavu-core libsdl2-2.0-0 libopenmpt0 libsqlite3-0 libfreetype6; do
  echo "$Depends" | grep -q "$Needed" || fail "Depends lacks $Needed: $Depends"
done
dpkg-deb -c "$Deb" | awk '{print $6}' >"$T/contents"
for F in ./usr/bin/vormaxa ./usr/games/vormaxa ./usr/share/vormaxa/music.dat ./usr/share/doc/vormaxa/copyright \
         ./usr/lib/systemd/system/vormaxa-hiscored.service ./usr/share/man/man6/vormaxa.6.gz; do
  grep -qx "$F" "$T/contents" || fail "$F is not in the package"
done
dpkg-deb --fsys-tarfile "$Deb" | tar -xO ./usr/lib/systemd/system/vormaxa-hiscored.service \
  | grep -q '^ExecStart=/usr/bin/vormaxa-hiscored ' || fail "the unit does not start /usr/bin/vormaxa-hiscored"
dpkg-deb -e "$Deb" "$T/control"
for Script in preinst postinst prerm postrm; do
  [ -e "$T/control/$Script" ] && fail "the package has a $Script script it does not need"
done

lintian --fail-on error --tag-display-limit 0 "$Deb" 2>&1 | grep -v 'running with root privileges'
[ "${PIPESTATUS[0]}" = 0 ] || fail "lintian reports errors"
echo "package built in $((Built - Start)) s, checked by lintian in $((SECONDS - Built)) s"
exit $Fail
