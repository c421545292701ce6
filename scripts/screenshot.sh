#!/bin/sh
# Writes a PNG of Zorvane's main window on a 1440x878 screen, set up as before a set:
#   scripts/screenshot.sh [<output.png> [<program options>...]]
# (default docs/screenshot.png; e.g. "-skindir resources/Skins/Default" for a skin being
# edited). Builds nothing: run ./run or scripts/build.sh first. The program runs in a
# virtual X server (xvfb-run) with Qt Quick's software renderer and a fresh HOME, so the
# picture never shows a user's own settings. The stager (tools/screengrab) builds it in its
# process, fills the library with a folder of generated tracks, loads two of them onto decks 1
# and 2 and plays them for a moment; the grabber then takes the window, and the program is
# stopped once the picture is written.
# ZORVANE_BUILD_DIR names another build folder than build/.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORVANE_BUILD_DIR:-$root/build}
output=${1:-$root/docs/screenshot.png}
[ $# -gt 0 ] && shift
program="$build/tools/zorvane-screenstage"
grabber="$build/tools/screengrab/zorvane-screengrab"
for tool in "$program" "$grabber"; do
    [ -x "$tool" ] || { echo "screenshot.sh: $tool is missing; build first (scripts/build.sh, or ninja zorvane-screenstage zorvane-screengrab)" >&2; exit 1; }
done
command -v xvfb-run > /dev/null || { echo "screenshot.sh: xvfb-run is missing (scripts/install-deps.sh)" >&2; exit 1; }

mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM

status=0
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" QT_QUICK_BACKEND=software \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    xvfb-run -a -s "-screen 0 1440x878x24" sh -c '
        program=$1; grabber=$2; output=$3; shift 3
        "$program" -d0 "$@" > "$HOME/program.log" 2>&1 &
        pid=$!
        status=0
        "$grabber" "$output" "Zorvane staged" 600 || status=$?
        kill "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
        exit $status' sh "$program" "$grabber" "$output" "$@" || status=$?
if [ $status -ne 0 ]; then
    echo "screenshot.sh: no picture; the program said:" >&2
    cat "$home/program.log" >&2 2> /dev/null || true
    exit $status
fi
echo "$output"
