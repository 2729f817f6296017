#!/bin/sh
# End to end: the RMGR> console of hapair on a simulated board through the real boardmond: the
# board's start-up events in the event log, STATUS and STATUS ZERO with the simulator's counters
# and task names, a failed task named in its log line, RESET waiting out the HMI client while a
# failed task is looked up, RESET with boardmond stopped, and the console once at a terminal.
set -u
qbsim=$1 qbsimctl=$2 hapair=$3 boardmond=$4 hotswapdir=$5
. "$(dirname "$0")/qbsim_env.sh"
printf 'board 1 pci 0x3431 0x0101 0x0001\n' >"${TMPDIR:-/tmp}/hapair_boards.$$"
qbsim_start "$qbsim" -c "${TMPDIR:-/tmp}/hapair_boards.$$"
rm -f "${TMPDIR:-/tmp}/hapair_boards.$$"

use_free_ips_port 17

ha= bm=
stop_ha() {
    [ -n "$ha" ] && kill "$ha" 2>/dev/null && wait "$ha" 2>/dev/null
    ha=
    exec 3>&- 2>/dev/null
}
stop_bm() {
    [ -n "$bm" ] && kill "$bm" 2>/dev/null && wait "$bm" 2>/dev/null
    bm=
}
trap 'tmux -S "$dir/tmux.sock" kill-server 2>/dev/null; stop_ha; stop_bm; kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT

out_has() { grep -qF -- "$1" "$dir/out"; }
# The output written after the mark (a byte count taken with mark).
mark() { wc -c <"$dir/out"; }
since() { tail -c +$(($1 + 1)) "$dir/out"; }
since_has() { since "$1" | grep -qF -- "$2"; }
since_has_re() { since "$1" | grep -q -- "$2"; }
sim() { "$qbsimctl" "$@" >/dev/null || fail "qbsimctl $*"; }

printf 'ALARM_LEVEL 3\nBOARD_NUMBER1 1\n' >"$dir/hmi.cfg"
start_bm() {
    LD_LIBRARY_PATH="$hotswapdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$boardmond" -d -c "$dir/hmi.cfg" \
        >"$dir/bm.out" 2>"$dir/bm.err" &
    bm=$!
    # hapair's first open fails unless the monitor already listens on the HMI port.
    until_ok "no HMI server: $(cat "$dir/bm.err")" sh -c "grep -qi ':$(printf '%04X' "$port") 00000000:0000 0A' /proc/net/tcp"
}

# The board: two tasks, one of them failed, and counters of its own.
sim bm 1 task 0 0 0 0 1 MTP3
sim bm 1 task 1 0 0 0 3 ISUPTASK
sim bm 1 counters 1000000 2000000 1 1
start_bm

rm -f "$dir/in"
mkfifo "$dir/in"
"$hapair" -b 1 <"$dir/in" >"$dir/out" 2>"$dir/err" &
ha=$!
exec 3>"$dir/in"
until_ok "no version line: $(cat "$dir/out" "$dir/err")" out_has "Redundancy manager version 2.0"

# The board's start-up events reach the event log (the console's T SHOW, asked again until they
# show).
n=0
until since_has "${m:-0}" " CONNECTED "; do
    n=$((n + 1))
    [ $n -le 100 ] || fail "no start-up events in T SHOW: $(cat "$dir/out" "$dir/err")"
    m=$(mark)
    printf 'T\n' >&3
    until_ok "T SHOW printed nothing: $(cat "$dir/out" "$dir/err")" since_has_re "$m" "^Timestamp      State\|^No current log entries"
done
kill -0 "$ha" || fail "hapair ended: $(cat "$dir/out" "$dir/err")"

# STATUS: the controller's part, then the board's counters and tasks as the simulator holds them.
m=$(mark)
printf 'S\n' >&3
until_ok "no board status: $(since "$m")" since_has "$m" "ISUPTASK State = Primary"
since "$m" | grep -q "^RMG Board 1 Status$" || fail "no RMG Board line: $(since "$m")"
since "$m" | grep -q "^HMI Board 1 Status$" || fail "no HMI Board line: $(since "$m")"
since "$m" | grep -q "^Heartbeats Sent: 100000[0-9]    Received: 200000[0-9]*$" ||
    fail "not the board's counters: $(since "$m")"
