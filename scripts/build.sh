#!/bin/sh
# Configures (once) and builds Zorvane in build/. Arguments starting with "-" go to cmake's
# configure step (and configure again); the others name the ninja targets to build, all of
# them when none is named.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
targets=""
count=$#
while [ "$count" -gt 0 ]; do
    arg=$1
    shift
    count=$((count - 1))
    case $arg in
        -*) set -- "$@" "$arg" ;;
        *) targets="$targets $arg" ;;
    esac
done
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
    # Quiet for most of a minute on a first build: say what it is doing and where its words go.
    echo "Configuring the build in $build (finding Qt, JUCE, FFmpeg and the rest; about a minute" \
        "the first time; the details go to build.configure.log)..."
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$root/build.configure.log" 2>&1 \
        || { cat "$root/build.configure.log"; exit 1; }
    echo "Configured. Building${targets:- everything}..."
fi
jobs=$(nproc 2>/dev/null || echo 2)
# Qt and JUCE translation units are memory hungry: keep a margin on small machines.
[ "$jobs" -gt 2 ] && jobs=$((jobs - 1))
# ninja's progress, one line per step, without the lines every run prints: silent when
# nothing changed.
status=$(mktemp)
trap 'rm -f "$status"' EXIT
# shellcheck disable=SC2086 # target names hold no blanks
{
    if ninja -C "$build" -j "$jobs" $targets 2>&1; then echo 0 > "$status"; else echo $? > "$status"; fi
} | grep --line-buffered -v -e '^ninja: Entering directory' -e '^\[0/[0-9]*\] Re-checking globbed directories\.\.\.$' \
    -e '^ninja: no work to do\.$' || true
exit "$(cat "$status")"
