#!/bin/sh
# End to end: the real qbsim process with the example boards, sccpload loading the sample sccp.cfg
# into board 1, and qbsimctl showing what the board's SCCP layer manager received and stores.
set -u
qbsim=$1 qbsimctl=$2 sccpload=$3 boards=$4 cfg=$5
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -c "$boards"

out=$("$sccpload" -b 1 -f "$cfg" 2>"$dir/err") || fail "sccpload failed ($?): $out $(cat "$dir/err")"
expected=$(printf '\nQB Series SCCP Configuration Utility   Version 8.1 Aug 12 2013\n--- Reading file %s' "$cfg")
[ "$out" = "$expected" ] || fail "unexpected output: $out"
[ -s "$dir/err" ] && fail "unexpected errors: $(cat "$dir/err")"

msgs=$("$qbsimctl" messages 1 0x1e) || fail "qbsimctl messages failed"
[ "$(echo "$msgs" | head -1)" = "ok 6 messages" ] || fail "the board did not get 6 requests: $msgs"
# Every request: entity 30 to the SCCP manager (0x1e) of board 1, 532 bytes, body 520, request 60,
# class 1; in the file's order with the network SAP last: elements 1, 2, 2, 18, 10, 3.
i=2
for element in 0001 0002 0002 0012 000a 0003; do
    req=$(echo "$msgs" | sed -n ${i}p | cut -d' ' -f2)
    case "$req" in
    1e001e010214000000000208"3c"0000000000010000000000"1e"010000"$element"*) ;;
    *) fail "request $((i - 1)): $req" ;;
    esac
    i=$((i + 1))
done

stored=$("$qbsimctl" lm 1 0x1e stored) || fail "qbsimctl lm stored failed"
[ "$(echo "$stored" | head -1)" = "ok 6 records" ] || fail "the board does not hold 6 records: $stored"
# The address by its global title 4413, the route by its point code 2-20-1 (0x10a1), the user SAPs
# by their numbers.
echo "$stored" | grep -q "^18 k:4431 0200000044310000" || fail "no address 4413: $stored"
echo "$stored" | grep -q "^10 0x10a1 00010100000010a1" || fail "no route 2-20-1: $stored"
echo "$stored" | grep -q "^2 0x1 0007" || fail "no user SAP 1: $stored"
echo "$stored" | grep -q "^3 0x0 00010000000010a1" || fail "no network SAP 0: $stored"
echo "e2e_sccpload: ok"
