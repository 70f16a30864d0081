#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo on the embedded SQLite
# database in a fresh working folder (kept afterwards for a look at its logs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh "$root/build/release"
work=${DEMO_DIR:-"$root/build/demo"}
exec "$root/build/release/host/lisdispense-host" demo "$work"
