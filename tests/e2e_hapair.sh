#!/bin/sh
# End to end: hapair as a program. Its command line (printed lines and exit statuses), a start
# without a monitor, and on simulated boards through the real boardmond: the three HMI contexts, the
# board's start-up events announced, traced and logged, the framework daemon absent, the console's
# end (end of input, QUIT) through a pipe held open and at a terminal.
set -u
qbsim=$1 qbsimctl=$2 hapair=$3 rawmon=$4 boardmond=$5
. "$(dirname "$0")/qbsim_env.sh"
cat >"${TMPDIR:-/tmp}/hapair_boards.$$" <<'B'
board 1 pci 0x3431 0x0101 0x0001
board 2 pci 0x500E 0x0102 0x0002
B
qbsim_start "$qbsim" -c "${TMPDIR:-/tmp}/hapair_boards.$$"
rm -f "${TMPDIR:-/tmp}/hapair_boards.$$"

# The HMI port of this run: one that nothing on the machine listens on.
use_free_ips_port 13

hp= bm= rm=
stop_hp() {
    [ -n "$hp" ] && kill "$hp" 2>/dev/null && wait "$hp" 2>/dev/null
    hp=
    exec 3>&- 2>/dev/null
}
trap 'tmux -S "$dir/tmux.sock" kill-server 2>/dev/null; stop_hp; [ -n "$rm" ] && kill "$rm" 2>/dev/null && wait "$rm" 2>/dev/null; [ -n "$bm" ] && kill "$bm" 2>/dev/null && wait "$bm" 2>/dev/null; kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT

out_has() { grep -qxF -- "$1" "$dir/out"; }
# waits (bounded) for the process to end; its exit status in $status.
wait_end() {
    i=0
    while kill -0 "$1" 2>/dev/null; do
        i=$((i + 1))
        [ $i -le 200 ] || fail "$2"
        sleep 0.05
    done
    wait "$1"
    status=$?
}

version="$hapair: Redundancy manager version 2.0 "

# --- the command line: each case, its exit status and what follows the version line ---
usage=$(printf '%s\n' "Usage: " "" \
    "  hapair [ -b <board number> ]			default: 1" \
    "         [ -n <my node number> ]		default: 1" \
    "         [ -m <mate node name/IP address> ]	default: local" \
    "         [ -l <local UDP port> ]		default: 1700" \
    "         [ -p <remote UDP port> ]		default: 1700" \
    "         [ -t ] turns tracing on		default: off" \
    "         [ -q ] require quit cmd to exit	default: auto-exit")
check_cmd() {
    want_status=$1 want=$2
    shift 2
    "$hapair" "$@" >"$dir/o" 2>&1 </dev/null
    got=$?
    [ "$got" -eq "$want_status" ] || fail "hapair $*: exit status $got, not $want_status: $(cat "$dir/o")"
    head -1 "$dir/o" | grep -q "^$version[A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9][0-9][0-9]\$" ||
        fail "hapair $*: no version line: $(cat "$dir/o")"
    [ "$(sed 1d "$dir/o")" = "$want" ] || fail "hapair $*: printed [$(sed 1d "$dir/o")]"
}
check_cmd 1 "Board number [9] must be in range 1..8" -b9
check_cmd 1 "Board number [65537] must be in range 1..8" -b 65537
check_cmd 1 "Node number [3] must be in range 1..2" -b2 -n 3
check_cmd 1 "Local port [0] must be in range 1..32766" word -l0
check_cmd 1 "Remote port [32767] must be in range 1..32766" -p 32767
check_cmd 1 "Mate name [a$(printf '%078d' 0)...] is longer than 79 characters" -m "a$(printf '%080d' 0)"
check_cmd 1 "$usage" -b
check_cmd 1 "$usage" -x
check_cmd 1 "$usage" -c
# A mate glued to its option must begin with a letter: else the next word is the mate, and there is none.
check_cmd 1 "$usage" -t -m10.1.2.3

# Without a monitor the first open fails: its message, exit status 1.
check_cmd 1 "ERROR opening HMI service [0]: HMI_ERR_INTERROR"
check_cmd 1 "ERROR opening HMI service [0]: HMI_ERR_INTERROR" skipped -b 2 -n2 -q

# Runs the command; its standard input a pipe kept open on descriptor 3.
# run_hp <command...>: hapair (with the environment it is run under).
run_hp() {
    rm -f "$dir/in"
    mkfifo "$dir/in"
    "$@" <"$dir/in" >"$dir/out" 2>"$dir/err" &
    hp=$!
    exec 3>"$dir/in"
}

