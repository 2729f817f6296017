#!/bin/bash
# End to end: the real boardcfg against qbsim: options, command files, keyboard input (through a
# pipe and through a terminal), messages from the board, over-long lines and the end of input.
set -u
qbsim=$1 qbsimctl=$2 boardcfg=$3
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -b 1:pci:0x3431 -b 2:pci:0x3431

# Waits (at most 10 s) until the file holds the text.
wait_for() {
    local i=0
    until grep -qF -- "$2" "$1" 2>/dev/null; do
        i=$((i + 1))
        [ $i -le 200 ] || fail "no \"$2\" in $1: $(cat "$1")"
        sleep 0.05
    done
}
# CPU ticks a process has used.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# The process lives and does not spin for a second.
idles() {
    local pid=$1 before after
    kill -0 "$pid" 2>/dev/null || fail "$2: the process ended"
    before=$(ticks "$pid")
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "$2: the process ended"
    after=$(ticks "$pid")
    [ $((after - before)) -lt 20 ] || fail "$2: the process spins ($((after - before)) ticks a second)"
}

usage=$(printf '\nQB Configuration Utility V2.0\n\nUsage:\n  %s [-b board] [-c chan] [-f inputfile] [-v]\nwhere                                               [DEFAULT]\n  -b : sets QB board number to connect to           [board 1]\n  -c : sets host CHN channel number to attach to    [chan 3]\n  -f : sets an input filename of commands to issue  [NONE]\n  -v : activates verbose mode                       [OFF]\n  -k : register for keyboard input                  [OFF]\n' "$boardcfg")
for args in "-x" "-c 256" "-c -1"; do
    out=$("$boardcfg" $args 2>/dev/null)
    rc=$?
    [ $rc -eq 1 ] || fail "boardcfg $args: status $rc"
    [ "$out" = "$usage" ] || fail "boardcfg $args: usage text: $out"
done

# Boards that cannot be the target: outside 1..32 (refused) or without a card.
err=$("$boardcfg" -b 33 2>&1 >/dev/null </dev/null)
rc=$?
[ $rc -eq 1 ] || fail "-b 33: status $rc"
[ "$err" = "ERROR: board number 33 is outside 1..32." ] || fail "-b 33: $err"
err=$("$boardcfg" -b 289 2>&1 >/dev/null </dev/null) && fail "-b 289 (board 33 narrowed to 1) ran"
[ "$err" = "ERROR: board number 289 is outside 1..32." ] || fail "-b 289: $err"
err=$("$boardcfg" -b 5 2>&1 >/dev/null </dev/null)
rc=$?
[ $rc -eq 1 ] || fail "-b 5: status $rc"
case "$err" in
"ERROR: could not open driver."$'\n'"       CHN error: "*) ;;
*) fail "-b 5: $err" ;;
esac

