#!/bin/sh
# Installs the Debian packages listed in packages.txt that are missing, or those named as
# arguments instead. Quiet and quick when nothing is missing; runs apt-get update only when needed.
set -e
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC2046 # package names hold no blanks
[ $# -eq 0 ] && set -- $(grep -v '^#' "$here/packages.txt" | sed '/^$/d')
missing=""
for p in "$@"; do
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
