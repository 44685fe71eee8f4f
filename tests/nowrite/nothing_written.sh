#!/usr/bin/env bash
# The real program, run in a private X server with a home and XDG folders of its
# own, used with keys and the mouse and ended with Escape, must leave those
# folders empty and open no file for writing: it keeps no settings, caches or
# logs. strace watches every call that can create, change or remove a file.
set -u
program=$1
fail() { echo "FAIL: $*"; xvfb_log_tail; exit 1; }
# shellcheck source=../xvfb.sh
. "$(dirname "$0")/../xvfb.sh"

work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

folders=(home config cache data state runtime)
for f in "${folders[@]}"; do
    mkdir -m 700 "$work/$f"
done

start_xvfb 1280x1024x24
export DISPLAY="$display"

env -i PATH="$PATH" LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
    strace -f -qq -e signal=none -s 512 -o "$work/trace" \
    -e trace=execve,open,openat,openat2,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,link,linkat,symlink,symlinkat,truncate,bind \
    "$program" >"$work/out.log" 2>&1 &
app=$!

window=""
for _ in $(seq 200); do
    window=$(xdotool search --name "Kordo Wuxel" 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || fail "the program ended before showing its window: $(cat "$work/out.log")"
    sleep 0.1
done
[ -n "$window" ] || fail "the program showed no window"

# Some of every kind of input, so that each handler has run; two clicks far
# apart in time and place, as a double click would end the program.
timeout 10 xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 100 100 mousemove --window "$window" 300 250 click 1
sleep 0.6
xdotool mousemove --window "$window" 500 400 mousemove --window "$window" 200 150 click 1
xdotool key minus comma period slash asterisk plus a
sleep 1.4

kill -0 "$app" 2>/dev/null || fail "the program ended by itself: $(cat "$work/out.log")"
timeout 10 xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "Escape did not end the program"
wait "$app"
status=$?
app=""
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$work/out.log")"

grep -F "execve(\"$program\"" "$work/trace" | grep -q "= 0$" || fail "strace did not see the program start"

# Any attempt counts, whether or not it succeeded. Allowed:
# - /dev and /proc entries, which the toolkit and the C library open read-write
#   to talk to devices and the kernel (/dev/null for a child's standard streams);
# - mkdir of the runtime folder that fails because it exists: Qt tries to create
#   it before looking at it, so as not to race another process making it.
runtime_mkdir="mkdir(\"$work/runtime\", 0700) = -1 EEXIST"
written=$(grep -E '(open|openat|openat2)\(.*(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)|(creat|mkdir|mkdirat|rename|renameat|renameat2|unlink|unlinkat|link|linkat|symlink|symlinkat|truncate)\(|bind\(.*sun_path="[^@]' "$work/trace" |
    grep -vE '\("/(dev|proc)/|, "/(dev|proc)/' |
    grep -vF "$runtime_mkdir")
[ -z "$written" ] || fail "files opened for writing, made or removed:
$written"

for f in "${folders[@]}"; do
    left=$(find "$work/$f" -mindepth 1)
    [ -z "$left" ] || fail "\$$f is not empty: $left"
done

# Nor does it start another program, such as a session bus through
# dbus-launch, which would write under the home folder by itself.
started=$(grep -E 'execve\(' "$work/trace" | grep -vF "execve(\"$program\"" |
    sed -E 's/^[0-9]+ +execve\("[^"]*", \[([^]]*)\].* = (0|-1 [A-Z]+).*$/\1: \2/' | sort -u)
[ -z "$started" ] || fail "the program tried to start:
$started"

echo "ok: nothing written; $(grep -c . "$work/trace") file calls watched"
