#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and runs with, only those
# that are missing. Safe to run again; needs root (or sudo) when something is missing.
# fonts-wqy-microhei: Chinese glyphs for Qt's windows, also on its offscreen
# platform (the tests), which finds no other font with them.
# poppler-utils: pdftotext, with which the tests read the printed reports back.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils
  libsqlite3-dev sqlite3
  unixodbc unixodbc-dev tdsodbc libsqliteodbc
  libcurl4-openssl-dev libpugixml-dev libcpp-httplib-dev
  libfmt-dev libcli11-dev
  qt6-base-dev fonts-wqy-microhei poppler-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
