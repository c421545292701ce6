#!/bin/sh
# Installs clang and its runtime libraries (libFuzzer, the sanitizers) when they are missing:
# the fuzz builds need both, and Debian's clang only recommends the second.
# Quiet and quick when nothing is missing.
set -e
missing=""
for p in clang libclang-rt-dev; do
    st=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$st" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086 # package names hold no blanks
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
