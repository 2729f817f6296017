#!/bin/bash
# End to end: switchtest on two simulated boards sharing one H.100/H.110 bus (and cross-cabled
# trunks), with the tools' times shortened.
set -u
qbsim=$1 qbsimctl=$2 switchtest=$3
. "$(dirname "$0")/qbsim_env.sh"
export QB_TOOL_TIME_DIVISOR=200

sim() { "$qbsimctl" "$@" || fail "qbsimctl $*"; }
# Requests of one function on a board's switching task, one per line.
requests() { sim swi requests "$1" | awk -v f="$2" 'NR > 1 && $1 == f'; }
count() { requests "$1" "$2" | wc -l; }
wait_for() {
    local i=0
    until grep -qF -- "$2" "$1" 2>/dev/null; do
        i=$((i + 1))
        [ $i -le 200 ] || fail "no \"$2\" in $1: $(cat -v "$1" | tail -c 2000)"
        sleep 0.05
    done
}

# Option errors.
while IFS='@' read -r args message; do
    out=$("$switchtest" $args 2>&1 </dev/null)
    rc=$?
    [ $rc -eq 1 ] || fail "[$args]: status $rc"
    [ "$out" = "$message" ] || printf '%s\n' "$out" | head -3 | grep -qF -- "$message" || fail "[$args]: $out"
done <<'TABLE'
-m@Error: expecting board number after -m option.
-s x@Error: expecting board number after -s option.
-p@Error: expecting number of test passes after -p option.
-c q@Error: expecting host channel after -c option.
-m 2 -S 2@Master and slave QB boards cannot both be board number 2
-m 33@ERROR: master board number must be between 1 and 32.
-s33@ERROR: slave board number must be between 1 and 32.
x@QB SWI Demonstration Application V2.0
-q@QB SWI Demonstration Application V2.0
TABLE

qbsim_start "$qbsim" -b 1:pci:0x3431 -b 2:pci:0x3431 -b 3:pci:0x3431 -b 4:pci:0x3431

# One pass on the bus: every request, the clocks of master and slave and their swap, patterns.
out=$(timeout 60 "$switchtest" -p 1 </dev/null 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "-p 1: status $rc: $(echo "$out" | tail -c 500)"
[ "$(echo "$out" | tail -1)" = "SUCCESS!" ] || fail "-p 1: $(echo "$out" | tail -c 300)"
echo "$out" | head -4 | grep -qx "01234567890123456789012345678901 | 12345678" || fail "heading: $out"
for b in 1 2; do
    [ "$(count $b 0x7)" = 1 ] && [ "$(count $b 0xe)" = 2 ] && [ "$(count $b 0x5)" = 128 ] &&
        [ "$(count $b 0xa)" = 128 ] && [ "$(count $b 0x9)" = 64 ] && [ "$(count $b 0x3)" = 128 ] ||
        fail "requests of board $b: $(sim swi requests $b | awk 'NR>1{print $1}' | sort | uniq -c)"
done
[ "$(requests 1 0xe | cut -d' ' -f3-)" = "36 5 1 0 1 0 0 0 0
36 5 8 0 0 0 0 0 0" ] || fail "clocks of board 1: $(requests 1 0xe)"
[ "$(requests 2 0xe | cut -d' ' -f3-)" = "36 5 8 0 0 0 0 0 0
36 5 1 0 1 0 0 0 0" ] || fail "clocks of board 2: $(requests 2 0xe)"
[ "$(requests 2 0x9 | awk '{print $2}' | sort -u)" = 128 ] || fail "samples of 128 termini"
# Pair 11 (skew 20): its last pattern byte is 148; pair 12 starts at skew 0 again.
p22=$(requests 1 0xa | sed -n 22p) p23=$(requests 1 0xa | sed -n 23p)
[ "${p22: -2}" = 94 ] || fail "last byte of pair 11: $p22"
case "$p23" in *" bytes 01020304"*) ;; *) fail "first bytes of pair 12: $p23" ;; esac
case "$(requests 1 0xa | sed -n 1p)" in "0xa 64 0 1 0 0 1 1 0 1 2 "*) ;; *) fail "first pattern request" ;; esac

