#!/bin/sh
# Builds every libFuzzer harness of tests/fuzz and the libraries they link with clang and the
# project's warnings as errors, but without the coverage and sanitizer instrumentation, without
# optimising and without running them, in build-fuzz-check/: CI's cheap guard that
# scripts/fuzz.sh still builds (clang warns where gcc does not). Installs clang when missing;
# with nothing changed it only checks and returns.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz-check"
"$root/scripts/install-clang.sh"
if [ ! -f "$build/build.ninja" ]; then
    echo "Configuring the fuzz harnesses' build check in $build..."
    mkdir -p "$build"
    # NDEBUG as in the fuzz build: code that only assertions use is warned about there.
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG" \
        -DZORVANE_FUZZ=ON -DZORVANE_FUZZ_INSTRUMENT=OFF -DZORVANE_BUILD_TESTS=OFF -DZORVANE_BUILD_BENCH=OFF \
        > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fi
targets=$(sed -n 's/^zorvane_fuzzer(\([a-z0-9_]*\) .*/fuzz_\1/p' "$root/tests/fuzz/CMakeLists.txt")
jobs=$(nproc 2>/dev/null || echo 2)
# shellcheck disable=SC2086 # target names hold no blanks
ninja -C "$build" -j "$jobs" --quiet $targets
