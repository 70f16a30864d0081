#!/usr/bin/env bash
# Installs what the Windows build needs (Qt included), cross-builds
# lisdispense.dll, the Qt module lisdispense-ui.dll and the test programs for
# 32-bit Windows, and runs the tests under wine.
#
#   scripts/test-windows.sh [BUILD_DIR]      (default build/windows)
#
# Then, when the Linux host program is built (build/release, or
# $LISD_LINUX_HOST), a parity run of the demo on both platforms.
#
# The libraries come from the cache of scripts/install-windows-deps.sh
# ($LISD_WIN_CACHE or BUILD_DIR/deps). Wine runs in a prefix of its own inside
# BUILD_DIR, so that the tests never touch the user's ~/.wine, on an X server
# of the run's own (Xvfb), so that wine can make real windows (Qt's windows
# platform needs them; the other Qt tests draw offscreen).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/windows"}
mkdir -p "$build"
build=$(cd "$build" && pwd)
cache=${LISD_WIN_CACHE:-"$build/deps"}

"$root/scripts/install-windows-deps.sh" --build-dir "$build" --qt
mapfile -t options <"$cache/cmake-options"

# wine runs 32-bit Windows programs as 32-bit Linux processes. A kernel
# without 32-bit support refuses to start them at all ("Exec format error");
# on such a machine the Windows build is still made and its DLL checked, but
# nothing of it can run: that is said loudly, and the tests under wine and
# the parity runs are left to a machine that can run them.
#
# The build, with the path of wine to run the test programs by (OFF: make them
# without running them), and the check of its DLLs.
build_windows() {
  cmake -S "$root" -B "$build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLISD_BUILD_BENCH=OFF -DLISD_WINE="$1" "${options[@]}" >/dev/null
  cmake --build "$build/release" -j "${LISD_WIN_JOBS:-$(nproc)}"
  "$root/scripts/check-dll.sh" "$build/release"
}
wine_loader=/usr/lib/wine/wine
if [ -x "$wine_loader" ] && ! probe=$("$wine_loader" --version 2>&1) &&
  grep -q 'Exec format error' <<<"$probe"; then
  echo "== Windows build (i686-w64-mingw32), without running it"
  build_windows OFF
  touch "$build/tests-not-run"
  echo "== Windows tests NOT RUN: this machine cannot run 32-bit programs"
  echo "   (starting the 32-bit wine loader gives: Exec format error)."
  echo "   The DLL, the Qt module and every test program were built; run"
  echo "   scripts/test-windows.sh on a machine with 32-bit support to test them under wine."
  exit 0
fi
rm -f "$build/tests-not-run"
wine=$(command -v wine) || { echo "test-windows: no wine on this machine" >&2; exit 1; }

