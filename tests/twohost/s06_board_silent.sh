# S6: the primary's board falls silent: its monitor reports it failed (BRDDEAD), A tells B
# (FAILURE, reason 5) once its reload has been accepted, and B takes over.
. "$(dirname "$0")/harness.sh"
th_init s06
th_pair
t0=$(th_now)
thctl a bm 1 silent >/dev/null
th_wait_out a "Board 1, Node 1  Board has failed" 10
th_wait_sent a FAILURE 10 "$t0"
[ "$(th_sent a FAILURE | awk -v t="$t0" '$1 > t {print $7; exit}')" = 5 ] || fail "A's FAILURE reason: $(th_sent a FAILURE)"
th_wait_out b "Switchover in progress (mate node failed)"
th_wait_rs b 3 5 "$t0"
echo "PASS: S6"
