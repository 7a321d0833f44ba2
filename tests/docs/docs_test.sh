#!/usr/bin/env bash
# README.md and the pages in docs/, read against the project, so that they cannot rot unnoticed.
#
#   tests/docs/docs_test.sh VANTRELCTL [PAGES]
#
# VANTRELCTL is the built vantrelctl program; PAGES the folder with README.md and docs/ (default:
# the project's own; tests/docs/docs_test_catches.sh gives it broken ones).
#
# Fails, naming the page and line of each problem, when:
#  - a relative link points nowhere (a file, or a heading of a page), or outside README.md and
#    docs/ (the packages carry only those, so such a link would break in /usr/share/doc/vantrel/
#    and in the zip), or from a page in docs/ to outside docs/ (in the zip, README.md is
#    docs/windows.md, which cmake/Packaging.cmake puts at the root with its links moved into
#    docs/);
#  - a script (scripts/...), a preset (--preset NAME, "preset `NAME`", "`NAME` preset") or a
#    CMake variable (-DVANTREL_...) they name does not exist, or a VANTREL_... name they mention
#    appears nowhere in the project's files;
#  - a vantrelctl command they show (in a code block or an inline `vantrelctl ...`), its
#    subcommand or one of its --options is unknown to the program's --help.
set -euo pipefail

CTL=$(realpath "${1:?usage: docs_test.sh VANTRELCTL [PAGES]}")
PROJECT=$(cd "$(dirname "$0")/../.." && pwd)
cd "${2:-$PROJECT}"
PAGES_ROOT=$(pwd)


PROBLEMS=0
problem() {
    echo "docs_test: $1: $2" >&2
    PROBLEMS=$((PROBLEMS + 1))
}

# extract PAGE: what the page names, one record per line, "KIND<TAB>LINE<TAB>VALUE":
#   link     a relative link's target, outside code blocks ([text](target), ![alt](target));
#   script   scripts/...;
#   preset   --preset NAME, preset `NAME`, `NAME` preset;
#   option   -DVANTREL_NAME (the NAME);
#   name     any other VANTREL_NAME;
#   ctl      what follows "vantrelctl " where a code-block line runs it (after an optional "$ "
#            prompt or a folder) or an inline code span begins with it.
extract() {
    awk -v OFS='\t' '
        function each(text, re, kind, from, to,    value) {
            while (match(text, re)) {
                value = substr(text, RSTART + from, RLENGTH - from - to)
                print kind, NR, value
                text = substr(text, RSTART + RLENGTH)
            }
        }
        /^[[:space:]]*```/ { fenced = !fenced; next }
        {
            if (!fenced) each($0, "\\]\\([^) ]+\\)", "link", 2, 1)
            each(" " $0, "[^A-Za-z0-9_.\\/<>-]scripts\\/[A-Za-z0-9_.\\/-]+", "script", 1, 0)
            each($0, "--preset[ =][A-Za-z0-9_-]+", "preset", 9, 0)
            each($0, "preset `[A-Za-z0-9_-]+`", "preset", 8, 1)
            each($0, "`[A-Za-z0-9_-]+` preset", "preset", 1, 8)
            each($0, "-DVANTREL_[A-Z0-9_]+", "option", 2, 0)
            each(" " $0, "[^A-Za-z0-9_]VANTREL_[A-Z0-9_]+", "name", 1, 0)
            if (fenced) {
                line = $0
                sub(/^[[:space:]]*(\$ )?/, "", line)
                if (match(line, /^([^ ]*[\/\\])?vantrelctl(\.exe)? /)) {
                    line = substr(line, RLENGTH + 1)
                    sub(/ (#|\||&&|;|>).*/, "", line)
                    print "ctl", NR, line
                }
            } else {
                each($0, "`vantrelctl(\\.exe)? [^`]+`", "ctl", 0, 1)
            }
        }' "$1" | sed -E 's/^(ctl\t[0-9]+\t)`vantrelctl(\.exe)? /\1/'
}

# anchors PAGE: the anchors of PAGE's headings, one per line, as GitHub makes them: lower case,
# without punctuation but - and _, spaces as -.
anchors() {
    awk '/^[[:space:]]*```/ { fenced = !fenced; next }
        !fenced && /^#+ / {
            text = tolower($0); sub(/^#+ /, "", text)
            gsub(/[^a-z0-9 _-]/, "", text); gsub(/ /, "-", text); print text
        }' "$1"
}

