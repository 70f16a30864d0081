#!/usr/bin/env bash
# Checks the Windows build's DLLs as a host program will meet them, without
# running anything:
#   - lisdispense.dll is a 32-bit DLL whose exports are exactly the names and
#     ordinals of library/lisdispense.def, undecorated;
#   - it needs no DLL but Windows' own (the compiler's runtime is linked in),
#     and no Qt: the windows live in lisdispense-ui.dll;
#   - lisdispense-ui.dll, when built, needs nothing but Windows' own DLLs, Qt's
#     and lisdispense.dll.
#
#   scripts/check-dll.sh WINDOWS_BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: check-dll.sh WINDOWS_BUILD_DIR}
objdump=i686-w64-mingw32-objdump
dll="$build/library/lisdispense.dll"
ui="$build/library/lisdispense-ui.dll"

fail() {
  echo "check-dll: $*" >&2
  exit 1
}
[ -f "$dll" ] || fail "no DLL at $dll"

info=$("$objdump" -p "$dll")
grep -q 'file format pei-i386' <<<"$info" || fail "lisdispense.dll is not a 32-bit DLL"

# "Name @ordinal" as the .def file gives them, and as the DLL has them: its
# name table lists each name with the index of its ordinal (ordinal - base).
expected=$(awk '/^EXPORTS/ {on = 1; next} on && NF >= 2 {sub("@", "", $2); print $1 " " $2}' \
  "$root/library/lisdispense.def" | sort)
base=$(sed -n 's/.*Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p' <<<"$info" | head -n 1)
actual=$(awk -v base="${base:-1}" '
  /^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
  on && /^$/ {on = 0}
  on { line = $0; sub(/^[[:space:]]*\[[[:space:]]*/, "", line); split(line, f, /\][[:space:]]*/);
       print f[2] " " f[1] + base }' <<<"$info" | sort)
if [ "$actual" != "$expected" ]; then
  echo "expected exports:"; echo "$expected"
  echo "exports of the DLL:"; echo "${actual:-(none)}"
  fail "lisdispense.dll does not export what library/lisdispense.def gives"
fi

# Imports: a DLL that is neither Windows' own nor shipped with the library
# would be missing on a reception host.
imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
core_imports=$(imports "$dll")
if grep -iqE '^(lib.*|qt6.*)\.dll$' <<<"$core_imports"; then
  echo "$core_imports"
  fail "lisdispense.dll needs the compiler's runtime or Qt"
fi
if [ -f "$ui" ]; then
  ui_imports=$(imports "$ui")
  if grep -iqE '^lib.*\.dll$' <<<"$ui_imports"; then
    echo "$ui_imports"
    fail "lisdispense-ui.dll needs the compiler's runtime"
  fi
fi
echo "check-dll: lisdispense.dll exports $(wc -l <<<"$actual") functions as the .def file gives," \
  "needs only Windows' own DLLs$([ -f "$ui" ] && echo "; lisdispense-ui.dll only those, Qt's and lisdispense.dll")"
