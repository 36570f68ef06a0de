#!/bin/sh
# Runs a command on an X server of its own: Xvfb at 96 dpi with one screen of
# the given size, optionally managed by openbox. Xvfb picks a free display
# number itself (-displayfd), so parallel runs never share one.
# Usage: run-on-x.sh [--wm] WIDTHxHEIGHT command [args...]
set -eu

wm=no
if [ "${1:-}" = --wm ]; then
    wm=yes
    shift
fi
size="$1"
shift

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tloom-x-XXXXXX")"
xvfb_pid=""
wm_pid=""
finish() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && wait "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT TERM

wait_for() { # file, what
    i=0
    while [ ! -s "$1" ]; do
        i=$((i + 1))
        if [ "$i" -gt 600 ]; then
            echo "run-on-x.sh: $2 did not start" >&2
            exit 1
        fi
        sleep 0.05
    done
}

Xvfb -displayfd 3 -screen 0 "${size}x24" -dpi 96 -nolisten tcp -noreset 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for "$scratch/display" Xvfb
DISPLAY=":$(head -n 1 "$scratch/display")"
export DISPLAY

if [ "$wm" = yes ]; then
    # openbox runs its start-up command once it manages the screen.
    HOME="$scratch" openbox --sm-disable --startup "touch $scratch/wm-ready" >"$scratch/wm.log" 2>&1 &
    wm_pid=$!
    i=0
    while [ ! -e "$scratch/wm-ready" ]; do
        i=$((i + 1))
        if [ "$i" -gt 600 ]; then
            echo "run-on-x.sh: openbox did not start" >&2
            cat "$scratch/wm.log" >&2
            exit 1
        fi
        sleep 0.05
    done
fi

QT_QPA_PLATFORM=xcb "$@"
