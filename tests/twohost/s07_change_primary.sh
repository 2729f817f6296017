# S7: CHANGE on the primary: A asks B to take over (SWOVERRQST), B confirms as the operator's choice;
# the roles swap.
. "$(dirname "$0")/harness.sh"
th_init s07
th_pair
t0=$(th_now)
th_say a C
th_wait_sent a SWOVERRQST 5 "$t0"
th_wait_out b "Switchover in progress (local node primary due to operator)"
th_wait_sent b SWOVERCFM 5 "$t0"
th_wait_rs b 3 5 "$t0"
th_wait_rs a 2 5 "$t0"
th_wait_out a "Board 1, Node 1  Now operating as backup"
th_wait_out b "Board 1, Node 2  Now operating as primary"
th_wait_sent b HEARTBEAT 5 "$(th_now)"
[ "$(th_last_rs a)" = 2 ] && [ "$(th_last_rs b)" = 3 ] || fail "the roles did not hold"
echo "PASS: S7"