since "$m" | grep -q "^Link State     : Connected$" || fail "link state: $(since "$m")"
since "$m" | grep -q "^    MTP3 State = Started$" || fail "MTP3: $(since "$m")"
# STATUS ZERO asks the board to zero its counters: the next display shows them small.
m=$(mark)
printf 'S ZERO\n' >&3
until_ok "no status after S ZERO: $(since "$m")" since_has "$m" "ISUPTASK State"
m=$(mark)
printf 'S\n' >&3
until_ok "no status after S: $(since "$m")" since_has "$m" "ISUPTASK State"
since "$m" | grep "^Heartbeats Sent" | tail -1 | grep -q "^Heartbeats Sent: [0-9]\{1,2\}    Received: [0-9]\{1,2\}$" ||
    fail "the board's counters were not zeroed: $(since "$m")"

# A failed task: its name in the TASKDEAD line, and the capture taken anew at it (the start-up's
# unexpected events took the first one).
m=$(mark)
printf 'T SET TASKDEAD Y Y Y N\nT CLEAR\nT ERROR\n' >&3
until_ok "T CLEAR kept the capture: $(since "$m")" since_has "$m" "No event log has been captured"
sim bm 1 task 1 0 0 0 6 ISUPTASK
m=$(mark)
sim bm 1 status 1 6 1
until_ok "no task-failed line: $(since "$m")" since_has "$m" "Node: 1, Board 1: Task [ISUPTASK] failed"
m=$(mark)
printf 'T ERROR\n' >&3
until_ok "TASKDEAD did not capture the log: $(since "$m")" since_has_re "$m" " TASKDEAD  *ISUPTASK$"

# RESET: boardmond does not answer it, so the client waits its full 15 s (a wait no setting
# shortens). A task failure reported meanwhile is looked up for at most a second, then named
# "Unknown". The console's thread is seen waiting in the client (poll or ppoll) before the failure.
in_client_wait() {
    call=$(cut -d' ' -f1 "/proc/$ha/syscall" 2>/dev/null)
    [ "$call" = 7 ] || [ "$call" = 271 ]
}
sim bm 1 status 1 1 1
sim bm 1 task 1 0 0 0 6 SCCPTASK
m=$(mark)
printf 'R\n' >&3
if [ "$(uname -m)" = x86_64 ] && [ -r "/proc/$ha/syscall" ]; then
    until_ok "the console did not start the reset" in_client_wait
    sim bm 1 status 1 6 1
    until_ok "no task-failed line during RESET: $(since "$m")" since_has "$m" "Task [Unknown] failed"
    since_has "$m" "Error return" && fail "RESET ended before the client's wait: $(since "$m")"
else
    echo "the console's wait cannot be seen here: no task failure during RESET"
fi
i=0
until since_has "$m" "Error return 0x2c4002 from hmiReset"; do
    i=$((i + 1))
    [ $i -le 400 ] || fail "no RESET error: $(since "$m")"
    sleep 0.05
done

# boardmond stopped: the next RESET fails at once with the closed connection.
stop_bm
m=$(mark)
printf 'R\n' >&3
until_ok "no RESET error without boardmond: $(since "$m")" since_has "$m" "Error return 0x2c4000 from hmiReset"

printf 'Q\n' >&3
wait "$ha"
[ $? -eq 0 ] || fail "Q does not end hapair with status 0"
ha=
exec 3>&-

# --- at a terminal: help, an unknown word, a blank line, QUIT ---
if command -v tmux >/dev/null 2>&1; then
    start_bm
    tm() { tmux -S "$dir/tmux.sock" "$@"; }
    screen() { tm capture-pane -p -J -t rmg; }
    on_screen() { screen | grep -qF -- "$1"; }
    tm new-session -d -s rmg -x 120 -y 40 \
        "QB_SIM_DIR='$dir' QB_IPS_PORT=$port '$hapair' -b 1; echo \"EXIT=\$?\"; sleep 600" || fail "tmux did not start"
    until_ok "no version line at the terminal: $(screen)" on_screen "Redundancy manager version 2.0"
    tm send-keys -t rmg -l -- "help" && tm send-keys -t rmg Enter
    until_ok "no help at the terminal: $(screen)" on_screen "Quits this process, without disturbing boards"
    tm send-keys -t rmg -l -- "bogus" && tm send-keys -t rmg Enter
    until_ok "no unknown-command line: $(screen)" on_screen "Unknown command >>>> BOGUS"
    tm send-keys -t rmg Enter
    until_ok "no prompt: $(screen)" sh -c "[ \$(tmux -S '$dir/tmux.sock' capture-pane -p -J -t rmg | grep -c 'RMGR>') -ge 2 ]"
    tm send-keys -t rmg -l -- "q" && tm send-keys -t rmg Enter
    until_ok "q did not end it: $(screen)" on_screen "EXIT=0"
    tm kill-server 2>/dev/null
else
    echo "tmux is not installed: the terminal run is skipped"
fi
echo "e2e_hapair_console: ok"
