#!/usr/bin/env bash
# The test programs built for Windows, run under Wine: cross-compiles them with mingw-w64 in the
# Windows cross build (with GoogleTest built from Debian's source package for the target) and
# runs them with ctest, which starts each .exe through Wine (CMAKE_CROSSCOMPILING_EMULATOR:
# cmake/wine-test-run.sh, which fails a program that crashed even when Wine's status says 0).
#
#   tests/windows_tests_wine.sh [--build-dir DIR] [-- CTEST_ARGUMENT...]
#
#   --build-dir DIR    where the cross build and the Wine prefix go (default: build-win-e2e/ in
#                      the repository, shared with win32_e2e.sh and windows_programs_e2e.sh)
#
# The Linux-only programs (fork, /proc, a terminal, the shell end-to-end tests) are not part of
# a Windows build. Tests labelled "wine-skip" are left out: they need what Wine does not give.
# The programs use the native test programs' port blocks (tests/support/ports.h): do not run
# this at the same time as the native tests.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD="$ROOT/build-win-e2e"

CTEST_ARGS=()
ARGS=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
        shift
        CTEST_ARGS=("$@")
        break
    fi
    ARGS+=("$1")
    shift
done

E2E_NAME=windows_tests_wine
source "$ROOT/tests/support/e2e.sh"
e2e_parse_args --build-dir -- "${ARGS[@]}"

source "$ROOT/scripts/lib/deps.sh"
source "$ROOT/scripts/lib/build.sh"
source "$ROOT/scripts/lib/wine-env.sh"

PREFIX_STARTED=0
cleanup() {
    local status=$?
    if [ "$PREFIX_STARTED" -eq 1 ]; then
        stop_wine_prefix
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

need_windows_build_packages
need_packages googletest
need_wine_packages

phase "cross build"
# The programs' build (its folder, its header folders and settings), then the tests in it.
# One ctest entry per test program, not per case: each start of a program under Wine costs about
# a second, and Wine's sockets, as Windows', cannot take over a port that the case before left in
# TIME_WAIT.
"$ROOT/scripts/build-windows" "$BUILD/windows" >/dev/null
cmake -S "$ROOT" -B "$BUILD/windows" -DVANTREL_BUILD_TESTS=ON -DVANTREL_TEST_PER_CASE=OFF >/dev/null
cmake --build "$BUILD/windows" -j "${VANTREL_JOBS:-$(nproc 2>/dev/null || echo 2)}" >&2

phase "Wine"
use_wine_prefix "$BUILD/wineprefix"
PREFIX_STARTED=1
init_wine_prefix || fail "Wine cannot start"

phase "tests under Wine"
cd "$BUILD/windows"
ctest --output-on-failure --no-tests=error -j "${VANTREL_JOBS:-$(nproc 2>/dev/null || echo 2)}" \
    -LE wine-skip "${CTEST_ARGS[@]}"

echo "windows_tests_wine: PASS in ${SECONDS}s" >&2
