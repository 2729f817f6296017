#!/bin/sh
# End to end: boardcons on simulated boards, the console task being the generic task of channel 6
# (echo, silent or a fixed reply): the bytes that reach the board, the text printed back, the lines
# that end it, the end of input; board events (STOP, INSERT) from the real boardmond through hmisvc;
# the options.
set -u
qbsim=$1 qbsimctl=$2 boardcons=$3 boardmond=$4 hmistop=$5 hotswapdir=$6
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start_boards "$qbsim" <<'B'
board 1 pci 0x3431 0x0101 0x0001
board 2 pci 0x500E 0x0102 0x0002
board 3 pex 0x500E 0x0103 0x0003
B

use_free_ips_port 11

bc= bm=
stop_bc() {
    [ -n "$bc" ] && kill "$bc" 2>/dev/null && wait "$bc" 2>/dev/null
    bc=
    exec 3>&- 2>/dev/null
}
trap 'tmux -S "$dir/tmux.sock" kill-server 2>/dev/null; stop_bc; [ -n "$bm" ] && kill "$bm" 2>/dev/null && wait "$bm" 2>/dev/null; kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT

out_has() { grep -qF -- "$1" "$dir/out"; }
out_is() { [ "$(cat "$dir/out")" = "$1" ]; }
# The hex of the messages that board B's channel C received, one a line.
msgs() { "$qbsimctl" messages "$1" "$2" | sed -n '2,$p' | awk '{print $2}'; }
nmsgs() { msgs "$1" "$2" | grep -c .; }
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

run_bc() {
    rm -f "$dir/in"
    mkfifo "$dir/in"
    "$boardcons" "$@" <"$dir/in" >"$dir/out" 2>"$dir/err" &
    bc=$!
    exec 3>"$dir/in"
    [ -n "${with_monitor:-}" ] ||
        until_ok "boardcons did not start: $(cat "$dir/out" "$dir/err")" grep -q "hot swap" "$dir/err"
}

