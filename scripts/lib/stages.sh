# Shared by the scripts: names the stages of a long run and times them. Source it, call
# `stage NAME` as each stage begins; the table of stage times goes to standard error when the
# script exits, whether it passed or failed.

VANTREL_STAGE_NAMES=()
VANTREL_STAGE_SECONDS=()
VANTREL_STAGE_STARTED=

stage_end() {
    if [ -n "$VANTREL_STAGE_STARTED" ]; then
        VANTREL_STAGE_SECONDS+=($((SECONDS - VANTREL_STAGE_STARTED)))
        VANTREL_STAGE_STARTED=
    fi
}

stage() {
    stage_end
    VANTREL_STAGE_NAMES+=("$1")
    VANTREL_STAGE_STARTED=$SECONDS
    echo "=== $1" >&2
}

stages_report() {
    stage_end
    [ ${#VANTREL_STAGE_NAMES[@]} -gt 0 ] || return 0
    local i total=0
    echo "=== stage times" >&2
    for i in "${!VANTREL_STAGE_NAMES[@]}"; do
        printf '%-40s %4d:%02d\n' "${VANTREL_STAGE_NAMES[$i]}" \
            $((VANTREL_STAGE_SECONDS[i] / 60)) $((VANTREL_STAGE_SECONDS[i] % 60)) >&2
        total=$((total + VANTREL_STAGE_SECONDS[i]))
    done
    printf '%-40s %4d:%02d\n' "total" $((total / 60)) $((total % 60)) >&2
}
