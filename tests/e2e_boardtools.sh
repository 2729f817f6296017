#!/bin/sh
# End to end: the real qbsim process with boarddiag and boardsnap on board 2 (model 8150): the
# three tests in order with their resets, then a snapshot of the halted board's 16 MB.
set -u
qbsim=$1 qbsimctl=$2 boarddiag=$3 boardsnap=$4 boards=$5
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -c "$boards"
cd "$dir" || fail "no directory"
export QB_TOOL_TIME_DIVISOR=100 # the tools' 1 s pauses and 20 s and 60 s boots in milliseconds

out=$("$boarddiag" -b 2 2>"$dir/diag.err")
[ $? -eq 0 ] || fail "boarddiag exited $?: $out"
[ ! -s "$dir/diag.err" ] || fail "boarddiag wrote to standard error: $(cat "$dir/diag.err")"
want="CP 2: NMI - Resetting...
CP 2: NMI - ...Reset Complete
CP 2: NMI - Starting test...
CP 2: NMI - SUCCESS
CP 2: MEMSWEEP - Resetting...
CP 2: MEMSWEEP - ...Reset Complete
CP 2: MEMSWEEP - Starting test...
CP 2: MEMSWEEP - In Progress...
CP 2: MEMSWEEP - ...Reset Complete
CP 2: MEMSWEEP - SUCCESS
CP 2: INTR - Resetting...
CP 2: INTR - ...Reset Complete
CP 2: INTR - Starting test...
CP 2: INTR - Entering Polling Loop...
CP 2: INTR - SUCCESS
CP 2: BOARDDIAG - Resetting...
CP 2: BOARDDIAG - ...Reset Complete"
[ "$(echo "$out" | tail -n +2)" = "$want" ] || fail "boarddiag printed: $out"

out=$("$boardsnap" -b 2 -f snap.dmp) || fail "boardsnap failed: $out"
echo "$out" | grep -q "^!!!!! SNAPSHOT completed (QB board left suspended). !!!!!$" || fail "boardsnap: $out"
[ "$(wc -c <snap.dmp)" -eq $((20 + 168 + 16 + 16 * 1048576)) ] || fail "snapshot of $(wc -c <snap.dmp) bytes"
[ "$(head -c 12 snap.dmp)" = "SNAPA0.1QB81" ] || fail "snapshot header: $(head -c 12 snap.dmp | od -c)"
[ "$("$qbsimctl" halted 2)" = "ok 1" ] || fail "the board is not left halted: $("$qbsimctl" halted 2)"
echo "e2e_boardtools: ok"
