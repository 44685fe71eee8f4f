# Sourced by the shell tests that need a private X server. Expects $work (a
# folder of the test's own) and a fail function.
#
# start_xvfb SCREEN starts Xvfb with one screen of SCREEN (WIDTHxHEIGHTxDEPTH),
# sets xvfb to its process and display to its name. Xvfb picks a free display
# itself and writes its number once it accepts clients.
start_xvfb() {
    Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 200); do
        grep -q . "$work/display" 2>/dev/null && break
        kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
        sleep 0.1
    done
    grep -q . "$work/display" || fail "Xvfb gave no display number"
    display=":$(head -n1 "$work/display")"
}
