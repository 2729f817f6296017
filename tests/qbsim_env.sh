# Sourced by the end-to-end scripts: starts qbsim in a temporary directory of its own, exports
# QB_SIM_DIR for the programs under test, and stops it and removes the directory on exit.
# Usage: qbsim_start <qbsim> <qbsim arguments...>
fail() { echo "FAIL: $*"; exit 1; }

# A signal (a write to a program that has ended, an interrupt) ends the test through its exit trap,
# so that what it started is stopped there too.
trap 'exit 1' HUP INT PIPE TERM

# Under ThreadSanitizer every program would sleep a second before it exits (to catch races at
# exit); tests that run many short programs do without that pause.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}atexit_sleep_ms=0"

qbsim_start() {
    qbsim_bin=$1
    shift
    dir=$(mktemp -d /tmp/qbe2e.XXXXXX)
    "$qbsim_bin" -d "$dir" "$@" >"$dir/qbsim.out" 2>&1 &
    sim=$!
    trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT
    i=0
    until grep -q "qbsim: ready" "$dir/qbsim.out" 2>/dev/null; do
        i=$((i + 1))
        [ $i -le 200 ] || fail "qbsim did not start: $(cat "$dir/qbsim.out")"
        kill -0 "$sim" 2>/dev/null || fail "qbsim exited: $(cat "$dir/qbsim.out")"
        sleep 0.05
    done
    export QB_SIM_DIR="$dir"
}

# qbsim_start_boards <qbsim>: qbsim_start with the board lines of the configuration file read from
# standard input.
qbsim_start_boards() {
    boards_file=$(mktemp "${TMPDIR:-/tmp}/qbe2e_boards.XXXXXX") || fail "no file for the boards"
    cat >"$boards_file"
    qbsim_start "$1" -c "$boards_file"
    rm -f "$boards_file"
}

# Waits (bounded) until the command's output has a line matching the pattern; fails when the
# process $watch (the program $watch_name) ends first.
wait_for() {
    pattern=$1
    shift
    n=0
    until "$@" 2>/dev/null | grep -q -- "$pattern"; do
        n=$((n + 1))
        [ $n -le 200 ] || fail "no line matching '$pattern' in: $("$@" 2>&1)"
        kill -0 "$watch" 2>/dev/null || fail "$watch_name ended early: $(cat "$dir/demo.out")"
        sleep 0.05
    done
}

# Exports QB_IPS_PORT: a port of the loopback address that nothing listens on, for the HMI service
# of this run (the seed spreads the scripts that run side by side); also in $port.
use_free_ips_port() {
    port=$((20000 + ($$ * $1) % 30000))
    while grep -qi ":$(printf '%04X' $port) " /proc/net/tcp 2>/dev/null; do
        port=$((port + 1))
    done
    export QB_IPS_PORT=$port
}

# until_ok <what> <command...>: waits (bounded) until the command succeeds; else fails with <what>.
until_ok() {
    what=$1
    shift
    i=0
    until "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        [ $i -le 200 ] || fail "$what"
        sleep 0.05
    done
}
