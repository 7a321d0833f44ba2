#!/usr/bin/env bash
# The client libraries of the Windows cross build as a consumer takes them, run under Wine:
#  - the Release cross build's install and a Debug build of the libraries alone, installed into
#    one prefix side by side (the Debug files end in d), none of them naming test code;
#  - the examples (examples/), a project of their own that knows only that prefix, configured
#    with the mingw-w64 toolchain and built in Release and in Debug, each linking its own
#    configuration's libraries, and the trigger example taking the thread-exit hook from the
#    client library (steamvr/driver/thread_exit_mingw.cpp);
#  - each build's three examples under Wine: the trigger example scans and triggers the native
#    substitute driver and tells a missing driver as a failure, the configuration example reads
#    and writes a record, the logger example routes the VR input's messages through a logger of
#    its own.
#
#   tests/windows_install_wine.sh [--build-dir DIR] [--driver-sim PATH]
#
#   --build-dir DIR      the cross build (DIR/windows, made by scripts/build-windows), the Wine
#                        prefix and this test's work (DIR/install-e2e) (default: build-win-e2e/
#                        in the repository, shared with the other Windows stages)
#   --driver-sim PATH    the native vantrel-driver-sim (default: build one in DIR/native)
#
# The substitute listens on a free port of 27015-27025: run this alone, as scripts/test does.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD="$ROOT/build-win-e2e"
SIM=""

E2E_NAME=windows_install_wine
source "$ROOT/tests/support/e2e.sh"
e2e_parse_args --build-dir --driver-sim -- "$@"
OUT="$BUILD/install-e2e"
PREFIX="$OUT/prefix"
LIBRARIES=(common driver_replies recording driver input)

source "$ROOT/scripts/lib/deps.sh"
source "$ROOT/scripts/lib/build.sh"
source "$ROOT/scripts/lib/wine-env.sh"
source "$ROOT/scripts/lib/driver-sim.sh"

