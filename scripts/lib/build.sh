# Shared by the scripts and the end-to-end tests: configures the CMake project in a folder and
# builds targets in it. Source it.

# ccache, the compiler launcher when it is installed (configure_project), is told that the
# precompiled headers' macros and time stamps are safe to cache, and that paths inside the
# checkout are the same in every checkout, so that two clones or worktrees of the project share
# what it holds. Exported here, so that every build a sourcing script starts gets them; a
# caller's own settings win.
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi

# configure_project DIR [CMAKE_ARGUMENT...]
# Configures the project in DIR, quietly, with the settings of the preset linux-common
# (CMakePresets.json: RelWithDebInfo, warnings as errors) unless an argument names another
# preset (--preset NAME); arguments override the preset's settings. ccache is the compiler
# launcher when it is installed (above).
configure_project() {
    local dir=$1
    shift
    local preset=(--preset linux-common) argument
    for argument in "$@"; do
        if [ "$argument" = "--preset" ]; then
            preset=()
        fi
    done
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root" -B "$dir" "${preset[@]}" "${launcher[@]}" "$@" >/dev/null
}

# build_targets DIR [CMAKE_ARGUMENT...] [-- TARGET...]
# Configures the project in DIR (configure_project), then builds the TARGETs (everything when
# none is given) on VANTREL_JOBS cores (default: all). The build's output goes to standard
# error, so that standard output stays free for the caller's results.
build_targets() {
    local dir=$1
    shift
    local configure=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        configure+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    local targets=()
    if [ $# -gt 0 ]; then
        targets=(--target "$@")
    fi
    configure_project "$dir" "${configure[@]}"
    cmake --build "$dir" -j "${VANTREL_JOBS:-$(nproc 2>/dev/null || echo 2)}" "${targets[@]}" >&2
}

# build_targets_quietly LOG DIR [CMAKE_ARGUMENT...] [-- TARGET...]
# build_targets with its output in the file LOG; on failure the end of LOG goes to standard
# error and the status is non-zero.
build_targets_quietly() {
    local log=$1
    shift
    mkdir -p "$(dirname "$log")"
    if ! build_targets "$@" 2>"$log"; then
        tail -n 40 "$log" >&2
        echo "The build failed (whole log: $log)" >&2
        return 1
    fi
}
