#!/usr/bin/env bash
# What `cmake --install` puts into a prefix (cmake/Packaging.cmake, cmake/InstallLibrary.cmake),
# checked on this build, and the examples (examples/) built against that prefix alone.
#
#   tests/cmake/install_test.sh BUILD_DIR WORKDIR BINDIR DOCDIR LIBDIR PORT CXX RUNTIME FLAGS
#       POSTFIX
#
# BINDIR, DOCDIR and LIBDIR are the install folders relative to the prefix; PORT a free loopback
# port for the substitute driver; CXX the build's compiler; RUNTIME the OpenVR runtime library's
# path relative to the prefix, or empty when the build has no SDK; FLAGS the build's sanitizer
# flags, which a consumer of its libraries needs too (may be empty); POSTFIX the libraries' file
# name postfix in the build's configuration (d in Debug, otherwise empty).
# Checks:
#  - the prefix holds the three programs, README.md with docs/, the runtime library, the client
#    libraries, their public headers and the CMake package, and nothing else (no HTTP layer,
#    probe internals, substitute library or test program); nothing installed names the HTTP
#    library; the installed README's links and pictures resolve there;
#  - each installed library holds product code only: no symbol names a test runtime, test
#    support or the test framework; every strong definition lies in namespace vantrel (what the
#    JSON and HTTP libraries compile into it is inline, hence weak); its public entry points are
#    there;
#  - each program answers --help from there without LD_LIBRARY_PATH;
#  - each public header compiles on its own with only the prefix's include/ on the path;
#  - the package's version file accepts 0.1 and refuses other minor versions;
#  - the examples configure with find_package from the prefix (never the build tree) and build
#    without warnings, and a shared library links the libraries; the trigger example scans,
#    triggers the installed substitute driver and tells a missing driver as a failure; the other
#    two read and write a configuration record and route the VR input's messages through a
#    logger of their own.
set -euo pipefail

USAGE="usage: install_test.sh BUILD_DIR WORKDIR BINDIR DOCDIR LIBDIR PORT CXX RUNTIME FLAGS POSTFIX"
BUILD=${1:?$USAGE}
WORK=${2:?$USAGE}
BINDIR=${3:?$USAGE}
DOCDIR=${4:?$USAGE}
LIBDIR=${5:?$USAGE}
PORT=${6:?$USAGE}
CXX=${7:?$USAGE}
RUNTIME=${8:-}
FLAGS=${9:-}
POSTFIX=${10:-}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
PROGRAMS=(vantrelctl vantrel-driver-sim vantrel-button-test)
HEADERS=(common/logger.h common/config.h steamvr/driver/driver_api.h
    steamvr/driver/result_names.h steamvr/input/vr_input.h steamvr/input/openvr_input.h
    steamvr/input/openvr_runtime.h steamvr/input/level_meter_polling.h
    steamvr/input/press_watch.h)
LIBRARIES=(common driver_replies recording driver input)
# Entry points each library must define (nm -C), as library:symbol.
ENTRY_POINTS=(
    "common:vantrel::common::setLogger("
    "common:vantrel::common::configFromJson("
    "driver_replies:vantrel::steamvr::triggerResultName("
    "recording:vantrel::steamvr::readRecordingFile("
    "driver:vantrel::steamvr::createDriverApi("
    "driver:vantrel::steamvr::DriverApi::debugTrigger()"
    "input:vantrel::steamvr::createOpenVRInput("
    "input:vantrel::steamvr::createStubVRInput()"
    "input:vantrel::steamvr::createLevelMeterPolling("
    "input:vantrel::steamvr::PressWatch::onPress("
)
# Names of test code and the test framework, none of which belongs in an installed library.
TEST_NAMES='Scripted|RecordingLogger|FaultServer|CannedServer|ManualClock|vantrel::test::'
TEST_NAMES+='|testing::|gtest'
# Strong definitions that may lie outside namespace vantrel: the sanitizers' own.
SANITIZER_NAMES='^__(odr_asan|asan|ubsan|tsan|sanitizer)'
PACKAGE_FILES=(vantrelConfig.cmake vantrelConfigVersion.cmake vantrelTargets.cmake
    vantrelTargets-CONFIG.cmake)