xvfb_pid=
stop_xvfb() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
if command -v Xvfb >/dev/null; then
  # Xvfb picks a free display itself and writes its number once it is ready.
  rm -f "$build/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$build/xvfb.display" \
    >"$build/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$build/xvfb.display" ] && break; sleep 0.1; done
  [ -s "$build/xvfb.display" ] || { cat "$build/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n 1 "$build/xvfb.display")"
else
  echo "no Xvfb: the Windows tests that need real windows are skipped"
  unset DISPLAY
fi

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
trap 'wineserver -k >/dev/null 2>&1 || true; stop_xvfb' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1

# The build runs the test programs too (to list their tests), in this prefix.
echo "== Windows build (i686-w64-mingw32)"
build_windows "$wine"

echo "== Windows tests under wine"
# A test that fails is run once more: a test program has been seen, rarely, to
# crash under wine while exiting after its test had passed or been skipped
# (the ODBC test program, with wine's odbc32 loaded). Every failure is still
# printed, and a test that fails twice fails the run.
ctest --test-dir "$build/release" --output-on-failure -j "${LISD_WIN_TEST_JOBS:-4}" \
  --repeat until-pass:2
echo "== Windows tests passed"

# Parity: the Linux host serves the demo LIS web service on loopback, the
# Windows host signs in and dispenses every demo specimen through the DLL; both
# must print the same statuses and placements as the Linux host's own demo.
linux_host=${LISD_LINUX_HOST:-"$root/build/release/host/lisdispense-host"}
if [ ! -x "$linux_host" ]; then
  echo "== parity run skipped: no Linux host at $linux_host (scripts/test.sh builds it)"
  exit 0
fi
echo "== parity run: Windows host under wine against the Linux host's LIS web service"
work=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  wineserver -k >/dev/null 2>&1 || true
  stop_xvfb
}
trap cleanup EXIT
win_host="$build/release/host/lisdispense-host.exe"
"$linux_host" init-demo "$work/win" >/dev/null
port=$(( 20000 + RANDOM % 20000 ))
"$linux_host" lis-service "$work/win/lis-demo.db" --port "$port" >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 50); do grep -q 'LIS web service at' "$work/service.log" && break; sleep 0.1; done
grep -q 'LIS web service at' "$work/service.log" || { cat "$work/service.log"; exit 1; }
start=$SECONDS
(cd "$work" && wine "$win_host" demo win --service-url "http://127.0.0.1:$port/lisinterface/I.asmx") \
  >"$work/windows.txt" 2>&1
echo "Windows demo: $((SECONDS - start)) s"
(cd "$work" && "$linux_host" demo lin) >"$work/linux.txt" 2>&1
# Folders and the service address differ by nature; everything else must not.
strip() { tr -d '\r' <"$1" | grep -v -e '^Working folder' -e '^LIS web service' -e '^Log files'; }
if ! diff <(strip "$work/windows.txt") <(strip "$work/linux.txt"); then
  echo "== parity run FAILED: the Windows host printed otherwise (< Windows, > Linux)"
  exit 1
fi
specimens=$(grep -c 'sign-in' "$work/linux.txt")
echo "== parity run passed: $specimens specimens, same statuses and placements"

# The dry run and the demo's rule test file: the Windows host runs them in its
# own process (they do not go through the DLL's exports). Each must print
# what the Linux host prints, and the rule file must pass.
echo "== dry run parity: explain and check-rules under wine"
"$linux_host" init-demo "$work/dry" >/dev/null
for serial in 1001 1002 1003 1006 1011 9999; do
  at=(--at "2024-03-05 09:00:00")
  (cd "$work" && wine "$win_host" --app-path dry --node DEMO explain "$serial" "${at[@]}") \
    >"$work/explain-windows.txt" 2>&1 || true
  (cd "$work" && "$linux_host" --app-path dry --node DEMO explain "$serial" "${at[@]}") \
    >"$work/explain-linux.txt" 2>&1 || true
  grep -q '^SampleDispense would return' "$work/explain-linux.txt" ||
    { cat "$work/explain-linux.txt"; exit 1; }
  if ! diff <(tr -d '\r' <"$work/explain-windows.txt") "$work/explain-linux.txt"; then
    echo "== dry run parity FAILED: explain $serial printed otherwise (< Windows, > Linux)"
    exit 1
  fi
done
rules_rc=0
(cd "$work" && wine "$win_host" --app-path dry --node DEMO check-rules dry/DemoRules.txt) \
  >"$work/rules-windows.txt" 2>&1 || rules_rc=$?
(cd "$work" && "$linux_host" --app-path dry --node DEMO check-rules dry/DemoRules.txt) \
  >"$work/rules-linux.txt" 2>&1
if [ "$rules_rc" -ne 0 ] || ! diff <(tr -d '\r' <"$work/rules-windows.txt") "$work/rules-linux.txt"; then
  echo "== dry run parity FAILED: check-rules exited $rules_rc under wine (< Windows, > Linux)"
  exit 1
fi
echo "== dry run parity passed: explain and the demo's rule file print the same on both"
