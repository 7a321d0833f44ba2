#!/usr/bin/env bash
# End-to-end test of the Win32 button-test tool: the real vantrel-button-test.exe under Wine on
# a virtual display (Xvfb), against the substitute driver on 127.0.0.1:27015-27025.
#
#   tests/tools/button_test/win32_e2e.sh [--build-dir DIR] [--driver-sim PATH] [--prism-proxy]
#
#   --build-dir DIR      where the .exe, the Wine prefix and the results go
#                        (default: build-win-e2e/ in the repository)
#   --driver-sim PATH    a native vantrel-driver-sim to use (default: build one in DIR/native)
#   --prism-proxy        the substitute listens on 30550, outside the driver's range, behind
#                        Prism's validating proxy for docs/driver-api.yaml on 30551, reached
#                        through the contract stage's forwarder on 27015 (scripts/lib/contract.sh;
#                        needs Node.js and npm). The Tap must then pass Prism's checks too.
#
# First win32_window_test.exe checks the window's class, its eighteen controls (as created)
# and the dispatch of commands, ticks and destruction. Then the tool itself runs: the test
# clicks Tap once and checks that the driver received exactly one POST /debug/trigger, that
# the window has its title, size and centred position, that the console log names the driver's
# port (and, in a build without the OpenVR SDK, says so once), that a screenshot PNG of the
# window is written (DIR/e2e/button-test-win32.png). Then the substitute on the same port is
# replaced by one replaying the committed recording tests/recordings/full-run.har: a second Tap
# and Test Driver (scan and GET /status) must be answered from it (the replay's request log),
# with no request it lacks, and a second screenshot shows the window
# (DIR/e2e/button-test-win32-replay.png). Closing the window (Alt+F4) must end the program with
# exit code 0. The tool runs with VANTREL_RECORD set: its recording (DIR/e2e/button-test.har)
# must hold both Taps and Test Driver's GET /status, and pass tools/contract/validate_har.mjs
# (Node.js 20 and npm). Installs what it needs. Every process it starts is stopped on
# every exit path. Do not run two of these (or anything else that listens on 27015-27025) at
# once: the tool talks to the first driver it finds.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
BUILD="$ROOT/build-win-e2e"
SIM=""
PRISM_PROXY=0

E2E_NAME=win32_e2e
source "$ROOT/tests/support/e2e.sh"
e2e_parse_args --build-dir --driver-sim --prism-proxy -- "$@"

TITLE="Vantrel - HMD Button Test (POST /debug/trigger)"
# The virtual screen; the window is centred on it: ((1920 - 470) / 2, (1080 - 560) / 2).
SCREEN=1920x1080x24
EXPECTED_GEOMETRY="470x560"
EXPECTED_POSITION="725,260"
# Wine draws the frame itself (no window manager, decorations off): a 3-pixel border and a
# 19-pixel caption above the client area. The Tap button's middle in client coordinates is
# (15 + 410 / 2, 115 + 35 / 2).
CLIENT_LEFT=3
CLIENT_TOP=22
TAP_X=$((CLIENT_LEFT + 220))
TAP_Y=$((CLIENT_TOP + 132))
# Test Driver's middle: (15 + 200 / 2, 199 + 30 / 2).
TEST_DRIVER_X=$((CLIENT_LEFT + 115))
TEST_DRIVER_Y=$((CLIENT_TOP + 214))
# The committed recording of a full run, which the substitute replays for the second Tap.
FIXTURE="$ROOT/tests/recordings/full-run.har"

OUT="$BUILD/e2e"
SHOT="$OUT/button-test-win32.png"
REPLAY_SHOT="$OUT/button-test-win32-replay.png"
TOOL_RECORDING="$OUT/button-test.har"
CONSOLE="$OUT/console.log"

source "$ROOT/scripts/lib/deps.sh"
source "$ROOT/scripts/lib/build.sh"
source "$ROOT/scripts/lib/wine-env.sh"
source "$ROOT/scripts/lib/driver-sim.sh"
source "$ROOT/scripts/lib/contract.sh"

