#!/bin/bash
# End to end: boardcfg's switching, clock, port, trunk and IP commands run from command files
# against qbsim, asserting the requests on the board's record and the exact lines printed.
set -u
qbsim=$1 qbsimctl=$2 boardcfg=$3
. "$(dirname "$0")/qbsim_env.sh"
qbsim_start "$qbsim" -b 1:pci:0x3431 -b 2:pci:0x3431

n=0
# Runs the lines (one argument each) as a command file; $out is what boardcfg printed.
run() {
    n=$((n + 1))
    printf '%s\n' "$@" >"$dir/cmd$n"
    out=$(timeout 20 "$boardcfg" -f "$dir/cmd$n" 2>&1)
    local rc=$?
    [ $rc -eq 0 ] || fail "[$*]: status $rc: $out"
}
sim() { "$qbsimctl" "$@" || fail "qbsimctl $*"; }
swi_count() { sim swi requests 1 | head -1 | cut -d' ' -f2; }
swi_last() { sim swi requests 1 | tail -1; }
ip_count() { sim messages 1 0xf2 | head -1 | cut -d' ' -f2; }
ip_last() { sim messages 1 0xf2 | tail -1 | cut -d' ' -f2; }
# The hex of bytes [from, from + len) of the last IP request.
ip_bytes() { ip_last | cut -c$((2 * $1 + 1))-$((2 * ($1 + $2))); }
expect_out() { [ "$out" = "$1" ] || fail "[$2]: printed
$out
expected
$1"; }

# Switching requests: command line, what it prints, the request the board decodes.
zero60=$(printf '0%.0s' $(seq 1 68))
e1=0a71000f1f00ffffffff0002020a15000055
j1=400000000000ffffffff0002020a15000355
while IFS='@' read -r cmd printed request; do
    [ -n "$cmd" ] || continue
    before=$(swi_count)
    run "$cmd"
    expect_out "$printed" "$cmd"
    if [ "$request" = none ]; then
        [ "$(swi_count)" = "$before" ] || fail "[$cmd] sent a request: $(swi_last)"
    else
        [ "$(swi_last)" = "$request" ] || fail "[$cmd] request: $(swi_last), expected $request"
    fi
done <<TABLE
clock net=2 a 8k osc@@0xe 1 36 5 4 2 1 1 0 1 0
clock A AB@@0xe 1 36 5 8 0 3 0 0 0 0
clock a a - -@@0xe 1 36 5 8 0 1 0 3 0 0
clock nr1 - 15m net=3@@0xe 1 36 5 10 0 0 1 1 4 3
clock net a@ERROR: Expecting NET=<network>@none
clock osc a 8k net@ERROR: Expecting NET=<fallback network>@none
clock sec8k a@ERROR: Expecting clock source of a|b|nr1|nr2|net|osc|mvip|hmvip|sc2|sc4|sc8|-@none
clock a x@ERROR: Expecting output signals of a|b|2|4|8|ab|a2|a4|a8|b2|b4|b8|ab2|ab4|ab8|-@none
clock a@ERROR: Expecting: clock <source>[=<network>] <outsigs> [<netref speed> [<FALLBACK>]]@none
netref x nr1@@0xb 1 16 0 1 0
netref 2 nr12 20m@@0xb 1 16 2 3 2
netref 2 nr3@ERROR: Expecting output signals of nr1|nr2|nr12|-@none
enable@@0x2 0
disable@@0x1 0
reset@@0x8 0
connect h 1 2 l 3 4@@0x5 1 0 1 2 1 3 4
connect x 1 2 h 3 4@ERROR: Expecting inbus of h100|local@none
connect h 1 2 y 3 4@ERROR: Expecting outbus of h100|local@none
pattern h 3 4 0x1ff@@0xa 1 0 3 4 bytes ff
break LOCAL 3 4@@0x3 1 1 3 4
port 5 e 1 3@@0x15 1 0 0 161 198 5 1 1 0 3
port 5 t 2 3 56@@0x15 1 0 0 161 198 5 2 1 4 3
port 7 j 1 1-24@@0x15 1 0 0 161 198 7 5 1 0 2147549208
port 6 e 2 *@@0x15 1 0 0 161 198 6 4 1 4 2147483647
port 9 h 3 7@@0x15 1 0 0 161 198 9 1 0 3 7
port 5 h 1 *@Error: timeslot * (HSL) only supported for E1|T1|J1 ports@none
port 5 e 1 * 56@Error: <speed> not applicable to high speed link (HSL)@none
port 5 e 1 1-24 56@Error: <speed> not applicable to hyperchannels@none
port 5 e 1 9-3@Error: Unknown <slot> value [9-3] for port 5. Expecting numeric timeslot | range | *@none
port 5 e 1 3 32@ERROR: Expecting speed of 64|56|48@none
port 5 l 0 3@Error: <outstream> on the local bus is a trunk number (1..n)@none
port 5 e 0 3@Error: <outstream> on the local bus is a trunk number (1..n)@none
speed 5 48@@0x15 1 0 0 161 202 5 3 0 0 0
e1cfg 1 ccs hdb3 monitor@@0x13 1 0 1 192 bytes 0304000000020000$e1$zero60
e1cfg 2 CASCRC nozcs false@@0x13 1 4 1 192 bytes 0601000000000000$e1$zero60
J1CFG 1 d4 b8zs 0 true@@0x13 1 0 160 192 bytes 0103000000010000$j1$zero60
t1cfg 3 f72 b7zs 3 false@@0x13 1 8 0 192 bytes 0802030000000000001100000000ffffffff0002020a15000055$zero60
t1cfg 2 esf b8zs 4 true@Error: Expecting line build out value of 0..3@none
t1cfg 0 esf b8zs 0 true@Error: Expecting trunk number as first parameter@none
t1cfg x esf b8zs 0 true@Error: Expecting trunk number as first parameter@none
e1cfg 1 ccs b8zs true@ERROR: Expecting encoding of nozcs|hdb3@none
e1cfg 1 ccs hdb3 yes@ERROR: Expecting local loop master of true|false@none
TABLE

# Option stores: the displays after start, edits, reset, the stop at the first failure.
run "e1opt"
e1show='Currently stored E1 optional parameters:
 
BIT OPTIONS:
  !exze     alm     !sa6sy    extiw    axra    !crci    !xcrci   !dcoxc   
   almf     axs      ebp     !dais    !daxlt   !dxja    !dcf     !cmipre  
  !afr      xsis     xsif     xs13     xs15    !swd     !asy4    !eqon    
  !rlm     !clos    !scf     
 
VALUES:
  xp0=$FF     xp1=$FF     xp2=$FF     xp3=$FF     
  ril=$2      slt=$2      pcd=$A      pcr=$15     
  xy=$1F      idle=$55    '
expect_out "$e1show" "e1opt"
run "t1opt"
expect_out 'Currently stored T1 optional parameters:
 
BIT OPTIONS:
  !exze    !sraf    !ais3    !ssc2    !rram    !los1    !sjr      axra    
  !crci    !xcrci   !dcoxc   !dais    !daxlt   !dxja    !dcf     !cmipre  
  !crc     !eqon    !rlm     !clos    !scf     !mfbs    !mcsp    !ssp     
  
 
VALUES:
  xp0=$FF     xp1=$FF     xp2=$FF     xp3=$FF     
  ril=$2      slt=$2      pcd=$A      pcr=$15     
  xy=$0       ssc=$0      idle=$55    ' "t1opt"
run "j1opt"
case "$out" in
"Currently stored J1 optional parameters:"*"!los1     sjr     !axra"*"xy=\$0       ssc=\$3      idle=\$55    ") ;;
*) fail "j1opt: $out" ;;
esac
while IFS='@' read -r lines printed bytes; do
    [ -n "$lines" ] || continue
    IFS=';' read -ra cmds <<<"$lines"
    run "${cmds[@]}" "e1cfg 1 ccs hdb3 true"
    expect_out "$printed" "$lines"
    got=$(swi_last | sed 's/.* bytes //' | cut -c17-52)
    [ "$got" = "$bytes" ] || fail "[$lines] option bytes $got, expected $bytes"
