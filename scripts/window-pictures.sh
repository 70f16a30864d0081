#!/usr/bin/env bash
# Renders the windows of the library over the demo data to PNG files under
# docs/windows/, the pictures the README shows. Run it again after a change to
# a window; the pictures are never edited by hand.
#
#   scripts/window-pictures.sh
#
# Needs no display: the windows are drawn with Qt's offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh "$root/build/release"
work="$root/build/pictures"
rm -rf "$work"
# A demo folder that the demo has walked through: every specimen signed in and
# dispensed.
"$root/build/release/host/lisdispense-host" demo "$work/demo" >/dev/null
QT_QPA_PLATFORM=offscreen "$root/build/release/tests/ui/lisd_window_pictures" \
  "$work/demo" "$root/docs/windows"
