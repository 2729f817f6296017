# One run of a failover case of bench/failover_bench; prints "figure <failover ms> <baseline ms>".
#   stopped: A's hapair stopped (SIGSTOP) while primary: from its last heartbeat on the wire to run
#            state 3 at B's board, against T2 (3000 ms).
#   silent:  A's board falls silent: from its last status message to run state 3 at B's board,
#            against A's detection (its BRDFAIL record on a raw event stream) plus the 1 s the
#            monitor takes to answer the load that comes before FAILURE.
. "$(dirname "$0")/harness.sh"
case=${1:-}
[ "$case" = stopped ] || [ "$case" = silent ] || { echo "usage: failover_case.sh stopped|silent"; exit 2; }
th_init "fo$case"
th_pair
th_bg a "$TH_TOOL" events 4801 1 "$dir/a/events" >"$dir/a/events.ready"
th_until 5 grep -q ready "$dir/a/events.ready" || fail "no event stream on A"
th_wait_sent a HEARTBEAT 5 "$(th_now)"
t0=$(th_now)
if [ "$case" = stopped ]; then
    kill -STOP "$th_ha_a"
    th_wait_rs b 3 10 "$t0"
    start=$(th_sent a HEARTBEAT | tail -n 1 | cut -d' ' -f1)
    base=3000
else
    thctl a bm 1 silent >/dev/null
    th_wait_rs b 3 15 "$t0"
    th_until 5 grep -q "code=5 board=1" "$dir/a/events" || fail "no BRDFAIL record on A's event stream"
    detect=$(awk '$2 == "code=5" {print $1; exit}' "$dir/a/events")
    # The board's last status before the monitor gave it up (the reload makes it speak again).
    start=$(thctl a bm 1 history | awk -v d="$detect" '$2 == "status" && $1 < d {x = $1} END {print x}')
    base=$(($(th_ms "$start" "$detect") + 1000))
fi
rs=$(th_runstates b "$t0" | awk '$2 == 3 {print $1; exit}')
if [ -n "${TH_VERBOSE:-}" ]; then
    f=$(th_sent a FAILURE | awk -v t="$t0" '$1 > t {print $1; exit}')
    echo "timeline: start 0, detect $(th_ms "$start" "${detect:-$start}"), FAILURE $(th_ms "$start" "${f:-$start}"), RS=3 $(th_ms "$start" "$rs")"
fi
echo "figure $(th_ms "$start" "$rs") $base"
