#!/usr/bin/env bash
# What `cmake --install` puts into a prefix (cmake/Packaging.cmake), checked on this build.
#
#   tests/cmake/install_test.sh BUILD_DIR WORKDIR BINDIR DOCDIR RUNTIME
#
# BINDIR and DOCDIR are the install folders relative to the prefix; RUNTIME is the OpenVR
# runtime library's path relative to the prefix, or empty when the build has no SDK.
# Checks: the prefix holds the three programs, README.md and the runtime library, and nothing
# else (no library, header or test program); each program answers --help from there without
# LD_LIBRARY_PATH, so an installed program finds the runtime library by itself.
set -euo pipefail

BUILD=${1:?usage: install_test.sh BUILD_DIR WORKDIR BINDIR DOCDIR RUNTIME}
WORK=${2:?usage: install_test.sh BUILD_DIR WORKDIR BINDIR DOCDIR RUNTIME}
BINDIR=${3:?}
DOCDIR=${4:?}
RUNTIME=${5:-}
PROGRAMS=(vantrelctl vantrel-driver-sim vantrel-button-test)

fail() {
    echo "install_test: FAIL: $*" >&2
    exit 1
}

rm -rf "$WORK"
mkdir -p "$WORK"
PREFIX="$WORK/prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$WORK/install.log")"

expected=("$DOCDIR/README.md")
for program in "${PROGRAMS[@]}"; do
    expected+=("$BINDIR/$program")
done
if [ -n "$RUNTIME" ]; then
    expected+=("$RUNTIME")
fi
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(cd "$PREFIX" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$got" = "$want" ] || fail "the prefix holds:
$got
expected:
$want"

for program in "${PROGRAMS[@]}"; do
    out="$WORK/$program.help"
    env -u LD_LIBRARY_PATH "$PREFIX/$BINDIR/$program" --help >"$out" 2>&1 </dev/null ||
        fail "$program --help from the prefix failed: $(cat "$out")"
    grep -qi "usage" "$out" || fail "$program --help prints no usage: $(cat "$out")"
done

echo "install_test: PASS" >&2
