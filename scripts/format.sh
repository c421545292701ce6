#!/bin/sh
# Formats every C++ source in the repository with the root .clang-format.
#   scripts/format.sh            rewrites the files that differ
#   scripts/format.sh --check    only lists them; exits 1 when there is one
# clang-format 14 (Debian 12's) is the reference: other versions place some breaks differently.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cf=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$cf" ]; then
    echo "format.sh: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
    exit 2
fi
check=0
[ "${1:-}" = "--check" ] && check=1
files=$(git ls-files '*.cpp' '*.h')
if [ $check -eq 0 ]; then
    printf '%s\n' $files | xargs -P "$(nproc 2>/dev/null || echo 2)" -n 20 "$cf" -i --style=file
    exit 0
fi
# One run per batch; the file names come from clang-format's own complaints.
bad=$(printf '%s\n' $files | xargs -n 100 "$cf" --dry-run -Werror --style=file 2>&1 \
    | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
    echo "Not formatted (run scripts/format.sh):"
    printf '  %s\n' $bad
    exit 1
fi
