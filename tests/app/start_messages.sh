#!/usr/bin/env bash
# What the toolkit says while the program starts is held until the window
# shows. On every way out before that, the held messages are printed, in their
# order and once, and the line that says why the program ends comes last. A
# user who has the toolkit make warnings fatal sees the warning and a non-zero
# status, not a silent abort.
#   start_messages.sh PROGRAM CASE, where CASE is one of
#   runtime-folder-8-bit          XDG_RUNTIME_DIR of mode 0755, an X screen of 256 colours
#   runtime-folder-linuxfb        XDG_RUNTIME_DIR of mode 0755, a frame buffer that does not exist
#   debug-output-8-bit            all of Qt's debug output on, an X screen of 256 colours
#   debug-output-no-display       all of Qt's debug output on, no X server
#   fatal-warnings                QT_FATAL_WARNINGS=1, XDG_RUNTIME_DIR of mode 0755, a usable X screen
#   fatal-warnings-no-display     QT_FATAL_WARNINGS=1, no X server
#   fatal-warnings-no-runtime-dir QT_FATAL_WARNINGS=1, XDG_RUNTIME_DIR unset, a usable X screen
#   fatal-criticals               QT_FATAL_CRITICALS=1, a frame buffer that does not exist
set -u
program=$1
case=$2
fail() { echo "FAIL: $case: $*"; xvfb_log_tail; exit 1; }
# shellcheck source=../xvfb.sh
. "$(dirname "$0")/../xvfb.sh"

work=$(mktemp -d)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
ulimit -c 0 # the toolkit's abort, where asked for, leaves no core file behind
mkdir -m 700 "$work/runtime"

no_display=":4242"
no_fb="$work/no-such-fb"
runtime=(XDG_RUNTIME_DIR="$work/runtime")
debug=(QT_LOGGING_RULES="*.debug=true")
linuxfb=(QT_QPA_PLATFORM="linuxfb:fb=$no_fb")
# Each case sets the environment the program starts in, beyond a bare one (no
# display, a runtime folder of mode 0700), and what it must print: each of
# $held on a line of its own, once and in this order, then $last as the start
# of the last line; $debug_lines or more lines of Qt's debug output before it;
# and, where it is set, $lines lines in all. $status is 1, or "non-zero" where
# the toolkit is asked to abort.
environment=()
runtime_mode=700
held=()
last=""
debug_lines=0
lines=""
status=1
case "$case" in
runtime-folder-8-bit)
    start_xvfb 1024x768x8
    environment=("${runtime[@]}" QT_QPA_PLATFORM=xcb DISPLAY="$display")
    runtime_mode=755
    held=("QStandardPaths: wrong permissions on runtime directory $work/runtime, 0755 instead of 0700")
    last="kordo-wuxel: cannot start: cannot draw on this screen (8 bits a pixel)"
    ;;
runtime-folder-linuxfb)
    environment=("${runtime[@]}" "${linuxfb[@]}")
    runtime_mode=755
    held=("QStandardPaths: wrong permissions on runtime directory $work/runtime, 0755 instead of 0700"
        "Failed to open framebuffer $no_fb")
    last="kordo-wuxel: cannot start: Cannot create window: no screens available"
    ;;
debug-output-8-bit)
    start_xvfb 1024x768x8
    environment=("${runtime[@]}" "${debug[@]}" QT_QPA_PLATFORM=xcb DISPLAY="$display")
    last="kordo-wuxel: cannot start: cannot draw on this screen (8 bits a pixel)"
    debug_lines=20
    ;;
debug-output-no-display)
    environment=("${runtime[@]}" "${debug[@]}" DISPLAY="$no_display")
    last="kordo-wuxel: cannot start: could not connect to display $no_display"
    debug_lines=20
    ;;
fatal-warnings)
    start_xvfb 1280x1024x24
    environment=("${runtime[@]}" QT_FATAL_WARNINGS=1 QT_QPA_PLATFORM=xcb DISPLAY="$display")
    runtime_mode=755
    last="QStandardPaths: wrong permissions on runtime directory $work/runtime, 0755 instead of 0700"
    lines=1
    status=non-zero
    ;;
fatal-warnings-no-display)
    environment=("${runtime[@]}" QT_FATAL_WARNINGS=1 DISPLAY="$no_display")
    last="qt.qpa.xcb: could not connect to display $no_display"
    lines=1
    status=non-zero
    ;;
fatal-warnings-no-runtime-dir)
    start_xvfb 1280x1024x24
    environment=(TMPDIR="$work/runtime" QT_FATAL_WARNINGS=1 QT_QPA_PLATFORM=xcb DISPLAY="$display")
    last="QStandardPaths: XDG_RUNTIME_DIR not set"
    lines=1
    status=non-zero
    ;;
fatal-criticals)
    environment=("${runtime[@]}" QT_FATAL_CRITICALS=1 "${linuxfb[@]}")
    last="Failed to open framebuffer $no_fb"
    lines=1
    status=non-zero
    ;;
*)
    fail "unknown case"
    ;;
esac
chmod "$runtime_mode" "$work/runtime"

bare=()
for variable in DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR QT_QPA_PLATFORM QT_LOGGING_RULES \
    QT_MESSAGE_PATTERN QT_FATAL_WARNINGS QT_FATAL_CRITICALS; do
    bare+=(-u "$variable")
done
env "${bare[@]}" "${environment[@]}" timeout -s KILL 20 "$program" 2>"$work/err" >/dev/null
got=$?
total=$(wc -l <"$work/err")
shown() { printf '%s\n--- stderr, %s lines:\n%s' "$1" "$total" "$(head -c 3000 "$work/err")"; }

[ "$got" -ne 137 ] || fail "$(shown "still running after 20 s")"
case "$status" in
1) [ "$got" -eq 1 ] || fail "$(shown "exit status $got, expected 1")" ;;
*) [ "$got" -ne 0 ] || fail "$(shown "exit status 0")" ;;
esac
[ -z "$lines" ] || [ "$total" -eq "$lines" ] || fail "$(shown "not $lines lines on stderr")"

case "$(tail -n 1 "$work/err")" in
"$last"*) ;;
*) fail "$(shown "the last line is not: $last")" ;;
esac
# Each message once: what the last line names does not also come out as a
# held message, nor does a held message come out twice.
cause=${last#kordo-wuxel: cannot start: }
[ "$(grep -cF -- "$cause" "$work/err")" -eq 1 ] || fail "$(shown "not once: $cause")"
previous=0
for message in "${held[@]}"; do
    [ "$(grep -cF -- "$message" "$work/err")" -eq 1 ] || fail "$(shown "not once: $message")"
    at=$(grep -nF -- "$message" "$work/err" | cut -d: -f1)
    if [ "$at" -le "$previous" ] || [ "$at" -ge "$total" ]; then
        fail "$(shown "out of order: $message")"
    fi
    previous=$at
done
debug_seen=$(head -n -1 "$work/err" | grep -c '^qt\.')
[ "$debug_seen" -ge "$debug_lines" ] ||
    fail "$(shown "$debug_seen lines of debug output before the last line, expected $debug_lines or more")"

echo "ok: $case: exit status $got, $total lines on stderr, the last: $(tail -n 1 "$work/err")"
