#!/bin/sh
# End to end: hapair as a program. Its command line (printed lines and exit statuses), a start
# without a monitor, and on simulated boards through the real boardmond the end of its input.
set -u
qbsim=$1 qbsimctl=$2 hapair=$3 boardmond=$4
. "$(dirname "$0")/qbsim_env.sh"
cat >"${TMPDIR:-/tmp}/hapair_boards.$$" <<'B'
board 1 pci 0x3431 0x0101 0x0001
board 2 pci 0x500E 0x0102 0x0002
B
qbsim_start "$qbsim" -c "${TMPDIR:-/tmp}/hapair_boards.$$"
rm -f "${TMPDIR:-/tmp}/hapair_boards.$$"

# The HMI port of this run: one that nothing on the machine listens on.
use_free_ips_port 13

bm=
trap '[ -n "$bm" ] && kill "$bm" 2>/dev/null && wait "$bm" 2>/dev/null; kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT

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

# The end of the input ends it with status 0, nothing on standard error.
"$hapair" </dev/null >"$dir/out" 2>"$dir/err"
status=$?
[ "$status" -eq 0 ] || fail "the end of input: exit status $status: $(cat "$dir/out")"
[ ! -s "$dir/err" ] || fail "hapair wrote on standard error: $(cat "$dir/err")"
echo "e2e_hapair: ok"
