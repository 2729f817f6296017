#!/bin/sh
# End to end at a terminal: the real qbsim with the example boards, sccpload loading the sample
# sccp.cfg, then sccpkit and m3uakit run under tmux (a server of its own, its socket in the test's directory, a
# fixed window size), typed at with send-keys and read back with capture-pane. Every wait is for a
# line on the screen, with a bound.
set -u
qbsim=$1 qbsimctl=$2 sccpload=$3 sccpkit=$4 m3uakit=$5 boards=$6 cfg=$7
. "$(dirname "$0")/qbsim_env.sh"
command -v tmux >/dev/null 2>&1 || fail "tmux is needed: the consoles are tested at a terminal"
qbsim_start "$qbsim" -c "$boards"
tm() { tmux -S "$dir/tmux.sock" "$@"; }
trap 'tm kill-server 2>/dev/null; kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT

"$sccpload" -f "$cfg" >/dev/null 2>&1 || fail "sccpload failed"

win=kit
screen() { tm capture-pane -p -J -S -2000 -t "$win"; }
count() { screen | grep -cF -- "$1"; }
# Waits until the screen shows text at least n times (default once).
wait_for() {
    n=${2:-1} i=0
    until [ "$(count "$1")" -ge "$n" ]; do
        i=$((i + 1))
        [ $i -le 400 ] || fail "waited in vain for '$1' ($n): $(screen)"
        sleep 0.05
    done
}
type_line() { tm send-keys -t "$win" -l -- "$1" && tm send-keys -t "$win" Enter; }

tm new-session -d -s kit -x 200 -y 60 \
    "QB_SIM_DIR='$dir' '$sccpkit' -p ITU; echo \"EXIT=\$?\"; sleep 600" || fail "tmux did not start"

# The prompt shows before any input is read.
wait_for "SccpKit[1]>" 1
type_line "USAP 0 CONFIG"
wait_for "aicEnabled     = ENABLED"
wait_for "SccpKit[1]>" 2
for line in "swType         = 4" "bkupPcInd      = 1" "numOpc         = 2" "OPC            = 1-10-3" \
    "conPcList[1]    = 1-10-5" "OPC            = 1-10-6" "addrMsk.strg   = fff0" "hopCnt         = 12" \
    "qThresh1 = 500   qThresh2 = 900   qThresh3 = 1200"; do
    screen | grep -qxF -- "$line" || fail "USAP 0 CONFIG lacks '$line': $(screen)"
done

# GENERAL CONFIG stops at each pause; text typed there is not run as a command.
type_line "GENERAL CONFIG"
wait_for "Press the Enter key to continue . . ."
[ "$(count "scliTimer.enable")" -eq 0 ] || fail "GENERAL CONFIG did not stop at its pause: $(screen)"
type_line "USAP 0 STATUS"
wait_for "Press the Enter key to continue . . ." 2
[ "$(count "scliTimer.enable = 1  scliTimer.value = 2")" -eq 1 ] || fail "no timers after the pause: $(screen)"
tm send-keys -t kit Enter
wait_for "MemThresh1 = 10"
wait_for "SccpKit[1]>" 3
[ "$(count "Calling SccpGetUSapStatus")" -eq 0 ] || fail "text typed at a pause was run: $(screen)"

# An over-long line runs once: its first 255 characters are the command, the rest is dropped.
long="HELP Q$(printf '%300s' '')HELP BOARD"
type_line "$long"
wait_for "SccpKit[1]>" 4
wait_for "Syntax: QUIT"
[ "$(count "Syntax: BOARD")" -eq 0 ] || fail "the rest of an over-long line was run: $(screen)"

# Ctrl-D at the prompt ends the console with its closing lines and status 0.
tm send-keys -t kit C-d
wait_for "EXIT="
screen | grep -qxF "Calling SccpMgmtTerm( 1 )" || fail "no closing lines: $(screen)"
screen | grep -qxF "EXIT=0" || fail "sccpkit did not exit with 0: $(screen)"

# m3uakit shows the statistics the board reports and sends its control actions.
counters=0001000000000000000000000000000700000000000000000000000000000000$(printf '%0184d' 0)
"$qbsimctl" lm 1 0x15 counters 3 1 "$counters" >/dev/null || fail "qbsimctl could not set the NSAP counters"
win=m3ua
tm new-window -d -n m3ua \
    "QB_SIM_DIR='$dir' '$m3uakit'; echo \"EXIT=\$?\"; sleep 600" || fail "no m3uakit window"
wait_for "m3uakit[1]>" 1
type_line "stats nsap 1"
wait_for "m3uakit[1]>" 2
screen | grep -qF "=========M3UA NSAP 1 Statistics since" || fail "no NSAP statistics: $(screen)"
# (the terminal shows the tab before each row as blanks)
screen | grep -qF "Data          7               0" || fail "NSAP counters: $(screen)"
type_line "ASSOC TERM 3"
wait_for "m3uakit[1]>" 3
ctl=$("$qbsimctl" lm 1 0x15 controls) || fail "qbsimctl lm controls failed"
[ "$(echo "$ctl" | head -1)" = "ok 1 controls" ] || fail "the board did not get one control: $ctl"
# From entity 137 to board 1: element 8 (PSP), instance 3; payload 8.. action word 0x67, sub word 1, id 3.
echo "$ctl" | sed -n 2p | grep -q "^89001501" || fail "control request header: $ctl"
echo "$ctl" | sed -n 2p | cut -c57-64,129-148 | grep -qx "0008000300670001000300000000" ||
    fail "control request: $ctl"
tm send-keys -t m3ua C-d
wait_for "EXIT="
# (m3uakit ends without a line of its own: the status follows its last prompt)
screen | grep -q "^m3uakit\[1\]>EXIT=0$" || fail "m3uakit did not exit with 0: $(screen)"
echo "e2e_consoles_tmux: ok"