SIM_PID=""
PREFIX_STARTED=0
cleanup() {
    local status=$?
    if [ "$PREFIX_STARTED" -eq 1 ]; then
        stop_wine_prefix
    fi
    stop_process "$SIM_PID"
    if [ "$status" -ne 0 ]; then
        echo "windows_install_wine: logs in $OUT" >&2
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

need_windows_build_packages
need_wine_packages

# cache_value DIR NAME: a cache variable of the build in DIR.
cache_value() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

phase "Release: the cross build's libraries"
"$ROOT/scripts/build-windows" "$BUILD/windows" >/dev/null
rm -rf "$OUT"
mkdir -p "$OUT"
# The whole install: the programs' folder holds openvr_api.dll where the build has the SDK.
cmake --install "$BUILD/windows" --prefix "$PREFIX" >"$OUT/install.log" ||
    fail "the Release install failed: $(tail -n 5 "$OUT/install.log")"

phase "Debug: the libraries alone"
# The Release build's header folders and OpenVR SDK, so that both builds are of the same code.
DEBUG_BUILD="$BUILD/windows-debug"
build_targets_quietly "$OUT/debug-build.log" "$DEBUG_BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Debug \
    -DVANTREL_BUILD_TESTS=OFF \
    -DVANTREL_JSON_INCLUDE_DIR="$(cache_value "$BUILD/windows" VANTREL_JSON_INCLUDE_DIR)" \
    -DVANTREL_CLI11_INCLUDE_DIR="$(cache_value "$BUILD/windows" VANTREL_CLI11_INCLUDE_DIR)" \
    -DOPENVR_SDK_DIR="$(cache_value "$BUILD/windows" OPENVR_SDK_DIR)" \
    -- "${LIBRARIES[@]/#/vantrel_}" || fail "the Debug libraries do not build"
cmake --install "$DEBUG_BUILD" --component dev --prefix "$PREFIX" >>"$OUT/install.log" ||
    fail "the Debug install failed: $(tail -n 5 "$OUT/install.log")"
for library in "${LIBRARIES[@]}"; do
    for file in "libvantrel_$library.a" "libvantrel_${library}d.a"; do
        [ -f "$PREFIX/lib/$file" ] || fail "the prefix lacks lib/$file: $(ls "$PREFIX/lib")"
    done
done
# Product code only, in both configurations (install_test checks the native libraries more
# closely).
for archive in "$PREFIX"/lib/libvantrel_*.a; do
    x86_64-w64-mingw32-nm -C "$archive" >"$OUT/symbols.txt" 2>&1 || fail "nm cannot read $archive"
    if grep -E 'Scripted|RecordingLogger|FaultServer|CannedServer|vantrel::test::|testing::|gtest' \
        "$OUT/symbols.txt"; then
        fail "$(basename "$archive") names test code (above)"
    fi
done
for config in debug release; do
    [ -f "$PREFIX/lib/cmake/vantrel/vantrelTargets-$config.cmake" ] ||
        fail "the package lacks vantrelTargets-$config.cmake"
done

# nlohmann json for the target, as the package's find_dependency wants it: Debian's CMake
# package, in a prefix of its own that holds only its headers (never the host's /usr/include).
JSON_PREFIX="$OUT/json"
mkdir -p "$JSON_PREFIX/include" "$JSON_PREFIX/share/cmake"
ln -sfn /usr/include/nlohmann "$JSON_PREFIX/include/nlohmann"
cp -r /usr/share/cmake/nlohmann_json "$JSON_PREFIX/share/cmake/"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
for config in Release Debug; do
    phase "the examples against the prefix: $config"
    dir="$OUT/examples-$config"
    # Linked statically, as the project's own programs are, so that they run without the
    # compiler's DLLs; the linker says where the thread-exit hook comes from.
    cmake -S "$ROOT/examples" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE="$config" -DCMAKE_PREFIX_PATH="$PREFIX;$JSON_PREFIX" \
        -DCMAKE_FIND_ROOT_PATH="$PREFIX;$JSON_PREFIX" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "${launcher[@]}" \
        -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
        -DCMAKE_EXE_LINKER_FLAGS="-static -Wl,--trace-symbol=__cxa_thread_atexit" \
        >"$OUT/examples-$config.log" 2>&1 ||
        fail "the examples do not configure ($config): $(tail -n 20 "$OUT/examples-$config.log")"
    found=$(cache_value "$dir" vantrel_DIR)
    [ "$found" = "$PREFIX/lib/cmake/vantrel" ] ||
        fail "the examples found the package in '$found', not in the prefix"
    cmake --build "$dir" -j "${VANTREL_JOBS:-$(nproc 2>/dev/null || echo 2)}" \
        >>"$OUT/examples-$config.log" 2>&1 ||
        fail "the examples do not build ($config): $(tail -n 40 "$OUT/examples-$config.log")"

    postfix=""
    other="d"
    if [ "$config" = Debug ]; then
        postfix="d"
        other=""
    fi
    # The link command and its response files.
    linked="$OUT/trigger-link-$config.txt"
    cat "$dir/CMakeFiles/vantrel-example-trigger.dir/link.txt" \
        "$dir"/CMakeFiles/vantrel-example-trigger.dir/*.rsp >"$linked" 2>/dev/null || true
    grep -qF "$PREFIX/lib/libvantrel_driver$postfix.a" "$linked" ||
        fail "the $config trigger example does not link libvantrel_driver$postfix.a:" \
            "$(cat "$linked")"
    if grep -qF "$PREFIX/lib/libvantrel_driver$other.a" "$linked"; then
        fail "the $config trigger example links libvantrel_driver$other.a: $(cat "$linked")"
    fi
    grep -qF "libvantrel_driver$postfix.a(thread_exit_mingw.cpp.obj): definition of" \
        "$OUT/examples-$config.log" ||
        fail "the $config trigger example does not take the thread-exit hook from the library:" \
            "$(grep -F __cxa_thread_atexit "$OUT/examples-$config.log")"
    # A program that links vantrel::input in a build with the OpenVR SDK loads its DLL from
    # beside itself.
    if [ -f "$PREFIX/openvr_api.dll" ]; then
        cp "$PREFIX/openvr_api.dll" "$dir/"
    fi
done

e2e_native_sim

use_wine_prefix "$BUILD/wineprefix"
PREFIX_STARTED=1
init_wine_prefix || fail "Wine cannot start"

# run_example NAME CONFIG EXAMPLE ARGUMENT...: runs an example under Wine, standard input from
# STDIN_TEXT, its output in OUT/NAME-CONFIG.out and .err; the exit code in CODE.
STDIN_TEXT=""
run_example() {
    local name=$1 config=$2 example=$3
    shift 3
    CODE=0
    wine "$OUT/examples-$config/$example.exe" "$@" <<<"$STDIN_TEXT" \
        >"$OUT/$name-$config.out" 2>"$OUT/$name-$config.err" || CODE=$?
    tr -d '\r' <"$OUT/$name-$config.out" >"$OUT/$name-$config.txt"
}

for config in Release Debug; do
    phase "the examples under Wine: $config"
    start_driver_sim "$SIM" "$OUT/sim-$config" ||
        fail "the native substitute driver does not start"
    STDIN_TEXT=""
    run_example trigger "$config" vantrel-example-trigger "$SIM_PORT"
    [ "$CODE" -eq 0 ] || fail "trigger example ($config): exit code $CODE:" \
        "$(cat "$OUT/trigger-$config.out" "$OUT/trigger-$config.err")"
    grep -qx "scan: driver on port $SIM_PORT" "$OUT/trigger-$config.txt" ||
        fail "trigger example ($config): $(cat "$OUT/trigger-$config.txt")"
    grep -qx "trigger: Ok" "$OUT/trigger-$config.txt" ||
        fail "trigger example ($config): $(cat "$OUT/trigger-$config.txt")"
    grep -q "POST /debug/trigger" "$OUT/sim-$config/driver-sim.log" ||
        fail "the substitute saw no trigger ($config): $(cat "$OUT/sim-$config/driver-sim.log")"
    stop_process "$SIM_PID"
    SIM_PID=""
    run_example no-driver "$config" vantrel-example-trigger "$SIM_PORT"
    [ "$CODE" -ne 0 ] ||
        fail "trigger example without a driver reports success ($config):" \
            "$(cat "$OUT/no-driver-$config.txt")"
    grep -q "scan: NotListening" "$OUT/no-driver-$config.txt" ||
        fail "trigger example without a driver ($config): $(cat "$OUT/no-driver-$config.txt")"

    STDIN_TEXT='{"detection": {"cooldownMs": 250}}'
    run_example config "$config" vantrel-example-config
    [ "$CODE" -eq 0 ] || fail "config example ($config): exit code $CODE:" \
        "$(cat "$OUT/config-$config.err")"
    grep -q '"cooldownMs":350' "$OUT/config-$config.txt" ||
        fail "config example ($config): $(cat "$OUT/config-$config.txt")"
    STDIN_TEXT='{"version": null}'
    run_example bad-config "$config" vantrel-example-config
    [ "$CODE" -ne 0 ] ||
        fail "config example takes a null version ($config): $(cat "$OUT/bad-config-$config.txt")"

    STDIN_TEXT=""
    run_example logger "$config" vantrel-example-logger
    [ "$CODE" -eq 0 ] || fail "logger example ($config): exit code $CODE:" \
        "$(cat "$OUT/logger-$config.err")"
    grep -qx "example INFO: Initializing VR input (stub implementation)" \
        "$OUT/logger-$config.txt" ||
        fail "logger example ($config): the VR input's message missed the logger:" \
            "$(cat "$OUT/logger-$config.txt")"
done

echo "windows_install_wine: PASS in ${SECONDS}s" >&2
