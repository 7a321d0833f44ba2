# Shared by scripts/test: the driver API contract stage. docs/driver-api.yaml is linted by
# Redocly CLI, then Prism checks both sides of the wire against it:
#   - as a validating proxy (prism proxy --errors) in front of the substitute driver, with every
#     vantrelctl command sent through it: success and refusal paths, the trigger, a whole
#     training run;
#   - as a mock server in front of the client (vantrelctl): each route's example must read into
#     the values the document states, replies generated from the document (prism mock -d, a
#     fixed seed, 50 rounds per route) must always read, and replies that the document forbids
#     must fail with the client's parse text for the route.
# A small forwarder of ours (tools/contract/violation_tap.mjs) sits in front of each Prism and
# writes down every request with Prism's violations, so that a failure names the route and the
# field. Source it, then call contract_stage BUILD_DIR.
#
# The tools are npm packages pinned by tools/contract/package-lock.json, installed into
# tools/contract/node_modules (git-ignored) from a download cache kept once per machine in
# ~/.cache/vantrel/npm. Ports: 30510-30542 on 127.0.0.1 (30550-30551 for the Win32 run), outside
# the unit tests' blocks and the driver's range 27015-27025.

CONTRACT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
CONTRACT_TOOLS=$CONTRACT_ROOT/tools/contract
CONTRACT_DOC=$CONTRACT_ROOT/docs/driver-api.yaml
CONTRACT_PORT_SIM=30510
CONTRACT_PORT_PROXY=30511
CONTRACT_PORT_PROXY_TAP=30512
CONTRACT_PORT_MOCK=30520
CONTRACT_PORT_MOCK_TAP=30522
CONTRACT_PORT_DYNAMIC=30530
CONTRACT_PORT_DYNAMIC_TAP=30532
CONTRACT_PORT_FORBIDDEN=30540
CONTRACT_PORT_FORBIDDEN_TAP=30542
CONTRACT_SEED=vantrel
CONTRACT_ROUNDS=50

contract_fail() {
    echo "contract: $*" >&2
    return 1
}

# Installs the pinned tools into tools/contract/node_modules unless they are there already
# for this lock file. Node.js 20 or later with npm must be installed.
contract_tools() {
    command -v node >/dev/null && command -v npm >/dev/null ||
        contract_fail "Node.js 20 or later with npm is needed (https://nodejs.org)" || return 1
    local major
    major=$(node -p 'process.versions.node.split(".")[0]')
    [ "$major" -ge 20 ] ||
        contract_fail "Node.js 20 or later is needed, found $(node --version)" || return 1
    local stamp=$CONTRACT_TOOLS/node_modules/.vantrel-package-lock.json
    if cmp -s "$CONTRACT_TOOLS/package-lock.json" "$stamp"; then
        return 0
    fi
    echo "Installing the contract tools (npm ci in tools/contract)" >&2
    (cd "$CONTRACT_TOOLS" && npm ci --cache "$HOME/.cache/vantrel/npm" --prefer-offline \
        --ignore-scripts --no-audit --no-fund --loglevel=error >&2) || return 1
    cp "$CONTRACT_TOOLS/package-lock.json" "$stamp"
}

# Redocly CLI without its telemetry, update notice and framed notices about Node.js versions.
contract_redocly() {
    REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true \
        "$CONTRACT_TOOLS/node_modules/.bin/redocly" "$@" \
        2> >(grep -v '[║╔╚]' | sed '/^ *$/d' >&2)
}

