#!/usr/bin/env bash
# How the build takes the OpenVR SDK from OPENVR_SDK_DIR (cmake/OpenVR.cmake), checked with a
# stand-in SDK folder made here: a header that names the interface version the build asks for
# and declares the event record in the public SDK's documented shape (and nothing else), and a
# runtime library of one function of its own (openvr_probe/stand_in.cpp). Nothing of the real
# SDK is used or needed.
#
#   tests/cmake/openvr_sdk_test.sh WORKDIR
#
# Checks: a Linux program linked through the folder runs without LD_LIBRARY_PATH; the VR input's
# copy of an event record takes each field from such a record (openvr_probe/event_copy.cpp); the
# variable also comes from the environment; a folder without the library or with another
# interface version stops the configure step with a clear message; the whole project picks the
# SDK up;
# and, where mingw-w64 is installed, a Windows program links the import library and gets
# openvr_api.dll beside it.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
WORK=${1:?usage: openvr_sdk_test.sh WORKDIR}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
rm -rf "$WORK"/*
VERSION_LINE='// Stand-in for the build check: names "IVRSystem_022", declares nothing.'
# The event record as the public SDK documents it: type, device, age, then the data union, whose
# 64-bit members align it to 8 bytes and whose controller member starts with the button id.
STAND_IN_HEADER='// Stand-in for the build checks: names "IVRSystem_022" and declares the event record.
#pragma once
#include <cstdint>
namespace vr {
enum EVREventType { VREvent_ButtonPress = 200, VREvent_ButtonUnpress = 201, VREvent_Quit = 700 };
struct VREvent_Controller_t { uint32_t button; };
union VREvent_Data_t { VREvent_Controller_t controller; uint64_t handle; };
struct VREvent_t {
    uint32_t eventType;
    uint32_t trackedDeviceIndex;
    float eventAgeSeconds;
    VREvent_Data_t data;
};
}'

fail() {
    echo "openvr_sdk_test: FAIL: $*" >&2
    exit 1
}

# make_sdk DIR HEADER_LINE [linux] [windows]: a stand-in SDK folder with the runtimes named.
make_sdk() {
    local dir=$1 line=$2
    shift 2
    mkdir -p "$dir/headers"
    printf '%s\n' "$line" >"$dir/headers/openvr.h"
    local system
    for system in "$@"; do
        case "$system" in
            linux)
                mkdir -p "$dir/bin/linux64"
                c++ -shared -fPIC -o "$dir/bin/linux64/libopenvr_api.so" \
                    "$HERE/openvr_probe/stand_in.cpp"
                ;;
            windows)
                mkdir -p "$dir/bin/win64" "$dir/lib/win64"
                x86_64-w64-mingw32-g++-posix -shared -static -o "$dir/bin/win64/openvr_api.dll" \
                    -Wl,--out-implib,"$dir/lib/win64/openvr_api.lib" \
                    "$HERE/openvr_probe/stand_in.cpp"
                ;;
        esac
    done
}

# configure_probe BUILDDIR LOG [CMAKE_ARGUMENT...]: status of configuring the probe project.
configure_probe() {
    local dir=$1 log=$2
    shift 2
    cmake -S "$HERE/openvr_probe" -B "$dir" -DVANTREL_SOURCE_DIR="$ROOT" "$@" >"$log" 2>&1
}

SDK="$WORK/sdk"
make_sdk "$SDK" "$STAND_IN_HEADER" linux

echo "--- Linux: linked through OPENVR_SDK_DIR, run without LD_LIBRARY_PATH" >&2
configure_probe "$WORK/linux" "$WORK/linux.log" -DOPENVR_SDK_DIR="$SDK" ||
    fail "configure failed: $(cat "$WORK/linux.log")"
grep -qF "OpenVR SDK: $SDK/bin/linux64/libopenvr_api.so" "$WORK/linux.log" ||
    fail "configure does not name the library: $(cat "$WORK/linux.log")"
cmake --build "$WORK/linux" >"$WORK/linux-build.log" 2>&1 ||
    fail "build failed: $(cat "$WORK/linux-build.log")"
answer=$(env -u LD_LIBRARY_PATH "$WORK/linux/openvr_probe") || fail "the probe does not run"
[ "$answer" = "stand-in answers 42" ] || fail "the probe says '$answer'"
dynamic=$(readelf -d "$WORK/linux/openvr_probe")
grep -qF "[libopenvr_api.so]" <<<"$dynamic" || fail "not linked by name: $dynamic"
grep -qF "$SDK/bin/linux64" <<<"$dynamic" || fail "no run path to the SDK: $dynamic"

echo "--- the VR input copies each field of an SDK event record" >&2
copy=$("$WORK/linux/openvr_event_copy_probe") || fail "the event copy check fails: $copy"
[ "$copy" = "event copy OK" ] || fail "the event copy check says '$copy'"

echo "--- Linux: OPENVR_SDK_DIR from the environment" >&2
OPENVR_SDK_DIR="$SDK" configure_probe "$WORK/env" "$WORK/env.log" ||
    fail "configure failed: $(cat "$WORK/env.log")"
grep -qF "OpenVR SDK: $SDK/bin/linux64/libopenvr_api.so" "$WORK/env.log" ||
    fail "the environment variable is not used: $(cat "$WORK/env.log")"

echo "--- Linux: unusable folders stop the configure step" >&2
make_sdk "$WORK/no-library" "$VERSION_LINE"
make_sdk "$WORK/other-version" '// names "IVRSystem_021" only' linux
# folder | what the message must say
rejections=(
    "$WORK/no-library|$WORK/no-library/bin/linux64/libopenvr_api.so is missing"
    "$WORK/missing|$WORK/missing/headers/openvr.h is missing"
    "$WORK/other-version|openvr.h does not declare IVRSystem_022"
)
for case in "${rejections[@]}"; do
    folder=${case%%|*}
    message=${case#*|}
    log="$WORK/rejection.log"
    if configure_probe "$WORK/rejection-$(basename "$folder")" "$log" \
        -DOPENVR_SDK_DIR="$folder"; then
        fail "configure accepted $folder"
    fi
    grep -qF "$message" <(tr -s ' \n' ' ' <"$log") ||
        fail "for $folder the configure step does not say \"$message\": $(cat "$log")"
done

echo "--- the whole project takes the SDK for its VR input" >&2
cmake -S "$ROOT" -B "$WORK/project" -DVANTREL_BUILD_TESTS=OFF -DOPENVR_SDK_DIR="$SDK" \
    >"$WORK/project.log" 2>&1 || fail "the project's configure failed: $(cat "$WORK/project.log")"
grep -qF "OpenVR SDK: $SDK/bin/linux64/libopenvr_api.so" "$WORK/project.log" ||
    fail "the project does not take the SDK: $(cat "$WORK/project.log")"
grep -q "VANTREL_HAVE_OPENVR_SDK" "$WORK/project/steamvr/input/CMakeFiles/vantrel_input.dir/flags.make" ||
    fail "the VR input is not built with the SDK"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
    echo "--- Windows: import library linked, openvr_api.dll beside the program" >&2
    WINSDK="$WORK/winsdk"
    make_sdk "$WINSDK" "$STAND_IN_HEADER" windows
    configure_probe "$WORK/windows" "$WORK/windows.log" -DOPENVR_SDK_DIR="$WINSDK" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" ||
        fail "cross configure failed: $(cat "$WORK/windows.log")"
    grep -qF "OpenVR SDK: $WINSDK/lib/win64/openvr_api.lib" "$WORK/windows.log" ||
        fail "cross configure does not name the import library: $(cat "$WORK/windows.log")"
    cmake --build "$WORK/windows" >"$WORK/windows-build.log" 2>&1 ||
        fail "cross build failed: $(cat "$WORK/windows-build.log")"
    [ -f "$WORK/windows/openvr_api.dll" ] || fail "no openvr_api.dll beside openvr_probe.exe"
    cmp -s "$WORK/windows/openvr_api.dll" "$WINSDK/bin/win64/openvr_api.dll" ||
        fail "the DLL beside the program is not the SDK's"
    # Read whole before grep: grep -q would leave objdump writing to a closed pipe (pipefail).
    imports=$(x86_64-w64-mingw32-objdump -p "$WORK/windows/openvr_probe.exe")
    grep -qF "DLL Name: openvr_api.dll" <<<"$imports" ||
        fail "openvr_probe.exe does not import openvr_api.dll"
else
    echo "--- Windows: skipped (mingw-w64 is not installed)" >&2
fi

echo "openvr_sdk_test: PASS" >&2
