#!/bin/sh
# End to end: sccpdemo opens the SCCP service on board 1 of the real qbsim through the framework,
# the SCCP manager plug-in and the SS7 data path; its unit-data request must reach the board's SS7
# data task byte for byte; the indications given to the task, and the congestion they cause, must
# be printed as decoded; closing must unbind.
set -u
qbsim=$1 qbsimctl=$2 sccpdemo=$3 boards=$4
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -c "$boards"
export QB_ORV_LOG="$dir/orv.log"

indicate() {
    "$qbsimctl" ss7 send 1 2 30 0 "$@" >/dev/null || fail "ss7 send $*"
}

"$sccpdemo" -b 1 -i 2 -n 5 -t 10000 >"$dir/demo.out" 2>&1 &
demo=$!
watch=$demo watch_name=sccpdemo

# The bind request, then the unit-data request: instance 2, sub-address 0, entity 0x1e, board 1,
# length 84, start 32, end 72, 32 bytes of nothing, the message.
zeros=0000000000000000000000000000000000000000000000000000000000000000
bind="02001e013300000000200027${zeros}a1000000000000"
called=0f010001120800120406442143658709
calling=09010001430000123408
udata="02001e015400000000200048${zeros}a30001000000${called}${calling}00000048454c4c4f"
wait_for "^02001e01.\{80\}a3" "$qbsimctl" ss7 frames 1
frames=$("$qbsimctl" ss7 frames 1)
[ "$frames" = "ok 2
$bind
$udata" ] || fail "frames at the board: $frames"

# The answer, a data indication and the board's congestion report: the report becomes the
# application's level 2 and the manager's congestion event.
indicate b1 0001 00000000 000000 "$calling" "$called" 000000 48454c4c4f
indicate b9 0001 0002 00000003 00000004 00 c1c2c3
indicate ed 00 01 00 02
wait_for "^congestion: level 2$" cat "$dir/demo.out"
# The board's own level 3 is above it.
"$qbsimctl" ss7 cong 1 2 3 >/dev/null || fail "ss7 cong"
wait_for "^congestion: level 3$" cat "$dir/demo.out"
indicate be 0001 0002 00000003 00000004 01 00 05 03
indicate ef 00 07 01
wait "$demo" || fail "sccpdemo failed: $(cat "$dir/demo.out")"

out=$(cat "$dir/demo.out")
want="sccpdemo: SCCP service open on board 1, instance 2
sccpdemo: UDATA_REQ sent: id 1; called route on gt, ssn 8, gti 4 digits 441234567890; calling route on ssn, pc 4660, ssn 8; 5 data bytes: 48 45 4C 4C 4F
UDATA_IND (177): id 1; called route on ssn, pc 4660, ssn 8; calling route on gt, ssn 8, gti 4 digits 441234567890; 5 data bytes: 48 45 4C 4C 4F
DAT_IND (185): conn 1/2/3/4; 3 data bytes: C1 C2 C3
board congestion report: level 2
congestion: level 2
congestion: level 3
DISC_IND (190): conn 1/2/3/4; address absent; no data
RUNST_IND (239): id 7, state 1"
[ "$out" = "$want" ] || fail "sccpdemo printed:
$out
instead of:
$want"

# The congestion report ends its retrieve with SCCPERR_NOMSG, reported under the public call's name.
grep -q "dispApiError .*SCCPRetrieveMessage: .*SCCPERR_NOMSG" "$dir/orv.log" ||
    fail "no report of the congestion report's retrieve: $(cat "$dir/orv.log")"

# Closing unbound the service.
frames=$("$qbsimctl" ss7 frames 1)
last=$(echo "$frames" | tail -n 1)
[ "$(echo "$frames" | head -n 1)" = "ok 3" ] && [ "$last" = "02001e013000000000200024${zeros}a2000000" ] ||
    fail "no unbind after the others: $frames"
echo "e2e_sccpdemo: ok"
