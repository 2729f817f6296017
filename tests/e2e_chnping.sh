#!/bin/sh
# End to end: the real qbsim process with the example boards, chnping talking to it over the
# driver stand-in's sockets, and qbsimctl showing what the host sent.
set -u
qbsim=$1 qbsimctl=$2 chnping=$3 boards=$4
dir=$(mktemp -d /tmp/qbe2e.XXXXXX)
"$qbsim" -d "$dir" -c "$boards" >"$dir/qbsim.out" 2>&1 &
sim=$!
cleanup() { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

i=0
until grep -q "qbsim: ready" "$dir/qbsim.out" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 200 ] || fail "qbsim did not start: $(cat "$dir/qbsim.out")"
    kill -0 "$sim" 2>/dev/null || fail "qbsim exited: $(cat "$dir/qbsim.out")"
    sleep 0.05
done
export QB_SIM_DIR="$dir"

out=$("$chnping" 1 2 3) || fail "chnping failed: $out"
for b in 1 2 3; do
    echo "$out" | grep -q "^board $b: task 0x40 answered 16 bytes from 0x0${b}40 in [0-9]* us$" ||
        fail "no answer line for board $b in: $out"
done

# A board no driver reports.
out=$("$chnping" 9) && fail "chnping 9 succeeded"
[ "$out" = "board 9: open failed: unable to open connection to board [CHN_INVALID_BOARD]" ] || fail "board 9: $out"

# The simulator saw the data requests with the message bytes, length big-endian.
log=$("$qbsimctl" log) || fail "qbsimctl log failed"
echo "$log" | grep -i "put" | grep -qi "10004001001000005142" ||
    fail "no data request with the ping's bytes in the log: $log"
echo "e2e_chnping: ok"
