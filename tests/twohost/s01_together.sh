# S1: both hosts started together: node 1 becomes primary (its board gets run state 3), node 2
# backup (run state 2); the primary's heartbeat, as the bytes on the wire, every 500 +- 100 ms.
# TH_DELAY (wirefilter's -d, e.g. 50+10) and TH_LOSS (a percentage) run it over a worse link.
. "$(dirname "$0")/harness.sh"
th_init "s01${TH_DELAY:+d}${TH_LOSS:+l}" ${TH_DELAY:+-d "$TH_DELAY"}
[ -n "${TH_LOSS:-}" ] && th_loss "$TH_LOSS"
th_pair
settled=$(th_now)

# Seven heartbeats of A after the pair settled.
enough() { [ "$(th_sent a HEARTBEAT | awk -v t="$settled" '$1 > t' | wc -l)" -ge 7 ]; }
th_until 10 enough || fail "A sent fewer than 7 heartbeats in 10 s"
th_sent a HEARTBEAT | awk -v t="$settled" '$1 > t {print $10}' | sort -u >"$dir/hb"
[ "$(cat "$dir/hb")" = 52474d52112000200101000100000000 ] || fail "A's heartbeat bytes: $(cat "$dir/hb")"
if [ -z "${TH_LOSS:-}" ]; then
    th_sent a HEARTBEAT | awk -v t="$settled" '$1 > t {print $1}' | head -n 7 >"$dir/hbt"
    prev=
    while read -r t; do
        [ -n "$prev" ] && th_within "$(th_ms "$prev" "$t")" 400 600 "heartbeat interval"
        prev=$t
    done <"$dir/hbt"
fi
if [ -z "${TH_LOSS:-}" ]; then
    # The backup sends none, and the roles hold.
    [ -z "$(th_sent b HEARTBEAT | awk -v t="$settled" '$1 > t')" ] || fail "B sent heartbeats as backup"
    th_settled || fail "the roles did not hold"
else
    # Through loss the backup's deadman can run out before the primary's first heartbeat gets
    # through, and B is primary until that heartbeat's pick gives the role back: the roles end
    # the same.
    th_until 10 th_settled || fail "the roles did not end with A primary and B backup"
fi
[ "$(th_runstates a | awk '$2 != 3' | wc -l)" -eq 0 ] || fail "A's board got a run state other than 3: $(th_runstates a)"
echo "PASS: S1${TH_DELAY:+ with delay $TH_DELAY}${TH_LOSS:+ and $TH_LOSS % loss}"
