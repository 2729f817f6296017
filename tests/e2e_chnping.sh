#!/bin/sh
# End to end: the real qbsim process with the example boards, chnping talking to it over the
# driver stand-in's sockets, and qbsimctl showing what the host sent.
set -u
qbsim=$1 qbsimctl=$2 chnping=$3 boards=$4
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -c "$boards"

out=$("$chnping" 1 2 3) || fail "chnping failed: $out"
for b in 1 2 3; do
    echo "$out" | grep -q "^board $b: task 0x40 answered 16 bytes from 0x0${b}40 in [0-9]* us$" ||
        fail "no answer line for board $b in: $out"
done

# A board no driver reports.
out=$("$chnping" 9) && fail "chnping 9 succeeded"
[ "$out" = "board 9: open failed: unable to open connection to board [CHN_INVALID_BOARD]" ] || fail "board 9: $out"

# The simulator saw the data requests with the message bytes, length big-endian.
log=$("$qbsimctl" log) || fail "qbsimctl log failed"
echo "$log" | grep -i "put" | grep -qi "10004001001000005142" ||
    fail "no data request with the ping's bytes in the log: $log"
echo "e2e_chnping: ok"
