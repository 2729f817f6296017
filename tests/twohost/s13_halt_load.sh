# S13: HALT on the backup takes its board out of service without telling the mate; LOAD brings it
# back as backup. HALT on the primary tells the mate first (FAILURE, reason 6) and the mate takes over.
. "$(dirname "$0")/harness.sh"
th_init s13
th_pair
t0=$(th_now)
th_say b H
th_wait_out b "Board 1, Node 2  Board halted"
th_wait_state b OOS
th_has_sent b FAILURE "$t0" && fail "B told its mate of the halt: $(th_sent b FAILURE)"
t1=$(th_now)
th_say b L
th_wait_out b "Board 1, Node 2  Loading board..."
th_wait_rs b 2 30 "$t1"
th_until 10 th_more_out b "Now operating as backup" 1 || fail "B did not come back as backup"
[ "$(th_last_rs a)" = 3 ] || fail "A did not stay primary: $(th_runstates a)"
t2=$(th_now)
th_say a H
th_wait_sent a FAILURE 5 "$t2"
[ "$(th_sent a FAILURE | awk -v t="$t2" '$1 > t {print $7; exit}')" = 6 ] || fail "A's reason: $(th_sent a FAILURE)"
th_wait_out b "Switchover in progress (mate node failed)"
th_wait_rs b 3 5 "$t2"
th_wait_out a "Board 1, Node 1  Board halted"
echo "PASS: S13"
