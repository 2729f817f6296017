# S11: the primary's board network goes down: A asks B to take over (DNSWOVRQST), B confirms and A
# becomes backup; with A's network up again, A's takeover request is refused: B remains primary.
. "$(dirname "$0")/harness.sh"
th_init s11
th_pair
t0=$(th_now)
thctl a bm 1 status 1 1 2 >/dev/null
th_wait_out a "Board network connectivity DOWN"
th_wait_sent a DNSWOVRQST 5 "$t0"
[ "$(th_sent a DNSWOVRQST | awk -v t="$t0" '$1 > t {print $8; exit}')" = 2 ] || fail "A's request: $(th_sent a DNSWOVRQST)"
th_wait_sent b DNSWOVCFM 5 "$t0"
th_wait_out a "Switchover in progress (board network connection down)"
th_wait_rs a 2 5 "$t0"
th_wait_rs b 3 5 "$t0"
t1=$(th_now)
thctl a bm 1 status 1 1 1 >/dev/null
th_wait_out a "Board network connectivity UP"
th_wait_sent a UPTKOVRQST 5 "$t1"
th_wait_sent b UPTKOVREJ 5 "$t1"
[ "$(th_sent b UPTKOVREJ | awk -v t="$t1" '$1 > t {print $7; exit}')" = 3 ] || fail "B's reason: $(th_sent b UPTKOVREJ)"
th_wait_sent b HEARTBEAT 5 "$(th_now)"
[ "$(th_last_rs a)" = 2 ] && [ "$(th_last_rs b)" = 3 ] || fail "the roles changed: A $(th_last_rs a), B $(th_last_rs b)"
th_runstates a "$t1" | awk '{exit 1}' || fail "A's board got a run state after its network came back"
echo "PASS: S11"
