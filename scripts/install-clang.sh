#!/bin/sh
# Installs clang and its runtime libraries (libFuzzer, the sanitizers) when they are missing:
# the fuzz builds need both, and Debian's clang only recommends the second.
exec "$(dirname "$0")/install-deps.sh" clang libclang-rt-dev