# Redocly's recommended rules (tools/contract/redocly.yaml lists the one turned off, and why):
# no error and no warning.
contract_lint() {
    local work=$1 report
    report=$work/lint.json
    contract_redocly lint --config "$CONTRACT_TOOLS/redocly.yaml" --format json \
        "$CONTRACT_DOC" >"$report" || true
    local problems
    problems=$(node -e '
        const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
        console.log(r.totals.errors + r.totals.warnings);' "$report") || problems=unreadable
    if [ "$problems" != 0 ]; then
        contract_redocly lint --config "$CONTRACT_TOOLS/redocly.yaml" --format stylish \
            "$CONTRACT_DOC" >&2 || true
        contract_fail "docs/driver-api.yaml: Redocly CLI found $problems problems"
        return 1
    fi
    echo "docs/driver-api.yaml: no errors, no warnings (Redocly CLI, recommended rules)" >&2
}

# The routes of the document, "METHOD /path" (methods in capitals), from its fixed layout:
# a path two spaces in under "paths:", its methods four spaces in.
contract_routes() {
    awk '
        /^paths:/ { inside = 1; next }
        /^[^ ]/ { inside = 0 }
        inside && /^  \/[^ ]*:$/ { path = substr($1, 1, length($1) - 1) }
        inside && /^    (get|put|post|delete|patch):$/ {
            method = toupper(substr($1, 1, length($1) - 1)); print method " " path
        }' "$CONTRACT_DOC"
}

CONTRACT_PIDS=()
contract_stop_all() {
    local pid
    for pid in "${CONTRACT_PIDS[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    CONTRACT_PIDS=()
}

# contract_start LOG COMMAND...: runs COMMAND (a program) in the background, its output in
# LOG; CONTRACT_LAST_PID is its process.
contract_start() {
    local log=$1
    shift
    : >"$log"
    "$@" </dev/null >"$log" 2>&1 &
    CONTRACT_LAST_PID=$!
    CONTRACT_PIDS+=("$CONTRACT_LAST_PID")
}

# contract_wait LOG READY PID: waits until LOG holds READY (a fixed string); fails when the
# process PID ends first. Set-up: no time limit.
contract_wait() {
    local log=$1 ready=$2 pid=$3
    until grep -qF "$ready" "$log"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "contract: did not start ($log):" >&2
            tail -n 20 "$log" >&2
            return 1
        fi
        sleep 0.1
    done
}

CONTRACT_PRISM=$CONTRACT_TOOLS/node_modules/.bin/prism
CONTRACT_TAP=$CONTRACT_TOOLS/violation_tap.mjs

# The first replies of a fresh Prism take longer than the client's 100 ms port scan allows; a
# few requests first (their outcome does not count), so that the runs measure the document,
# not Prism's warm-up.
contract_warm_up() {
    node -e '
        const get = (n) => n > 0 && require("http")
            .get({ host: "127.0.0.1", port: Number(process.argv[1]), path: "/health" },
                 (r) => r.resume().on("end", () => get(n - 1)))
            .on("error", () => get(n - 1));
        get(20);' "$1"
}

# contract_ready WORK NAME PID TAP_PID PORT: waits until the Prism NAME (its log WORK/NAME.log)
# and the forwarder in front of it (WORK/NAME-tap.out) listen, then warms Prism up through the
# forwarder on PORT.
contract_ready() {
    local work=$1 name=$2 pid=$3 tap_pid=$4 port=$5
    contract_wait "$work/$name.log" "Prism is listening" "$pid" || return 1
    contract_wait "$work/$name-tap.out" "listening" "$tap_pid" || return 1
    contract_warm_up "$port"
}

# contract_ctl CTL PORT OUT ERR ARGUMENT...: vantrelctl --ports PORT-PORT ARGUMENT..., its
# output in the files OUT and ERR; returns its exit code. On a busy machine Prism can miss the
# port scan's 100 ms: the scan sends only GET /health, so the command runs again while that is
# the failure (set-up, not the check).
contract_ctl() {
    local ctl=$1 port=$2 out=$3 err=$4
    shift 4
    local attempt code=0
    for attempt in 1 2 3 4 5 6 7 8; do
        code=0
        "$ctl" --ports "$port-$port" "$@" >"$out" 2>"$err" </dev/null || code=$?
        if [ "$code" -eq 0 ] ||
            ! grep -qF "Driver responded slowly (timeout) on at least one port" "$out" "$err"; then
            return "$code"
        fi
        echo "  (attempt $attempt: Prism missed the scan's 100 ms; again)" >&2
    done
    return "$code"
}

# Prism's violations written down by a tap: "METHOD /path STATUS" lines each followed by their
# violations. Prints the requests that had any, with them; fails when there are any.
contract_violations() {
    local tap_log=$1 what=$2
    local found
    found=$(awk '
        /^  violation: / { if (request != "") print request; request = ""; print; next }
        { request = $0 }' "$tap_log")
    if [ -n "$found" ]; then
        echo "$found" >&2
        contract_fail "$what: Prism found violations of docs/driver-api.yaml (above)"
        return 1
    fi
}

# ---- The substitute behind the validating proxy ----

# Each row: exit code, requests that must have gone through ("METHOD /path STATUS", joined by
# ";"), then the vantrelctl arguments. Runs against a fresh substitute that collects 20 training
# samples a second (so a run is ready about 5 s after its start).
CONTRACT_PROXY_ROWS=(
    '0|GET /health 200|connect'
    '0|GET /status 200|status'
    '0|GET /health 200|health'
    '0|GET /health 200|detection'
    '0|GET /state 200|state'
    '0|GET /devices 200|devices'
    '0|GET /telemetry/level 200|level'
    '0|GET /settings 200|settings get'
    '0|GET /settings 200;PUT /settings 200|settings set detection.cooldownMs=250'
    '1|PUT /settings 400|settings set detection.fftSize=1000'
    '0|PUT /settings 200|settings put @DEFAULTS@'
    '0|POST /state/clear-error 200|clear-error'
    '0|POST /debug/trigger 200|trigger --count 3 --interval 0'
    '0|GET /state 200|state'
    '0|GET /training/progress 200|check'
    '0|GET /health 200|doctor'
    '1|POST /training/recompute 409|training recompute 0.5'
    '0|POST /training/start 200|training start'
    '1|POST /training/start 409|training start'
    '1|POST /training/finalize 409|training finalize --confirm'
    '0|GET /training/progress 200|training progress --watch'
    '0|POST /training/recompute 200|training recompute 0.4'
    '1|POST /training/finalize 400|training finalize --confirm --sensitivity 2'
    '0|POST /training/finalize 200|training finalize --confirm --sensitivity 0.4'
    '0|POST /training/cancel 200|training cancel'
)
# Against a substitute whose audio input is off.
CONTRACT_PROXY_AUDIO_OFF_ROWS=(
    '1|POST /training/start 503|training start'
)

# contract_run_rows CTL TAP_PORT TAP_LOG WORK ROW...
contract_run_rows() {
    local ctl=$1 port=$2 tap_log=$3 work=$4
    shift 4
    local row rc expected args before code line new
    for row in "$@"; do
        IFS='|' read -r rc expected args <<<"$row"
        args=${args//@DEFAULTS@/$work/defaults.json}
        before=$(wc -l <"$tap_log")
        code=0
        # shellcheck disable=SC2086 # the arguments are words
        contract_ctl "$ctl" "$port" "$work/ctl.out" "$work/ctl.err" $args || code=$?
        new=$(tail -n +"$((before + 1))" "$tap_log")
        if [ "$code" != "$rc" ]; then
            cat "$work/ctl.out" "$work/ctl.err" >&2
            echo "$new" >&2
            contract_fail "vantrelctl $args: exit code $code, expected $rc"
            return 1
        fi
        IFS=';' read -ra lines <<<"$expected"
        for line in "${lines[@]}"; do
            if ! grep -qxF "$line" <<<"$new"; then
                echo "$new" >&2
                contract_fail "vantrelctl $args: no '$line' went through the proxy"
                return 1
            fi
        done
        printf '  %-48s %s\n' "vantrelctl $args" "$(grep -v '^  ' <<<"$new" | sort -u |
            tr '\n' ' ')" >&2
    done
}

contract_proxy() {
    local ctl=$1 sim=$2 work=$3
    local tap_log=$work/proxy-tap.log
    : >"$tap_log"
    echo '{}' >"$work/defaults.json"
    contract_start "$work/sim.log" "$sim" --port "$CONTRACT_PORT_SIM" \
        --samples-per-second 20
    local sim_pid=$CONTRACT_LAST_PID
    contract_wait "$work/sim.log" "listening on" "$sim_pid" || return 1
    contract_ready "$work" proxy "$CONTRACT_PROXY_PID" "$CONTRACT_PROXY_TAP_PID" \
        "$CONTRACT_PORT_PROXY_TAP" || return 1
    echo "The substitute behind prism proxy --errors:" >&2
    contract_run_rows "$ctl" "$CONTRACT_PORT_PROXY_TAP" "$tap_log" "$work" \
        "${CONTRACT_PROXY_ROWS[@]}" || return 1
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    contract_start "$work/sim-audio-off.log" "$sim" --port "$CONTRACT_PORT_SIM" \
        --audio-disabled
    contract_wait "$work/sim-audio-off.log" "listening on" "$CONTRACT_LAST_PID" || return 1
    contract_run_rows "$ctl" "$CONTRACT_PORT_PROXY_TAP" "$tap_log" "$work" \
        "${CONTRACT_PROXY_AUDIO_OFF_ROWS[@]}" || return 1
    contract_violations "$tap_log" "the substitute" || return 1
    local route missing=()
    while read -r route; do
        grep -q "^$route " "$tap_log" || missing+=("$route")
    done < <(contract_routes)
    [ ${#missing[@]} -eq 0 ] ||
        contract_fail "routes of the document that no command sent: ${missing[*]}" || return 1
}

# ---- The client against Prism's mock ----

# Each route's example in docs/driver-api.yaml and what the client reads from it, as vantrelctl
# --json prints the record: command | the line it must print.
CONTRACT_EXAMPLE_ROWS=(
    'health|{"ok":true,"detectionActive":true,"trainingActive":false,"audioEnabled":true,"driverVersion":"1.4.2"}'
    'detection|{"detectionActive":true}'
    'status|{"ok":true,"port":@PORT@}'
    'state|{"driverLoaded":true,"steamvrRunning":true,"detectionState":"listening","lastTriggerAt":"2024-05-01T12:30:05Z","lastError":null,"audioDeviceId":"mic-beyond","audioDeviceState":"ok"}'
    'devices|{"devices":[{"id":"mic-beyond","name":"Beyond Microphone","isDefault":true},{"id":"mic-headset","name":"Headset Microphone","isDefault":false}]}'
    'level|{"rmsNormalized":0.5,"dbfs":-12.0}'
    'settings get|{"audio":{"bufferSizeMs":10},"detection":{"cooldownMs":300,"fftSize":2048,"minDurationMs":300,"sensitivity":0.7},"shownTrayNotification":false,"steamvr":{"customActionBinding":"","dashboardClickEnabled":true},"training":{"dataFile":"training_data.bin"},"version":1}'
    'training progress|{"samplesCollected":40,"target":100,"thresholdsPreview":{"sensitivity":0.5,"energyThreshold":0.25,"spectralProfileSummary":{"mean":0.125,"stddev":0.0625,"size":1024}},"state":"collecting","lastError":null}'
)
# The client's requests, checked by the mock (an invalid request gets 422 and a violation).
CONTRACT_REQUEST_ROWS=(
    '0|PUT /settings 200|settings set detection.sensitivity=0.25 steamvr.customActionBinding=/a/b'
    '0|POST /state/clear-error 200|clear-error'
    '0|POST /training/start 200|training start'
    '0|POST /training/recompute 200|training recompute 0.7'
    '0|POST /training/finalize 200|training finalize --discard'
    '0|POST /training/finalize 200|training finalize --confirm --sensitivity 0.5 --threshold 0.25'
    '0|POST /training/cancel 200|training cancel'
    '0|POST /debug/trigger 200|trigger'
    '0|GET /training/progress 200|check'
    '0|GET /health 200|doctor'
)

contract_mock_examples() {
    local ctl=$1 work=$2
    local tap_log=$work/mock-tap.log port=$CONTRACT_PORT_MOCK_TAP
    : >"$tap_log"
    contract_ready "$work" mock "$CONTRACT_MOCK_PID" "$CONTRACT_MOCK_TAP_PID" \
        "$CONTRACT_PORT_MOCK_TAP" || return 1
    echo "The client against prism mock, the document's examples:" >&2
    local row command expected got
    for row in "${CONTRACT_EXAMPLE_ROWS[@]}"; do
        IFS='|' read -r command expected <<<"$row"
        expected=${expected//@PORT@/$port}
        # shellcheck disable=SC2086 # the command is words
        contract_ctl "$ctl" "$port" "$work/ctl.out" "$work/ctl.err" --json $command || {
            cat "$work/ctl.out" "$work/ctl.err" >&2
            contract_fail "vantrelctl $command failed against the example"
            return 1
        }
        got=$(cat "$work/ctl.out")
        if [ "$got" != "$expected" ]; then
            printf 'read:     %s\nexpected: %s\n' "$got" "$expected" >&2
            contract_fail "vantrelctl $command: the example read into other values"
            return 1
        fi
        printf '  %-20s %s\n' "$command" "$got" >&2
    done
    contract_run_rows "$ctl" "$port" "$tap_log" "$work" "${CONTRACT_REQUEST_ROWS[@]}" || return 1
    contract_violations "$tap_log" "the client's requests" || return 1
}

contract_mock_generated() {
    local ctl=$1 work=$2
    local tap_log=$work/dynamic-tap.log port=$CONTRACT_PORT_DYNAMIC_TAP
    : >"$tap_log"
    contract_ready "$work" dynamic "$CONTRACT_DYNAMIC_PID" "$CONTRACT_DYNAMIC_TAP_PID" \
        "$CONTRACT_PORT_DYNAMIC_TAP" || return 1
    # `check` reads every route once (connect, status, health, state, devices, level,
    # settings, training progress) and `detection` the health flag on its own, each round; the
    # other read commands in the first round.
    local round command commands=(check detection health state devices level "settings get"
        "training progress")
    for ((round = 1; round <= CONTRACT_ROUNDS; round++)); do
        for command in "${commands[@]}"; do
            # shellcheck disable=SC2086 # the command is words
            if ! contract_ctl "$ctl" "$port" "$work/ctl.out" "$work/ctl.err" --json $command; then
                cat "$work/ctl.out" "$work/ctl.err" >&2
                echo "(each route's Nth request had \"Prefer: seed=$CONTRACT_SEED-N\"; the" \
                    "replies: $tap_log)" >&2
                contract_fail "vantrelctl $command, round $round: a reply that the document" \
                    "allows did not read"
                return 1
            fi
        done
        commands=(check detection)
    done
    contract_violations "$tap_log" "generated replies" || return 1
    local route counts
    counts=$(grep -v '^  ' "$tap_log" | awk '{ print $1 " " $2 }' | sort | uniq -c |
        awk '{ printf "%s %s %d; ", $2, $3, $1 }')
    echo "  $CONTRACT_ROUNDS rounds, replies per route: $counts" >&2
    while read -r route; do
        case "$route" in GET\ *) ;; *) continue ;; esac
        [ "$(grep -c "^$route 200" "$tap_log")" -ge "$CONTRACT_ROUNDS" ] ||
            contract_fail "$route: fewer than $CONTRACT_ROUNDS generated replies" || return 1
    done < <(contract_routes)
}

# The read command for each GET route that returns a record.
contract_read_command() {
    case "$1" in
        /health) echo health ;;
        /state) echo state ;;
        /devices) echo devices ;;
        /telemetry/level) echo level ;;
        /settings) echo settings get ;;
        /training/progress) echo training progress ;;
        *) return 1 ;;
    esac
}

