# S12: extraction of the primary's board: A asks B to take over with the extracting flag (byte 12),
# B takes over; EXTRACT on A stops the board (EXTRACTED); re-inserted, it is loaded and A is backup.
. "$(dirname "$0")/harness.sh"
th_init s12
th_pair
t0=$(th_now)
thctl a hotswap extract 1 >/dev/null
th_wait_out a "Board 1, Node 1  Board extraction pending..."
th_wait_sent a SWOVERRQST 5 "$t0"
rq=$(th_sent a SWOVERRQST | awk -v t="$t0" '$1 > t' | head -n 1)
[ "$(echo "$rq" | awk '{print $9}')" = 1 ] || fail "A's request without the extracting byte: $rq"
th_wait_out b "Switchover in progress (mate node is extracting)"
th_wait_sent b SWOVERCFM 5 "$t0"
th_wait_rs b 3 5 "$t0"
th_say a E
th_wait_out a "Board 1, Node 1  HMI stop indicated"
th_wait_state a EXTRACTED
t1=$(th_now)
thctl a hotswap insert 1 >/dev/null
th_wait_out a "Board 1, Node 1  Board has been inserted" 10
th_wait_rs a 2 30 "$t1"
th_until 10 th_has_out a "Board 1, Node 1  Now operating as backup" || fail "A is not backup after the insertion"
[ "$(th_last_rs b)" = 3 ] || fail "B did not stay primary: $(th_runstates b)"
echo "PASS: S12"
