# S15: TRACE SET HEARTBEAT N Y N Y on the backup: the next heartbeat freezes its controller; the
# event log shows the heartbeat, then the state change; the frozen backup does not take over.
. "$(dirname "$0")/harness.sh"
th_init s15
th_pair
th_say b "T SET HEARTBEAT N Y N Y"
th_wait_state b FROZEN
th_say b "T SHOW"
th_wait_out b "STATECHANGE"
# The ring, oldest first: the last heartbeat comes just before the state change.
awk '/HEARTBEAT|STATECHANGE/ {print $4}' "$dir/b/out" | tail -n 2 | tr '\n' ' ' >"$dir/order"
[ "$(cat "$dir/order")" = "HEARTBEAT STATECHANGE " ] || fail "T SHOW order: $(cat "$dir/order"): $(cat "$dir/b/out")"
# A's heartbeats stopped: a running backup would take over after 3 s; the frozen one does not.
t0=$(th_now)
th_drop a2b
limit=$((t0 + 4000000000))
while [ "$(th_now)" -lt "$limit" ]; do
    th_has_rs b 3 "$t0" && fail "the frozen backup took over"
    sleep 0.1
done
th_has_out b "Switchover in progress" && fail "the frozen backup switched over"
echo "PASS: S15"