XVFB_PID=""
SIM_PID=""
EXE_PID=""
PREFIX_STARTED=0
cleanup() {
    local status=$?
    stop_process "$EXE_PID"
    if [ "$PREFIX_STARTED" -eq 1 ]; then
        # Ends what is left of this prefix's Windows processes and its wineserver.
        stop_wine_prefix
    fi
    stop_process "$SIM_PID"
    contract_stop_all
    stop_process "$XVFB_PID"
    if [ "$status" -ne 0 ]; then
        echo "win32_e2e: logs in $OUT" >&2
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

need_windows_build_packages
need_packages googletest
need_wine_packages
need_virtual_display_packages

phase "cross build"
EXE=$("$ROOT/scripts/build-windows" "$BUILD/windows" | tail -n 1)
[ -f "$EXE" ] || fail "scripts/build-windows did not produce the .exe ($EXE)"
# The window's checks are a test program: the same build, with the tests configured.
cmake -S "$ROOT" -B "$BUILD/windows" -DVANTREL_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD/windows" --target win32_window_test -j "$(nproc 2>/dev/null || echo 2)" \
    >/dev/null
WINDOW_TEST="$BUILD/windows/tests/tools/button_test/win32_window_test.exe"

e2e_native_sim

rm -rf "$OUT"
mkdir -p "$OUT"

phase "virtual display and Wine"
start_xvfb "$OUT" "$SCREEN" || fail "the display cannot start"
use_wine_prefix "$BUILD/wineprefix"
PREFIX_STARTED=1
if ! init_wine_prefix; then
    fail "Wine cannot start"
fi
# No window manager: let Wine draw the caption and frame, so the X window is the whole
# 470 x 560 window as on Windows.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 ||
    fail "Wine cannot start: its registry cannot be written"

phase "window class, controls and dispatch (win32_window_test.exe)"
if ! timeout 120 wine "$WINDOW_TEST" >"$OUT/win32_window_test.log" 2>&1; then
    cat "$OUT/win32_window_test.log" >&2
    fail "win32_window_test.exe failed"
fi
grep -F "all checks passed" "$OUT/win32_window_test.log" >&2

if [ "$PRISM_PROXY" -eq 1 ]; then
    phase "the substitute behind Prism's validating proxy"
    contract_tools || fail "the contract tools cannot be installed"
    start_driver_sim "$SIM" "$OUT" --port 30550 || fail "the substitute driver cannot start"
    contract_start "$OUT/prism.log" "$CONTRACT_PRISM" proxy --errors -p 30551 "$CONTRACT_DOC" \
        "http://127.0.0.1:$SIM_PORT"
    contract_wait "$OUT/prism.log" "Prism is listening" "$CONTRACT_LAST_PID" ||
        fail "Prism cannot start"
    contract_start "$OUT/prism-tap.out" node "$CONTRACT_TAP" 27015 30551 "$OUT/prism-tap.log"
    contract_wait "$OUT/prism-tap.out" "listening" "$CONTRACT_LAST_PID" ||
        fail "the forwarder cannot listen on 27015"
    contract_warm_up 27015
    FRONT_PORT=27015
    echo "substitute driver on port $SIM_PORT, behind Prism on 30551 and 27015" >&2
else
    start_driver_sim "$SIM" "$OUT" || fail "the substitute driver cannot start"
    FRONT_PORT=$SIM_PORT
    echo "substitute driver on port $SIM_PORT" >&2
fi

# wait_for_line FILE COUNT TEXT WHAT: waits up to 15 s until FILE holds COUNT lines with TEXT.
wait_for_line() {
    local file=$1 count=$2 text=$3 what=$4
    local deadline=$((SECONDS + 15))
    until [ "$(grep -c -F "$text" "$file" || true)" -ge "$count" ]; do
        if [ $SECONDS -ge $deadline ]; then
            tail -n 20 "$file" >&2 || true
            fail "no $what within 15 s"
        fi
        sleep 0.2
    done
}

phase "run the tool"
# The tool records every exchange, as any program of the client library does with
# VANTREL_RECORD in its environment; checked once it has ended.
rm -f "$TOOL_RECORDING"
VANTREL_RECORD="$TOOL_RECORDING" wine "$EXE" 2>"$CONSOLE" &
EXE_PID=$!

WINDOW=""
deadline=$((SECONDS + 60))
while [ -z "$WINDOW" ]; do
    WINDOW=$(xdotool search --name "Vantrel - HMD Button Test" 2>/dev/null | head -n 1 || true)
    if [ -n "$WINDOW" ]; then
        break
    fi
    if ! kill -0 "$EXE_PID" 2>/dev/null; then
        wait "$EXE_PID" && code=0 || code=$?
        EXE_PID=""
        tail -n 20 "$CONSOLE" >&2 || true
        fail "Wine cannot start the tool (exit code $code, no window)"
    fi
    [ $SECONDS -lt $deadline ] || fail "no window titled \"$TITLE\" after 60 s"
    sleep 0.2
done

name=$(xdotool getwindowname "$WINDOW")
[ "$name" = "$TITLE" ] || fail "window title is \"$name\", expected \"$TITLE\""

geometry=$(xdotool getwindowgeometry --shell "$WINDOW")
eval "$(printf '%s\n' "$geometry" | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9-]+$')"
[ "${WIDTH}x${HEIGHT}" = "$EXPECTED_GEOMETRY" ] ||
    fail "window size is ${WIDTH}x${HEIGHT}, expected $EXPECTED_GEOMETRY"
[ "${X},${Y}" = "$EXPECTED_POSITION" ] ||
    fail "window is at ${X},${Y}, expected $EXPECTED_POSITION (centred on $SCREEN)"

# The start-up lines are written before the window is shown; give the first paint a moment.
sleep 1
phase "click Tap"
xdotool mousemove $((X + TAP_X)) $((Y + TAP_Y)) click 1

deadline=$((SECONDS + 15))
clicks=1
until grep -q -F "POST /debug/trigger" "$OUT/driver-sim.log"; do
    # Behind Prism on a busy machine, its reply can miss the port scan's 100 ms. The scan sends
    # only GET /health, so Tap is clicked again: set-up, not the check (still one trigger).
    if [ "$PRISM_PROXY" -eq 1 ] && [ "$clicks" -lt 5 ] &&
        [ "$(grep -c -F "Driver responded slowly" "$CONSOLE" || true)" -ge "$clicks" ]; then
        clicks=$((clicks + 1))
        echo "Prism missed the scan's 100 ms; Tap again" >&2
        xdotool mousemove $((X + TAP_X)) $((Y + TAP_Y)) click 1
        deadline=$((SECONDS + 15))
    fi
    if [ $SECONDS -ge $deadline ]; then
        tail -n 20 "$CONSOLE" >&2 || true
        fail "the driver on port $SIM_PORT received no POST /debug/trigger within 15 s" \
            "(did the tool find another driver on a lower port? see the console log above)"
    fi
    sleep 0.2
done
# Room for a second request, should the click be handled twice.
sleep 1
triggers=$(grep -c -F "POST /debug/trigger" "$OUT/driver-sim.log" || true)
[ "$triggers" -eq 1 ] || fail "the driver received $triggers POST /debug/trigger, expected 1"

grep -q -F "Connected to Vantrel driver on port $FRONT_PORT" "$CONSOLE" ||
    fail "console log lacks \"Connected to Vantrel driver on port $FRONT_PORT\""
if [ "$PRISM_PROXY" -eq 1 ]; then
    grep -qxF "POST /debug/trigger 200" "$OUT/prism-tap.log" ||
        fail "no POST /debug/trigger 200 went through Prism ($OUT/prism-tap.log)"
    contract_violations "$OUT/prism-tap.log" "the Tap through Prism" || fail "see above"
fi

# A build without the OpenVR SDK says so once, ahead of the VR input's first line.
if [ ! -f "$(dirname "$EXE")/openvr_api.dll" ]; then
    warning="[WARN] OpenVR support is not built into this program: SteamVR status and the quit watch are off"
    [ "$(grep -c -F "$warning" "$CONSOLE")" -eq 1 ] ||
        fail "console log lacks the one line \"$warning\""
    first=$(grep -n -F -e "$warning" -e "Initializing OpenVR input" "$CONSOLE" | head -n 1)
    case "$first" in
        *"$warning"*) ;;
        *) fail "the warning does not come before \"Initializing OpenVR input\"" ;;
    esac
