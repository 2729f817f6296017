# S8: CHANGE on the backup: B asks for a takeover (TKOVERRQST), A confirms as the operator's choice;
# the roles swap.
. "$(dirname "$0")/harness.sh"
th_init s08
th_pair
t0=$(th_now)
th_say b C
th_wait_sent b TKOVERRQST 5 "$t0"
th_wait_out a "Switchover in progress (mate node primary due to operator)"
th_wait_sent a TKOVERCFM 5 "$t0"
th_wait_rs b 3 5 "$t0"
th_wait_rs a 2 5 "$t0"
th_wait_out b "Board 1, Node 2  Now operating as primary"
th_wait_sent b HEARTBEAT 5 "$(th_now)"
[ "$(th_last_rs a)" = 2 ] && [ "$(th_last_rs b)" = 3 ] || fail "the roles did not hold"
echo "PASS: S8"
