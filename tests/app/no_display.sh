#!/usr/bin/env bash
# Started where no display can be opened, the program says why in one line and
# leaves with status 1: no abort, no core dump, no page of toolkit advice.
set -u
program=$1
fail() { echo "FAIL: $*"; exit 1; }

for display in ":4242" "unset"; do
    if [ "$display" = unset ]; then
        err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$(mktemp -d)" "$program" 2>&1 >/dev/null)
    else
        err=$(env -u QT_QPA_PLATFORM DISPLAY="$display" XDG_RUNTIME_DIR="$(mktemp -d)" "$program" 2>&1 >/dev/null)
    fi
    status=$?
    [ "$status" -eq 1 ] || fail "DISPLAY $display: exit status $status, expected 1"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "DISPLAY $display: more than one line: $err"
    case "$err" in
        "kordo-wuxel: cannot start: could not connect to display"*) ;;
        *) fail "DISPLAY $display: unexpected message: $err" ;;
    esac
    echo "ok: DISPLAY $display: $err"
done
