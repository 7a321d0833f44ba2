#!/usr/bin/env bash
# How the build takes cpp-httplib from a CMake package (cmake/Httplib.cmake), checked with
# packages installed here from the library's own source by its own CMakeLists: header only,
# without TLS or compression.
#
#   tests/cmake/httplib_package_test.sh WORKDIR SOURCE_FOLDER...
#
# SOURCE_FOLDERs are searched for cpp-httplib's source (a folder with CMakeLists.txt and
# httplib.h, or one level below); Debian's source that the build keeps is one. Without
# one the test is skipped (status 77).
#
# Checks: a clean package is taken, named with its release, the probe program compiles against
# it, and apt-get is never run (a failing apt-get and apt-cache come first on PATH); a package
# whose target carries CPPHTTPLIB_BROTLI_SUPPORT, and one older than 0.20, stop the configure
# step naming why; VANTREL_HTTPLIB_INCLUDE_DIR is taken when there is no package, and refused
# when its header is older than 0.20.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
WORK=${1:?usage: httplib_package_test.sh WORKDIR SOURCE_FOLDER...}
shift
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
rm -rf "${WORK:?}"/*

fail() {
    echo "httplib_package_test: FAIL: $*" >&2
    exit 1
}

SOURCE=""
for folder in "$@"; do
    for candidate in "$folder" "$folder"/*; do
        if [ -f "$candidate/CMakeLists.txt" ] && [ -f "$candidate/httplib.h" ]; then
            SOURCE=$(cd "$candidate" && pwd)
            break 2
        fi
    done
done
if [ -z "$SOURCE" ]; then
    echo "httplib_package_test: skipped: no cpp-httplib source in $* (the build took the" \
        "library from elsewhere)" >&2
    exit 77
fi
VERSION=$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$SOURCE/httplib.h")

# apt-get and apt-cache that record the call and fail.
FAKE="$WORK/fake-apt"
mkdir -p "$FAKE"
for tool in apt-get apt-cache; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$FAKE" >"$FAKE/$tool"
    chmod +x "$FAKE/$tool"
done

# configure_probe BUILDDIR LOG [CMAKE_ARGUMENT...]: status of configuring the probe project.
configure_probe() {
    local dir=$1 log=$2
    shift 2
    PATH="$FAKE:$PATH" cmake -S "$HERE/httplib_probe" -B "$dir" -DVANTREL_SOURCE_DIR="$ROOT" \
        "$@" >"$log" 2>&1
}

# expect_refusal NAME MESSAGE [CMAKE_ARGUMENT...]: the configure step stops and says MESSAGE.
expect_refusal() {
    local name=$1 message=$2
    shift 2
    local log="$WORK/$name.log"
    if configure_probe "$WORK/$name" "$log" "$@"; then
        fail "$name: the configure step went on: $(cat "$log")"
    fi
    grep -qF "$message" <(tr -s ' \n' ' ' <"$log") ||
        fail "$name: the configure step does not say \"$message\": $(cat "$log")"
}

echo "--- the library's own package, header only, installed into a prefix" >&2
cmake -S "$SOURCE" -B "$WORK/package-build" -DCMAKE_INSTALL_PREFIX="$WORK/clean" \
    -DHTTPLIB_COMPILE=OFF -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_ZSTD_IF_AVAILABLE=OFF >"$WORK/package.log" 2>&1 ||
    fail "cannot configure cpp-httplib's source: $(cat "$WORK/package.log")"
cmake --install "$WORK/package-build" >>"$WORK/package.log" 2>&1 ||
    fail "cannot install cpp-httplib's package: $(cat "$WORK/package.log")"
CONFIG=$(find "$WORK/clean" -name httplibConfig.cmake -print -quit)
[ -n "$CONFIG" ] || fail "the install made no httplibConfig.cmake"

echo "--- the package is taken, apt-get is not run" >&2
configure_probe "$WORK/take" "$WORK/take.log" -DCMAKE_PREFIX_PATH="$WORK/clean" ||
    fail "configure failed: $(cat "$WORK/take.log")"
grep -qF "httplib: CMake package httplib ($(dirname "$CONFIG")), version $VERSION" \
    "$WORK/take.log" || fail "the package is not named: $(cat "$WORK/take.log")"
[ ! -e "$FAKE/called" ] || fail "apt was run: $(cat "$FAKE/called")"
cmake --build "$WORK/take" >"$WORK/take-build.log" 2>&1 ||
    fail "the probe does not build: $(cat "$WORK/take-build.log")"
answer=$("$WORK/take/httplib_probe") || fail "the probe does not run"
[ "$answer" = "cpp-httplib $VERSION" ] || fail "the probe says '$answer'"

echo "--- packages that are refused" >&2
# Brotli switched on, as cpp-httplib's CMakeLists exports it when it finds brotli.
cp -a "$WORK/clean" "$WORK/brotli"
printf '%s\n' 'set_property(TARGET httplib::httplib APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS' \
    '             "$<$<BOOL:TRUE>:CPPHTTPLIB_BROTLI_SUPPORT>")' \
    >>"${CONFIG/$WORK\/clean/$WORK/brotli}"
expect_refusal brotli-refused "is built with CPPHTTPLIB_BROTLI_SUPPORT" \
    -DCMAKE_PREFIX_PATH="$WORK/brotli"
# A release below the floor.
cp -a "$WORK/clean" "$WORK/old"
VERSION_FILE="$(dirname "${CONFIG/$WORK\/clean/$WORK/old}")/httplibConfigVersion.cmake"
sed -i "s/set(PACKAGE_VERSION \"[^\"]*\")/set(PACKAGE_VERSION \"0.19.0\")/" "$VERSION_FILE"
grep -q 'PACKAGE_VERSION "0.19.0"' "$VERSION_FILE" || fail "cannot fake an old package version"
expect_refusal old-refused "cpp-httplib 0.19.0 is too old; 0.20 or newer is needed" \
    -DCMAKE_PREFIX_PATH="$WORK/old"
[ ! -e "$FAKE/called" ] || fail "apt was run: $(cat "$FAKE/called")"

echo "--- without a package: VANTREL_HTTPLIB_INCLUDE_DIR" >&2
configure_probe "$WORK/folder" "$WORK/folder.log" -DVANTREL_HTTPLIB_INCLUDE_DIR="$SOURCE" ||
    fail "configure failed: $(cat "$WORK/folder.log")"
grep -qF "httplib: VANTREL_HTTPLIB_INCLUDE_DIR ($SOURCE), version $VERSION" "$WORK/folder.log" ||
    fail "the folder is not named: $(cat "$WORK/folder.log")"
mkdir -p "$WORK/old-header"
printf '#define CPPHTTPLIB_VERSION "0.11.4"\n' >"$WORK/old-header/httplib.h"
expect_refusal old-header "cpp-httplib 0.11.4 is too old; 0.20 or newer is needed" \
    -DVANTREL_HTTPLIB_INCLUDE_DIR="$WORK/old-header"
[ ! -e "$FAKE/called" ] || fail "apt was run: $(cat "$FAKE/called")"

echo "httplib_package_test: PASS" >&2
