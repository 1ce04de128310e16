#!/usr/bin/env bash
# Vormaxa: set up, build, and play or test.
#   ./build.sh play      install what is missing, build, start the game
#   ./build.sh test      install what is missing, build, run the whole test suite
#   ./build.sh sanitize  the same tests in a build with AddressSanitizer and UBSan
#   ./build.sh build     install what is missing and build
#   ./build.sh package   install what is missing, build, make the Debian package and check it
#   ./build.sh fuzz [SECONDS] [TARGET...]
#                        build the libFuzzer targets with clang and run each (or the named ones)
#                        for SECONDS (60); failing inputs are left in build-fuzz/findings/TARGET/
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libopenmpt-dev libfreetype-dev libfontconfig-dev fonts-liberation fonts-dejavu-core
  fonts-roboto-unhinted
  zlib1g-dev libjpeg-dev libpng-dev libsqlite3-dev libcpp-httplib-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils xmp imagemagick openbox
  dpkg-dev fakeroot lintian desktop-file-utils appstream man-db file
  chromium
)

# Only `./build.sh fuzz` needs these.
FUZZ_PACKAGES=(clang libfuzzer-14-dev libclang-rt-14-dev)

install_missing() {  # install_missing [extra packages...]
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

JOBS=$(nproc 2>/dev/null || echo 2)

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$JOBS"
}

run_tests() {  # run_tests DIR
  (cd "$1" && ctest --output-on-failure -j "$JOBS" --timeout 600)
}

cmd=${1:-play}
case "$cmd" in
  play)
    install_missing
    build build
    cd build/bin && exec ./vormaxa
    ;;
  test)
    install_missing
    build build
    run_tests build
    ;;
  sanitize)
    install_missing
    build build-asan -DVORMAXA_SANITIZE=ON -DVORMAXA_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
    ;;
  build)
    install_missing
    build build
    ;;
  package)
    install_missing
    build build
    (cd build && rm -f vormaxa_*.deb && cpack -G DEB)
    lintian --fail-on error build/vormaxa_*.deb
    echo "Install it with: sudo apt install ./build/$(cd build && ls vormaxa_*.deb)"
    ;;
  fuzz)
    install_missing "${FUZZ_PACKAGES[@]}"
    seconds=${2:-60}
    shift $(( $# < 2 ? $# : 2 ))
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVORMAXA_FUZZ=ON -DVORMAXA_BENCH=OFF "${launcher[@]}"
    cmake --build build-fuzz -j "$JOBS" --target vx_fuzz_all
    exec tests/fuzz/run.sh build-fuzz "$seconds" "$@"
    ;;
  *)
    echo "usage: $0 play|test|sanitize|build|package|fuzz [SECONDS] [TARGET...]" >&2
    exit 2
    ;;
esac
