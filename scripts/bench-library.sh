#!/bin/sh
# Times the library at a DJ's scale in one run: the database's work (listing, adding,
# removing, moving), the file list in its real view, its first rows and its search as the list
# runs it, and the interface's thread while a DJ works, each printing its ratios against its
# peers and its aims at the end.
#   scripts/bench-library.sh [<benchmark options>...]
# e.g. CORES=4-7 scripts/bench-library.sh --benchmark_repetitions=3
# CORES pins every benchmark to those cores (taskset) to keep them off busy ones. Builds
# nothing: run ./run or scripts/build.sh first. The 100,000-song library is made on the
# first run and kept in the build's bench folder. ZORVANE_BUILD_DIR names another build folder.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${ZORVANE_BUILD_DIR:-$root/build}/bench
pin=""
[ -n "$CORES" ] && pin="taskset -c $CORES"
for name in library_add library_scale browser_scale browser_list browser_changes; do
    [ -x "$bench/bench_$name" ] || { echo "bench-library.sh: $bench/bench_$name is missing; build first" >&2; exit 1; }
done
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for name in library_add library_scale browser_scale browser_list browser_changes; do
    echo "== bench_$name"
    (cd "$bench" && $pin "./bench_$name" "$@")
done
