# S5: a task fails on the primary's board: A tells B (FAILURE, reason 5, loading) and reloads its
# board; B takes over at once; A's reloaded board comes back as backup.
. "$(dirname "$0")/harness.sh"
th_init s05
th_pair
t0=$(th_now)
thctl a bm 1 status 1 6 1 >/dev/null
th_wait_out a "Board 1, Node 1  Task has failed"
th_wait_sent a FAILURE 5 "$t0"
fl=$(th_sent a FAILURE | awk -v t="$t0" '$1 > t' | head -n 1)
[ "$(echo "$fl" | awk '{print $7}')" = 5 ] || fail "A's FAILURE reason: $fl"
th_wait_out b "Switchover in progress (mate node failed)"
th_wait_rs b 3 5 "$t0"
th_wait_out a "Board 1, Node 1  Loading board..."
th_until 30 grep -q "BRD1 STATE:HMRS_FAILED  *EVENT:HMAPI_EV_LOAD " "$dir/a/bm.err" || fail "A's board was not reloaded"
th_wait_rs a 2 30 "$t0"
th_until 10 th_has_out a "Board 1, Node 1  Now operating as backup" || fail "A did not come back as backup"
[ "$(th_last_rs b)" = 3 ] || fail "B did not stay primary: $(th_runstates b)"
echo "PASS: S5"
