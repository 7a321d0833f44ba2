#!/usr/bin/env bash
# ctest's emulator for the test programs of the Windows cross build (CMAKE_CROSSCOMPILING_EMULATOR,
# set in cmake/mingw-w64.cmake): runs the program under Wine, passes its output on, and fails
# when the program did not finish cleanly, whatever status Wine gives back. Wine can end a
# process whose thread crashed with status 0, so the status alone would read a crash as a pass.
#
#   cmake/wine-test-run.sh WINE PROGRAM [ARGUMENT...]
#
# Not clean: Wine reported an unhandled exception (a page fault, say), or a GoogleTest program
# began running tests ("[==========] Running ...") and never printed its closing line
# ("[==========] N tests from M test suites ran."). A listing (--gtest_list_tests, as
# gtest_discover_tests asks for) runs no tests, so only the crash check applies to it.
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "wine-test-run: usage: wine-test-run.sh WINE PROGRAM [ARGUMENT...]" >&2
    exit 2
fi

# Standard output and error go to files rather than through pipes: a wineserver started by this
# run would inherit a pipe and hold it open after the program ended. Both are passed on when the
# script ends (stopped by a signal it can catch too), standard output apart so that a test
# listing stays parseable, and the verdict after them.
OUT=$(mktemp) || exit 1
ERR=$(mktemp) || exit 1
VERDICT=
# shellcheck disable=SC2317  # run by the EXIT trap
finish() {
    cat "$OUT"
    cat "$ERR" >&2
    rm -f "$OUT" "$ERR"
    [ -z "$VERDICT" ] || echo "wine-test-run: $VERDICT" >&2
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

"$@" >"$OUT" 2>"$ERR"
STATUS=$?

# Wine's own report ("wine: Unhandled page fault on read access ...") and winedbg's.
if grep -qE '^(wine: Unhandled|Unhandled exception: )' "$ERR" "$OUT"; then
    VERDICT="Wine reported an unhandled exception in $2 (exit status $STATUS)"
elif grep -qE '^\[==========\] Running [0-9]+ tests?' "$OUT" &&
    ! grep -qE '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' "$OUT"; then
    VERDICT="$2 started its tests but did not finish them (exit status $STATUS)"
fi
if [ -n "$VERDICT" ] && [ "$STATUS" -eq 0 ]; then
    STATUS=1
fi
exit "$STATUS"
