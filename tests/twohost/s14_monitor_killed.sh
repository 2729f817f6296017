# S14: the primary's monitor is killed: A's HMI service goes down and its controller freezes (with
# -q the process waits for QUIT); A's heartbeats stop and B takes over after about 3 s.
. "$(dirname "$0")/harness.sh"
th_init s14
th_sims
th_monitors
th_hapairs -q
th_settle
th_wait_sent a HEARTBEAT 5 "$(th_now)"
kill -9 "$th_bm_a"
th_wait_out a "Board 1, Node 1  HMI service has shutdown"
th_wait_out b "Switchover in progress (mate node not heartbeating)" 10
last=$(th_sent a HEARTBEAT | tail -n 1 | cut -d' ' -f1)
th_within "$(th_ms "$last" "$(th_out_time b "(mate node not heartbeating)")")" 3000 3300 "B's takeover after A's last heartbeat"
th_wait_rs b 3 5
# A's controller is frozen; the process lives on until QUIT.
kill -0 "$th_ha_a" 2>/dev/null || fail "A's hapair ended without QUIT"
th_wait_state a FROZEN
th_say a Q
th_until 5 th_ended "$th_ha_a" || fail "A's hapair did not end at QUIT"
wait "$th_ha_a"
rc=$?
[ "$rc" -eq 0 ] || fail "A's hapair exited with $rc"
echo "PASS: S14"
