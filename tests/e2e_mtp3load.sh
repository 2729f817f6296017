#!/bin/sh
# End to end: the real qbsim process with the example boards, mtp3load loading the sample MTP3.cfg
# into board 1, and qbsimctl showing what the board's layer managers received.
set -u
qbsim=$1 qbsimctl=$2 mtp3load=$3 boards=$4 cfg=$5
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -c "$boards"

out=$("$mtp3load" -b 1 -f "$cfg" 2>&1) || fail "mtp3load failed ($?): $out"
expected=$(printf '\n%s: sample MTP3 configuration application version 9.1 Aug 12 2013\n--- Reading file %s' "$mtp3load" "$cfg")
[ "$out" = "$expected" ] || fail "unexpected output: $out"

msgs=$("$qbsimctl" messages 1 0x15) || fail "qbsimctl messages failed"
[ "$(echo "$msgs" | head -1)" = "ok 7 messages" ] || fail "the board did not get 7 requests: $msgs"
# The general configuration: entity 0x15 to the MTP3 manager of board 1, 1076 bytes, body 1064,
# request 60, class 1, element 1; point codes 1.1.1, node type SP.
gen=$(echo "$msgs" | sed -n 2p | cut -d' ' -f2)
hdr=150015010434000000000428"3c"0000000000010000000000150100000001000000000000
case "$gen" in
"$hdr"000101010001010100000101*) ;;
*) fail "general request: $gen" ;;
esac
# The ANSI88 route 2 (DPC 2.2.2, link type 3, route number 2, SSF 2) is among them.
route=1500150104340000000004283c000000000001000000000015010000000a00000000000000020202000000000003000202000002
echo "$msgs" | grep -q " $route" ||
    fail "no ANSI88 route request in: $msgs"

# A file whose last section has no END: reported, the load fails, mtp3load ends.
printf 'POINT_CODE 1.1.1\nROUTE 1\n DPC 1.1.2\n' >"$dir/broken.cfg"
out=$("$mtp3load" -f "$dir/broken.cfg" 2>&1) && fail "a broken file loaded: $out"
echo "$out" | grep -qx "ROUTE 1 is missing an END statement" || fail "no missing END message: $out"
echo "e2e_mtp3load: ok"
