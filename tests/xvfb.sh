# Sourced by the shell tests that need a private X server. Expects $work (a
# folder of the test's own) and a fail function that calls xvfb_log_tail, so
# that a failure shows what the server said before $work goes away.
#
# start_xvfb SCREEN starts Xvfb with one screen of SCREEN (WIDTHxHEIGHTxDEPTH),
# sets xvfb to its process and display to its name, and returns once the
# server answers a client. Xvfb picks a free display itself and writes its
# number once it listens. -noreset: without it the server resets whenever its
# last client leaves, as a polling xdotool does over and over, and a program
# that connects during a reset is turned away.
start_xvfb() {
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$1" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 300); do
        grep -q . "$work/display" 2>/dev/null && break
        kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start"
        sleep 0.1
    done
    grep -q . "$work/display" || fail "Xvfb gave no display number"
    display=":$(head -n1 "$work/display")"
    for _ in $(seq 300); do
        xdpyinfo -display "$display" >/dev/null 2>&1 && return
        kill -0 "$xvfb" 2>/dev/null || fail "Xvfb ended at start"
        sleep 0.1
    done
    fail "Xvfb on $display does not answer"
}

# The end of Xvfb's log, if a server was started.
xvfb_log_tail() {
    [ -n "${xvfb:-}" ] && [ -s "$work/xvfb.log" ] || return 0
    echo "--- the last lines of Xvfb's log:"
    tail -n 20 "$work/xvfb.log"
}
