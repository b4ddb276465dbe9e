#!/usr/bin/env bash
# Runs a test binary the way the editor-window tests need it: HOME at a fresh temporary folder (the
# plug-in reads and writes its user folders there), and, when no DISPLAY is set, inside a virtual X
# server (xvfb-run -a) whose screen holds the largest editor window with room to drag its corner.
#   usage: with-display.sh TEST_BINARY [ARGS...]
set -euo pipefail

# Listing the tests opens no window.
for arg in "$@"; do
    [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

if [ -n "${DISPLAY:-}" ]; then
    export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
    HOME="$home" "$@"
else
    command -v xvfb-run >/dev/null || { echo "with-display: no DISPLAY and no xvfb-run (apt-get install xvfb)" >&2; exit 1; }
    HOME="$home" xvfb-run -a -s "-screen 0 3840x2160x24" "$@"
fi
