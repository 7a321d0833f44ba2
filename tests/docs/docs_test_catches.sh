#!/usr/bin/env bash
# The docs test against pages with known faults (tests/docs/broken/): it must fail and report
# each line marked as a fault ("<!-- fault -->", or "# fault" in a code block) exactly once, and
# no other line.
#
#   tests/docs/docs_test_catches.sh VANTRELCTL
set -euo pipefail

CTL=${1:?usage: docs_test_catches.sh VANTRELCTL}
HERE=$(cd "$(dirname "$0")" && pwd)
REPORT=$(mktemp)
trap 'rm -f "$REPORT"' EXIT

if "$HERE/docs_test.sh" "$CTL" "$HERE/broken" 2>"$REPORT"; then
    echo "docs_test_catches: FAIL: the docs test passed pages with faults" >&2
    exit 1
fi
want=$(cd "$HERE/broken" && grep -rnE '<!-- fault -->|# fault$' README.md docs | cut -d: -f1,2 | sort)
got=$(sed -nE 's/^docs_test: ([^:]+:[0-9]+): .*/\1/p' "$REPORT" | sort)
if [ "$got" != "$want" ]; then
    echo "docs_test_catches: FAIL: the docs test reported (lines):" >&2
    cat "$REPORT" >&2
    echo "expected one problem on each of:" >&2
    echo "$want" >&2
    exit 1
fi
echo "docs_test_catches: PASS ($(wc -l <<<"$want") faults reported, no other line)" >&2
