#!/bin/sh
# End to end: qbsim with three boards and the real boardmond: its options, hmi.cfg read as a table
# of files, the boards' channel 25 opened and Started, a heartbeat lost, and a detached start that
# logs through syslog (a preloaded stand-in of the system logger records the calls).
set -u
qbsim=$1 qbsimctl=$2 boardmond=$3 preload=$4 boards=$5
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -c "$boards"

# The HMI port of this run: one that nothing on the machine listens on.
use_free_ips_port 1

bm=
cleanup_bm() {
    [ -n "$bm" ] && kill "$bm" 2>/dev/null && wait "$bm" 2>/dev/null
    bm=
}
trap 'cleanup_bm; kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT

# wait_for <file> <text> [tenths of a second]
wait_for() {
    i=0
    until grep -qF -- "$2" "$1" 2>/dev/null; do
        i=$((i + 1))
        [ $i -le "${3:-100}" ] || return 1
        sleep 0.1
    done
}

# Runs boardmond -d on a configuration; its output in $dir/out, $dir/err.
run_bm() {
    printf '%b' "$1" >"$dir/hmi.cfg"
    "$boardmond" -d -c "$dir/hmi.cfg" >"$dir/out" 2>"$dir/err" &
    bm=$!
    wait_for "$dir/out" "HMI: SS7 Monitor version 1.0" || fail "no start-up line: $(cat "$dir/out")"
}

# --- options ---
"$boardmond" -x >"$dir/o" 2>"$dir/e"
[ $? -eq 255 ] || fail "an unknown option does not exit 255"
grep -qx "Usage: HMIservice <-d> <-v> <-c cfgfile> <-a alarmfile>" "$dir/e" || fail "usage: $(cat "$dir/e")"
long=$(printf '%01024d' 0)
"$boardmond" -d -c "$long" >"$dir/o" 2>"$dir/e"
[ $? -eq 255 ] || fail "a configuration path over 1023 characters does not exit 255"
"$boardmond" -d -v -a "$dir/alarms" -c "$dir/missing.cfg" >"$dir/o" 2>"$dir/e"
[ $? -eq 1 ] || fail "a missing configuration file does not exit 1"
grep -qF "HMI System error: WARNING: Unable to initialize from config file ($dir/missing.cfg)" "$dir/e" ||
    fail "no message for the missing file: $(cat "$dir/e")"
[ ! -e "$dir/alarms" ] || fail "-a created a file"