# --- options ---
banner="Console program V4.1 : [Hit Return to Activate, 'quit' to Exit]"
usage="Usage: $boardcons <-b board> <-c chan>"
check_opt() {
    status=$1 text=$2
    shift 2
    "$boardcons" "$@" >"$dir/o" 2>&1 </dev/null
    [ $? -eq "$status" ] || fail "$* does not exit $status"
    [ "$(cat "$dir/o")" = "$banner
$text" ] || fail "$*: $(cat "$dir/o")"
}
check_opt 1 "$usage" -x
check_opt 1 "$usage" word
for b in "-b 0" -b33 "-b 257" "-B 99999999999999999999"; do
    # shellcheck disable=SC2086
    check_opt 1 "Illegal board number!!
$usage" $b
done
for c in "-c 0" -c256 "-C 262"; do
    # shellcheck disable=SC2086
    check_opt 1 "Illegal channel number!!
$usage" $c
done
check_opt 1 "
Error: expecting board number after -b option." -b
check_opt 1 "
Error: expecting channel number after -c option." -c x

# --- without a monitor: the lines on the board, the text back ---
"$qbsimctl" task 3 7 silent >/dev/null
run_bc -B3 -C7
grep -qx "Error \[.*\] opening HMI service, hot swap functionality disabled" "$dir/err" || fail "no HMI line: $(cat "$dir/err")"
printf 'hello\n' >&3
until_ok "hello did not reach board 3 channel 7: $(msgs 3 7)" sh -c "[ \"\$('$qbsimctl' messages 3 7 | sed -n 2p | awk '{print \$2}')\" != '' ]"
# source 7, destination 0x0307, length 14, reserved 0, then the text and a carriage return.
[ "$(msgs 3 7 | sed -n 1p)" = "07000703000e0000$(hex hello)0d" ] || fail "hello on the board: $(msgs 3 7)"
printf '\n' >&3
until_ok "the empty line did not reach the board" sh -c "[ \$('$qbsimctl' messages 3 7 | sed -n '2,\$p' | grep -c .) -ge 2 ]"
[ "$(msgs 3 7 | sed -n 2p)" = "0700070300090000""0d" ] || fail "empty line on the board: $(msgs 3 7)"
# Q goes to the board; a line of 119 characters and one of 123 go out once each: the longer one's
# tail ("quit") is dropped, not run as a line of its own.
printf 'Q\n' >&3
l119=$(printf '%0119d' 7)
printf '%s\n%s%s\n' "$l119" "$l119" "quit" >&3
until_ok "the long lines did not reach the board: $(msgs 3 7)" sh -c "[ \$('$qbsimctl' messages 3 7 | sed -n '2,\$p' | grep -c .) -ge 5 ]"
[ "$(msgs 3 7 | sed -n 3p)" = "07000703000a0000$(hex Q)0d" ] || fail "Q on the board: $(msgs 3 7)"
[ "$(msgs 3 7 | sed -n 4p)" = "070007030080""0000$(hex "$l119")0d" ] || fail "119 characters: $(msgs 3 7 | sed -n 4p)"
[ "$(msgs 3 7 | sed -n 5p)" = "070007030080""0000$(hex "$l119")0d" ] || fail "123 characters: $(msgs 3 7 | sed -n 5p)"
kill -0 "$bc" || fail "the tail of a long line ended the console"
# Trailing control characters go; "quitting" ends it with status 0.
printf 'quitting\n' >&3
wait "$bc"
[ $? -eq 0 ] || fail "quitting does not end with status 0"
bc=
[ "$(nmsgs 3 7)" -eq 5 ] || fail "quitting was sent: $(msgs 3 7)"
exec 3>&-

# The board's text: 12 bytes without NUL, a text that looks like a format, up to a NUL.
"$qbsimctl" task 1 6 reply "0601060000140000$(hex "ABCDEFGHIJKL")" >/dev/null
run_bc
printf 'x\n' >&3
until_ok "no reply printed: $(cat "$dir/out")" out_is "$banner
ABCDEFGHIJKL"
"$qbsimctl" task 1 6 reply "06010600001b0000$(hex "100%s%n")00$(hex "after")" >/dev/null
printf 'y\n' >&3
until_ok "no format reply: $(cat "$dir/out")" out_is "$banner
ABCDEFGHIJKL100%s%n"
"$qbsimctl" task 1 6 echo >/dev/null
printf 'echoed\n' >&3
until_ok "no echo: $(cat "$dir/out")" out_has "100%s%nechoed"
# The end of input ends it with status 0.
exec 3>&-
wait "$bc"
[ $? -eq 0 ] || fail "the end of input does not end with status 0"
bc=

# --- at a terminal: board 2's task echoes what is typed; quit ends it ---
if command -v tmux >/dev/null 2>&1; then
    tm() { tmux -S "$dir/tmux.sock" "$@"; }
    screen() { tm capture-pane -p -J -t cons; }
    on_screen() { screen | grep -qF -- "$1"; }
    "$qbsimctl" task 2 6 echo >/dev/null
    tm new-session -d -s cons -x 120 -y 30 \
        "QB_SIM_DIR='$dir' QB_IPS_PORT=$port '$boardcons' -b 2; echo \"EXIT=\$?\"; sleep 600" || fail "tmux did not start"
    until_ok "no banner at the terminal: $(screen)" on_screen "$banner"
    until_ok "boardcons did not start at the terminal: $(screen)" on_screen "hot swap functionality disabled"
    tm send-keys -t cons -l -- "typed at a terminal" && tm send-keys -t cons Enter
    until_ok "the line was not echoed: $(screen)" sh -c "[ \$(tmux -S '$dir/tmux.sock' capture-pane -p -J -t cons | grep -c 'typed at a terminal') -ge 2 ]"
    tm send-keys -t cons -l -- "quit" && tm send-keys -t cons Enter
    until_ok "quit did not end it: $(screen)" on_screen "EXIT=0"
    tm kill-server 2>/dev/null
else
    echo "tmux is not installed: the terminal run is skipped"
fi

# --- board events from boardmond: STOP and INSERT for board 1, STOP for board 2 ---
if [ ! -x "$boardmond" ]; then
    echo "boardmond is not built: no board events tested"
    exit 0
fi
printf 'ALARM_LEVEL 3\nBOARD_NUMBER1 1\nBOARD_NUMBER2 2\n' >"$dir/hmi.cfg"
LD_LIBRARY_PATH="$hotswapdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$boardmond" -d -c "$dir/hmi.cfg" >"$dir/bm.out" 2>"$dir/bm.err" &
bm=$!
until_ok "no HMI server" "$hmistop" 1 probe
"$qbsimctl" task 1 6 silent >/dev/null
with_monitor=1
run_bc -b 1
# Lines are read once the HMI service is open.
printf 'ready\n' >&3
until_ok "boardcons did not start: $(cat "$dir/out" "$dir/err")" sh -c "'$qbsimctl' messages 1 6 | grep -q '$(hex ready)0d'"
[ ! -s "$dir/err" ] || fail "the HMI open failed: $(cat "$dir/err")"
"$hmistop" 2 stop || fail "hmiStop of board 2 failed"
"$hmistop" 1 stop || fail "hmiStop of board 1 failed"
until_ok "no Board removed!: $(cat "$dir/out")" out_is "$banner

Board removed!"
printf 'lost\n' >&3
until_ok "a line without a channel: $(cat "$dir/out")" out_is "$banner

Board removed!
Board removed!"
"$qbsimctl" hotswap insert 1 >/dev/null || fail "hotswap insert"
until_ok "no Board inserted!: $(cat "$dir/out")" out_is "$banner

Board removed!
Board removed!
Board inserted!"
before=$(nmsgs 1 6)
printf 'back\n' >&3
until_ok "no line sent after INSERT" sh -c "[ \$('$qbsimctl' messages 1 6 | sed -n '2,\$p' | grep -c .) -gt $before ]"
msgs 1 6 | tail -1 | grep -q "$(hex back)0d\$" || fail "back on the board: $(msgs 1 6)"
printf 'q\n' >&3
wait "$bc"
[ $? -eq 0 ] || fail "q does not end with status 0"
bc=
echo "e2e_boardcons: ok"
