#!/bin/sh
# End to end: isupdemo opens the ISUP service on board 1 of the real qbsim through the framework,
# the ISUP manager plug-in and the SS7 data path, binding it; its connect request must reach the
# board's SS7 data task byte for byte; the connect indication and the congestion report given to
# the task must be printed as decoded.
set -u
qbsim=$1 qbsimctl=$2 isupdemo=$3 boards=$4
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -c "$boards"
export QB_ORV_LOG="$dir/orv.log"

header=0001000001000000020000000300
body=000001010a$(printf '%0142d' 0)

"$isupdemo" -b 1 -i 2 -n 2 -t 10000 >"$dir/demo.out" 2>&1 &
demo=$!
watch=$demo watch_name=isupdemo

# The bind request ([4][u16 1][u16 2] at start 251), then the connect request: instance 2,
# sub-address 0, entity 0x14, board 1, length 524 (host order), start 420, end 512.
wait_for "^020014010c02" "$qbsimctl" ss7 frames 1
frames=$("$qbsimctl" ss7 frames 1)
bind="020014010c01000000fb0100$(printf '%0502d' 0)0400010002"
conreq="020014010c02000001a40200$(printf '%0840d' 0)0c000100000100000002000000000300${body}"
[ "$frames" = "ok 2
$bind
$conreq" ] || fail "frames at the board: $frames"

# The answer: a connect indication; then the board's congestion report of level 2.
"$qbsimctl" ss7 send 1 2 20 0 0e "$header" "${body}00" >/dev/null || fail "ss7 send"
wait_for "^CON_IND" cat "$dir/demo.out"
"$qbsimctl" ss7 send 1 2 20 0 90 "$header" 0000000002 >/dev/null || fail "ss7 send"
wait_for "^congestion: level 2$" cat "$dir/demo.out"
# A bind confirm, which a bound service hands to the application like any message.
"$qbsimctl" ss7 send 1 2 20 0 08 "$header" >/dev/null || fail "ss7 send"
wait "$demo" || fail "isupdemo failed: $(cat "$dir/demo.out")"

out=$(grep -v "^Entering isupCmdOpenDoneInd$" "$dir/demo.out")
want="isupdemo: ISUP service open on board 1, instance 2
isupdemo: CON_REQ sent: header 1 0x100 0x200 0x300; calling party category 10
CON_IND (14): header 1 0x100 0x200 0x300; calling party category 10
board congestion report
congestion: level 2
BND_CFM (8): header 1 0x100 0x200 0x300"
[ "$out" = "$want" ] || fail "isupdemo printed:
$out
instead of:
$want"
echo "e2e_isupdemo: ok"