# --- on a raw monitor that answers no command ---
# The monitor sees the three contexts open: the board's events, then two command channels. A failed
# task keeps the controller waiting for its name from the monitor; the end of the input still ends
# hapair, with status 0, without waiting out the request.
"$rawmon" 4:3 >"$dir/rm.out" 2>&1 &
rm=$!
until_ok "the raw monitor did not start: $(cat "$dir/rm.out" 2>/dev/null)" grep -qx ready "$dir/rm.out"
run_hp "$hapair" -b3
until_ok "no Task has failed: $(cat "$dir/out")" out_has "Board 3, Node 1  Task has failed"
[ "$(sed 1d "$dir/rm.out")" = "open 13 3
open 21 3
open 21 3" ] || fail "the openings the monitor saw: $(cat "$dir/rm.out")"
exec 3>&-
wait_end "$hp" "the end of input waited for the busy controller"
hp=
[ "$status" -eq 0 ] || fail "the end of input with the controller busy: exit status $status"
kill "$rm" && wait "$rm" 2>/dev/null
rm=

# --- on simulated boards through boardmond ---
[ -x "$boardmond" ] || {
    echo "boardmond is not built: the runs on simulated boards are skipped"
    exit 77
}
printf 'ALARM_LEVEL 3\nBOARD_NUMBER1 1\nBOARD_NUMBER2 2\n' >"$dir/hmi.cfg"
"$boardmond" -d -c "$dir/hmi.cfg" >"$dir/bm.out" 2>"$dir/bm.err" &
bm=$!
# The monitor serves once it accepts a connection on the HMI port.
until_ok "no HMI server: $(cat "$dir/bm.err")" sh -c "grep -qi ':$(printf '%04X' "$port") 00000000:0000 0A' /proc/net/tcp"

# The socket inodes of a process, one a line.
inodes() {
    for fd in /proc/"$1"/fd/*; do
        readlink "$fd" 2>/dev/null | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p'
    done
}
# The process's established connections to the HMI port; its UDP sockets.
hmi_conns() {
    inodes "$1" >"$dir/inodes"
    awk -v p=":$(printf '%04X' "$port")" 'NR == FNR {own[$1] = 1; next}
        substr($3, length($3) - 4) == p && $4 == "01" && ($10 in own) {n++} END {print n + 0}' "$dir/inodes" /proc/net/tcp
}
udp_socks() {
    inodes "$1" >"$dir/inodes"
    cat /proc/net/udp /proc/net/udp6 2>/dev/null |
        awk 'NR == FNR {own[$1] = 1; next} ($10 in own) {n++} END {print n + 0}' "$dir/inodes" -
}


# Standalone on board 1: three contexts, no socket of the mate link, the board's start-up events
# announced; the end of the input ends it with status 0.
run_hp env QB_ORV_LOG="$dir/orv.log" "$hapair" -t
until_ok "no start-up news: $(cat "$dir/out" "$dir/err")" out_has "Board 1, Node 1  Now starting"
until_ok "no Connected: $(cat "$dir/out")" out_has "Board 1, Node 1  Connected to mate board"
# The controller traced its start and each event; the log keeps the board's events.
grep -qF "DEBUG:   RMG Controller FSM started" "$dir/orv.log" || fail "no start traced: $(cat "$dir/orv.log")"
grep -qF " RMGC State: INITIAL       Event: STARTING" "$dir/orv.log" || fail "no event traced: $(cat "$dir/orv.log")"
printf 'T SHOW\n' >&3
logged() { grep -Eq "^[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [A-Z_ ]{12} $1 " "$dir/out"; }
until_ok "STARTING not in T SHOW: $(cat "$dir/out")" logged STARTING
until_ok "CONNECTED not in T SHOW: $(cat "$dir/out")" logged CONNECTED
[ "$(hmi_conns "$hp")" -eq 3 ] || fail "hapair has $(hmi_conns "$hp") connections to the monitor, not 3"
[ "$(udp_socks "$hp")" -eq 0 ] || fail "hapair opened a UDP socket standalone"
grep -q "Board 2" "$dir/out" && fail "board 2's events reached board 1's controller: $(cat "$dir/out")"
exec 3>&-
wait_end "$hp" "the end of input did not end hapair"
hp=
[ "$status" -eq 0 ] || fail "the end of input: exit status $status"
[ ! -s "$dir/err" ] || fail "hapair wrote on standard error: $(cat "$dir/err")"

# Board 2, node 2, the options in both forms, a mate on the local host (the ports differ): the mate
# link's socket. The framework daemon absent: the warning, and the start goes on. QUIT ends it with
# status 0.
udp=$((10000 + ($$ * 17) % 20000))
while grep -qi ":$(printf '%04X' $udp) \|:$(printf '%04X' $((udp + 1))) " /proc/net/udp /proc/net/udp6 2>/dev/null; do
    udp=$((udp + 2))
done
run_hp env QB_ORV_NODAEMON=1 "$hapair" -b 2 -n2 -l$udp -p $((udp + 1))
until_ok "no start-up news of board 2: $(cat "$dir/out")" out_has "Board 2, Node 2  Now starting"
[ "$(sed -n 2p "$dir/out")" = "WARNING, orvdaemon not running, tracing not available" ] ||
    fail "no warning: $(cat "$dir/out")"
[ "$(udp_socks "$hp")" -eq 1 ] || fail "hapair with a mate has $(udp_socks "$hp") UDP sockets, not 1"
printf 'QUIT\n' >&3
wait_end "$hp" "QUIT did not end hapair"
hp=
[ "$status" -eq 0 ] || fail "QUIT: exit status $status"
exec 3>&-

# --- at a terminal: an empty line gives the prompt, q ends it ---
if command -v tmux >/dev/null 2>&1; then
    tm() { tmux -S "$dir/tmux.sock" "$@"; }
    screen() { tm capture-pane -p -J -t hp; }
    on_screen() { screen | grep -qF -- "$1"; }
    tm new-session -d -s hp -x 120 -y 30 \
        "QB_SIM_DIR='$dir' QB_IPS_PORT=$port '$hapair'; echo \"EXIT=\$?\"; sleep 600" || fail "tmux did not start"
    # The board was left standalone by the run before: its news is its state now.
    until_ok "no board news at the terminal" on_screen "Board 1, Node 1  "
    tm send-keys -t hp Enter
    until_ok "no prompt for an empty line" on_screen "RMGR>"
    tm send-keys -t hp -l -- "q" && tm send-keys -t hp Enter
    until_ok "q did not end it: $(screen)" on_screen "EXIT=0"
    tm kill-server 2>/dev/null
else
    echo "tmux is not installed: the terminal run is skipped"
fi
echo "e2e_hapair: ok"