out=$("$boardcfg" -f "$dir/none.txt" 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "missing file: status $rc"
[ "$out" = "Cannot open file $dir/none.txt" ] || fail "missing file: $out"

# A command file: the frame's commands, comments, errors; q does not stop the file.
cat >"$dir/cmds" <<'CMDS'
# a comment
   ! another
cp $2
cp ?
? cp
cp two
cp 3
cp 40
boardcfg
q
FROB 1
CMDS
out=$("$boardcfg" -f "$dir/cmds" 2>"$dir/err")
rc=$?
[ $rc -eq 0 ] || fail "command file: status $rc"
help=$'\nSet target CP number (destination QB board number)\n\nSYNTAX: cp <CP number>\n'
expected="$help"$'\n'"$help"$'\nError: Expecting <CP number>\n[boardcfg] Invalid command. Type "?" for command list.\n[FROB] Invalid command. Type "?" for command list.'
[ "$out" = "$expected" ] || fail "command file output: $out"
grep -q "^ERROR: could not open driver.$" "$dir/err" || fail "cp 3 without a card: $(cat "$dir/err")"
grep -q "^ERROR: board number 40 is outside 1..32.$" "$dir/err" || fail "cp 40: $(cat "$dir/err")"

# Lines of 255 characters run; longer ones are refused whole, their tail does not run.
line255="boardcfg$(printf '%*s' 246 '')x"
line256="boardcfg$(printf '%*s' 247 '')x"
line300="$(printf '%*s' 290 '')cp 2 FROB"
printf '%s\n%s\n%s\r\n%s\nZZ\n' "$line255" "$line256" "$line255" "$line300" >"$dir/long"
out=$("$boardcfg" -f "$dir/long" 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "long lines: status $rc"
inv='[boardcfg] Invalid command. Type "?" for command list.'
refused="ERROR: line longer than 255 characters in $dir/long not run."
expected="$inv"$'\n'"$refused"$'\n'"$inv"$'\n'"$refused"$'\n[ZZ] Invalid command. Type "?" for command list.'
[ "$out" = "$expected" ] || fail "long lines: $out"

# Keyboard lines through a pipe: prompt, cp, a message before any request, an over-long line, q.
mkfifo "$dir/kbd"
"$boardcfg" -k <"$dir/kbd" >"$dir/kout" 2>&1 &
pid=$!
exec 7>"$dir/kbd"
wait_for "$dir/kout" "(1) boardcfg> "
echo "cp 2" >&7
wait_for "$dir/kout" "(2) boardcfg> "
"$qbsimctl" inject 2 3 0302f1020008000000000000 >/dev/null || fail "inject failed"
wait_for "$dir/kout" "Unexpected message received"
printf '%s\n' "$(printf '%*s' 127 '')" >&7 # 127 blanks: a line that fits, and is empty
printf 'cp 1%*sFROB\n' 124 '' >&7           # 128 characters: refused, no FROB
wait_for "$dir/kout" "ERROR: input line longer than 127 characters not run."
echo "q" >&7
exec 7>&-
wait "$pid"
rc=$?
[ $rc -eq 0 ] || fail "keyboard q: status $rc"
grep -q FROB "$dir/kout" && fail "the tail of an over-long line ran: $(cat "$dir/kout")"
expected=$'(1) boardcfg> (2) boardcfg> Unexpected message received\n(2) boardcfg> ERROR: input line longer than 127 characters not run.\n(2) boardcfg> '
[ "$(cat "$dir/kout")" = "$expected" ] || fail "keyboard session: $(cat -A "$dir/kout")"

# End of keyboard input: the null device, and a pipe whose writer has gone. The program idles.
"$boardcfg" -k </dev/null >"$dir/null.out" 2>&1 &
pid=$!
wait_for "$dir/null.out" "(1) boardcfg> "
idles "$pid" "end of input (null device)"
kill "$pid"
wait "$pid" 2>/dev/null
[ "$(cat "$dir/null.out")" = "(1) boardcfg> " ] || fail "end of input printed: $(cat "$dir/null.out")"
true | "$boardcfg" -k >"$dir/pipe.out" 2>&1 &
pid=$!
wait_for "$dir/pipe.out" "(1) boardcfg> "
idles "$pid" "end of input (closed pipe)"
kill "$pid"
wait "$pid" 2>/dev/null
# With a command file the file runs on to its end.
printf 'boardcfg\n' >"$dir/one"
out=$("$boardcfg" -k -f "$dir/one" </dev/null 2>&1) || fail "-k -f at end of input: status $?"
[ "$out" = "$inv" ] || fail "-k -f at end of input: $out"

# Through a terminal: the prompt, a help and quit.
if command -v tmux >/dev/null 2>&1; then
    tm() { tmux -S "$dir/tmux.sock" "$@"; }
    tm new-session -d -x 120 -y 40 "$boardcfg -k -b 2; echo boardcfg-ended-\$?; sleep 30" || fail "tmux"
    trap 'tm kill-server 2>/dev/null; kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT
    screen() { tm capture-pane -p; }
    i=0
    until screen | grep -qF "(2) boardcfg>"; do
        i=$((i + 1)); [ $i -le 200 ] || fail "no prompt on the terminal: $(screen)"; sleep 0.05
    done
    tm send-keys "q ?" Enter
    i=0
    until screen | grep -qF "Quit the BOARDCFG utility"; do
        i=$((i + 1)); [ $i -le 200 ] || fail "no help on the terminal: $(screen)"; sleep 0.05
    done
    tm send-keys "q" Enter
    i=0
    until screen | grep -qF "boardcfg-ended-0"; do
        i=$((i + 1)); [ $i -le 200 ] || fail "q did not end boardcfg: $(screen)"; sleep 0.05
    done
fi
echo "e2e_boardcfg: ok"