# --- hmi.cfg as a table of files: each configuration, then a line it must print ---
check_cfg() {
    run_bm "$1"
    wait_for "$dir/err" "$2" 100 || fail "configuration [$1]: no [$2] in: $(cat "$dir/err")"
    if [ $# -gt 2 ]; then
        wait_for "$dir/err" "$3" 100 || fail "configuration [$1]: no [$3] in: $(cat "$dir/err")"
    fi
    cleanup_bm
}
check_cfg 'ALARM_LEVEL 3\nTRACE ON\nBOARD_NUMBER1 1\nBOARD_NUMBER2 40\nBOARD_NUMBER3 2\n' \
    "WARNING: Parameter BOARD_NUMBER2 [40] out of range [1..32], board skipped" "BRD2 STATE:HMRS_STOPPED"
check_cfg 'ALARM_LEVEL 3\nBOARD_NUMBER1 1\nBOARD_NUMBER2 1\n' \
    "WARNING: Parameter BOARD_NUMBER2 [1] repeats a board, board skipped"
check_cfg 'BOARD_NUMBER1 x1\nBOARD_NUMBER2 1\n' "WARNING: Configuration parameter BOARD_NUMBER1 Invalid, board skipped"
check_cfg 'TIMER_LOAD 200\n' "WARNING: Parameter Load Time [200] out of range [500..10000], using default 7500"
check_cfg 'TIMER_HB 99\n' "WARNING: Parameter Heart Beat [99] out of range [100..2147483647], using default 1000"
check_cfg 'ALARM_LEVEL 4\n' "WARNING: Parameter ALARM_LEVEL [4] out of range [0..3], using default 0"
check_cfg "BOARD_NUMBER1 1\nSS7LOAD_FILE1 $(printf '%080d' 0)\n" \
    "WARNING: Configuration parameter SS7LOAD_FILE1 Invalid, no load command"
# Lower-case TRACE is invalid; its alarm comes before the alarm level is set, so nothing is traced.
run_bm 'TRACE on\nALARM_LEVEL 3\nBOARD_NUMBER1 1\n'
wait_for "$dir/err" "Could not find the service port number" 100 || fail "no start-up alarm: $(cat "$dir/err")"
sleep 0.5
grep -q "EVENT:" "$dir/err" && fail "traced with TRACE on: $(cat "$dir/err")"
cleanup_bm
# No board key: no board thread, the daemon runs on.
run_bm 'ALARM_LEVEL 3\nTRACE ON\n'
sleep 0.5
kill -0 "$bm" 2>/dev/null || fail "boardmond without boards ended"
grep -q "initialized" "$dir/err" && fail "a board thread without a board key"
cleanup_bm
# 33 keys: every board once, the repeat skipped.
cfg='ALARM_LEVEL 3\n'
n=1
for b in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 7; do
    cfg="${cfg}BOARD_NUMBER$n $b\n"
    n=$((n + 1))
done
# (Boards 4..32 are not simulated: their opening fails, which shows that their threads run.)
check_cfg "$cfg" "WARNING: Parameter BOARD_NUMBER33 [7] repeats a board, board skipped" \
    "chna_open error while opening channel to QB board 32"

# --- running: channel 25 of each board opened, Started, a heartbeat lost ---
"$qbsimctl" log clear >/dev/null
run_bm 'ALARM_LEVEL 3\nTRACE ON\nTIMER_HB 500\nBOARD_NUMBER1 1\nBOARD_NUMBER2 2\nBOARD_NUMBER3 3\n'
for b in 1 2 3; do
    wait_for "$dir/err" "BRD$b STATE:HMRS_UNKNOWN       EVENT:HMAPI_EV_STARTED" ||
        fail "board $b did not report Started: $(cat "$dir/err")"
done
for b in 1 2 3; do
    "$qbsimctl" messages $b 25 >/dev/null || fail "qbsimctl messages $b 25"
done
# Each board's stream bound channel 25 (bind request, w4 = 25).
binds=$("$qbsimctl" log | grep -c "prim=5 ctl=05000000[0-9a-f]\{24\}19000000")
[ "$binds" -ge 3 ] || fail "channel 25 not bound on three boards: $("$qbsimctl" log | grep prim=5)"
"$qbsimctl" bm 2 silent >/dev/null
wait_for "$dir/err" "BRD2 STATE:----->             EVENT:HMRS_HALTED" 50 ||
    fail "the silent board 2 was not halted: $(cat "$dir/err")"
grep -q "BRD1 STATE:----->             EVENT:HMRS_HALTED" "$dir/err" && fail "board 1 halted"
cleanup_bm

# --- detached: the parent exits 0 at once, the child logs to syslog ---
tag="bmtest$$"
printf 'ALARM_LEVEL 9\nBOARD_NUMBER1 1\n' >"$dir/hmi.cfg"
SYSLOG_PRELOAD_FILE="$dir/syslog" LD_PRELOAD="$preload" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
    BM_TEST_TAG="$tag" "$boardmond" -c "$dir/hmi.cfg" >"$dir/out" 2>"$dir/err"
[ $? -eq 0 ] || fail "the detaching parent did not exit 0"
child=
i=0
while [ -z "$child" ]; do
    for p in /proc/[0-9]*; do
        if tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qx "BM_TEST_TAG=$tag"; then
            child=${p#/proc/}
        fi
    done
    i=$((i + 1))
    [ $i -le 50 ] || fail "no detached boardmond found"
    [ -n "$child" ] || sleep 0.1
done
bm=$child
sid=$(sed 's/^.*) //' "/proc/$child/stat" | cut -d' ' -f4)
[ "$sid" = "$child" ] || fail "the child did not call setsid (session $sid)"
[ "$(readlink "/proc/$child/cwd")" = "/" ] || fail "the child's directory is not /"
[ "$(readlink "/proc/$child/fd/0")" = "/dev/null" ] || fail "fd 0 is not /dev/null"
[ "$(readlink "/proc/$child/fd/1")" = "/dev/null" ] || fail "fd 1 is not /dev/null"
grep -q "^Umask:[[:space:]]*0022" "/proc/$child/status" || fail "umask: $(grep Umask "/proc/$child/status")"
wait_for "$dir/syslog" "HMI System error: WARNING: Parameter ALARM_LEVEL [9] out of range [0..3], using default 0" ||
    fail "no range warning in syslog: $(cat "$dir/syslog" 2>/dev/null)"
grep -qx "openlog HMIservice 1 8" "$dir/syslog" || fail "openlog: $(cat "$dir/syslog")"
grep -q "^syslog 3 HMI System error: WARNING: Parameter ALARM_LEVEL" "$dir/syslog" || fail "priority: $(cat "$dir/syslog")"
kill "$child"
i=0
while kill -0 "$child" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 50 ] || fail "the detached boardmond did not stop"
    sleep 0.1
done
bm=
echo "e2e_boardmond: ok"
