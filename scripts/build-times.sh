#!/bin/sh
# Where a build's time went, from ninja's log: the time of its tasks summed by kind
# (library objects, test objects, precompiled headers, moc, links...), and the wall
# time from the first task's start to the last one's end.
#
#   scripts/build-times.sh [-n COUNT] [BUILD_DIR]
#
# BUILD_DIR defaults to build/. -n also lists the COUNT longest tasks. The summed
# task time is the CPU time the build took as long as no more tasks ran at once than
# the machine has cores (-j at most nproc, nothing else busy); on a busier machine
# each task takes longer and the sum grows with it. Measure a fresh build (an empty
# build folder): for a task run several times the log keeps its last run only.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
count=0
while getopts "n:" option; do
    case "$option" in
        n) count=$OPTARG ;;
        *) sed -n '2,12p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
build=${1:-"$root/build"}
log="$build/.ninja_log"
if [ ! -f "$log" ]; then
    echo "No ninja log in $build: build there first" >&2
    exit 1
fi

# Log lines: start and end in milliseconds, mtime, output, command hash. The latest
# line of an output wins; a task with several outputs is counted once.
tasks=$(mktemp)
trap 'rm -f "$tasks"' EXIT
awk -v count="$count" -v taskfile="$tasks" '
function kind(out,    target) {
    if (out ~ /\.(gch|pch)$/) return "precompiled headers"
    if (out ~ /_autogen\/|_autogen$/) return "moc (autogen)"
    if (out ~ /\.o$/) {
        target = out
        sub(/\.dir\/.*/, "", target)
        sub(/.*CMakeFiles\//, "", target)
        if (target ~ /^zorvane_juce/) return "JUCE objects"
        if (target ~ /^(test_|zorvane_test|zorvane_decoding_reference|zorvane_pch_.*_tests$)/) return "test objects"
        if (target ~ /^bench_/) return "benchmark objects"
        if (target ~ /^fuzz_/) return "fuzzer objects"
        return "library objects"
    }
    if (out ~ /\.a$/) return "static libraries (ar)"
    if (out ~ /(^|\/)(tests|bench|fuzz|bin)\/[^\/.]+$/) return "links"
    return "other (configure, checks, copies)"
}
NR > 1 && NF >= 5 {
    start[$4] = $1; end[$4] = $2; hash[$4] = $5
}
END {
    first = -1; last = 0
    for (out in start) {
        task = start[out] "/" end[out] "/" hash[out]
        if (task in seen) continue
        seen[task] = 1
        ms = end[out] - start[out]
        k = kind(out)
        time[k] += ms; tasks[k]++; total += ms; ntasks++
        if (first < 0 || start[out] < first) first = start[out]
        if (end[out] > last) last = end[out]
        if (count > 0) printf "%d\t%s\n", ms, out > taskfile
    }
    printf "%-36s %6s %10s %6s\n", "kind of task", "tasks", "minutes", "share"
    for (k in time)
        printf "%-36s %6d %10.1f %5.1f%%\n", k, tasks[k], time[k] / 60000, 100 * time[k] / total | "sort"
    close("sort")
    printf "%-36s %6d %10.1f\n", "all tasks (summed task time)", ntasks, total / 60000
    printf "%-36s %6s %10.1f\n", "wall time, first start to last end", "", (last - first) / 60000
}' "$log"

if [ "$count" -gt 0 ]; then
    echo
    echo "Longest tasks (seconds):"
    sort -rn "$tasks" | head -n "$count" | awk -F'\t' '{ printf "%8.1f  %s\n", $1 / 1000, $2 }'
fi
