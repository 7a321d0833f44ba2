#!/usr/bin/env bash
# How the build finds an OpenVR SDK, decides whether it can be used and ships its runtime library
# (cmake/OpenVR.cmake), checked with stand-in SDKs laid out here: the project's own stand-in
# header (openvr_probe/stand_in_openvr.h, written with each case's system interface version) and
# a runtime library built from openvr_probe/stand_in.cpp. Nothing of the real SDK is used.
#
#   tests/cmake/openvr_sdk_test.sh WORKDIR
#
# Checks, each in a build folder of its own:
#  - both layouts (the SDK's and vcpkg's), from OPENVR_SDK_DIR and from CMAKE_PREFIX_PATH, and
#    vcpkg's port when its manifest installed it; a Linux program built through the VR input's
#    adapter runs against the stand-in without LD_LIBRARY_PATH and asks for the version its
#    header declares, IVRSystem_023 included;
#  - the VR input's copy of an event record takes each field (openvr_probe/event_copy.cpp);
#  - an SDK that was asked for and cannot be used (a file missing, a call missing from the
#    header or the library, nothing found) stops the configure step with the reason; one that
#    nobody asked for is left out with a status line, and nothing found keeps the usual line;
#  - the whole project takes the SDK for its VR input;
#  - where mingw-w64 is installed, Windows programs of a multi-config build get openvr_api.dll
#    beside them in each configuration's folder, also through a library, and only those.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
WORK=${1:?usage: openvr_sdk_test.sh WORKDIR}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
rm -rf "${WORK:?}"/*
MINGW=x86_64-w64-mingw32-g++-posix

fail() {
    echo "openvr_sdk_test: FAIL: $*" >&2
    exit 1
}

# write_header FILE VERSION [LINE_PATTERN]: the stand-in header declaring VERSION, without the
# lines that match LINE_PATTERN.
write_header() {
    local file=$1 version=$2 drop=${3:-}
    mkdir -p "$(dirname "$file")"
    sed -e "s/@IVRSYSTEM_VERSION@/$version/" ${drop:+-e "/$drop/d"} \
        "$HERE/openvr_probe/stand_in_openvr.h" >"$file"
}

# The stand-in libraries, built once: complete, and without VR_Shutdown.
LIBS="$WORK/stand-in"
write_header "$LIBS/include/openvr.h" IVRSystem_022
c++ -shared -fPIC -I "$LIBS/include" -o "$LIBS/libopenvr_api.so" "$HERE/openvr_probe/stand_in.cpp"
mkdir -p "$LIBS/incomplete"
c++ -shared -fPIC -I "$LIBS/include" -DSTAND_IN_WITHOUT_SHUTDOWN \
    -o "$LIBS/incomplete/libopenvr_api.so" "$HERE/openvr_probe/stand_in.cpp"
if command -v "$MINGW" >/dev/null 2>&1; then
    "$MINGW" -shared -static -I "$LIBS/include" -o "$LIBS/openvr_api.dll" \
        -Wl,--out-implib,"$LIBS/openvr_api.lib" "$HERE/openvr_probe/stand_in.cpp"
fi

# sdk_layout DIR VERSION [linux|windows]...: a folder laid out as the SDK ships.
sdk_layout() {
    local dir=$1 version=$2 system
    shift 2
    write_header "$dir/headers/openvr.h" "$version"
    for system in "$@"; do
        case "$system" in
            linux) install -D "$LIBS/libopenvr_api.so" "$dir/bin/linux64/libopenvr_api.so" ;;
            windows)
                install -D "$LIBS/openvr_api.lib" "$dir/lib/win64/openvr_api.lib"
                install -D "$LIBS/openvr_api.dll" "$dir/bin/win64/openvr_api.dll"
                ;;
        esac
    done
}

# vcpkg_layout DIR VERSION [linux|windows]...: a folder laid out as vcpkg installs the port.
vcpkg_layout() {
    local dir=$1 version=$2 system
    shift 2
    write_header "$dir/include/openvr.h" "$version"
    for system in "$@"; do
        case "$system" in
            linux) install -D "$LIBS/libopenvr_api.so" "$dir/lib/libopenvr_api.so" ;;
            windows)
                install -D "$LIBS/openvr_api.lib" "$dir/lib/openvr_api.lib"
                install -D "$LIBS/openvr_api.dll" "$dir/bin/openvr_api.dll"
                ;;
        esac
    done
}

# configure NAME [CMAKE_ARGUMENT...]: configures the probe project in WORK/NAME, its output in
# WORK/NAME.log; the status is cmake's.
configure() {
    local name=$1
    shift
    env -u OPENVR_SDK_DIR -u CMAKE_PREFIX_PATH cmake -S "$HERE/openvr_probe" -B "$WORK/$name" \
        -DVANTREL_SOURCE_DIR="$ROOT" "$@" >"$WORK/$name.log" 2>&1
}

# says NAME TEXT: the configure output of NAME says TEXT (line breaks taken as spaces).
says() {
    grep -qF -- "$2" <(tr -s ' \n' ' ' <"$WORK/$1.log") ||
        fail "$1: the configure step does not say \"$2\": $(cat "$WORK/$1.log")"
}

# run_probe NAME VERSION: the probe built in WORK/NAME runs without LD_LIBRARY_PATH, connects to
# the stand-in and asks for VERSION.
run_probe() {
    local name=$1 version=$2 answer
    cmake --build "$WORK/$name" >"$WORK/$name-build.log" 2>&1 ||
        fail "$name: build failed: $(cat "$WORK/$name-build.log")"
    answer=$(env -u LD_LIBRARY_PATH "$WORK/$name/app/openvr_probe") ||
        fail "$name: the probe fails: $answer"
    [ "$answer" = "asked for $version, connected, button 33" ] ||
        fail "$name: the probe says '$answer'"
}

echo "--- the SDK's layout from OPENVR_SDK_DIR: linked by name with a run path" >&2
SDK="$WORK/sdk"
sdk_layout "$SDK" IVRSystem_022 linux
configure sdk -DOPENVR_SDK_DIR="$SDK" || fail "sdk: configure failed: $(cat "$WORK/sdk.log")"
says sdk "OpenVR SDK: $SDK/bin/linux64/libopenvr_api.so"
run_probe sdk IVRSystem_022
dynamic=$(readelf -d "$WORK/sdk/app/openvr_probe")
grep -qF "[libopenvr_api.so]" <<<"$dynamic" || fail "not linked by name: $dynamic"
grep -qF "$SDK/bin/linux64" <<<"$dynamic" || fail "no run path to the SDK: $dynamic"
copy=$("$WORK/sdk/openvr_event_copy_probe") || fail "the event copy check fails: $copy"
[ "$copy" = "event copy OK" ] || fail "the event copy check says '$copy'"

echo "--- vcpkg's layout from CMAKE_PREFIX_PATH, declaring IVRSystem_023 only" >&2
PREFIX="$WORK/prefix"
vcpkg_layout "$PREFIX" IVRSystem_023 linux
! grep -q IVRSystem_022 "$PREFIX/include/openvr.h" || fail "the newer header names IVRSystem_022"
configure prefix -DCMAKE_PREFIX_PATH="$WORK/elsewhere;$PREFIX" ||
    fail "prefix: configure failed: $(cat "$WORK/prefix.log")"
says prefix "OpenVR SDK: $PREFIX/lib/libopenvr_api.so"
run_probe prefix IVRSystem_023

echo "--- either layout from either place" >&2
SDK_PREFIX="$WORK/sdk-prefix"
sdk_layout "$SDK_PREFIX" IVRSystem_022 linux
VCPKG_INSTALLED="$WORK/vcpkg_installed"
vcpkg_layout "$VCPKG_INSTALLED/x64-linux" IVRSystem_023 linux
mkdir -p "$VCPKG_INSTALLED/vcpkg/info"
touch "$VCPKG_INSTALLED/vcpkg/info/openvr_2.15.6_x64-linux.list"
MANIFEST=(-DVCPKG_MANIFEST_MODE=ON -DVCPKG_INSTALLED_DIR="$VCPKG_INSTALLED"
    -DVCPKG_TARGET_TRIPLET=x64-linux)
# name | what the configure step must say | arguments
taken=(
    "folder-vcpkg|OpenVR SDK: $PREFIX/lib/libopenvr_api.so|-DOPENVR_SDK_DIR=$PREFIX"
    "prefix-sdk|OpenVR SDK: $SDK_PREFIX/bin/linux64/libopenvr_api.so|-DCMAKE_PREFIX_PATH=$SDK_PREFIX"
    "manifest|OpenVR SDK: $VCPKG_INSTALLED/x64-linux/lib/libopenvr_api.so|${MANIFEST[*]}"
)
for case in "${taken[@]}"; do
    IFS='|' read -r name message arguments <<<"$case"
    read -ra arguments <<<"$arguments"
    configure "$name" "${arguments[@]}" || fail "$name: configure failed: $(cat "$WORK/$name.log")"
    says "$name" "$message"
done
OPENVR_SDK_DIR="$SDK" cmake -S "$HERE/openvr_probe" -B "$WORK/environment" \
    -DVANTREL_SOURCE_DIR="$ROOT" >"$WORK/environment.log" 2>&1 ||
    fail "environment: configure failed: $(cat "$WORK/environment.log")"
says environment "OpenVR SDK: $SDK/bin/linux64/libopenvr_api.so"

echo "--- asked for and unusable: the configure step stops with the reason" >&2
write_header "$WORK/no-library/headers/openvr.h" IVRSystem_022
sdk_layout "$WORK/lacking-call" IVRSystem_022 linux
write_header "$WORK/lacking-call/headers/openvr.h" IVRSystem_022 VR_IsHmdPresent
vcpkg_layout "$WORK/incomplete" IVRSystem_022
install -D "$LIBS/incomplete/libopenvr_api.so" "$WORK/incomplete/lib/libopenvr_api.so"
rm "$VCPKG_INSTALLED/x64-linux/lib/libopenvr_api.so"
# name | what the configure step must say (two parts) | arguments
rejected=(
    "no-library|OpenVR was asked for (OPENVR_SDK_DIR is $WORK/no-library)|lacks $WORK/no-library/bin/linux64/libopenvr_api.so|-DOPENVR_SDK_DIR=$WORK/no-library"
    "no-folder|$WORK/no-folder has no openvr.h|neither headers/openvr.h|-DOPENVR_SDK_DIR=$WORK/no-folder"
    "lacking-call|does not build against $WORK/lacking-call/headers/openvr.h|VR_IsHmdPresent|-DOPENVR_SDK_DIR=$WORK/lacking-call"
    "incomplete|OpenVR was asked for (VANTREL_WITH_OPENVR is ON)|undefined reference to|-DVANTREL_WITH_OPENVR=ON -DCMAKE_PREFIX_PATH=$WORK/incomplete"
    "nothing|OpenVR was asked for (VANTREL_WITH_OPENVR is ON)|no openvr.h in CMAKE_PREFIX_PATH|-DVANTREL_WITH_OPENVR=ON"
    "manifest-broken|OpenVR was asked for (vcpkg installed its openvr port from the manifest)|has vcpkg's layout but lacks $VCPKG_INSTALLED/x64-linux/lib/libopenvr_api.so|${MANIFEST[*]}"
)
for case in "${rejected[@]}"; do
    IFS='|' read -r name first second arguments <<<"$case"
    read -ra arguments <<<"$arguments"
    ! configure "$name" "${arguments[@]}" || fail "$name: the configure step went on"
    says "$name" "$first"
    says "$name" "$second"
done
grep -q "VR_Shutdown" "$WORK/incomplete.log" || fail "incomplete: the missing call is not named"
# A folder found usable once is checked again when its header changes.
sdk_layout "$WORK/changed" IVRSystem_022 linux
configure changed -DOPENVR_SDK_DIR="$WORK/changed" || fail "changed: configure failed"
write_header "$WORK/changed/headers/openvr.h" IVRSystem_022 VR_IsHmdPresent
! configure changed || fail "changed: a header that lacks a call is still taken"
says changed "VR_IsHmdPresent"

echo "--- not asked for: left out, or not found, and the configure step goes on" >&2
# name | what the configure step must say | arguments
optional=(
    "left-out|OpenVR SDK left out: the VR input's OpenVR adapter does not build|-DCMAKE_PREFIX_PATH=$WORK/incomplete"
    "not-found|OpenVR SDK not found: VR input runs without a runtime|"
    "off|OpenVR SDK not used (VANTREL_WITH_OPENVR is OFF)|-DVANTREL_WITH_OPENVR=OFF -DOPENVR_SDK_DIR=$SDK"
)
for case in "${optional[@]}"; do
    IFS='|' read -r name message arguments <<<"$case"
    read -ra arguments <<<"$arguments"
    configure "$name" "${arguments[@]}" || fail "$name: configure failed: $(cat "$WORK/$name.log")"
    says "$name" "$message"
done

echo "--- the whole project takes the SDK for its VR input" >&2
cmake -S "$ROOT" -B "$WORK/project" -DVANTREL_BUILD_TESTS=OFF -DOPENVR_SDK_DIR="$SDK" \
    >"$WORK/project.log" 2>&1 || fail "the project's configure failed: $(cat "$WORK/project.log")"
says project "OpenVR SDK: $SDK/bin/linux64/libopenvr_api.so"
grep -q "VANTREL_HAVE_OPENVR_SDK" "$WORK/project/steamvr/input/CMakeFiles/vantrel_input.dir/flags.make" ||
    fail "the VR input is not built with the SDK"

if ! command -v "$MINGW" >/dev/null 2>&1 || ! command -v ninja >/dev/null 2>&1; then
    echo "--- Windows: skipped (mingw-w64 or ninja is not installed)" >&2
    echo "openvr_sdk_test: PASS" >&2
    exit 0
fi

echo "--- Windows, the SDK's layout: the import library is taken" >&2
WINSDK="$WORK/winsdk"
sdk_layout "$WINSDK" IVRSystem_022 windows
configure windows-sdk -DOPENVR_SDK_DIR="$WINSDK" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" ||
    fail "windows-sdk: configure failed: $(cat "$WORK/windows-sdk.log")"
says windows-sdk "OpenVR SDK: $WINSDK/lib/win64/openvr_api.lib (runtime $WINSDK/bin/win64/openvr_api.dll)"

echo "--- Windows, vcpkg's layout, multi-config: openvr_api.dll beside each program" >&2
WINPREFIX="$WORK/winprefix"
vcpkg_layout "$WINPREFIX" IVRSystem_023 windows
configure windows -G "Ninja Multi-Config" -DCMAKE_PREFIX_PATH="$WINPREFIX" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" ||
    fail "windows: configure failed: $(cat "$WORK/windows.log")"
says windows "OpenVR SDK: $WINPREFIX/lib/openvr_api.lib (runtime $WINPREFIX/bin/openvr_api.dll)"
for config in Debug Release; do
    cmake --build "$WORK/windows" --config "$config" >"$WORK/windows-$config.log" 2>&1 ||
        fail "windows: $config build failed: $(cat "$WORK/windows-$config.log")"
    for folder in "app/$config" "$config"; do
        cmp -s "$WORK/windows/$folder/openvr_api.dll" "$WINPREFIX/bin/openvr_api.dll" ||
            fail "windows: no openvr_api.dll of the SDK in $folder: $(ls "$WORK/windows/$folder")"
    done
    [ ! -e "$WORK/windows/plain/$config/openvr_api.dll" ] ||
        fail "windows: openvr_api.dll beside a program that does not link it"
done
# Read whole before grep: grep -q would leave objdump writing to a closed pipe (pipefail).
imports=$(x86_64-w64-mingw32-objdump -p "$WORK/windows/app/Release/openvr_probe.exe")
grep -qF "DLL Name: openvr_api.dll" <<<"$imports" || fail "openvr_probe.exe does not import openvr_api.dll"

echo "openvr_sdk_test: PASS" >&2
