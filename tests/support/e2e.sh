# Shared by the end-to-end scripts that run the real programs: their command line, help,
# failure and progress lines. Set E2E_NAME (e.g. win32_e2e) and source it from the script.

# Prints the calling script's header comment, its help.
e2e_usage() {
    awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"
}

# e2e_parse_args OPTION... -- ARGUMENT...
# Reads the ARGUMENTs, taking only the OPTIONs named (of --build-dir, --driver-sim and
# --vantrelctl, and the flag --prism-proxy), into BUILD (made absolute), SIM, CTL and
# PRISM_PROXY (1 when given); --help prints the help and exits.
e2e_parse_args() {
    local allowed=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        allowed+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    while [ $# -gt 0 ]; do
        case "$1" in
            -h | --help)
                e2e_usage
                exit 0
                ;;
        esac
        if ! printf '%s\n' "${allowed[@]}" | grep -xF -- "$1" >/dev/null; then
            echo "$E2E_NAME: unknown argument '$1'" >&2
            e2e_usage >&2
            exit 2
        fi
        if [ "$1" = "--prism-proxy" ]; then
            PRISM_PROXY=1
            shift
            continue
        fi
        case "$1" in
            --build-dir) BUILD=${2:?--build-dir needs a folder} ;;
            --driver-sim) SIM=${2:?--driver-sim needs a program} ;;
            --vantrelctl) CTL=${2:?--vantrelctl needs a program} ;;
        esac
        shift 2
    done
    case "$BUILD" in
        /*) ;;
        *) BUILD="$(pwd)/$BUILD" ;;
    esac
}

fail() {
    echo "$E2E_NAME: FAIL: $*" >&2
    exit 1
}

phase() {
    echo "=== ${E2E_NAME//_/ } [${SECONDS}s]: $*" >&2
}

# e2e_native_sim: makes SIM the native substitute driver: the one --driver-sim named, or else one
# built in BUILD/native. The calling script sources scripts/lib/deps.sh and build.sh.
e2e_native_sim() {
    if [ -z "$SIM" ]; then
        phase "substitute driver (native build)"
        need_build_packages
        build_targets_quietly "$BUILD/native.log" "$BUILD/native" -DVANTREL_BUILD_TESTS=OFF -- \
            vantrel-driver-sim
        SIM="$BUILD/native/tools/driver_sim/vantrel-driver-sim"
    fi
    [ -x "$SIM" ] || fail "no native substitute driver at $SIM"
}
