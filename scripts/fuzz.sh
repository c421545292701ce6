#!/bin/sh
# Builds the libFuzzer harnesses (tests/fuzz) with clang in build-fuzz/ and runs
# one or all of them for a while.
#
#   scripts/fuzz.sh [-t SECONDS] [-p PARALLEL] [HARNESS...]
#
# HARNESS: a name of tests/fuzz/CMakeLists.txt (state_xml, side_file, decoders,
# ...; all of them when none is named). Each harness runs SECONDS (default 60),
# at most PARALLEL (default 1) at a time, each one job.
# Its seeds are written afresh, the corpus it grows is kept in
# build-fuzz/fuzzwork/corpus/<harness>, and crash, leak, time-out and
# out-of-memory inputs land in build-fuzz/fuzzwork/artifacts/<harness>/: copy
# each into tests/fuzz/regressions/<harness>/ once its fault is mended.
# scripts/check-fuzz-build.sh (run by CI) checks that they all still build.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=60
parallel=1
while getopts "t:p:" option; do
    case "$option" in
        t) seconds=$OPTARG ;;
        p) parallel=$OPTARG ;;
        *) sed -n '2,14p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
# Every harness the build defines, so none is left out of "all".
all=$(sed -n 's/^zorvane_fuzzer(\([a-z0-9_]*\) .*/\1/p' "$root/tests/fuzz/CMakeLists.txt" | tr '\n' ' ')
harnesses=${*:-$all}

"$root/scripts/install-deps.sh"
"$root/scripts/install-clang.sh"
if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZORVANE_FUZZ=ON -DZORVANE_BUILD_TESTS=OFF -DZORVANE_BUILD_BENCH=OFF >/dev/null
fi
targets=""
for h in $harnesses; do targets="$targets fuzz_$h"; done
ninja -C "$build" -j 3 --quiet $targets

# Largest input per harness: enough for the format, small enough to stay fast.
max_len() {
    case "$1" in
        decoders|tag_backends|track_analysis) echo 65536 ;;
        m3u_entries|m3u_round_trip) echo 16384 ;;
        svg_parser|svg_small) echo 8192 ;;
        state_xml|analysis_xml|ipod_db|state_channel|message_handler|midi_packets|snapshot_file|device_info_files|library_db) echo 16384 ;;
        itunes_library) echo 20480 ;;
        *) echo 4096 ;;
    esac
}

work="$build/fuzzwork"
run_one() {
    h=$1
    mkdir -p "$work/corpus/$h" "$work/artifacts/$h" "$work/logs/$h"
    rm -rf "$work/seeds/$h"
    ZORVANE_FUZZ_SEEDS="$work/seeds/$h" "$build/fuzz/fuzz_$h"
    dirs="$work/corpus/$h $work/seeds/$h"
    [ -d "$root/tests/fuzz/regressions/$h" ] && dirs="$dirs $root/tests/fuzz/regressions/$h"
    (cd "$work/logs/$h" && "$build/fuzz/fuzz_$h" -jobs=1 -workers=1 -max_total_time="$seconds" \
        -rss_limit_mb=2048 -timeout=10 -max_len="$(max_len "$h")" -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/$h/" $dirs >/dev/null 2>&1 || true)
    stats=$(grep -E "stat::number_of_executed_units" "$work/logs/$h/fuzz-0.log" | tail -1 | awk '{print $2}')
    found=$(ls "$work/artifacts/$h" | wc -l)
    echo "$h: ${seconds}s, ${stats:-?} executions, $found artifact(s) in $work/artifacts/$h (log: $work/logs/$h/fuzz-0.log)"
}

running=0
for h in $harnesses; do
    run_one "$h" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait
        running=0
    fi
done
wait
