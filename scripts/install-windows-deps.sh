#!/usr/bin/env bash
# Prepares the 32-bit Windows build on Debian 12. Safe to run again; every step
# skips what is already there.
#
#   scripts/install-windows-deps.sh [--build-dir DIR] [--qt] [--packages-only]
#
# 1. Installs the Debian packages that are missing: the mingw-w64 cross compiler
#    (posix thread variant: the win32 one has no std::mutex), wine32 for the
#    tests, and unixODBC with the SQLite ODBC driver of the i386 side, which
#    wine's ODBC hands connections to (needs root or sudo then).
# 2. Builds the libraries the DLL links, and GoogleTest and cpp-httplib for the
#    host program and the tests, as static libraries from Debian's own source
#    packages at pinned versions into a cache folder: $LISD_WIN_CACHE, or
#    DIR/deps (DIR defaults to build/windows). Each
#    library sits in a folder
#    named for its version; a second run finds it complete and skips it.
#    The sources come through `apt-get source` with an apt configuration of the
#    script's own (sources file, lists and cache inside the cache folder): its
#    deb-src entry is derived from this machine's apt sources when it runs, and
#    the system's apt settings stay as they are.
# 3. With --qt, also Qt (Core, Gui, Widgets, PrintSupport) as shared DLLs, so
#    that users can replace them; it takes about 80 CPU-minutes (13 minutes
#    with eight jobs).
#
# Writes the CMake options that point a Windows build at the cache into
# the cache's file cmake-options, one a line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build_dir="$root/build/windows"
want_qt=0
packages_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --qt) want_qt=1; shift ;;
    --packages-only) packages_only=1; shift ;;
    *) echo "install-windows-deps: unknown argument $1" >&2; exit 2 ;;
  esac
done
build_dir=$(mkdir -p "$build_dir" && cd "$build_dir" && pwd)
cache=${LISD_WIN_CACHE:-"$build_dir/deps"}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
jobs=${LISD_WIN_JOBS:-$(nproc)}

# Source package versions. The SQLite version is the one of libsqlite3-dev on
# the Linux side, so that both builds run the same database engine.
declare -A pinned=(
  [sqlite3]=3.40.1-2+deb12u2
  [curl]=7.88.1-10+deb12u15
  [pugixml]=1.13-0.2
  [fmtlib]=9.1.0+ds1-2
  [cli11]=2.1.2+ds-1
  [googletest]=1.12.1-0.2
  [cpp-httplib]=0.11.4+ds-1+deb12u1
  [qt6-base]=6.4.2+dfsg-10
)
suite=bookworm

log() { echo "install-windows-deps: $*"; }
fail() { echo "install-windows-deps: $*" >&2; exit 1; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

# ---- 1. Debian packages ---------------------------------------------------

install_packages() {
  local packages=(
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
    mingw-w64-i686-dev wine wine32:i386
    libodbc2:i386 libsqliteodbc:i386
    dpkg-dev xz-utils tcl cmake ninja-build
  )
  # With Qt: the host Qt for its tools, a Chinese font for the tests' offscreen
  # drawing, and an X server for wine's real windows.
  if [ "$want_qt" -eq 1 ]; then
    packages+=(qt6-base-dev qt6-base-dev-tools fonts-wqy-microhei xvfb)
  fi
  local updated=0
  # wine32 is an i386 package: dpkg has to know the architecture first.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding the i386 architecture"
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    "${sudo_cmd[@]}" apt-get update -q
    updated=1
  fi
  local missing=() p
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    log "all packages present"
    return
  fi
  log "installing ${missing[*]}"
  if [ "$updated" -eq 0 ]; then "${sudo_cmd[@]}" apt-get update -q; fi
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

install_packages
if [ "$packages_only" -eq 1 ]; then exit 0; fi

# ---- 2. Source packages through a private apt configuration ---------------

apt_dir="$cache/apt"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"  # the download folders are ours, not _apt's
)

# The deb-src line for the Debian archive that serves $suite, read from the
# machine's apt sources: deb822 files first, then the one-line format.
derive_source_entry() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uri != "") {
          split(uri, u, " ")
          opt = key != "" ? "[signed-by=" key "] " : ""
          print "deb-src " opt u[1] " " suite " " (comps != "" ? comps : "main")
          found = 1; exit
        }
        types = uri = suites = comps = key = ""; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { if (enabled) flush(); else { types = uri = suites = comps = key = ""; enabled = 1 }; next }
      {
        line = $0; name = tolower(line); sub(/:.*/, "", name)
        value = line; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
        if (name == "types") types = value
        else if (name == "uris") uri = value
        else if (name == "suites") suites = value
        else if (name == "components") comps = value
        else if (name == "signed-by") key = value
        else if (name == "enabled" && tolower(value) == "no") enabled = 0
      }
      END { if (!found && enabled) flush() }' "$f" | head -n 1 | grep . && return 0
  done
  if [ -f /etc/apt/sources.list ]; then
    awk -v suite="$suite" '
      $1 == "deb" {
        opts = ""; i = 2
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ }; opts = opts " " $i; i++ }
        if ($(i + 1) == suite) {
          comps = ""; for (j = i + 2; j <= NF; j++) comps = comps " " $j
          sub(/^ /, "", opts)
          print "deb-src " (opts != "" ? opts " " : "") $i " " suite comps; exit
        }
      }' /etc/apt/sources.list | head -n 1 | grep . && return 0
  fi
  return 1
}

