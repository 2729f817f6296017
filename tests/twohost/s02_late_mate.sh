# S2: node 1 starts 10 s after node 2: node 2 asks twice, 3000 +- 150 ms apart, and takes over;
# node 1's activation request is then refused and node 1 becomes backup.
. "$(dirname "$0")/harness.sh"
th_init s02
th_sims
th_monitors
th_hapair b
t_b=$(th_now)
th_wait_rs b 3 10
th_wait_out b "Board 1, Node 2  Now operating as primary"
th_sent b ACTVRQST | awk '{print $1}' >"$dir/rq"
[ "$(wc -l <"$dir/rq")" -eq 2 ] || fail "B sent $(wc -l <"$dir/rq") activation requests, not 2"
th_within "$(th_ms "$(sed -n 1p "$dir/rq")" "$(sed -n 2p "$dir/rq")")" 2850 3150 "activation retry"
# The retry is the same datagram (no retry flag on the wire) but for the network status it reports.
[ "$(th_sent b ACTVRQST | awk '{print substr($10, 1, 22) substr($10, 25)}' | sort -u)" = 52474d522120002001020000000000 ] ||
    fail "the requests differ: $(th_sent b ACTVRQST)"
# A is started 10 s after B.
th_until 12 th_after $((t_b + 10000000000))
th_hapair a
th_wait_sent a ACTVRQST
th_wait_sent b ACTVREJ
# B remains primary: its reject names rule 2 when A's request said its network was not up yet,
# else rule 4 (node is to remain primary).
net=$(th_sent a ACTVRQST | head -n 1 | awk '{print $8}')
want=3
[ "$net" = 1 ] || want=1
reason=$(th_sent b ACTVREJ | head -n 1 | awk '{print $7}')
[ "$reason" = "$want" ] || fail "B's ACTVREJ reason $reason, not $want (A's network $net)"
th_wait_rs a 2 15
th_wait_out a "Board 1, Node 1  Now operating as backup"
# When A had gone on to ask for a takeover with its network up, B refused it: to remain primary.
if th_has_sent a UPTKOVRQST; then
    th_wait_sent b UPTKOVREJ
    [ "$(th_sent b UPTKOVREJ | head -n 1 | awk '{print $7}')" = 3 ] || fail "UPTKOVREJ reason: $(th_sent b UPTKOVREJ)"
fi
[ "$(th_last_rs b)" = 3 ] || fail "B is no longer primary: $(th_runstates b)"
th_runstates a | awk '$2 == 3 {exit 1}' || fail "A's board was made primary: $(th_runstates a)"
echo "PASS: S2"
