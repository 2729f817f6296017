# S4: A's datagrams to B dropped: B takes over 3.0-3.3 s after the last heartbeat A sent before the
# drop; healed, B yields to node 1's precedence and is backup again.
# TH_DELAY and TH_LOSS as for S1 (the timing is then not checked, only the roles).
. "$(dirname "$0")/harness.sh"
th_init "s04${TH_DELAY:+d}${TH_LOSS:+l}" ${TH_DELAY:+-d "$TH_DELAY"}
[ -n "${TH_LOSS:-}" ] && th_loss "$TH_LOSS"
th_pair
th_wait_sent a HEARTBEAT 5 "$(th_now)"
drop=$(th_now)
th_drop a2b
th_wait_out b "Switchover in progress (mate node not heartbeating)" 10
th_wait_rs b 3 5
if [ -z "${TH_DELAY:-}${TH_LOSS:-}" ]; then
    last=$(th_sent a HEARTBEAT | awk -v t="$drop" '$1 < t {x = $1} END {print x}')
    th_within "$(th_ms "$last" "$(th_out_time b "(mate node not heartbeating)")")" 3000 3300 "B's takeover after A's last heartbeat"
fi
# Both are primary while the drop holds; A keeps its role (B's heartbeats lose to its precedence).
th_wait_sent b HEARTBEAT 5 "$drop"
healed=$(th_now)
th_heal
[ -n "${TH_LOSS:-}" ] && th_loss "$TH_LOSS"
th_wait_out b "Switchover in progress (mate node has precedence)" 10
th_wait_rs b 2 5 "$healed"
[ "$(th_last_rs a)" = 3 ] || fail "A lost its role: $(th_runstates a)"
th_runstates a | awk '$2 != 3 {exit 1}' || fail "A's board got another run state: $(th_runstates a)"
echo "PASS: S4${TH_DELAY:+ with delay $TH_DELAY}${TH_LOSS:+ and $TH_LOSS % loss}"
