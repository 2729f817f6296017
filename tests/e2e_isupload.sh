#!/bin/sh
# End to end: the real qbsim process with the example boards, isupload loading the sample ISUP.cfg
# into board 1, and qbsimctl showing what the board's ISUP layer manager stores.
set -u
qbsim=$1 qbsimctl=$2 isupload=$3 boards=$4 cfg=$5
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -c "$boards"

out=$("$isupload" -b 1 -f "$cfg" 2>&1) || fail "isupload failed ($?): $out"
expected=$(printf '\n%s: ISUP configuration application version 8.1 Aug 12 2013\n--- Reading file %s\n%s\n%s\n%s' \
    "$isupload" "$cfg" " ISUP General configuration successful" " ISUP USAP configuration successful" \
    " ISUP NSAP configuration successful")
[ "$out" = "$expected" ] || fail "unexpected output: $out"

stored=$("$qbsimctl" lm 1 0x14 stored) || fail "qbsimctl lm stored failed"
[ "$(echo "$stored" | head -1)" = "ok 28 records" ] || fail "the board does not hold 28 records: $stored"
# The general record: saps 1, nsaps 1, groups 32, routes 16, circuits 96, call references 16, OPC 1.1.1.
echo "$stored" | grep -q "^1 0x0 0001000100200010000000600000001000010101" ||
    fail "general record: $stored"
# Circuit 24: CIC 24, switch type 3, DPC 1.1.2, both-way, odd/even control.
echo "$stored" | grep -q "^35 0x18 0000001800000018000300000000000000010102020200000000ff" ||
    fail "no circuit 24 in: $stored"

# A refused general record: the error line, nothing more sent, exit status 1.
"$qbsimctl" lm 1 0x14 fault code 0xff >/dev/null || fail "qbsimctl lm fault failed"
out=$("$isupload" -b 1 -f "$cfg" 2>&1) && fail "a refused load exited 0: $out"
echo "$out" | grep -qx "ISUP Gen Config: Error 4104" || fail "no error line: $out"
echo "e2e_isupload: ok"