fi

# Let the timer refresh the labels (every 250 ms) before the picture is taken.
sleep 1
import -window "$WINDOW" "$SHOT" || fail "no screenshot of the window"
shot_size=$(identify -format '%m %wx%h' "$SHOT")
[ "$shot_size" = "PNG $EXPECTED_GEOMETRY" ] ||
    fail "screenshot is \"$shot_size\", expected \"PNG $EXPECTED_GEOMETRY\""

phase "Tap and Test Driver against the substitute replaying $(basename "$FIXTURE")"
# The same port, now answered from the recording: the tool stays connected, so its Tap is the
# replay's first request, as the trigger is the recording's first change of state; Test
# Driver's scan and GET /status come after it there too.
stop_process "$SIM_PID"
SIM_PID=""
start_driver_sim "$SIM" "$OUT/replay" --replay "$FIXTURE" --port "$SIM_PORT" ||
    fail "the substitute cannot replay $FIXTURE"
REPLAY_LOG="$OUT/replay/driver-sim.log"
xdotool mousemove $((X + TAP_X)) $((Y + TAP_Y)) click 1
wait_for_line "$REPLAY_LOG" 1 "POST /debug/trigger 200" "replayed POST /debug/trigger 200 (Tap)"
connects=$(grep -c -F "Connected to Vantrel driver on port $FRONT_PORT" "$CONSOLE" || true)
xdotool mousemove $((X + TEST_DRIVER_X)) $((Y + TEST_DRIVER_Y)) click 1
wait_for_line "$REPLAY_LOG" 1 "GET /status 200" "replayed GET /status 200 (Test Driver)"
wait_for_line "$CONSOLE" $((connects + 1)) "Connected to Vantrel driver on port $FRONT_PORT" \
    "connect of Test Driver, answered by the replay"
