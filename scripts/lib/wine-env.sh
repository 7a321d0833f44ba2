# Shared by scripts/run-windows and the Win32 end-to-end test: a Wine prefix of our own and a
# virtual display. Source it (with scripts/lib/driver-sim.sh for the substitute driver); every
# function returns non-zero with a message on standard error when something cannot start.

# Wine settings for a prefix in PREFIX_DIR: no debug chatter, and no first-run dialogs offering
# to install Mono and Gecko (the tool needs neither).
use_wine_prefix() {
    export WINEPREFIX=$1
    export WINEARCH=win64
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Creates the prefix once (later calls reuse it). Wine's own fonts (System, MS Sans Serif,
# Marlett for the caption buttons) are linked into its Fonts folder so that windows look as on
# Windows rather than falling back to whatever the host's fontconfig offers.
init_wine_prefix() {
    local stamp="$WINEPREFIX/.vantrel-ready"
    if [ -f "$stamp" ]; then
        return 0
    fi
    mkdir -p "$(dirname "$WINEPREFIX")"
    echo "Creating the Wine prefix $WINEPREFIX (once)" >&2
    if ! wineboot -i >"$WINEPREFIX.init.log" 2>&1 || ! wineserver -w; then
        echo "Wine could not start: wineboot failed (see $WINEPREFIX.init.log)" >&2
        return 1
    fi
    local fonts="$WINEPREFIX/drive_c/windows/Fonts"
    if [ ! -d "$fonts" ]; then
        echo "Wine could not start: the prefix has no Windows folder (see $WINEPREFIX.init.log)" >&2
        return 1
    fi
    local font
    for font in /usr/share/wine/fonts/*; do
        [ -e "$font" ] && ln -sf "$font" "$fonts/"
    done
    touch "$stamp"
}

# Starts Xvfb on the first free display and exports DISPLAY; XVFB_PID is its process.
start_xvfb() {
    local workdir=$1
    local geometry=${2:-1920x1080x24}
    mkdir -p "$workdir"
    local displayfile="$workdir/xvfb.display"
    : >"$displayfile"
    Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$displayfile" \
        >"$workdir/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local deadline=$((SECONDS + 20))
    while [ ! -s "$displayfile" ]; do
        if ! kill -0 "$XVFB_PID" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            echo "The virtual display could not start (Xvfb; see $workdir/xvfb.log):" >&2
            tail -n 5 "$workdir/xvfb.log" >&2 || true
            return 1
        fi
        sleep 0.1
    done
    export DISPLAY=":$(head -n 1 "$displayfile")"
    if ! xdpyinfo >/dev/null 2>&1; then
        echo "The virtual display $DISPLAY does not answer" >&2
        return 1
    fi
}

# Ends every Windows process of the current prefix and waits for its wineserver to go.
stop_wine_prefix() {
    wineserver -k 2>/dev/null || true
    timeout 15 wineserver -w 2>/dev/null || true
}