contract_mock_forbidden() {
    local ctl=$1 work=$2
    local tap_log=$work/forbidden-tap.log port=$CONTRACT_PORT_FORBIDDEN_TAP
    : >"$tap_log"
    contract_ready "$work" forbidden "$CONTRACT_FORBIDDEN_PID" "$CONTRACT_FORBIDDEN_TAP_PID" \
        "$CONTRACT_PORT_FORBIDDEN_TAP" || return 1
    echo "The client against prism mock, replies that the document forbids:" >&2
    local path n what command before new
    while read -r path n what; do
        command=$(contract_read_command "$path")
        echo "$path example=forbidden-$n" >"$work/forbidden.prefer"
        before=$(wc -l <"$tap_log")
        # shellcheck disable=SC2086 # the command is words
        if contract_ctl "$ctl" "$port" "$work/ctl.out" "$work/ctl.err" --json $command; then
            cat "$work/ctl.out" >&2
            contract_fail "GET $path with $what: read, though the document forbids it"
            return 1
        fi
        if ! grep -qF "vantrelctl: GET $path parse: " "$work/ctl.err"; then
            cat "$work/ctl.err" >&2
            contract_fail "GET $path with $what: not the parse failure 'GET $path parse: ...'"
            return 1
        fi
        new=$(tail -n +"$((before + 1))" "$tap_log")
        grep -q '^  violation: response' <<<"$new" ||
            contract_fail "GET $path with $what: Prism saw no violation in it" || return 1
        printf '  GET %-20s %-44s %s\n' "$path" "$what" \
            "$(sed 's/^vantrelctl: //' "$work/ctl.err" | head -c 70)" >&2
    done <"$work/forbidden.txt"
}

