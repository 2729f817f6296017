#!/bin/sh
# End to end: alarmview on simulated boards. Alarms are board messages on the alarm channel: the line
# with and without the severity column, the header, lost counts, short messages, boards above 32,
# texts without NUL and the copy file; board events (STOP, INSERT) from the real boardmond through
# hmisvc; the options.
set -u
qbsim=$1 qbsimctl=$2 alarmview=$3 boardmond=$4 hmistop=$5 hotswapdir=$6
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start_boards "$qbsim" <<'B'
board 1 pci 0x3431 0x0101 0x0001
board 2 pci 0x500E 0x0102 0x0002
B
export TZ=UTC

# The HMI port of this run: one that nothing on the machine listens on.
use_free_ips_port 7

av= bm=
stop_av() {
    [ -n "$av" ] && kill "$av" 2>/dev/null && wait "$av" 2>/dev/null
    av=
    exec 3>&- 2>/dev/null
}
trap 'stop_av; [ -n "$bm" ] && kill "$bm" 2>/dev/null && wait "$bm" 2>/dev/null; kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT

# until_in <file> <text>: waits (bounded) for a line holding the text.
until_in() {
    i=0
    until grep -qF -- "$2" "$1" 2>/dev/null; do
        i=$((i + 1))
        [ $i -le 200 ] || fail "no [$2] in $1: $(cat "$1" 2>/dev/null)"
        sleep 0.05
    done
}

