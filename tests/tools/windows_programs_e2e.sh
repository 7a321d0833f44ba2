#!/usr/bin/env bash
# End-to-end test of the Windows package: the cross-built vantrelctl.exe and
# vantrel-driver-sim.exe under Wine, each against the native counterpart on 127.0.0.1.
#
#   tests/tools/windows_programs_e2e.sh [--build-dir DIR] [--driver-sim PATH] [--vantrelctl PATH]
#
#   --build-dir DIR      where the cross build, the Wine prefix and the results go (default:
#                        build-win-e2e/ in the repository, shared with win32_e2e.sh)
#   --driver-sim PATH    the native vantrel-driver-sim (default: build one in DIR/native)
#   --vantrelctl PATH    the native vantrelctl (default: build one in DIR/native)
#
# Checks: every program is statically linked (it imports system DLLs only) and the zip holds
# the three programs, docs/ and, as README.md, the Windows user's page, whose links hold there;
# vantrelctl.exe sends a trigger series that the native
# substitute counts, stops a longer one cleanly on Ctrl-C, shows `--json state` with the
# driver's UTF-8 text unchanged, reads a settings file whose name is not ASCII, refuses a port
# where nothing listens with exit code 1 and "vantrelctl: " with the reason, and a bad command
# with exit code 2; vantrel-driver-sim.exe takes its --state file and writes its --journal file
# by names outside the ANSI code page (Greek and Japanese), prints its listening line, counts a
# trigger from the native vantrelctl, refuses a body over 64 KiB and ends with exit code 0 on
# Ctrl-C. Uses ports of 27015-27025: run it alone, as scripts/test does.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD="$ROOT/build-win-e2e"
SIM=""
CTL=""

E2E_NAME=windows_programs_e2e
source "$ROOT/tests/support/e2e.sh"
e2e_parse_args --build-dir --driver-sim --vantrelctl -- "$@"
OUT="$BUILD/programs-e2e"

source "$ROOT/scripts/lib/deps.sh"
source "$ROOT/scripts/lib/build.sh"
source "$ROOT/scripts/lib/wine-env.sh"
source "$ROOT/scripts/lib/driver-sim.sh"

