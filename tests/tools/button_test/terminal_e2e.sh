#!/usr/bin/env bash
# End-to-end test of the terminal window: the real vantrel-button-test in a tmux pane against the
# substitute driver. The tool always looks for the driver on 127.0.0.1:27015-27025, so the
# substitute listens there (on the first free port of the range).
#
# Usage: terminal_e2e.sh TOOL DRIVER_SIM [OUTDIR]
# Writes OUTDIR/terminal-window.txt, a capture of the window after a Tap and a Test Driver.
set -euo pipefail

if [ $# -lt 2 ] || [ "$1" = "--help" ]; then
    echo "Usage: $0 TOOL DRIVER_SIM [OUTDIR]" >&2
    exit 2
fi
TOOL=$(realpath "$1")
SIM=$(realpath "$2")
OUT=${3:-}
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (scripts/lib/deps.sh installs it)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-terminal-e2e.XXXXXX")
TMUX_CMD=(tmux -u -S "$WORK/tmux.sock" -f /dev/null)
source "$(dirname "$0")/../../../scripts/lib/driver-sim.sh"
SIM_PID=""
cleanup() {
    "${TMUX_CMD[@]}" kill-server >/dev/null 2>&1 || true
    stop_process "$SIM_PID"
    rm -rf "$WORK"
}
trap cleanup EXIT

SESSION=""
fail() {
    echo "FAIL: $*" >&2
    if [ -n "$SESSION" ]; then
        echo "--- screen of $SESSION:" >&2
        "${TMUX_CMD[@]}" capture-pane -p -t "$SESSION" >&2 2>/dev/null || true
    fi
    for f in "$WORK"/*.err "$WORK"/driver-sim.out "$WORK"/driver-sim.log; do
        [ -s "$f" ] && { echo "--- $(basename "$f"):" >&2; cat "$f" >&2; }
    done
    exit 1
}

screen() { "${TMUX_CMD[@]}" capture-pane -p -t "$SESSION"; }

# wait_for SECONDS DESCRIPTION COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "no $what within ${seconds}s"
        sleep 0.1
    done
}
on_screen() { screen | grep -qF -- "$1"; }

# The tool runs under a small shell that records its pid, holds its standard error, and after
# it exits prints its exit code and whether the terminal is back in its normal mode.
cat >"$WORK/run.sh" <<'EOF'
#!/bin/sh
sh -c 'echo $$ > "$0.pid"; exec "$1" 2> "$0.err"' "$1" "$2"
echo "exit=$?"
echo "terminal: $(stty -a | tr ' ;' '\n\n' | grep -E '^-?(icanon|echo)$' | tr '\n' ' ')"
exec sleep 600
EOF

start_tool() {
    SESSION=$1
    "${TMUX_CMD[@]}" new-session -d -s "$SESSION" -x 100 -y 40 \
        "LANG=C.UTF-8 sh '$WORK/run.sh' '$WORK/$SESSION' '$TOOL'"
    wait_for 15 "start-up lines" on_screen "Ready - Click 'Tap' to fire one POST /debug/trigger"
    # The 250 ms timer has run once the labels change from their creation texts.
    wait_for 15 "first status refresh" on_screen "Driver Status:   [○] Not Initialized"
}

# Checks that the tool ended with `code` and left the terminal as it found it.
expect_exit() {
    local code=$1
    wait_for 15 "exit of the tool" on_screen "terminal: "
    on_screen "exit=$code" || fail "exit code is not $code"
    on_screen "terminal: icanon echo" || fail "terminal not restored (line mode and echo)"
    [ "$("${TMUX_CMD[@]}" display-message -p -t "$SESSION" '#{alternate_on}')" = 0 ] ||
        fail "alternate screen still on"
    [ "$("${TMUX_CMD[@]}" display-message -p -t "$SESSION" '#{mouse_any_flag}#{mouse_standard_flag}#{mouse_sgr_flag}')" = 000 ] ||
        fail "mouse reporting still on"
}

# ---- the substitute driver ----
start_driver_sim "$SIM" "$WORK" || fail "the substitute driver cannot start"
PORT=$SIM_PORT
{ [ "$PORT" -ge 27015 ] && [ "$PORT" -le 27025 ]; } || fail "substitute driver on $PORT, outside 27015-27025"
echo "substitute driver on port $PORT"

# ---- Tap by key, Test Driver by mouse, close with q ----
start_tool keys
"${TMUX_CMD[@]}" send-keys -t keys t
wait_for 15 "success line after t" on_screen "Success - debugTrigger() OK (POST /debug/trigger)"
on_screen "Connected to driver on port $PORT" ||
    fail "connected elsewhere than the substitute on $PORT (another driver listening below it?)"
on_screen "Driver Status:   [●] Connected (port $PORT)" || fail "driver label not refreshed"
on_screen "[INFO] Connected to Vantrel driver on port $PORT" || fail "console pane lacks the client's line"
triggers=$(grep -c "POST /debug/trigger 200" "$WORK/driver-sim.log" || true)
[ "$triggers" = 1 ] || fail "substitute counted $triggers POST /debug/trigger, expected 1"

# Click the Test Driver button: press and release the left button over its caption.
row_text=$(screen | grep -nF "Test Driver (/health + /status)" | head -n 1) || fail "no Test Driver button"
row=${row_text%%:*}
prefix=${row_text#*:}
prefix=${prefix%%Test Driver*}
column=$((${#prefix} + 1))
"${TMUX_CMD[@]}" send-keys -t keys -l $'\e'"[<0;${column};${row}M"$'\e'"[<0;${column};${row}m"
wait_for 15 "Test Driver result after a click" on_screen "Success - Driver connected on port $PORT"
on_screen "Driver /status: OK" || fail "no /status line after Test Driver"

if [ -n "$OUT" ]; then
    mkdir -p "$OUT"
    screen >"$OUT/terminal-window.txt"
    echo "capture written to $OUT/terminal-window.txt"
fi

"${TMUX_CMD[@]}" send-keys -t keys q
expect_exit 0
# The console lines held while the window was up are written out once it has closed.
grep -qF "Connected to Vantrel driver on port $PORT" "$WORK/keys.err" ||
    fail "console lines not written out after the window closed"

# ---- Esc closes ----
start_tool esc
"${TMUX_CMD[@]}" send-keys -t esc Escape
expect_exit 0

# ---- SIGTERM ends the tool cleanly ----
start_tool term
kill -TERM "$(cat "$WORK/term.pid")"
expect_exit 143

# ---- a terminal too small for the window still works ----
start_tool tiny
"${TMUX_CMD[@]}" resize-window -t tiny -x 30 -y 8
wait_for 15 "too-small notice" on_screen "Terminal too small: 30x8"
"${TMUX_CMD[@]}" send-keys -t tiny q
expect_exit 0

echo "PASS: terminal window end to end (substitute driver on port $PORT)"
