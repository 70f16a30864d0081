#!/usr/bin/env bash
# Installs what the Windows build needs, cross-builds lisdispense.dll and the
# test programs for 32-bit Windows, and runs the tests under wine.
#
#   scripts/test-windows.sh [BUILD_DIR]      (default build/windows)
#
# The libraries come from the cache of scripts/install-windows-deps.sh
# ($LISD_WIN_CACHE or BUILD_DIR/deps). Wine runs in a prefix of its own inside
# BUILD_DIR, so that the tests never touch the user's ~/.wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/windows"}
mkdir -p "$build"
build=$(cd "$build" && pwd)
cache=${LISD_WIN_CACHE:-"$build/deps"}

"$root/scripts/install-windows-deps.sh" --build-dir "$build"
mapfile -t options <"$cache/cmake-options"

echo "== Windows build (i686-w64-mingw32)"
cmake -S "$root" -B "$build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLISD_BUILD_BENCH=OFF "${options[@]}" >/dev/null
cmake --build "$build/release" -j "${LISD_WIN_JOBS:-$(nproc)}"

echo "== Windows tests under wine"
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1
fi
# A server of the prefix's own that outlives each test program, started before
# CTest so that wine's background processes do not hold CTest's output open.
# One left over from wineboot or an interrupted run is stopped first.
# wine's own services start with the first program; starting them here, with
# their output nowhere, keeps them from inheriting a test's output.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1
ctest --test-dir "$build/release" --output-on-failure -j "${LISD_WIN_TEST_JOBS:-4}"
echo "== Windows tests passed"