SIM_PID=""
WIN_SIM_PID=""
CTL_PID=""
PREFIX_STARTED=0
cleanup() {
    local status=$?
    stop_process "$CTL_PID"
    stop_process "$WIN_SIM_PID"
    if [ "$PREFIX_STARTED" -eq 1 ]; then
        stop_wine_prefix
    fi
    stop_process "$SIM_PID"
    if [ "$status" -ne 0 ]; then
        echo "windows_programs_e2e: logs in $OUT" >&2
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

need_windows_build_packages
need_wine_packages

phase "cross build"
mapfile -t PROGRAMS < <("$ROOT/scripts/build-windows" "$BUILD/windows")
[ ${#PROGRAMS[@]} -eq 3 ] || fail "scripts/build-windows printed ${#PROGRAMS[@]} paths, expected 3"
CTL_EXE=${PROGRAMS[0]}
SIM_EXE=${PROGRAMS[1]}
[ "$(basename "$CTL_EXE")" = vantrelctl.exe ] || fail "first path is $CTL_EXE"
[ "$(basename "$SIM_EXE")" = vantrel-driver-sim.exe ] || fail "second path is $SIM_EXE"
[ "$(basename "${PROGRAMS[2]}")" = vantrel-button-test.exe ] || fail "last path is ${PROGRAMS[2]}"

if [ -z "$SIM" ] || [ -z "$CTL" ]; then
    phase "native programs"
    need_build_packages
    build_targets_quietly "$BUILD/native.log" "$BUILD/native" -DVANTREL_BUILD_TESTS=OFF -- \
        vantrel-driver-sim vantrelctl
    SIM=${SIM:-$BUILD/native/tools/driver_sim/vantrel-driver-sim}
    CTL=${CTL:-$BUILD/native/tools/vantrelctl/vantrelctl}
fi
[ -x "$SIM" ] || fail "no native substitute driver at $SIM"
[ -x "$CTL" ] || fail "no native vantrelctl at $CTL"

rm -rf "$OUT"
mkdir -p "$OUT"

phase "static linking and the package"
# What a program may import: Windows' own DLLs, and the OpenVR runtime placed beside the tool.
SYSTEM_DLLS='^(kernel32|msvcrt|user32|gdi32|comctl32|shell32|ws2_32|advapi32|crypt32|openvr_api)\.dll$'
for exe in "${PROGRAMS[@]}"; do
    imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    foreign=$(tr 'A-Z' 'a-z' <<<"$imports" | grep -Ev "$SYSTEM_DLLS" || true)
    [ -z "$foreign" ] || fail "$(basename "$exe") needs DLLs that are not Windows' own: $foreign"
done
PACKAGE="$BUILD/windows/vantrel-windows-x64.zip"
listed=$(unzip -Z1 "$PACKAGE" | grep -v -e '^openvr_api\.dll$' -e '/$' | sort | tr '\n' ' ')
want=$({ printf '%s\n' README.md vantrel-button-test.exe vantrel-driver-sim.exe vantrelctl.exe
    (cd "$ROOT" && find docs -type f); } | sort | tr '\n' ' ')
[ "$listed" = "$want" ] || fail "the package holds: $listed
expected: $want"
# Its first page is the Windows user's, and its links and pictures hold inside the zip.
UNPACKED="$BUILD/package"
rm -rf "$UNPACKED"
unzip -q "$PACKAGE" -d "$UNPACKED"
[ "$(head -n 1 "$UNPACKED/README.md")" = "$(head -n 1 "$ROOT/docs/windows.md")" ] ||
    fail "the package's README.md is not docs/windows.md: $(head -n 1 "$UNPACKED/README.md")"
"$ROOT/tests/docs/docs_test.sh" "$CTL" "$UNPACKED" >"$BUILD/package-docs.log" 2>&1 ||
    fail "the package's docs: $(cat "$BUILD/package-docs.log")"

use_wine_prefix "$BUILD/wineprefix"
PREFIX_STARTED=1
init_wine_prefix || fail "Wine cannot start"

# The first port of 27015-27025 where nothing listens.
free_port() {
    local port
    for port in $(seq 27015 27025); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

# count_triggers LOG: the POST /debug/trigger requests in a substitute's request log.
count_triggers() {
    grep -c -F "POST /debug/trigger" "$1" || true
}

# expect_exit CODE NAME COMMAND...: runs COMMAND with its output in OUT/NAME.out and .err.
expect_exit() {
    local expected=$1 name=$2
    shift 2
    local code=0
    "$@" >"$OUT/$name.out" 2>"$OUT/$name.err" </dev/null || code=$?
    [ "$code" -eq "$expected" ] ||
        fail "$name: exit code $code, expected $expected; stderr: $(tail -n 5 "$OUT/$name.err")"
}

phase "vantrelctl.exe against the native substitute"
DRIVER_TEXT="Mikrofon gestört – café ✓"
"$SIM" --last-error "$DRIVER_TEXT" </dev/null >"$OUT/native-sim.out" 2>"$OUT/native-sim.log" &
SIM_PID=$!
# start_driver_sim would start its own; wait for this one's listening line the same way.
deadline=$((SECONDS + 15))
until PORT=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$OUT/native-sim.out") &&
    [ -n "$PORT" ]; do
    kill -0 "$SIM_PID" 2>/dev/null || fail "the native substitute did not start"
    [ $SECONDS -lt $deadline ] || fail "the native substitute did not listen within 15 s"
    sleep 0.1
done
CTL_W=(wine "$CTL_EXE" --ports "$PORT")

expect_exit 0 trigger-series "${CTL_W[@]}" trigger --count 3 --interval 50
[ "$(count_triggers "$OUT/native-sim.log")" -eq 3 ] ||
    fail "the substitute counted $(count_triggers "$OUT/native-sim.log") triggers, expected 3"

expect_exit 0 json-state "${CTL_W[@]}" --json state
state=$(cat "$OUT/json-state.out")
grep -qF "\"lastError\":\"$DRIVER_TEXT\"" <<<"$state" ||
    fail "--json state does not carry the driver's UTF-8 text unchanged: $state"
grep -q '"lastTriggerAt":"' <<<"$state" || fail "--json state has no last trigger: $state"
expect_exit 0 text-state "${CTL_W[@]}" state
grep -qF "$DRIVER_TEXT" "$OUT/text-state.out" ||
    fail "the driver's UTF-8 text is not shown unchanged: $(cat "$OUT/text-state.out")"

# A file name outside ASCII reaches the file system intact.
SETTINGS_FILE="$OUT/réglages-ä.json"
"$CTL" --ports "$PORT" --json settings get >"$SETTINGS_FILE" || fail "native settings get failed"
expect_exit 0 settings-put "${CTL_W[@]}" settings put "$SETTINGS_FILE"

phase "Ctrl-C ends a trigger series cleanly"
before=$(count_triggers "$OUT/native-sim.log")
"${CTL_W[@]}" trigger --count 1000 --interval 100 >"$OUT/interrupted.out" 2>"$OUT/interrupted.err" \
    </dev/null &
CTL_PID=$!
deadline=$((SECONDS + 30))
until [ "$(count_triggers "$OUT/native-sim.log")" -ge $((before + 2)) ]; do
    kill -0 "$CTL_PID" 2>/dev/null || fail "the trigger series ended by itself"
    [ $SECONDS -lt $deadline ] || fail "the trigger series did not start within 30 s"
    sleep 0.1
done
kill -INT "$CTL_PID"
code=0
wait "$CTL_PID" || code=$?
CTL_PID=""
[ "$code" -eq 0 ] || fail "after Ctrl-C the series ended with exit code $code, expected 0"
grep -qE '^[0-9]+ sent, [0-9]+ ok, 0 failed' "$OUT/interrupted.out" ||
    fail "no summary after Ctrl-C: $(tail -n 3 "$OUT/interrupted.out")"

phase "refusals"
REFUSED=$(free_port) || fail "every port of 27015-27025 is taken"
expect_exit 1 refused wine "$CTL_EXE" --ports "$REFUSED" status
grep -qE '^vantrelctl: .*(refused|not listening|ECONNREFUSED)' "$OUT/refused.err" ||
    fail "no 'vantrelctl: ' line with the reason: $(cat "$OUT/refused.err")"
expect_exit 2 usage wine "$CTL_EXE" no-such-command
grep -qF "vantrelctl: " "$OUT/usage.err" || fail "a bad command is not explained"
stop_process "$SIM_PID"
SIM_PID=""

phase "vantrel-driver-sim.exe answered by the native vantrelctl"
WIN_PORT=$(free_port) || fail "every port of 27015-27025 is taken"
# Names no ANSI code page holds along with Latin text: they reach the file system only as UTF-8
# arguments turned into wide paths.
STATE_TEXT="Κατάσταση 状態"
WIN_STATE="$OUT/κατάσταση-状態.json"
WIN_JOURNAL="$OUT/ημερολόγιο-記録.jsonl"
printf '{"last_error": "%s"}\n' "$STATE_TEXT" >"$WIN_STATE"
wine "$SIM_EXE" --port "$WIN_PORT" --state "$WIN_STATE" --journal "$WIN_JOURNAL" </dev/null \
    >"$OUT/win-sim.out" 2>"$OUT/win-sim.log" &
WIN_SIM_PID=$!
deadline=$((SECONDS + 60))
until grep -qF "listening on 127.0.0.1:$WIN_PORT" "$OUT/win-sim.out"; do
    kill -0 "$WIN_SIM_PID" 2>/dev/null ||
        fail "vantrel-driver-sim.exe did not start: $(tail -n 5 "$OUT/win-sim.log")"
    [ $SECONDS -lt $deadline ] || fail "no listening line from vantrel-driver-sim.exe in 60 s"
    sleep 0.2
done
expect_exit 0 win-sim-trigger "$CTL" --ports "$WIN_PORT" trigger
expect_exit 0 win-sim-state "$CTL" --ports "$WIN_PORT" --json state
grep -q '"lastTriggerAt":"' "$OUT/win-sim-state.out" ||
    fail "the trigger is not counted: $(cat "$OUT/win-sim-state.out")"
[ "$(count_triggers "$OUT/win-sim.log")" -eq 1 ] || fail "the request log lacks the trigger"
grep -qF "\"lastError\":\"$STATE_TEXT\"" "$OUT/win-sim-state.out" ||
    fail "the --state file was not taken: $(cat "$OUT/win-sim-state.out")"
[ -f "$WIN_JOURNAL" ] || fail "no journal under its name; $OUT holds: $(ls "$OUT")"
grep -qF '"path":"/debug/trigger"' "$WIN_JOURNAL" ||
    fail "the journal lacks the trigger: $(cat "$WIN_JOURNAL")"

# 70 000 characters of text make a PUT /settings body over the 64 KiB cap.
LONG=$(head -c 70000 /dev/zero | tr '\0' 'x')
expect_exit 1 win-sim-cap "$CTL" --ports "$WIN_PORT" settings set "training.dataFile=$LONG"
# The client sends the body with its head; the substitute refuses it as soon as the head is in
# and reads the body away before it closes, so vantrelctl has the 400 rather than a reset.
grep -qF "PUT /settings: 400" "$OUT/win-sim-cap.err" ||
    fail "a body over 64 KiB is not refused with 400: $(tail -n 3 "$OUT/win-sim-cap.err")"
grep -qF "PUT /settings 400" "$OUT/win-sim.log" ||
    fail "the substitute does not log its 400: $(tail -n 3 "$OUT/win-sim.log")"
expect_exit 0 win-sim-alive "$CTL" --ports "$WIN_PORT" status

kill -INT "$WIN_SIM_PID"
code=0
deadline=$((SECONDS + 20))
while kill -0 "$WIN_SIM_PID" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "vantrel-driver-sim.exe still runs 20 s after Ctrl-C"
    sleep 0.2
done
wait "$WIN_SIM_PID" || code=$?
WIN_SIM_PID=""
[ "$code" -eq 0 ] || fail "vantrel-driver-sim.exe ended with exit code $code after Ctrl-C"

echo "windows_programs_e2e: PASS in ${SECONDS}s" >&2
