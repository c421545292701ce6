#!/bin/sh
# Runs a command in a virtual X server of its own and exits with the command's status:
#   scripts/xvfb-test.sh [--screen <width>x<height>x<depth>] <command> [<argument>...]
# The server picks a free display itself (-displayfd). xvfb-run -a guesses one instead, and
# entries that ctest starts side by side can guess the same: the second server fails, its
# command reaches the first one, and xvfb-run then reports a failure for a command that passed.
set -u
screen=1280x1024x24
if [ "${1:-}" = "--screen" ]; then
    screen=$2
    shift 2
fi
[ $# -gt 0 ] || { echo "xvfb-test.sh: no command given" >&2; exit 2; }
command -v Xvfb > /dev/null || { echo "xvfb-test.sh: Xvfb is missing (scripts/install-deps.sh)" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-test.XXXXXX") || exit 2
server=
stop_server() {
    if [ -n "$server" ]; then
        kill "$server" 2> /dev/null
        wait "$server" 2> /dev/null
        server=
    fi
    rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

mkfifo "$dir/display" || exit 2
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3> "$dir/display" > "$dir/server.log" 2>&1 &
server=$!
# The server writes its display number once it takes connections; nothing when it fails.
read -r display < "$dir/display"
if [ -z "$display" ]; then
    echo "xvfb-test.sh: the X server did not start:" >&2
    cat "$dir/server.log" >&2
    exit 2
fi
DISPLAY=":$display" "$@"
status=$?
exit $status