check_link() {
    local where=$1 page=$2 target=$3 path anchor
    case "$target" in
        http://* | https://* | mailto:*) return ;;
        '#'*) path=$page ;;
        *)
            path=$(realpath -m "$(dirname "$page")/${target%%#*}")
            path=${path#"$PAGES_ROOT"/}
            ;;
    esac
    if [ ! -e "$path" ]; then
        problem "$where" "the link '$target' points nowhere"
    elif [ "$path" != README.md ] && [[ "$path" != docs/* ]]; then
        problem "$where" "the link '$target' leaves README.md and docs/, which is all the packages carry"
    elif [[ "$page" == docs/* && "$path" != docs/* ]]; then
        problem "$where" "the link '$target' leaves docs/: in the zip, README.md is the Windows page (docs/windows.md, at the root)"
    elif [[ "$target" == *'#'* && "$path" == *.md ]]; then
        anchor=${target#*#}
        anchors "$path" | grep -qxF "$anchor" ||
            problem "$where" "the link '$target': no heading '#$anchor' there"
    fi
}

PRESETS=$(grep -oE '"name": *"[^"]+"' "$PROJECT/CMakePresets.json" | sed -E 's/.*"([^"]+)"$/\1/' | sort -u)
# The cache variables that the project's CMake files declare: option(), find_path() and its kin,
# set(... CACHE ...).
CACHE_VARIABLES=$(find "$PROJECT" -path "$PROJECT/build*" -prune -o -path "$PROJECT/out" -prune -o \
    \( -name CMakeLists.txt -o -name '*.cmake' \) -print0 | xargs -0 awk '
        match($0, /(option|find_[a-z]+|set)\(VANTREL_[A-Z0-9_]+/) {
            name = substr($0, RSTART, RLENGTH); sub(/.*\(/, "", name)
            text = $0; if ($0 !~ /\)/ && (getline more) > 0) text = text " " more
            if (text ~ /(option|find_[a-z]+)\(/ || text ~ / CACHE /) print name
        }' | sort -u)
# Every VANTREL_ name the project's own files (not its docs, nor this test's pages) use: options
# and environment variables.
KNOWN_NAMES=$(cd "$PROJECT" && grep -rhoE --exclude-dir=docs 'VANTREL_[A-Z0-9_]+' CMakeLists.txt \
    CMakePresets.json cmake scripts common steamvr tools tests examples bench fuzz | sort -u)

check_name() {
    local where=$1 kind=$2 name=$3
    case "$kind" in
        script)
            name=${name%%[.,:;]}
            [ -e "$PROJECT/${name%/}" ] || problem "$where" "no script '$name'"
            ;;
        preset)
            grep -qxF "$name" <<<"$PRESETS" || problem "$where" "no preset '$name' in CMakePresets.json"
            ;;
        option)
            grep -qxF "$name" <<<"$CACHE_VARIABLES" ||
                problem "$where" "-D$name: no such CMake option or cache variable"
            ;;
        name)
            grep -qxF "$name" <<<"$KNOWN_NAMES" || problem "$where" "$name appears nowhere in the project"
            ;;
    esac
}

# --- vantrelctl: its commands and options as its --help lists them (the help of each command is
# asked once)
declare -A HELP=()
# help_of WORDS...: sets HELP_TEXT to the --help of vantrelctl WORDS and SUBCOMMANDS to the
# commands it lists, one per line (none for a command without subcommands).
help_of() {
    local key="vantrelctl $*"
    if [ -z "${HELP[$key]+set}" ]; then
        HELP[$key]=$("$CTL" "$@" --help 2>&1 || true)
    fi
    HELP_TEXT=${HELP[$key]}
    SUBCOMMANDS=$(awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }' <<<"$HELP_TEXT")
}
has_option() {
    grep -qE -- "(^|[ ,])$1([ =]|$)" <<<"$HELP_TEXT"
}

check_command() {
    local where=$1 command=$2 words=() options=() word expect_value=0
    for word in $(tr '[]()|' '     ' <<<"$command"); do
        if [ "$expect_value" = 1 ]; then
            expect_value=0
        elif [[ "$word" == -* ]]; then
            options+=("${word%%=*}")
            case "$word" in --host | --ports) expect_value=1 ;; esac
        elif [[ "$word" =~ ^[a-z][a-z-]*$ ]]; then
            help_of "${words[@]}"
            [ -n "$SUBCOMMANDS" ] || continue
            if ! grep -qxF "$word" <<<"$SUBCOMMANDS"; then
                problem "$where" "'vantrelctl ${words[*]}${words[*]:+ }$word': '$word' is not a command in its --help"
                return
            fi
            words+=("$word")
        fi
    done
    for word in "${options[@]}"; do
        [[ "$word" == --* ]] || continue
        help_of "${words[@]}"
        has_option "$word" && continue
        help_of
        has_option "$word" ||
            problem "$where" "'vantrelctl ${words[*]}': no option $word in its --help"
    done
}

[ -x "$CTL" ] || { echo "docs_test: FAIL: $CTL is not a program" >&2; exit 1; }
help_of
[ -n "$SUBCOMMANDS" ] || { echo "docs_test: FAIL: '$CTL --help' lists no commands" >&2; exit 1; }

PAGES=(README.md)
while IFS= read -r page; do
    PAGES+=("$page")
done < <(find docs -name '*.md' | sort)

for page in "${PAGES[@]}"; do
    while IFS=$'\t' read -r kind line value; do
        case "$kind" in
            link) check_link "$page:$line" "$page" "$value" ;;
            ctl) check_command "$page:$line" "$value" ;;
            *) check_name "$page:$line" "$kind" "$value" ;;
        esac
    done < <(extract "$page")
done

if [ "$PROBLEMS" -gt 0 ]; then
    echo "docs_test: FAIL: $PROBLEMS problems (above)" >&2
    exit 1
fi
echo "docs_test: PASS (${#PAGES[@]} pages)" >&2
