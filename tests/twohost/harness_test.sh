# The harness itself, before any hapair: qbsim and boardmond in both namespaces (the board started
# and reported on a raw event stream, the load command booting it), datagrams with forged sources
# between the namespaces, recorded on A's tap, and the link's controls: delay with jitter,
# partitions, one-way drops, random loss.
. "$(dirname "$0")/harness.sh"
th_init harness -d 50+10

th_sims
th_monitors
# The monitor opened the board, which reported itself started: a raw event stream gets its status.
th_bg a "$TH_TOOL" events 4801 1 "$dir/a/events" >"$dir/a/events.ready"
th_until 5 grep -q ready "$dir/a/events.ready" || fail "no event stream on A"
th_until 10 grep -q "code=11 board=1" "$dir/a/events" || fail "A's board not reported started: $(cat "$dir/a/events")"
th_until 10 grep -q "code=6 board=1" "$dir/a/events" || fail "A's board not reported connected: $(cat "$dir/a/events")"
# The board manager's history holds the status messages it sent, timed.
thctl a bm 1 history | grep -q "^[0-9]* status 1 1 1\$" || fail "no status in the history: $(thctl a bm 1 history)"
# The load command boots a board that sits in its boot state.
thctl b bm 1 bootsilent >/dev/null
sh "$dir/b/load.sh" >/dev/null || fail "the load command failed"
booted() { thctl b bm 1 show | grep -q booting=0; }
th_until 5 booted || fail "the load command did not boot"

# Datagrams between the namespaces, each way, with the source they were given.
for x in a b; do
    th_bg "$x" "$TH_TOOL" listen 1700 "$dir/$x/udp" >"$dir/$x/udp.ready"
    th_until 5 grep -q ready "$dir/$x/udp.ready" || fail "no UDP listener on $x"
done
got() { grep -c " $2 $3\$" "$dir/$1/udp" 2>/dev/null; }
has() { [ "$(got "$@")" -gt 0 ]; }
# The first datagram each way waits for the neighbour lookup; then five datagrams A to B: each arrives
# 50 +- 10 ms after it left A's tap (and what a busy machine adds in the switches and the listener).
th_inject a "$th_ip_a" 1700 1700 00
th_inject b "$th_ip_b" 1700 1700 00
th_until 5 has b "$th_ip_a:1700" 00 || fail "nothing reached B"
th_until 5 has a "$th_ip_b:1700" 00 || fail "nothing reached A"
for i in 1 2 3 4 5; do
    th_inject a "$th_ip_a" 1700 1700 "d0d0000$i"
    th_until 5 has b "$th_ip_a:1700" "d0d0000$i" || fail "datagram $i did not reach B"
    t0=$(grep " out $th_ip_a:1700 $th_ip_b:1700 d0d0000$i\$" "$dir/rec.log" | cut -d' ' -f1)
    t1=$(grep " d0d0000$i\$" "$dir/b/udp" | cut -d' ' -f1)
    [ -n "$t0" ] || fail "datagram $i not recorded leaving A"
    th_within "$(th_ms "$t0" "$t1")" 39 120 "delay of datagram $i"
done
th_inject b 198.18.0.77 4242 1700 abcdef
th_until 5 has a "198.18.0.77:4242" abcdef || fail "the forged source did not reach A"
# The recorder saw both directions.
grep -q " in 198.18.0.77:4242 $th_ip_a:1700 abcdef\$" "$dir/rec.log" || fail "no incoming record: $(cat "$dir/rec.log")"

# drop_check DIRECTION: a datagram each way while the drop holds, then a marker from a source no rule
# matches; once the marker is in, the dropped datagram had its chance (the link keeps the order).
drop_check() {
    th_drop "$1"
    th_inject a "$th_ip_a" 1700 1700 "a0$2"
    th_inject b "$th_ip_b" 1700 1700 "b0$2"
    th_inject a 198.18.0.9 9 1700 "ffa0$2"
    th_inject b 198.18.0.9 9 1700 "ffb0$2"
    th_until 5 has b 198.18.0.9:9 "ffa0$2" || fail "marker to B lost"
    th_until 5 has a 198.18.0.9:9 "ffb0$2" || fail "marker to A lost"
    th_heal
}
drop_check a2b 01
has b "$th_ip_a:1700" a001 && fail "A to B was not dropped"
has a "$th_ip_b:1700" b001 || fail "B to A was dropped with A to B"
drop_check b2a 02
has a "$th_ip_b:1700" b002 && fail "B to A was not dropped"
has b "$th_ip_a:1700" a002 || fail "A to B was dropped with B to A"
drop_check all 03
has b "$th_ip_a:1700" a003 && fail "the partition let A to B through"
has a "$th_ip_b:1700" b003 && fail "the partition let B to A through"
# Healed: both ways again.
th_inject a "$th_ip_a" 1700 1700 a004
th_until 5 has b "$th_ip_a:1700" a004 || fail "A to B lost after healing"

# 20 % random loss: of 200 datagrams about 160 arrive (7 standard deviations either way).
th_loss 20
# shellcheck disable=SC2046
th_inject a "$th_ip_a" 1700 1700 $(seq -f 'e%g' 100 299)
th_inject a 198.18.0.9 9 1700 eeee
th_until 10 has b 198.18.0.9:9 eeee || fail "marker after the loss lost"
n=$(grep -c " $th_ip_a:1700 e[0-9]*\$" "$dir/b/udp")
th_within "$n" 120 199 "datagrams through 20 % loss"
echo "PASS: harness ($n of 200 through 20 % loss)"
