#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# the Windows build and its tests under wine (scripts/test-windows.sh). Also
# checks that the sources are formatted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh

jobs=$(nproc)
echo "== format check"
git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

echo "== normal build"
scripts/build.sh "$root/build/release"
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
scripts/build.sh "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DLISD_SANITIZE=ON -DLISD_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

# The 32-bit Windows DLL: cross-built and tested under wine, with the parity
# run against the Linux host built above. LISD_SKIP_WINDOWS=1 leaves it out.
if [ "${LISD_SKIP_WINDOWS:-0}" != 1 ]; then
  echo "== 32-bit Windows build, tests under wine"
  scripts/test-windows.sh "$root/build/windows"
  if [ -f "$root/build/windows/tests-not-run" ]; then
    echo "== all Linux tests passed; the Windows build was made and checked, but its tests were"
    echo "   NOT run (this machine cannot run 32-bit programs, see above)"
    exit 0
  fi
fi
echo "== all tests passed"
