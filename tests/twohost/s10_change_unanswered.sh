# S10: every datagram dropped, CHANGE on A: A asks twice, 3 s apart, and after the second expiry
# (about 6 s) gives up and stays primary.
. "$(dirname "$0")/harness.sh"
th_init s10
th_pair
th_drop all
t0=$(th_now)
th_say a C
th_wait_out a "Changeover failed - no response from backup" 10
th_sent a SWOVERRQST | awk -v t="$t0" '$1 > t {print $1}' >"$dir/rq"
[ "$(wc -l <"$dir/rq")" -eq 2 ] || fail "A sent $(wc -l <"$dir/rq") switchover requests, not 2"
th_within "$(th_ms "$(sed -n 1p "$dir/rq")" "$(sed -n 2p "$dir/rq")")" 2850 3150 "switchover retry"
th_within "$(th_ms "$(sed -n 1p "$dir/rq")" "$(th_out_time a "Changeover failed - no response from backup")")" 5850 6300 \
    "A's give-up after its first request"
th_wait_sent a HEARTBEAT 5 "$(th_now)"
th_runstates a "$t0" | awk '$2 != 3 {exit 1}' || fail "A's board got another run state: $(th_runstates a)"
echo "PASS: S10"
