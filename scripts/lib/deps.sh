# Shared by the scripts: installs the Debian packages they need, running apt-get update at most
# once per script run and only when something is missing. Source it, then call need_packages.

VANTREL_APT_UPDATED=${VANTREL_APT_UPDATED:-0}

need_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    echo "Installing: ${missing[*]}" >&2
    if [ "$VANTREL_APT_UPDATED" -eq 0 ]; then
        $sudo apt-get update -qq
        VANTREL_APT_UPDATED=1
        export VANTREL_APT_UPDATED
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >&2
}

# The configure step fetches the HTTP library's Debian source package once per machine, with an
# apt configuration of its own (cmake/Httplib.cmake); unpacking it needs dpkg-dev and xz-utils,
# and the archive keyring checks it. The machine's apt sources are left as they are.
need_httplib_source() {
    need_packages dpkg-dev xz-utils debian-archive-keyring
}

# What a native build and its tests need; cpack's .deb takes its dependencies from
# dpkg-shlibdeps (dpkg-dev), which CPack runs on the files that `file` finds to be programs.
need_build_packages() {
    need_packages build-essential cmake git \
        nlohmann-json3-dev libcli11-dev \
        libgtest-dev libgmock-dev googletest libbenchmark-dev tmux clang-format \
        dpkg-dev file
    need_httplib_source
}

# What the Windows cross build needs (scripts/build-windows): the mingw-w64 C++ compiler, the
# header-only JSON and command-line libraries, what fetching the HTTP library's Debian source
# needs, and unzip to look into the package (CPack writes it without the zip program).
need_windows_build_packages() {
    need_packages cmake g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
        mingw-w64-x86-64-dev nlohmann-json3-dev libcli11-dev xz-utils unzip
    need_httplib_source
}

# What running the Windows build under Wine needs (fonts-wine: the windows' text; it is only
# a recommendation of Wine).
need_wine_packages() {
    need_packages wine wine64 fonts-wine
}

# A virtual display and the tools that look at it (scripts/run-windows --xvfb, the Win32
# end-to-end test).
need_virtual_display_packages() {
    need_packages xvfb x11-utils xdotool imagemagick
}