done <<'TABLE'
e1opt !alm xp0=5@@0871000f1f0005ffffff0002020a15000055
e1opt !alm xp0=5;e1opt exze@@0971000f1f0005ffffff0002020a15000055
e1opt xp0=32@ERROR: Option xp0 value ($20) out of range [0..$1F]@0a71000f1f00ffffffff0002020a15000055
e1opt alm=1@ERROR: invalid option type [$2] for alm@0a71000f1f00ffffffff0002020a15000055
e1opt xp0@ERROR: expecting xp0=<value> [0..$1F]@0a71000f1f00ffffffff0002020a15000055
e1opt EXZE@ERROR: Unknown option (EXZE)@0a71000f1f00ffffffff0002020a15000055
e1opt !reset@ERROR: Unknown ALL option (!reset)@0a71000f1f00ffffffff0002020a15000055
e1opt !ebp foo reset@ERROR: Unknown option (foo)@0a31000f1f00ffffffff0002020a15000055
e1opt !ebp reset@@0a71000f1f00ffffffff0002020a15000055
e1opt exze sa6sy axs=1 idle=0@ERROR: invalid option type [$2] for axs@0f71000f1f00ffffffff0002020a15000055
e1opt exze sa6sy !alm !extiw !axra crci xcrci dcoxc !almf !axs !ebp dais daxlt dxja dcf ril=7@@050e0f0f1f00ffffffff0002020a15000055
TABLE
# Each run starts from the defaults: the stores live as long as the program.
run "t1opt crc reset" "t1opt"
case "$out" in *"!crc "*) ;; *) fail "t1opt crc reset: $out" ;; esac

