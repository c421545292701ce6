#!/bin/sh
# Configures (once) and builds Zorvane in build/. Extra arguments go to cmake's configure step.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$root/build.configure.log" 2>&1 \
        || { cat "$root/build.configure.log"; exit 1; }
fi
jobs=$(nproc 2>/dev/null || echo 2)
# Qt and JUCE translation units are memory hungry: keep a margin on small machines.
[ "$jobs" -gt 2 ] && jobs=$((jobs - 1))
# Quiet when nothing changed; on failure ninja's own output says what broke.
out=$(ninja -C "$build" -j "$jobs" --quiet 2>&1) || { printf '%s\n' "$out"; exit 1; }
[ -z "$out" ] || printf '%s\n' "$out" | grep -v '^ninja: no work to do\.$' || true