source "$ROOT/scripts/lib/driver-sim.sh"
SIM_PID=""
trap 'stop_process "$SIM_PID"' EXIT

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
while IFS= read -r doc; do
    expected+=("$DOCDIR/$doc")
done < <(cd "$ROOT" && find docs -type f)
for program in "${PROGRAMS[@]}"; do
    expected+=("$BINDIR/$program")
done
if [ -n "$RUNTIME" ]; then
    expected+=("$RUNTIME")
fi
for header in "${HEADERS[@]}"; do
    expected+=("include/vantrel/$header")
done
for library in "${LIBRARIES[@]}"; do
    expected+=("$LIBDIR/libvantrel_$library$POSTFIX.a")
done
for file in "${PACKAGE_FILES[@]}"; do
    expected+=("$LIBDIR/cmake/vantrel/$file")
done
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(cd "$PREFIX" && find . -type f -o -type l | sed 's|^\./||' |
    sed 's|/vantrelTargets-[a-z]*\.cmake$|/vantrelTargets-CONFIG.cmake|' | sort)
[ "$got" = "$want" ] || fail "the prefix holds:
$got
expected:
$want"
if grep -ril httplib "$PREFIX/include" "$PREFIX/$LIBDIR/cmake"; then
    fail "the installed headers or CMake package name the HTTP library (above)"
fi

for library in "${LIBRARIES[@]}"; do
    archive="$PREFIX/$LIBDIR/libvantrel_$library$POSTFIX.a"
    { nm -C "$archive" >"$WORK/$library.symbols" &&
        nm -C --defined-only "$archive" >"$WORK/$library.defined"; } 2>"$WORK/nm.log" ||
        fail "nm cannot read $archive: $(cat "$WORK/nm.log")"
    if grep -E "$TEST_NAMES" "$WORK/$library.symbols"; then
        fail "the installed libvantrel_$library$POSTFIX.a names test code (above)"
    fi
    # Strong (not weak) global definitions, by name.
    sed -n 's/^[0-9a-f]* [TDRBGS] //p' "$WORK/$library.defined" |
        grep -Ev "^((vtable|typeinfo|typeinfo name|VTT|guard variable) for )?vantrel::" |
        grep -Ev "$SANITIZER_NAMES" >"$WORK/$library.foreign" || true
    [ ! -s "$WORK/$library.foreign" ] || fail "libvantrel_$library$POSTFIX.a defines outside" \
        "namespace vantrel: $(cat "$WORK/$library.foreign")"
