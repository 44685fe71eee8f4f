#!/usr/bin/env bash
# Where the toolkit starts but the window cannot be shown or drawn, the program
# says why in one line, last, after what the toolkit said, and leaves with
# status 1, at once: no abort, no core dump, no black window with a warning
# for every repaint.
#   unusable_screen.sh PROGRAM linuxfb   a frame buffer device that does not exist
#   unusable_screen.sh PROGRAM linuxfb-no-runtime-dir   the same, XDG_RUNTIME_DIR unset
#   unusable_screen.sh PROGRAM linuxfb-debug-output     the same, all of Qt's debug output on
#   unusable_screen.sh PROGRAM 8-bit     an X screen of 256 colours
set -u
program=$1
case=$2
fail() { echo "FAIL: $*"; xvfb_log_tail; exit 1; }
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
mkdir -m 700 "$work/runtime"

runtime=(XDG_RUNTIME_DIR="$work/runtime")
run() {
    env -u WAYLAND_DISPLAY "${runtime[@]}" "$@" \
        timeout -s KILL 20 "$program" 2>"$work/err" >/dev/null
}

case "$case" in
linuxfb | linuxfb-no-runtime-dir | linuxfb-debug-output)
    [ "$case" = linuxfb-no-runtime-dir ] && runtime=(-u XDG_RUNTIME_DIR TMPDIR="$work/runtime")
    [ "$case" = linuxfb-debug-output ] && runtime+=(QT_LOGGING_RULES="*.debug=true")
    # The device is named through the platform's own setting, so that a
    # machine with a real frame buffer fails the same way.
    run env -u DISPLAY QT_QPA_PLATFORM="linuxfb:fb=$work/no-such-fb"
    ;;
8-bit)
    start_xvfb 1024x768x8
    run env QT_QPA_PLATFORM=xcb DISPLAY="$display"
    ;;
*)
    fail "unknown case $case"
    ;;
esac
status=$?
err=$(cat "$work/err")

[ "$status" -ne 137 ] || fail "$case: still running after 20 s; stderr has $(wc -l <"$work/err") lines: $(head -n 3 "$work/err")"
[ "$status" -eq 1 ] || fail "$case: exit status $status, expected 1: $err"
# The toolkit's own messages, which were held while the program started, come
# first; the program's one line, last. Never a flood, even of warnings for
# each repaint; with all debug output on, there is more. The screen check
# says nothing of its own trial paint.
[ "$case" = linuxfb-debug-output ] || [ "$(wc -l <"$work/err")" -le 10 ] ||
    fail "$case: more than 10 lines on stderr: $err"
[ "$case" != 8-bit ] || [ "$(wc -l <"$work/err")" -eq 1 ] ||
    fail "$case: not one line on stderr: $err"
[ "$(grep -c '^kordo-wuxel:' "$work/err")" -eq 1 ] || fail "$case: not one line of the program's own: $err"
last=$(tail -n 1 "$work/err")
case "$case" in
8-bit) cause="kordo-wuxel: cannot start: cannot draw on this screen (8 bits a pixel)" ;;
*)
    cause="kordo-wuxel: cannot start: Cannot create window: no screens available"
    [ "$(grep -c "^Failed to open framebuffer $work/no-such-fb" "$work/err")" -eq 1 ] ||
        fail "$case: the frame buffer is not named once: $err"
    ;;
esac
[ "$last" = "$cause" ] || fail "$case: the last line is not '$cause': $err"
! grep -q XDG_RUNTIME_DIR "$work/err" || fail "$case: the runtime folder notice came out: $err"
echo "ok: $case: $(wc -l <"$work/err") lines, the last: $last"