# IP requests: command lines, what they print, bytes of the request (offset:hex ...).
while IFS='@' read -r lines printed checks; do
    [ -n "$lines" ] || continue
    IFS=';' read -ra cmds <<<"$lines"
    before=$(ip_count)
    run "${cmds[@]}"
    expect_out "$printed" "$lines"
    if [ "$checks" = none ]; then
        [ "$(ip_count)" = "$before" ] || fail "[$lines] sent: $(ip_last)"
        continue
    fi
    for c in $checks; do
        at=${c%%:*} hex=${c#*:}
        got=$(ip_bytes "$at" $((${#hex} / 2)))
        [ "$got" = "$hex" ] || fail "[$lines] bytes at $at: $got, expected $hex ($(ip_last))"
    done
done <<'TABLE'
mate 10.1.2.3@@4:0070 8:00000001000000010000000000000000 44:00000001444444440a010203 56:00000000
mate none@@8:00000001 44:0000000100000000
mate 10.1.2.256@10.1.2.256 is not a valid IP Address, expecting a.b.c.d syntax@none
mate 10.1.2@10.1.2 is not a valid IP Address, expecting a.b.c.d syntax@none
ifopt mtu 1400;ifcreate 1 dhcp@@8:00000042 44:00000001 48:00000014 404:00000001 412:00000578
ifopt MTU=1400;ifopt !pingblock;ifcreate 2 10.3.9.15 255.255.255.0@@44:00000002 48:0000001d 52:11111111 64:444444440a03090f 96:44444444ffffff00 212:00000000 404:00000000 408:00000000
ifcreate 1 10.3.9.15 255.255.255.0 10.1.1.1@@48:00000005 212:0a010101
ifopt pingblock 1@ERROR: Expecting option of optName (see help)@none
ifopt dhcp@ERROR: Unknown Option name ID [0x4]@none
ifopt mtu x@ERROR: x is not a valid value (expecting numeric)@none
ifcreate 1 DHCP@ERROR: Expecting addressing control keyword DHCP or IP address and mask@none
ifcreate x dhcp@Invalid Inerface number (x)@none
ifcreate 1 10.3.9.15 255.255.255.0 1.2@1.2 is not a valid Gateway address, expecting a.b.c.d syntax@none
gateway 10.0.0.0 255.0.0.0 10.3.9.1@@8:00000033 44:444444440a000000 76:44444444ff000000 108:444444440a030901
gateway 10.0.0.0 255.0.0.0 10.3.9@10.3.9 is not a valid Gateway Address@none
route add 10.0.0.0 255.0.0.0 3@@8:00000032 108:00000003
route add 10.0.0.0 255.0.0.0 10.3.9.1@@8:00000033 108:444444440a030901
route add 10.0.0.0 255.0.0.0 1.2@Invalid interface number or gateway address@none
route del 10.0.0.0 255.0.0.0 3@Error: Unknown route command del. Expecting ADD@none
route add 10.0.0.0 255.0.0.0 3 4@Invalid Syntax, use route ? for correct syntax@none
route add 10.0.0.256 255.0.0.0 3@10.0.0.256 is not a valid IP Address, expecting a.b.c.d syntax@none
ethtrace * on@@8:00000055 44:000000000000002f
ethtrace 1 on 12@@44:000000010000000c
ethtrace 1 off@@44:0000000100000000
ethtrace 2 info@@44:000000020000002f
ethtrace 1 on 0@Cannot activate tracing to host channel 0 - specify OFF to deactivate tracing@none
ethtrace 0 on@Expecting interface number (1 based)@none
ethtrace 1 up@ERROR: Expecting command of on|off|info@none
ethcfg 1 auto@@8:00000052 44:0000000100000004 64:00000200
ethcfg 1 100 full mdix@@64:00000112
ethcfg 2 10 half@@44:00000002 64:00000221
ethcfg 1 100@Duplex need to be specified@none
ethcfg 1 10 auto@Invalid Duplex when speed is not Auto@none
ethcfg 0 auto@Expecting Ethernet interface number (1 based)@none
TABLE
run "ethcfg 1 10 some"
expect_out $'ERROR: Expecting duplex of auto|full|half\nInvalid duplex' "ethcfg 1 10 some"
run "ethcfg 1 10 full x"
expect_out $'ERROR: Expecting mdix control of mdix|nomdix\nInvalid mdix control' "ethcfg 1 10 full x"
run "ifopt ipv6" "ifopt arpmax=3" "ifopt !qbapi" "ifopt"
case "$out" in
*"  ipv6Support     : ENABLED "$'\n'*"  arpMaxRetries   : 3"$'\n'*) ;;
*) fail "ifopt display: $out" ;;
esac

# Printers against replies the board was set to give, or that its state gives.
w() { printf '%08x' "$@"; }
zeros() { printf '0%.0s' $(seq 1 $((8 * $1))); }
sim swi data 2 7 "$(w 3 0 1 0 1 2 1 3 3 32 0xa0 0 0xf0 128 0xa1)" >/dev/null
run "cp 2" "caps"
expect_out 'H.100/H.110 Switching Capabilities:
===================================
    dvrrevision = $3
         domain = $0
        routing = $1
       blocking = $0
     swstandard = $1
  swstdrevision =  2
     hwstandard = $1
  hwstdrevision =  3
numlocalstreams = $3

Local Stream Capabilities:
  Stream # Device ID       Timeslots
  ======== =============== =========
    0      T1/E1 TRUNK     32
    2      COMM PROCESSOR  128' "caps"
run "cp 2" "clock net=2 ab 8k osc" "getclock" "disable" "status" "enable" "status"
expect_out '       Clock Type: H100
     Clock Source: NETWORK
          Network: 2

       Clock Mode: MASTER A & B
    Auto Fallback: ENABLED
Fallback Occurred: NO
   Clock Status A: GOOD
   Clock Status B: GOOD
  Status Netref 1: GOOD
  Status Netref 2: GOOD
H.100/H.110 Switch State: DISABLED

     Clock Source: NETWORK
          Network: 2
    NETREF Source: NOT DRIVEN
H.100/H.110 Switch State: ENABLED

     Clock Source: NETWORK
          Network: 2
    NETREF Source: NOT DRIVEN' "getclock and status"
sim swi fault 2 0 "data=$(w 0 5 1 0 0x10 0 1 0 1 2 3)" >/dev/null
run "cp 2" "getclock"
expect_out '       Clock Type: H100
     Clock Source: INTERNAL OSC
          Network: 0

       Clock Mode: [$00000010]
    Auto Fallback: DISABLED
Fallback Occurred: YES
   Clock Status A: GOOD
   Clock Status B: BAD
  Status Netref 1: UNKNOWN
  Status Netref 2: [$00000003]' "getclock with values without rows"
query_head='----- Input ---------           ----- Output --------
 Bus  Stream:Timeslot   Mode     Bus  Stream:Timeslot  Pattern
===== ===============  =======  ===== ===============  ======='
sim swi fault 2 7 "data=$(w 7 1 2)0955" >/dev/null
run "cp 2" "sample l 2 3" "pattern h 3 4 0x55" "query h 3 4" "connect l 1 2 h 3 5" "query h 3 5" "break h 3 5" "query h 3 5" "query h 3 6"
expect_out "  sample(LOCAL - 2:3) >> [\$FF]
$query_head
                       PATTERN  H100     3  :   4      \$55
$query_head
LOCAL    1  :   2      CONNECT  H100     3  :   5      \$FF
$query_head
$query_head
[\$07]    1  :   2      [\$0009]  H100     3  :   6      \$FF" "sample and query"

# Ports: 10, 0, 32 and 5 in use leave 81 free.
ports=("cp 2" "port 1 e 1 *" "port 2 t 1 1-24" "port 3 h 1 3 56")
for p in $(seq 4 10) $(seq 65 101); do ports+=("port $p l 2 $((p % 32))"); done
run "${ports[@]}" "ports"
ports_head='           ----- Input ---------  ----- Output --------
Port Speed  Bus  Stream:Timeslot   Bus  Stream:Timeslot
==== ===== ===== ===============  ===== ==============='
[ "$(echo "$out" | head -6)" = "$ports_head
   1 HSL    LOCAL    0  :32767-65535   LOCAL    0  :32767-65535
   2 Hyper. LOCAL    0  :  1- 24   LOCAL    0  :  1- 24
   3 56 Kb  H100     1  :   3      H100     1  :   3" ] || fail "ports: $out"
echo "$out" | grep -qx "  65 64 Kb  LOCAL    4  :   1      LOCAL    4  :   1" || fail "ports, stream 3: $out"
[ "$(echo "$out" | tail -2)" = "
81 ports not currently in use." ] || fail "ports count: $out"
[ "$(echo "$out" | wc -l)" = $((3 + 47 + 2)) ] || fail "ports lines: $out"
# An unknown speed ends its reply; a reply for a stream that is no local stream is refused.
sim swi fault 2 0 "data=$(w 1 0xa1 0xcb 0 0 0 0 0 0 9)$(zeros 217)" >/dev/null
sim swi fault 2 1 "data=$(w 7 0xa1 0xcb)$(zeros 224)" >/dev/null
run "cp 2" "ports"
expect_out "$ports_head
Error: Unknown speed [0x9]
Invalid response to the local stream query: device \$A1, parameter \$CB, stream \$7
$(echo "$out" | sed -n '6,$p')" "ports with bad replies"
echo "$out" | tail -1 | grep -qx "27 ports not currently in use." || fail "ports with bad replies: $out"

# Completion codes end the wait and let the next line run.
inv='[boardcfg] Invalid command. Type "?" for command list.'
sim swi fault 1 0 code=0xd3 >/dev/null
run "enable" "boardcfg"
expect_out "  Error code: INVALID_TIMESLOT
$inv" "enable refused"
sim swi fault 1 0 code=0xc7 >/dev/null
run "enable" "boardcfg"
expect_out "  Error code: [\$000000C7]
$inv" "enable refused without a row"
sim ip fault 1 0 code=0x1c000003 >/dev/null
run "mate none" "boardcfg"
expect_out "  Error code: IP:UNKNOWN_COMMAND
$inv" "IP reply refused"
sim ip fault 1 0 type=3 >/dev/null
run "mate none" "boardcfg"
expect_out "Invalid IP notification message received.
  Error code: IP:UNKNOWN_COMMAND
$inv" "IP reply of type 3"

# Order: each request waits for the reply before it.
sim swi fault 1 0 delay=300 >/dev/null
sim swi fault 1 1 delay=300 >/dev/null
run "caps" "status" "boardcfg"
case "$out" in
"H.100/H.110 Switching Capabilities:"*"numlocalstreams = \$8"*"H.100/H.110 Switch State: "*"$inv") ;;
*) fail "caps then status: $out" ;;
esac
sim swi fault 2 1 code=0xd2 >/dev/null
run "cp 2" "ports" "caps" "boardcfg"
[ "$(echo "$out" | grep -c "^  Error code: INVALID_STREAM$")" = 1 ] || fail "ports refused: $out"
[ "$(echo "$out" | grep -c "^Response \[GET_LOCAL_STREAM_INFO\] received when expecting response to GET_SWITCH_CAPS.$")" = 2 ] ||
    fail "ports refused, late replies: $out"
echo "$out" | grep -q "numlocalstreams = \$3" || fail "ports refused, then caps: $out"
[ "$(echo "$out" | tail -1)" = "$inv" ] || fail "ports refused: the file did not run on: $out"

# Help: "<command> ?" and "? <command>" give the same text, with the command's lines.
while IFS='@' read -r cmd line; do
    [ -n "$cmd" ] || continue
    run "$cmd ?"
    a=$out
    run "? $cmd"
    [ "$a" = "$out" ] || fail "help of $cmd differs: $a / $out"
    printf '%s\n' "$a" | grep -qxF -- "$line" || fail "help of $cmd lacks [$line]: $a"
done <<'TABLE'
clock@  <fallback network> = 1..n (where n is maximum network available)
netref@  <netref speed> = 8K | 15M | 20M    [DEFAULT 8KHz]
connect@  <outslot>   = outbound timeslot: 0-127(Hbus), 0-127(Local)
pattern@  <pattern>   = pattern to issue : 0-255
break@SYNTAX: break <outbus> <outstream> <outslot>
sample@  <inslot>    = inbound timeslot : 0-127(Hbus), 0-127(Local)
query@  <outbus>    = H (H.100/H.110) | L (local bus)
port@                NOTE: high speed link speed = 1984 Kb (E1); 1536 Kb (T1|J1)
speed@  <speed>     = 56 | 48 | 64 (speed of connection [in  Kb])
e1cfg@  <framing>   = CCS | CAS | CCSCRC | CASCRC
t1cfg@  <build_out> = 0(0 dB) | 1(-7.5 dB) | 2(-15 dB) | 3(-22.5 dB)
j1cfg@Configure trunk as J1 mode                   [XConfigCarrier]
e1opt@    XY=0..31       IDLE=0..255
t1opt@    MFBS   MCSP   SSP
j1opt@    XY=0..31       SSC=0..3        IDLE=0..255
ifopt@  ARPUNUSED  <arpUnusedTime>
ifcreate@  ifcreate 1 10.3.9.15 255.255.255.0 10.1.1.1  : Iface w/ source route gateway
gateway@    will be sent to the gateway address.
route@  route add  11.0.0.0   255.0.0.0      10.3.9.1 : Adds GW Router
ethtrace@  ON            = start tracing to the default host channel (47)
ethcfg@  <mdix control> = MDIX | NOMDIX (ignored if speed = AUTO)
caps@Query H.100/H.110 switch capabilities        [GetSwitchCaps]
TABLE
run "clock ?"
expect_out '
Set the H.100/H.110 clock registers          [ConfigBoardClock]

SYNTAX: clock <source>[=<network>] <outsigs> [<netref speed> [<FALLBACK>]]

where
  <source>           = A | B | NR1 | NR2 | NET=<network> |
                       OSC | SEC8K | MVIP | -
  <network>          = 1..n (where n is maximum network available)
  <outsigs>          = A | B | - (None)
  <netref speed>     = 8K | 15M | 20M | - (None)
 
<FALLBACK> = <fallback source>[=<fallback network>]
where
  <fallback source>  = A | B | NR1 | NR2 | NET=<fallback network> | OSC
  <fallback network> = 1..n (where n is maximum network available)' "clock ?"
echo "e2e_boardcfg_cmds: ok"
