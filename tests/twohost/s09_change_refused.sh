# S9: A's network up, B's down: A is primary; CHANGE on A is refused by B, whose network is not up,
# and A stays primary.
. "$(dirname "$0")/harness.sh"
th_init s09
th_sims
thctl b bm 1 status 1 1 2 >/dev/null
th_monitors
th_hapairs
th_until 30 th_settled || fail "the pair did not settle with A primary and B backup"
th_wait_out a "Board network connectivity UP"
th_wait_out b "Board network connectivity DOWN"
t0=$(th_now)
th_say a C
th_wait_sent b SWOVERREJ 5 "$t0"
[ "$(th_sent b SWOVERREJ | awk -v t="$t0" '$1 > t {print $7; exit}')" = 1 ] || fail "B's reason: $(th_sent b SWOVERREJ)"
th_wait_out a "Changeover failed - backup can't take over [node's network is not up]"
th_wait_sent a HEARTBEAT 5 "$(th_now)"
[ "$(th_last_rs a)" = 3 ] && [ "$(th_last_rs b)" = 2 ] || fail "the roles changed"
echo "PASS: S9"