# One wrong sample: the mismatch, the totals, status 1; with -x the run stops at it.
sim swi corrupt 4 5 >/dev/null
out=$(timeout 60 "$switchtest" -m 3 -s 4 -p 1 </dev/null 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "one wrong sample: status $rc"
echo "$out" | grep -qxF "PATTERN MISMATCH (pass 1): terminus 1:5 sampled as [0x5C] when expecting [0x06]" ||
    fail "mismatch line: $(echo "$out" | grep -a MISMATCH)"
[ "$(echo "$out" | tail -3)" = "ERRORS!
     H.100/H.110 bus totals: 16383 matches
                             1 mismatches" ] || fail "totals: $(echo "$out" | tail -3)"
sim swi corrupt 4 7 >/dev/null
out=$(timeout 60 "$switchtest" -m 3 -s 4 -p 1 -x </dev/null 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "-x: status $rc"
[ "$(echo "$out" | tail -1)" = "PATTERN MISMATCH (pass 1): terminus 1:7 sampled as [0x52] when expecting [0x08]" ] ||
    fail "-x: $(echo "$out" | tail -c 300)"
[ "$(count 4 0x9)" -lt 80 ] || fail "-x went on"

# A sample reply with fewer bytes than termini asked (board 4's fifth reply: caps, clock, two
# connections, then the sample).
sim swi fault 4 4 data=0102 >/dev/null
out=$(timeout 60 "$switchtest" -m 3 -s 4 -p 1 </dev/null 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "short sample reply: status $rc"
echo "$out" | grep -qxF "ERROR: invalid packet received from board 4" || fail "short sample reply: $(echo "$out" | tail -c 300)"

# E1 trunks: 16 on each board, cross-cabled.
qbsim_restart() { kill "$sim"; wait "$sim" 2>/dev/null; rm -rf "$dir"; qbsim_start "$qbsim" -b 1:pci:0x3431 -b 2:pci:0x3431; }
qbsim_restart
sim swi trunks 1 16 >/dev/null
sim swi trunks 2 16 >/dev/null
sim swi cable 1 2 >/dev/null
out=$(timeout 120 "$switchtest" -e -p 1 </dev/null 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "-e: status $rc: $(echo "$out" | tail -c 500)"
[ "$(count 1 0x13)" = 32 ] || fail "stream records: $(count 1 0x13)"
first=$(requests 1 0x13 | head -1) last=$(requests 2 0x13 | sed -n 16p)
case "$first" in "0x13 1 0 1 192 bytes 0304000000010000000000001f00ffffffff0002000a15"*) ;; *) fail "first E1 stream: $first" ;; esac
case "$last" in "0x13 1 60 1 192 bytes 0304000000000000000000001f00ffffffff0002000a15"*) ;; *) fail "slave's 16th stream: $last" ;; esac
sample=$(requests 2 0x9 | awk '$2 == 31' | head -1)
case "$sample" in "0x9 31 1 0 1 1 0 2 "*" 1 0 31") ;; *) fail "trunk sample: $sample" ;; esac
# A board without trunks stops the trunk test after the first clocks.
sim swi trunks 2 0 >/dev/null
out=$(timeout 30 "$switchtest" -e -p 1 </dev/null 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "no trunks: status $rc"
echo "$out" | grep -qxF "ERROR: Trunk test only valid if trunks on both boards." || fail "no trunks: $out"

# The keyboard through a pipe: K, C, S, R, an over-long line, Q.
qbsim_restart
mkfifo "$dir/kbd"
"$switchtest" <"$dir/kbd" >"$dir/out" 2>&1 &
pid=$!
exec 7>"$dir/kbd"
wait_for "$dir/out" "================================ | ========"
echo k >&7
wait_for "$dir/out" "  F - pattern test FAILED for stream (or trunk)"
echo C >&7
wait_for "$dir/out" "        Clock Master: Board 1"
echo s >&7
wait_for "$dir/out" "TRUNK   16    |        0        0 |        0        0"
echo r >&7
printf '%s\n' "$(printf 'x%.0s' $(seq 1 85))q" >&7
wait_for "$dir/out" "Invalid command [$(printf 'x%.0s' $(seq 1 80))]."
echo >&7
wait_for "$dir/out" "  Q - quit"
kill -0 "$pid" 2>/dev/null || fail "the tail of an over-long line quit"
echo Q >&7
exec 7>&-
wait "$pid"
rc=$?
[ $rc -eq 0 ] || fail "Q: status $rc"
echo "e2e_switchtest: ok"
