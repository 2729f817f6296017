#!/bin/bash
# End to end: ccodes lookups, both listings and the refused arguments.
set -u
ccodes=$1
. "$(dirname "$0")/qbsim_env.sh"

out=$("$ccodes" a) || fail "a: status $?"
[ "$(printf '%s\n' "$out" | grep -c '^0x')" = 415 ] || fail "current table rows"
[ "$("$ccodes" -a)" = "$out" ] || fail "-a differs from a"
printf '%s\n' "$out" | head -8 | tr '\n' '|' | grep -qxF '|***********************|* QB ERROR CODE TABLE *|***********************|||HEX CODE    ERROR NAME                 DESCRIPTION|==========  =========================  ========================================|' ||
    fail "current table heading: $(printf '%s\n' "$out" | head -8)"
printf '%s\n' "$out" | grep -qxF "0x1C000021  SCCIP_RX_TIMEOUT           Timeout occurred while processing receive" || fail "RX_TIMEOUT row"
printf '%s\n' "$out" | grep -qxF "0x1C000021  SCCIP_TOO_BIG              Complete buffer size is too big to be processed" || fail "TOO_BIG row"
[ "$(printf '%s\n' "$out" | sed -n 9p)" = "0x00001B58  CHN_INVALID_HANDLE_PASSED  Invalid handle provided" ] || fail "first row: $(printf '%s\n' "$out" | sed -n 9p)"
[ "$(printf '%s\n' "$out" | tail -1)" = "0x26000001  SCCSS7UCODE_TRAP           Trap" ] || fail "last row: $(printf '%s\n' "$out" | tail -1)"

out=$("$ccodes" l) || fail "l: status $?"
[ "$(printf '%s\n' "$out" | grep -c '_  ')" = 158 ] || fail "legacy table rows"
[ "$("$ccodes" -l)" = "$out" ] || fail "-l differs from l"
[ "$(printf '%s\n' "$out" | sed -n 9p)" = "SCCPKT_        1     1  FFFF  Invalid packet address" ] || fail "first legacy row: $(printf '%s\n' "$out" | sed -n 9p)"
[ "$(printf '%s\n' "$out" | tail -1)" = "SCCIPADDR_   202    CA  FF36  Local IP Addr not available" ] || fail "last legacy row: $(printf '%s\n' "$out" | tail -1)"

while IFS='@' read -r arg expected; do
    out=$("$ccodes" "$arg") || fail "[$arg]: status $?"
    [ "$out" = "$expected" ] || fail "[$arg]: $out"
done <<'TABLE'
7019@CHN_READ_TIMEOUT - Read operation has timed out
0x1b6b@CHN_READ_TIMEOUT - Read operation has timed out
7015@CHN_NOT_BOOT - QB board has not been booted
7030@CHN_QB_REJECTED - Request rejected by the QB board
7035@CHN_UNKNOWN_DRIVER_ERROR - Unknown error returned from driver
7043@CHN_UNDERRUN - Underrun condition detected
0x0E000010@SCCSWI_INVALID_TIMESLOT - Invalid timeslot provided
0x01000003@SCCMRG_MEM_FULL - Memory allocate error
0x1C000021@SCCIP_RX_TIMEOUT - Timeout occurred while processing receive
0x25000000@SCCMTX_LOCKED - mutex is locked
0X25000001@SCCMTX_INVALID_ID - Invalid id
0x1d001002@SCCETH_TXLATECOL_FRAME - A collision occured after 64 bytes were sent
10@QB 6150[C]: SCCBUS_ - Exception:  Bus Error .
65526@QB 6150[C]: -SCCBUS_ - Exception:  Bus Error .
0xFFF6@QB 6150[C]: -SCCBUS_ - Exception:  Bus Error .
202@QB 6150[C]: SCCIPADDR_ - Local IP Addr not available
156@Error code: 0x0000009C not found
0@Completion code: 0 = SUCCESS
00@Completion code: 0 = SUCCESS
@Completion code: 0 = SUCCESS
0x7FFFFFFF@Error code: 0x7FFFFFFF not found
4294967295@Error code: 0xFFFFFFFF not found
0xFFFFFFFF@Error code: 0xFFFFFFFF not found
0x0D00001F@Error code: 0x0D00001F not found
0x21000001@Error code: 0x21000001 not found
0x23000001@Error code: 0x23000001 not found
0x27000001@Error code: 0x27000001 not found
0x12zz@QB 6150[C]: SCCMEM_ - Memory allocate error
0x 1A@QB 6150[C]: SCCSWPR_ - Software privilege required
0x+1a@QB 6150[C]: SCCSWPR_ - Software privilege required
0x0x0A@QB 6150[C]: SCCBUS_ - Exception:  Bus Error .
0x0X1d001002@SCCETH_TXLATECOL_FRAME - A collision occured after 64 bytes were sent
0x-1@Error code: 0xFFFFFFFF not found
0x-FFFF000A@QB 6150[C]: -SCCBUS_ - Exception:  Bus Error .
TABLE

for args in "12ab" "-5" "0x" "0xg1" "0x-" "0x+x1" "4294967296" "0x100000000" "99999999999999999999" "1 2"; do
    out=$("$ccodes" $args)
    rc=$?
    [ $rc -eq 1 ] || fail "[$args]: status $rc"
    case "$out" in
    $'\nQB Completion Code Utility V2.0\n\n\nUsage> '"$ccodes"$' <error code>\n  where:'*) ;;
    *) fail "[$args]: usage: $out" ;;
    esac
done
out=$("$ccodes")
[ $? -eq 1 ] || fail "no argument: status"
echo "e2e_ccodes: ok"