apt_ready=0
prepare_apt() {
  [ "$apt_ready" -eq 1 ] && return
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local entry
  entry=$(derive_source_entry) || fail "no Debian archive entry for $suite in the machine's apt sources"
  if [ ! -f "$apt_dir/sources.list" ] || [ "$(cat "$apt_dir/sources.list")" != "$entry" ] ||
    ! ls "$apt_dir/lists/"*Sources* >/dev/null 2>&1; then
    echo "$entry" >"$apt_dir/sources.list"
    log "reading the source package lists"
    apt-get "${apt_opts[@]}" -q update
  fi
  apt_ready=1
}

# Unpacks source package $1 at its pinned version under $cache/src and prints
# the folder. Fails when apt offers another version.
fetch_source() {
  local pkg=$1 version=${pinned[$1]}
  local upstream=${version%-*}
  upstream=${upstream#*:}
  local folder="$cache/src/${pkg}_$version"
  if [ ! -f "$folder/.unpacked" ]; then
    prepare_apt >&2
    rm -rf "$folder"
    mkdir -p "$folder"
    log "fetching source package $pkg=$version" >&2
    (cd "$folder" && apt-get "${apt_opts[@]}" -q source "$pkg=$version" >&2) ||
      fail "apt has no source package $pkg at version $version"
    local dsc="$folder/${pkg}_${version#*:}.dsc"
    [ -f "$dsc" ] || fail "source package $pkg: expected $(basename "$dsc"), got $(ls "$folder")"
    grep -qx "Version: $version" "$dsc" || fail "source package $pkg: $(basename "$dsc") is not version $version"
    local tree
    tree=$(find "$folder" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -n "$tree" ] || fail "source package $pkg did not unpack"
    echo "$tree" >"$folder/.unpacked"
  fi
  cat "$folder/.unpacked"
}

toolchain="$root/cmake/mingw-i686.cmake"
prefixes=()

# Runs a build step for package $1 unless its cache folder is complete.
# The step is called with the source folder and the install prefix.
build_package() {
  local pkg=$1 step=$2
  local prefix="$cache/$pkg-${pinned[$pkg]}"
  prefixes+=("$prefix")
  if [ -f "$prefix/.complete" ]; then
    log "$pkg ${pinned[$pkg]}: cached"
    return
  fi
  local src start=$SECONDS
  src=$(fetch_source "$pkg")
  rm -rf "$prefix" "$cache/build/$pkg"
  mkdir -p "$cache/build/$pkg"
  log "$pkg ${pinned[$pkg]}: building"
  "$step" "$src" "$prefix" "$cache/build/$pkg" >"$cache/build/$pkg.log" 2>&1 ||
    fail "$pkg: build failed, see $cache/build/$pkg.log"
  touch "$prefix/.complete"
  log "$pkg ${pinned[$pkg]}: built in $((SECONDS - start)) s"
}

cmake_package() {
  local src=$1 prefix=$2 build=$3
  shift 3
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

# SQLite: the amalgamation is generated with the build machine's compiler and
# tclsh, then compiled for Windows with the options Debian builds its library with.
build_sqlite3() {
  local src=$1 prefix=$2 build=$3
  (cd "$build" && "$src/configure" --disable-tcl >/dev/null && make -j "$jobs" sqlite3.c sqlite3.h)
  local defines=(
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3
    -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
    -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB
    -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION
    -DSQLITE_ENABLE_MATH_FUNCTIONS -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1
    -DSQLITE_ENABLE_FTS3_TOKENIZER -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
    -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB
    -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5
  )
  i686-w64-mingw32-gcc-posix -O2 "${defines[@]}" -c "$build/sqlite3.c" -o "$build/sqlite3.o"
  mkdir -p "$prefix/include" "$prefix/lib"
  i686-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$build/sqlite3.o"
  cp "$build/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/"
}

# libcurl with Windows' own TLS (Schannel), HTTP and HTTPS only.
build_curl() {
  cmake_package "$@" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF \
    -DCURL_USE_BEARSSL=OFF -DCURL_USE_WOLFSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_GNUTLS=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBSSH=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_USE_GSSAPI=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none \
    -DCURL_CA_PATH=none -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON
}

build_pugixml() { cmake_package "$@" -DPUGIXML_BUILD_TESTS=OFF; }
build_fmtlib() { cmake_package "$@" -DFMT_TEST=OFF -DFMT_DOC=OFF -DFMT_INSTALL=ON; }
build_cli11() {
  cmake_package "$@" -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF \
    -DCLI11_SINGLE_FILE=OFF -DCLI11_INSTALL=ON
}

# GoogleTest and GoogleMock for the test programs that run under wine.
build_googletest() { cmake_package "$@" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON; }

# cpp-httplib (header only, plain HTTP) for the demo's LIS web service and the
# tests' loopback servers.
build_cpp-httplib() {
  cmake_package "$@" -DHTTPLIB_COMPILE=OFF -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF \
    -DHTTPLIB_REQUIRE_OPENSSL=OFF -DHTTPLIB_REQUIRE_ZLIB=OFF -DHTTPLIB_REQUIRE_BROTLI=OFF
}

# Qt as shared DLLs (LGPL: users can replace them), with the tools of Debian's
# host Qt of the same version.
build_qt6-base() {
  local src=$1 prefix=$2 build=$3
  local host_version
  host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
  [ "$host_version" = "${pinned[qt6-base]}" ] ||
    fail "the host Qt (qt6-base-dev) is ${host_version:-missing}, ${pinned[qt6-base]} is needed"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF -DFEATURE_network=OFF \
    -DFEATURE_sql=OFF -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=ON -DFEATURE_widgets=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_sql_odbc=OFF
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

# Both builds must run the same SQLite: refuse a pin that the Linux side left behind.
linux_sqlite=$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null || true)
if [ -n "$linux_sqlite" ] && [ "${linux_sqlite%-*}" != "${pinned[sqlite3]%-*}" ]; then
  fail "the Linux build has SQLite $linux_sqlite, the Windows pin is ${pinned[sqlite3]}: update the pin"
fi

start=$SECONDS
build_package sqlite3 build_sqlite3
build_package curl build_curl
build_package pugixml build_pugixml
build_package fmtlib build_fmtlib
build_package cli11 build_cli11
build_package googletest build_googletest
build_package cpp-httplib build_cpp-httplib
if [ "$want_qt" -eq 1 ]; then
  build_package qt6-base build_qt6-base
elif [ -f "$cache/qt6-base-${pinned[qt6-base]}/.complete" ]; then
  prefixes+=("$cache/qt6-base-${pinned[qt6-base]}")  # built by an earlier --qt run
fi
log "dependencies ready in $((SECONDS - start)) s"

# One CMake option per line, for `mapfile` (scripts/test-windows.sh).
(
  IFS=';'
  echo "-DCMAKE_TOOLCHAIN_FILE=$toolchain"
  echo "-DLISD_WIN_PREFIXES=${prefixes[*]}"
) >"$cache/cmake-options"
log "CMake options for a Windows build: $cache/cmake-options"