# Starts every Prism and tap at once (Prism takes a few seconds to start), then runs the
# checks. Stops everything it started, whatever happens.
contract_checks() {
    local build=$1 work=$2
    local ctl=$build/tools/vantrelctl/vantrelctl sim=$build/tools/driver_sim/vantrel-driver-sim
    contract_redocly bundle "$CONTRACT_DOC" --ext json -o "$work/driver-api.json" >/dev/null
    node "$CONTRACT_TOOLS/forbidden_replies.mjs" "$work/driver-api.json" \
        "$work/driver-api-forbidden.json" >"$work/forbidden.txt"
    : >"$work/forbidden.prefer"

    contract_start "$work/proxy.log" "$CONTRACT_PRISM" proxy --errors -p "$CONTRACT_PORT_PROXY" \
        "$CONTRACT_DOC" "http://127.0.0.1:$CONTRACT_PORT_SIM"
    CONTRACT_PROXY_PID=$CONTRACT_LAST_PID
    contract_start "$work/mock.log" "$CONTRACT_PRISM" mock -p "$CONTRACT_PORT_MOCK" "$CONTRACT_DOC"
    CONTRACT_MOCK_PID=$CONTRACT_LAST_PID
    contract_start "$work/dynamic.log" "$CONTRACT_PRISM" mock -d --seed "$CONTRACT_SEED" \
        -p "$CONTRACT_PORT_DYNAMIC" "$CONTRACT_DOC"
    CONTRACT_DYNAMIC_PID=$CONTRACT_LAST_PID
    contract_start "$work/forbidden.log" "$CONTRACT_PRISM" mock -p "$CONTRACT_PORT_FORBIDDEN" \
        "$work/driver-api-forbidden.json"
    CONTRACT_FORBIDDEN_PID=$CONTRACT_LAST_PID
    contract_start "$work/proxy-tap.out" node "$CONTRACT_TAP" "$CONTRACT_PORT_PROXY_TAP" \
        "$CONTRACT_PORT_PROXY" "$work/proxy-tap.log"
    CONTRACT_PROXY_TAP_PID=$CONTRACT_LAST_PID
    contract_start "$work/mock-tap.out" node "$CONTRACT_TAP" "$CONTRACT_PORT_MOCK_TAP" \
        "$CONTRACT_PORT_MOCK" "$work/mock-tap.log"
    CONTRACT_MOCK_TAP_PID=$CONTRACT_LAST_PID
    contract_start "$work/dynamic-tap.out" node "$CONTRACT_TAP" "$CONTRACT_PORT_DYNAMIC_TAP" \
        "$CONTRACT_PORT_DYNAMIC" "$work/dynamic-tap.log" "seed=$CONTRACT_SEED-{n}"
    CONTRACT_DYNAMIC_TAP_PID=$CONTRACT_LAST_PID
    contract_start "$work/forbidden-tap.out" node "$CONTRACT_TAP" "$CONTRACT_PORT_FORBIDDEN_TAP" \
        "$CONTRACT_PORT_FORBIDDEN" "$work/forbidden-tap.log" "@$work/forbidden.prefer"
    CONTRACT_FORBIDDEN_TAP_PID=$CONTRACT_LAST_PID

    contract_proxy "$ctl" "$sim" "$work" &&
        contract_mock_examples "$ctl" "$work" &&
        contract_mock_generated "$ctl" "$work" &&
        contract_mock_forbidden "$ctl" "$work"
}

# contract_stage BUILD_DIR: the whole stage, with vantrelctl and vantrel-driver-sim from
# BUILD_DIR. Its files (logs, the taps' records) go to BUILD_DIR/contract.
contract_stage() {
    local build=$1
    local work=$build/contract
    rm -rf "$work"
    mkdir -p "$work"
    contract_tools || return 1
    contract_lint "$work" || return 1
    (
        trap contract_stop_all EXIT
        contract_checks "$build" "$work"
    )
}
