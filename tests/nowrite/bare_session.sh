#!/usr/bin/env bash
# The real program in a private X server, in the sessions it meets outside a
# desktop (a bare X server, a remote X session, a container, su, cron), watched
# by strace. It starts no other program, prints nothing, leaves its home empty
# and, where a session bus does run, still finds it as the toolkit would.
#   bare_session.sh PROGRAM no-bus          no session bus; dbus-launch installed
#   bare_session.sh PROGRAM named-bus       a bus named by DBUS_SESSION_BUS_ADDRESS
#   bare_session.sh PROGRAM user-bus        a bus at $XDG_RUNTIME_DIR/bus, not named
#   bare_session.sh PROGRAM no-runtime-dir  XDG_RUNTIME_DIR unset
set -u
program=$1
case=$2
fail() { echo "FAIL: $case: $*"; xvfb_log_tail; exit 1; }
# shellcheck source=../xvfb.sh
. "$(dirname "$0")/../xvfb.sh"

work=$(mktemp -d)
xvfb=""
bus=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$bus" ] && kill "$bus" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
for f in home runtime tmp bin; do
    mkdir -m 700 "$work/$f"
done

# libdbus runs dbus-launch by its installed path and, failing that, from PATH;
# this one answers the second way and records that it was asked.
cat >"$work/bin/dbus-launch" <<FAKE
#!/bin/sh
echo "\$*" >>"$work/dbus-launch-ran"
exit 1
FAKE
chmod +x "$work/bin/dbus-launch"

start_xvfb 1280x1024x24

start_bus() {
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$1" >"$work/bus.log" 2>&1 &
    bus=$!
    for _ in $(seq 100); do
        [ -S "$1" ] && return
        kill -0 "$bus" 2>/dev/null || fail "dbus-daemon did not start: $(cat "$work/bus.log")"
        sleep 0.1
    done
    fail "dbus-daemon made no socket"
}

environment=(PATH="$work/bin:$PATH" LANG=C.UTF-8 DISPLAY="$display" HOME="$work/home"
    TMPDIR="$work/tmp")
expected_bus=""
case "$case" in
no-bus)
    environment+=(XDG_RUNTIME_DIR="$work/runtime")
    ;;
named-bus)
    start_bus "$work/named-bus"
    expected_bus="$work/named-bus"
    environment+=(XDG_RUNTIME_DIR="$work/runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$expected_bus")
    ;;
user-bus)
    start_bus "$work/runtime/bus"
    expected_bus="$work/runtime/bus"
    environment+=(XDG_RUNTIME_DIR="$work/runtime")
    ;;
no-runtime-dir) ;;
*)
    fail "unknown case"
    ;;
esac

env -i "${environment[@]}" \
    strace -f -qq -e signal=none -s 512 -o "$work/trace" -e trace=execve,connect \
    "$program" >"$work/out" 2>"$work/err" &
app=$!

window=""
for _ in $(seq 200); do
    window=$(DISPLAY="$display" xdotool search --name "Kordo Wuxel" 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || fail "the program ended before showing its window: $(cat "$work/err")"
    sleep 0.1
done
[ -n "$window" ] || fail "the program showed no window"
# Past the first ticks and the activation, where the toolkit's accessibility
# bridge looks for the bus.
sleep 1.5
DISPLAY="$display" timeout 10 xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
started() { grep -E 'execve\(' "$work/trace" | grep -vF "execve(\"$program\""; }
# strace lives on as long as anything the program started does.
kill -0 "$app" 2>/dev/null && fail "still running after Escape; the program started:
$(started)"
wait "$app"
status=$?
app=""
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$work/err")"
grep -F "execve(\"$program\"" "$work/trace" | grep -q "= 0$" || fail "strace did not see the program start"

[ ! -e "$work/dbus-launch-ran" ] || fail "dbus-launch was run: $(cat "$work/dbus-launch-ran")"
[ -z "$(started)" ] || fail "the program started another program:
$(started)"
[ ! -s "$work/err" ] || fail "the program printed: $(cat "$work/err")"
left=$(find "$work/home" -mindepth 1)
[ -z "$left" ] || fail "\$HOME is not empty: $left"

if [ -n "$expected_bus" ]; then
    grep -F "sun_path=\"$expected_bus\"" "$work/trace" | grep -q "= 0$" ||
        fail "the toolkit did not reach the running session bus at $expected_bus"
fi

# Qt makes the runtime folder it falls back on whenever XDG_RUNTIME_DIR is
# unset, looking there for a sign that it runs in a Flatpak sandbox; nothing
# else may appear in the temporary folder.
left=$(find "$work/tmp" -mindepth 1 ! -path "$work/tmp/runtime-$(id -un)")
[ -z "$left" ] || fail "\$TMPDIR is not empty: $left"

echo "ok: $case"