# Runs alarmview with the arguments; its standard input a pipe kept open on descriptor 3.
run_av() {
    rm -f "$dir/in"
    mkfifo "$dir/in"
    "$alarmview" "$@" <"$dir/in" >"$dir/out" 2>"$dir/err" &
    av=$!
    exec 3>"$dir/in"
    until_in "$dir/out" "====="
}

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# alarm <board> <time> <task> <lost> <number> <severity> <source and text, hex> [length]: an AlarmRecord
# in hex, its length big-endian as the board sends it.
alarm() {
    t=$(hex "$3")
    while [ ${#t} -lt 24 ]; do t="${t}00"; done
    len=${8:-$((56 + ${#7} / 2))}
    printf '0c%02x000c%04x0000%08x%016d%s%08x%04x%04x%032d%s' "$1" "$len" "$2" 0 "$t" "$4" "$5" "$6" 0 "$7"
}
texts() { printf '%s00%s00' "$(hex "$1")" "$(hex "$2")"; }
ch=20
inject() { "$qbsimctl" inject "$1" "$ch" "$2" >/dev/null || fail "inject to board $1"; }
lines() { grep -c "" "$dir/out"; }
# expect <n> <line>: the output's line n is the line.
expect() {
    i=0
    until [ "$(sed -n "${1}p" "$dir/out")" = "$2" ]; do
        i=$((i + 1))
        [ $i -le 200 ] || fail "line $1 is not [$2]: $(cat "$dir/out")"
        sleep 0.05
    done
}

# --- options ---
"$alarmview" -x >"$dir/o" 2>&1
[ $? -eq 1 ] || fail "-x does not exit 1"
[ "$(cat "$dir/o")" = "
Alarm Monitor V3.0 : Hit Return to exit

Usage: $alarmview [-c chan] [-f outfilename] [-s]" ] || fail "-x: $(cat "$dir/o")"
for a in -c0 "-c 0" -c256 "-c 99999999999999999999"; do
    # shellcheck disable=SC2086
    "$alarmview" $a >"$dir/o" 2>&1
    [ $? -eq 2 ] || fail "$a does not exit 2"
    grep -qx "Usage: $alarmview \[-c chan\] \[-f outfilename\] \[-s\]" "$dir/o" || fail "$a: $(cat "$dir/o")"
done
"$alarmview" -c >"$dir/o" 2>&1
[ $? -eq 1 ] && grep -qx "Error: expecting channel number after -c option." "$dir/o" || fail "-c alone: $(cat "$dir/o")"
"$alarmview" -c x >"$dir/o" 2>&1
[ $? -eq 1 ] || fail "-c x does not exit 1"
"$alarmview" -f >"$dir/o" 2>&1
[ $? -eq 1 ] && grep -qx "Error: expecting filename after -f option." "$dir/o" || fail "-f alone: $(cat "$dir/o")"
"$alarmview" -f "$dir/no/such" >"$dir/o" 2>&1
[ $? -eq 1 ] && grep -qx "Cannot open file $dir/no/such" "$dir/o" && grep -q "^Usage: " "$dir/o" || fail "-f unopenable: $(cat "$dir/o")"
"$alarmview" word >"$dir/o" 2>&1
[ $? -eq 1 ] || fail "a word without - does not exit 1"

# --- without a monitor: the HMI open fails, the program runs on ---
run_av -S -C 20 -f "$dir/copy.txt"
grep -qx "Error \[.*\] opening HMI service, hot swap functionality disabled" "$dir/err" || fail "no HMI line: $(cat "$dir/err")"
expect 4 "<MM/DD/YY HH:MM:SS> TaskName Bd Sev Number Message"
expect 5 "========= ========= ======== == === ====== $(printf "%037d" 0 | tr 0 =)"
inject 1 "$(alarm 1 0 TASK 0 42 3 "$(texts SRC "link down")")"
expect 6 "<01/01/70 00:00:00> TASK  1 [E]     42 link down"
inject 2 "$(alarm 2 86399 TWELVECHARSX 0 65535 7 "$(texts SRC "sev")")"
expect 7 "<01/01/70 23:59:59> TWELVECHARSX  2 [?]  65535 sev"
# Lost counts 0, 3, 3, 5, 2, then 0 after a count of 5 on board 1.
for n in 0 3 3 5 2 5 0; do inject 1 "$(alarm 1 60 T "$n" 1 1 "$(texts S "lost $n")")"; done
expect 8 "<01/01/70 00:01:00> T  1 [I]      1 lost 0"
expect 9 "<01/01/70 00:01:00> T  1 [I]      1 lost 3"
expect 10 "<01/01/70 00:01:00> INTERNAL  1 [W]      0 WARNING: 3 alarm messages reported lost"
expect 11 "<01/01/70 00:01:00> T  1 [I]      1 lost 3"
expect 12 "<01/01/70 00:01:00> T  1 [I]      1 lost 5"
expect 13 "<01/01/70 00:01:00> INTERNAL  1 [W]      0 WARNING: 2 more alarm messages lost (total of 5 lost)"
expect 14 "<01/01/70 00:01:00> T  1 [I]      1 lost 2"
expect 15 "<01/01/70 00:01:00> INTERNAL  1 [W]      0 WARNING: 2 alarm messages lost during reboot"
expect 16 "<01/01/70 00:01:00> T  1 [I]      1 lost 5"
expect 17 "<01/01/70 00:01:00> INTERNAL  1 [W]      0 WARNING: 3 more alarm messages lost (total of 5 lost)"
expect 18 "<01/01/70 00:01:00> T  1 [I]      1 lost 0"
# A 40-byte message, a board above 32 (its count untouched), texts that end without NUL.
inject 1 "$(alarm 1 0 T 0 1 0 "" 40 | cut -c1-80)"
expect 19 "Message of 40 bytes too small to be alarm"
inject 1 "$(alarm 33 0 T 9 1 0 "$(texts SRC "board 33")")"
expect 20 "Message from invalid board number: 33"
inject 2 "$(alarm 2 0 T 0 5 4 "$(hex SRC)00$(hex "no end")")"
expect 21 "<01/01/70 00:00:00> T  2 [C]      5 no end"
inject 2 "$(alarm 2 0 T 0 6 0 "$(hex "SOURCEONLY")")"
expect 22 "<01/01/70 00:00:00> T  2 [S]      6 "
# The header's length cuts the text: 56 + "S\0" + 3 bytes.
inject 2 "$(alarm 2 0 T 0 7 0 "$(texts S "abcdef")" 61)"
expect 23 "Message of 61 bytes too small to be alarm"
inject 2 "$(alarm 2 0 T 0 8 0 "$(texts S "abcdefgh")" 63)"
expect 24 "<01/01/70 00:00:00> T  2 [S]      8 abcde"
# A text is printed as it stands, never as a format.
inject 2 "$(alarm 2 0 "%s%n" 0 9 0 "$(texts S "100%s%n %d")")"
expect 25 "<01/01/70 00:00:00> %s%n  2 [S]      9 100%s%n %d"
sed -n '4,$p' "$dir/out" | cmp -s - "$dir/copy.txt" || fail "copy file differs: $(cat "$dir/copy.txt")"
# Return ends the program with status 0.
echo >&3
wait "$av"
[ $? -eq 0 ] || fail "Return does not end with status 0"
av=
exec 3>&-

# --- without -s, on channel 12 ---
ch=12
run_av
expect 4 "<MM/DD/YY HH:MM:SS> TaskName Bd Number Message"
expect 5 "========= ========= ======== == ====== $(printf "%041d" 0 | tr 0 =)"
inject 1 "$(alarm 1 0 TASK 0 42 3 "$(texts SRC "link down")")"
expect 6 "<01/01/70 00:00:00> TASK  1     42 link down"
stop_av

# --- board events from boardmond: STOP closes board 1's channel, INSERT reopens it ---
if [ ! -x "$boardmond" ]; then
    echo "boardmond is not built: no board events tested"
    exit 0
fi
printf 'ALARM_LEVEL 3\nBOARD_NUMBER1 1\nBOARD_NUMBER2 2\n' >"$dir/hmi.cfg"
LD_LIBRARY_PATH="$hotswapdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$boardmond" -d -c "$dir/hmi.cfg" >"$dir/bm.out" 2>"$dir/bm.err" &
bm=$!
until_in "$dir/bm.out" "HMI: SS7 Monitor version 1.0"
i=0
until "$hmistop" 1 probe >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -le 200 ] || fail "no HMI server"
    sleep 0.05
done
run_av -s
[ ! -s "$dir/err" ] || fail "the HMI open failed: $(cat "$dir/err")"
inject 1 "$(alarm 1 0 T 4 1 1 "$(texts S before)")"
expect 6 "<01/01/70 00:00:00> T  1 [I]      1 before"
expect 7 "<01/01/70 00:00:00> INTERNAL  1 [W]      0 WARNING: 4 alarm messages reported lost"
"$hmistop" 1 stop || fail "hmiStop of board 1 failed"
# Once the channel is closed no stream is bound on board 1's channel 12 (the probes that still came
# print their line).
i=0 n=$(lines)
until ! "$qbsimctl" inject 1 12 "$(alarm 1 0 T 4 1 1 "$(texts S gone)")" >/dev/null 2>&1; do
    i=$((i + 1)) n=$((n + 1))
    [ $i -le 200 ] || fail "board 1's channel stays open after STOP"
    sleep 0.05
done
[ $n -eq 7 ] || expect $n "<01/01/70 00:00:00> T  1 [I]      1 gone"
inject 2 "$(alarm 2 0 T 0 2 1 "$(texts S board2)")"
expect $((n + 1)) "<01/01/70 00:00:00> T  2 [I]      2 board2"
"$qbsimctl" hotswap insert 1 >/dev/null || fail "hotswap insert"
i=0
until "$qbsimctl" inject 1 12 "$(alarm 1 0 T 6 1 1 "$(texts S again)")" >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -le 200 ] || fail "board 1's channel is not reopened after INSERT: $(cat "$dir/out")"
    sleep 0.05
done
expect $((n + 2)) "<01/01/70 00:00:00> T  1 [I]      1 again"
# The lost count of 4 survived the closing.
expect $((n + 3)) "<01/01/70 00:00:00> INTERNAL  1 [W]      0 WARNING: 2 more alarm messages lost (total of 6 lost)"
stop_av
echo "e2e_alarmview: ok"