# A request the recording lacks would have had a 500.
if grep -qE ' 500( |$)' "$REPLAY_LOG"; then
    fail "a request of the tool found no recorded answer: $(grep -E ' 500( |$)' "$REPLAY_LOG")"
fi
if [ "$PRISM_PROXY" -eq 1 ]; then
    contract_violations "$OUT/prism-tap.log" "the replayed answers through Prism" || fail "see above"
fi
sleep 0.5
import -window "$WINDOW" "$REPLAY_SHOT" || fail "no screenshot of the window after the replay"

phase "close the window"
# Without a window manager the keyboard follows the pointer, which is over the window.
xdotool key alt+F4
deadline=$((SECONDS + 20))
while kill -0 "$EXE_PID" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the tool still runs 20 s after Alt+F4"
    sleep 0.2
done
wait "$EXE_PID" && code=0 || code=$?
EXE_PID=""
[ "$code" -eq 0 ] || fail "the tool ended with exit code $code, expected 0"

phase "the tool's own recording ($(basename "$TOOL_RECORDING"))"
[ -f "$TOOL_RECORDING" ] || fail "VANTREL_RECORD: the tool wrote no recording"
for entry in '"operation":"debugTrigger","outcome":"Ok"' '"operation":"checkStatus","outcome":"Ok"'; do
    grep -qF "$entry" "$TOOL_RECORDING" || fail "the tool's recording has no $entry"
done
[ "$(grep -c -F '"operation":"debugTrigger"' "$TOOL_RECORDING")" -eq 2 ] ||
    fail "the tool's recording does not hold its two Taps"
contract_tools || fail "the contract tools cannot be installed"
node "$ROOT/tools/contract/validate_har.mjs" "$TOOL_RECORDING" >&2 ||
    fail "the tool's recording is not valid"

echo "win32_e2e: PASS in ${SECONDS}s (one trigger on port $SIM_PORT; screenshot $SHOT)" >&2