done
for entry in "${ENTRY_POINTS[@]}"; do
    library=${entry%%:*}
    symbol=${entry#*:}
    grep -qF " $symbol" "$WORK/$library.defined" ||
        fail "libvantrel_$library$POSTFIX.a does not define $symbol"
done

for program in "${PROGRAMS[@]}"; do
    out="$WORK/$program.help"
    env -u LD_LIBRARY_PATH "$PREFIX/$BINDIR/$program" --help >"$out" 2>&1 </dev/null ||
        fail "$program --help from the prefix failed: $(cat "$out")"
    grep -qi "usage" "$out" || fail "$program --help prints no usage: $(cat "$out")"
done

# README's links and pictures hold in the installed docs as in the repository.
"$ROOT/tests/docs/docs_test.sh" "$PREFIX/$BINDIR/vantrelctl" "$PREFIX/$DOCDIR" \
    >"$WORK/docs.log" 2>&1 || fail "the installed docs: $(cat "$WORK/docs.log")"

for header in "${HEADERS[@]}"; do
    echo "#include <vantrel/$header>" |
        "$CXX" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I "$PREFIX/include" -x c++ - \
            >"$WORK/header.log" 2>&1 ||
        fail "<vantrel/$header> does not compile on its own: $(cat "$WORK/header.log")"
done

# Asks the package's version file as find_package does, for the version VERSION.
cat >"$WORK/version_check.cmake" <<EOF
string(REPLACE "." ";" parts "\${PACKAGE_FIND_VERSION}.0")
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
include("$PREFIX/$LIBDIR/cmake/vantrel/vantrelConfigVersion.cmake")
if(PACKAGE_VERSION_COMPATIBLE)
    message("accepted")
else()
    message("refused")
endif()
EOF
for case in 0.1:accepted 0.1.0:accepted 0.0:refused 0.2:refused 1.0:refused; do
    version=${case%:*}
    answer=$(cmake -DPACKAGE_FIND_VERSION="$version" -P "$WORK/version_check.cmake" 2>&1) ||
        fail "the package version file cannot be read: $answer"
    [ "$answer" = "${case#*:}" ] ||
        fail "the package version file answers '$answer' to version $version"
done

# The examples, as a project of their own that knows only the prefix.
EXAMPLES="$WORK/examples"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$ROOT/examples" -B "$EXAMPLES" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER="$CXX" "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" \
    >"$WORK/examples.log" 2>&1 || fail "the examples do not configure: $(cat "$WORK/examples.log")"
found=$(sed -n 's/^vantrel_DIR:PATH=//p' "$EXAMPLES/CMakeCache.txt")
[ "$found" = "$PREFIX/$LIBDIR/cmake/vantrel" ] ||
    fail "the examples found the package in '$found', not in the prefix"
cmake --build "$EXAMPLES" -j 2 >>"$WORK/examples.log" 2>&1 ||
    fail "the examples do not build: $(tail -n 40 "$WORK/examples.log")"

# The libraries link into a shared library too (the add-on's DLL, a plugin): position-independent.
SHARED="$WORK/shared"
mkdir -p "$SHARED"
cat >"$SHARED/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.22)
project(vantrel_shared_consumer LANGUAGES CXX)
find_package(vantrel 0.1 CONFIG REQUIRED)
add_library(consumer SHARED consumer.cpp)
target_link_libraries(consumer PRIVATE vantrel::driver vantrel::input)
target_link_options(consumer PRIVATE -Wl,--no-undefined)
EOF
cat >"$SHARED/consumer.cpp" <<'EOF'
#include <vantrel/steamvr/driver/driver_api.h>
#include <vantrel/steamvr/input/vr_input.h>
bool consumerTrigger(int port) {
    vantrel::steamvr::createStubVRInput()->initialize();
    return vantrel::steamvr::createDriverApi("127.0.0.1", port, port)->debugTrigger() ==
           vantrel::steamvr::TriggerResult::Ok;
}
EOF
{ cmake -S "$SHARED" -B "$SHARED/build" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER="$CXX" "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$FLAGS" &&
    cmake --build "$SHARED/build"; } >"$WORK/shared.log" 2>&1 ||
    fail "a shared library cannot link the libraries: $(tail -n 40 "$WORK/shared.log")"

start_driver_sim "$PREFIX/$BINDIR/vantrel-driver-sim" "$WORK/sim" --port "$PORT" ||
    fail "the installed substitute driver does not start on port $PORT"
out=$("$EXAMPLES/vantrel-example-trigger" "$PORT" 2>&1) || fail "trigger example: $out"
grep -qx "scan: driver on port $PORT" <<<"$out" || fail "trigger example: $out"
grep -qx "trigger: Ok" <<<"$out" || fail "trigger example: $out"
grep -q "POST /debug/trigger" "$WORK/sim/driver-sim.log" ||
    fail "the substitute driver saw no trigger: $(cat "$WORK/sim/driver-sim.log")"
stop_process "$SIM_PID"
SIM_PID=""
if out=$("$EXAMPLES/vantrel-example-trigger" "$PORT" 2>&1); then
    fail "trigger example without a driver reports success: $out"
fi
grep -q "scan: NotListening" <<<"$out" || fail "trigger example without a driver: $out"

out=$(echo '{"detection": {"cooldownMs": 250}}' | "$EXAMPLES/vantrel-example-config" 2>&1) ||
    fail "config example: $out"
grep -q '"cooldownMs":350' <<<"$out" || fail "config example: $out"
grep -q '"fftSize":2048' <<<"$out" || fail "config example: $out"
if out=$(echo '{"version": null}' | "$EXAMPLES/vantrel-example-config" 2>&1); then
    fail "config example takes a null version: $out"
fi

out=$("$EXAMPLES/vantrel-example-logger" 2>/dev/null) || fail "logger example: $out"
grep -qx "example INFO: Initializing VR input (stub implementation)" <<<"$out" ||
    fail "logger example: the VR input's message missed the logger: $out"
grep -qx "example INFO: done with Stub VR Runtime" <<<"$out" || fail "logger example: $out"

echo "install_test: PASS" >&2
