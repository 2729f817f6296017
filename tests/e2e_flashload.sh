#!/bin/sh
# End to end: the real qbsim process and flashload: a loader image burned into board 2 (model 8150)
# over a board channel, the board holding it, then shown over UDP from the board's address.
set -u
qbsim=$1 qbsimctl=$2 flashload=$3 boards=$4
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -c "$boards"
cd "$dir" || fail "no directory"

# A 3000-byte loader image with its version text " 4.1" after the marker.
{ printf 'loader image '; printf 'Version 4.1\0\0\0\0'; head -c 2972 /dev/zero | tr '\0' 'L'; } >loader.bin
[ "$(wc -c <loader.bin)" -eq 3000 ] || fail "the image is not 3000 bytes"

# The slot is erased (no model name): the check is overridden and the question answered.
out=$(printf 'y\n' | "$flashload" -b 2 -l 4 -w loader.bin -o) || fail "flashload -w failed: $out"
echo "$out" | grep -q "^FLASH image has no model name!$" || fail "no model-name line in: $out"
echo "$out" | grep -q "^FLASH image successfully Burned.$" || fail "no burn line in: $out"
held=$("$qbsimctl" flash 2 image 4) || fail "qbsimctl flash image failed: $held"
echo "$held" | grep -q "^ok 3000 bytes, record 00326370" || fail "the board holds: $held"

addr=$("$qbsimctl" flash 2 udp | sed -n 's/^ok //p')
[ -n "$addr" ] || fail "no UDP address"
out=$("$flashload" -i "$addr" -l 4 -v </dev/null) || fail "flashload -i -v failed: $out"
echo "$out" | grep -q "^  Version No.  : 4$" || fail "no version line in: $out"
echo "$out" | grep -q "^  Image Size   : 3000$" || fail "no size line in: $out"
echo "e2e_flashload: ok"
