# The two-host harness, sourced by every two-host scenario (bash). Host A is node 1 at 198.18.0.1,
# host B node 2 at 198.18.0.2, each in a network namespace of its own with its own simulator,
# monitor and hapair; the two hosts' taps hang on a vde_switch each, joined by a wirefilter.
#
#   th_init NAME [WIREFILTER OPTIONS]  checks what the harness needs (else SKIP, exit 77), removes
#                                 what killed runs left, makes the run's directory, the two
#                                 namespaces and the link (e.g. -d 50+10 for delay and jitter), and
#                                 starts the packet recorder on A's tap ($dir/rec.log)
#   th_sim X                      qbsim with board 1 on host X (a or b); thctl X ... drives it
#   th_monitor X [STATE]          boardmond -d -c with the hot-swap stand-in, waited for until the
#                                 board reaches STATE (STARTED, and its network is reported;
#                                 UNKNOWN for a board in its boot state); its load command
#                                 reboots the board
#   th_sims, th_monitors [STATE]  th_sim, th_monitor on both hosts
#   th_hapairs [OPTIONS]          both hapairs, B's as soon as A has been heard at B's input
#   th_pair [OPTIONS]             both hosts started together, waited for until A is primary and B
#                                 backup, both with their networks up
#   th_hapair X [OPTIONS]         hapair -b 1 -n N -m MATE [OPTIONS]; standard input a held-open
#                                 FIFO (th_say X LINE), standard output in $dir/X/out (each line
#                                 timed in $dir/X/out.ts), the trace in $dir/X/trace
#   th_drop a2b|b2a|all           drops the mate datagrams at the receiver's input
#   th_loss PCT                   drops PCT % of the datagrams at random, at both inputs
#   th_heal                       removes every drop
#   th_inject X SRC SPORT DPORT HEX...  datagrams with a forged source, sent from host X to the other
# Waits are bounded and fail the test with the evidence (outputs, recorded datagrams).
# TH_KEEP=1 keeps the run's directory (later runs leave it too).
set -u

th_prefix=qbth
th_skip() {
    echo "SKIP: two-host tests need network namespaces: $*"
    exit 77
}

fail() {
    echo "FAIL: $*"
    th_evidence
    echo "FAIL: $*"
    exit 1
}

# What the hosts printed and sent, for a failure's report.
th_evidence() {
    local x f
    for x in a b; do
        for f in out err bm.err trace; do
            [ -s "$dir/$x/$f" ] || continue
            echo "--- host $x: $f (last 40 lines)"
            tail -n 40 "$dir/$x/$f"
        done
        [ -d "$dir/$x/sim" ] || continue
        echo "--- host $x: board manager history (runstates)"
        thctl "$x" bm 1 history 2>/dev/null | grep runstate | tail -n 20
    done
    if [ -s "$dir/rec.log" ]; then
        echo "--- datagrams on A's tap (last 40)"
        th_datagrams | tail -n 40
    fi
}

# The run's names: namespaces and directory carry our prefix and the pid of the test's shell, so
# that a later run can tell a dead run's leftovers from a live one's.
th_init() {
    th_name=$1
    shift
    # Nothing the harness starts keeps a descriptor of whatever ran the test (a lock, a pipe): a
    # daemon left behind would hold it.
    local fd
    for fd in $(ls /proc/$$/fd); do
        case $fd in
        0 | 1 | 2 | 255) ;;
        *) [ "$fd" -lt 255 ] && eval "exec $fd>&-" ;;
        esac
    done
    [ "$(id -u)" -eq 0 ] || th_skip "not root"
    [ -c /dev/net/tun ] || th_skip "no /dev/net/tun"
    local t
    for t in ip nft vde_switch wirefilter; do
        command -v "$t" >/dev/null 2>&1 || th_skip "no $t"
    done
    th_reap
    ns_a="$th_prefix-$$-$th_name-a"
    ns_b="$th_prefix-$$-$th_name-b"
    ip netns add "$ns_a" 2>/dev/null || th_skip "ip netns add fails"
    ip netns add "$ns_b" 2>/dev/null || { ip netns del "$ns_a"; th_skip "ip netns add fails"; }
    # The load command of hmi.cfg is lower-cased by the monitor: the directory has no capitals.
    dir="/tmp/$th_prefix-$$-$th_name"
    rm -rf "$dir"
    mkdir -p "$dir/a" "$dir/b"
    trap th_cleanup EXIT
    trap 'exit 1' INT TERM
    : >"$dir/pids"
    th_node_a=1 th_node_b=2
    th_ip_a=198.18.0.1 th_ip_b=198.18.0.2
    th_link "$@"
    th_record
}

# Removes what runs that are no longer alive left: their namespaces (and whatever still runs in
# them), their link processes and their directories.
th_reap() {
    local ns pid d p
    for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$th_prefix-[0-9]*-"); do
        pid=${ns#"$th_prefix"-}
        pid=${pid%%-*}
        kill -0 "$pid" 2>/dev/null && continue
        for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
        ip netns del "$ns" 2>/dev/null
    done
    for d in /tmp/"$th_prefix"-[0-9]*-*; do
        [ -d "$d" ] || continue
        pid=${d#/tmp/"$th_prefix"-}
        pid=${pid%%-*}
        kill -0 "$pid" 2>/dev/null && continue
        th_kill_pidfiles "$d"
        [ -e "$d/kept" ] || rm -rf "$d"
    done
}

# Ends the link processes of a run directory by their pid files (when the pid is still theirs).
th_kill_pidfiles() {
    local f p
    for f in "$1"/*.pid; do
        [ -f "$f" ] || continue
        p=$(cat "$f" 2>/dev/null)
        [ -n "$p" ] || continue
        if tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline" | grep -qE "vde_switch|wirefilter"; then
            kill "$p" 2>/dev/null
        fi
    done
}

th_cleanup() {
    local rc=$? p n ns
    trap - EXIT
    exec 7>&- 8>&- 2>/dev/null
    for p in $(tac "$dir/pids" 2>/dev/null); do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
    n=0
    for p in $(cat "$dir/pids" 2>/dev/null); do
        while kill -0 "$p" 2>/dev/null && [ $n -lt 40 ]; do
            n=$((n + 1))
            sleep 0.05
        done
        kill -9 "$p" 2>/dev/null
    done
    th_kill_pidfiles "$dir"
    for ns in "$ns_a" "$ns_b"; do
        for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
        ip netns del "$ns" 2>/dev/null
    done
    if [ -n "${TH_KEEP:-}" ]; then
        : >"$dir/kept"
        echo "kept: $dir"
    else
        rm -rf "$dir"
    fi
    exit $rc
}

# th_bg X COMMAND...: runs the command in host X's namespace in the background and remembers its
# pid (ip netns exec and env replace themselves, so $! is the program). Redirections of the call
# apply to the caller for the call's time: plain files only (the FIFOs of hapair are opened by its
# own background command).
th_bg_pid=
th_bg() {
    local x=$1
    shift
    ip netns exec "$(th_ns "$x")" "$@" &
    th_bg_pid=$!
    echo "$th_bg_pid" >>"$dir/pids"
}

th_ns() { if [ "$1" = a ]; then echo "$ns_a"; else echo "$ns_b"; fi; }
th_other() { if [ "$1" = a ]; then echo b; else echo a; fi; }
th_ip() { if [ "$1" = a ]; then echo "$th_ip_a"; else echo "$th_ip_b"; fi; }
th_node() { if [ "$1" = a ]; then echo "$th_node_a"; else echo "$th_node_b"; fi; }
thctl() {
    local x=$1
    shift
    "$TH_QBSIMCTL" -d "$dir/$x/sim" "$@"
}
th_now() { "$TH_TOOL" now; }

# th_until SECONDS COMMAND...: true once the command succeeds, false when the time runs out.
th_until() {
    local limit=$(($(th_now) + $1 * 1000000000))
    shift
    until "$@"; do
        [ "$(th_now)" -lt "$limit" ] || return 1
        sleep 0.02
    done
}

th_link() {
    local x ns
    for x in a b; do
        ns=$(th_ns "$x")
        ip -n "$ns" link set lo up || fail "lo up in $ns"
        ip netns exec "$ns" vde_switch -s "$dir/sw$x" -t qbtap -d -p "$dir/sw$x.pid" >/dev/null 2>&1 ||
            fail "vde_switch in $ns"
        th_until 5 test -s "$dir/sw$x.pid" || fail "vde_switch of $x wrote no pid"
        th_until 5 ip -n "$ns" link show qbtap >/dev/null 2>&1 || fail "no tap in $ns"
        ip -n "$ns" addr add "$(th_ip "$x")/24" dev qbtap || fail "address in $ns"
        ip -n "$ns" link set qbtap up || fail "tap up in $ns"
        ip netns exec "$ns" nft -f - <<'NFT' || fail "nft in $ns"
table inet qbth {
    chain input {
        type filter hook input priority 0; policy accept;
    }
}
NFT
        th_count_rule "$x"
    done
    wirefilter -v "$dir/swa:$dir/swb" "$@" --daemon --pidfile "$dir/wf.pid" >/dev/null 2>&1 || fail "wirefilter"
    th_until 5 test -s "$dir/wf.pid" || fail "wirefilter wrote no pid"
}

th_record() {
    th_bg a "$TH_TOOL" rec qbtap "$dir/rec.log" >"$dir/rec.ready"
    th_until 5 grep -q ready "$dir/rec.ready" || fail "the recorder did not start"
}

# th_rule X RULE: adds a rule to host X's input chain.
th_rule() { ip netns exec "$(th_ns "$1")" nft add rule inet qbth input "$2" || fail "nft rule $2 on $1"; }

th_drop() {
    case $1 in
    a2b) th_rule b "ip saddr $th_ip_a meta l4proto udp drop" ;;
    b2a) th_rule a "ip saddr $th_ip_b meta l4proto udp drop" ;;
    all) th_drop a2b && th_drop b2a ;;
    *) fail "th_drop a2b|b2a|all" ;;
    esac
}

th_loss() {
    th_rule a "ip saddr $th_ip_b meta l4proto udp numgen random mod 100 < $1 drop"
    th_rule b "ip saddr $th_ip_a meta l4proto udp numgen random mod 100 < $1 drop"
}

th_heal() {
    local x
    for x in a b; do
        ip netns exec "$(th_ns "$x")" nft flush chain inet qbth input || fail "nft flush on $x"
        th_count_rule "$x"
    done
}

# The first rule of an input chain counts the datagrams that reach port 1700, dropped or not.
th_count_rule() { th_rule "$1" "udp dport 1700 counter"; }
th_more_arrived() { [ "$(th_arrived "$1")" -gt "$2" ]; }
th_arrived() {
    ip netns exec "$(th_ns "$1")" nft list chain inet qbth input | awk '$1 == "udp" && $2 == "dport" && $3 == "1700" && $4 == "counter" {print $6}'
}

th_inject() {
    local x=$1 src=$2 sport=$3 dport=$4
    shift 4
    ip netns exec "$(th_ns "$x")" "$TH_TOOL" inject "$src" "$sport" "$(th_ip "$(th_other "$x")")" "$dport" "$@" ||
        fail "inject from $x"
}

th_sim() {
    local x=$1
    mkdir -p "$dir/$x/sim"
    echo "board 1 pci 0x3431 0x0101 0x0001" >"$dir/$x/boards.conf"
    th_bg "$x" "$TH_QBSIM" -d "$dir/$x/sim" -c "$dir/$x/boards.conf" >"$dir/$x/sim.out" 2>&1
    th_until 10 grep -q "qbsim: ready" "$dir/$x/sim.out" || fail "qbsim of $x did not start"
}

# Whether host X's monitor listens for HMI clients (port 4801 on the namespace's loopback).
th_listening() { ip netns exec "$(th_ns "$1")" cat /proc/net/tcp | grep -q ":12C1 00000000:0000 0A"; }

th_monitor() {
    local x=$1 state=${2:-STARTED}
    # A load reboots the board: it leaves whatever state it was in (silent, failed) and reports
    # itself started after the boot delay.
    printf '#!/bin/sh\nc="%s -d %s bm 1"\n$c bootsilent && $c resume && exec $c boot\n' \
        "$TH_QBSIMCTL" "$dir/$x/sim" >"$dir/$x/load.sh"
    chmod +x "$dir/$x/load.sh"
    printf 'ALARM_LEVEL 3\nTRACE ON\nBOARD_NUMBER1 1\nSS7LOAD_FILE1 "%s"\n' "$dir/$x/load.sh" >"$dir/$x/hmi.cfg"
    th_bg "$x" env -u QB_IPS_PORT QB_SIM_DIR="$dir/$x/sim" LD_LIBRARY_PATH="$TH_HOTSWAP_DIR" \
        "$TH_BOARDMOND" -d -c "$dir/$x/hmi.cfg" >"$dir/$x/bm.out" 2>"$dir/$x/bm.err"
    eval "th_bm_$x=$th_bg_pid"
    th_until 10 th_listening "$x" || fail "boardmond of $x does not listen"
    th_until 10 grep -q "BRD1 STATE:----->  *EVENT:HMRS_$state" "$dir/$x/bm.err" ||
        fail "board of $x did not reach $state"
    # A started board's link and network come with its next status message. A hapair that opens
    # before then learns its network only after the pick, and the pick then goes by connectivity
    # (an unknown network loses to one that is up) rather than by the node numbers.
    if [ "$state" = STARTED ]; then
        th_until 10 grep -Eq "BRD1 STATE:HMRS_STARTED +EVENT:HMAPI_EV_NET_(UP|DOWN)" "$dir/$x/bm.err" ||
            fail "board of $x reported no network state"
    fi
}

th_hapair() {
    local x=$1 fd
    shift
    rm -f "$dir/$x/in" "$dir/$x/out.pipe"
    mkfifo "$dir/$x/in" "$dir/$x/out.pipe"
    "$TH_TOOL" stamp "$dir/$x/out" "$dir/$x/out.ts" <"$dir/$x/out.pipe" &
    echo $! >>"$dir/pids"
    # Its standard input opens once the FIFO has a writer (below), its output once stamp reads.
    ip netns exec "$(th_ns "$x")" env -u QB_IPS_PORT QB_SIM_DIR="$dir/$x/sim" QB_ORV_LOG="$dir/$x/trace" \
        "$TH_HAPAIR" -b 1 -n "$(th_node "$x")" -m "$(th_ip "$(th_other "$x")")" "$@" \
        <"$dir/$x/in" >"$dir/$x/out.pipe" 2>"$dir/$x/err" &
    eval "th_ha_$x=$!"
    echo $! >>"$dir/pids"
    if [ "$x" = a ]; then fd=7; else fd=8; fi
    eval "exec $fd>\"\$dir/\$x/in\""
}

# Whether A is primary and B backup: the run state each board got last, and what each printed.
th_settled() {
    [ "$(th_last_rs a)" = 3 ] && [ "$(th_last_rs b)" = 2 ] &&
        th_has_out a "Board 1, Node 1  Now operating as primary" && th_has_out b "Board 1, Node 2  Now operating as backup"
}

th_sims() {
    th_sim a
    th_sim b
}
th_monitors() {
    th_monitor a "$@"
    th_monitor b "$@"
}

# th_hapairs [OPTIONS]: A's hapair, and B's once A's first activation request has reached B's
# input: each request then meets a mate that is not yet running or still starting, never one that
# has already seen its network up (which would win the pick with the better connectivity).
th_hapairs() {
    local n
    n=$(th_arrived b)
    th_hapair a "$@"
    th_until 10 th_more_arrived b "$n" || fail "no datagram from A reached B"
    th_hapair b "$@"
}

th_pair() {
    th_sims
    th_monitors
    th_hapairs "$@"
    th_settle
}

# th_settle [SECONDS]: waits until the pair has settled and both networks are reported up.
th_settle() {
    th_until "${1:-30}" th_settled || fail "the pair did not settle with A primary and B backup"
    th_wait_out a "Board network connectivity UP"
    th_wait_out b "Board network connectivity UP"
}

# th_say X LINE: a console line to host X's hapair.
th_say() {
    if [ "$1" = a ]; then printf '%s\n' "$2" >&7; else printf '%s\n' "$2" >&8; fi
}

# th_wait_out X TEXT [SECONDS]: waits for a line of host X's output that holds the text.
th_has_out() { grep -qF -- "$2" "$dir/$1/out" 2>/dev/null; }
th_wait_out() {
    th_until "${3:-15}" th_has_out "$1" "$2" || fail "host $1 did not print [$2]"
}
# th_wait_state X STATE [SECONDS]: asks host X's console for its status until it shows the
# controller's state.
th_wait_state() {
    local limit=$(($(th_now) + ${3:-10} * 1000000000)) n
    until th_has_out "$1" "State          : $2"; do
        [ "$(th_now)" -lt "$limit" ] || fail "host $1 did not reach state $2"
        n=$(grep -c "^State          : " "$dir/$1/out")
        th_say "$1" S
        th_until 2 th_more_out "$1" "^State          : " "$n" || fail "host $1 showed no status"
    done
}
# th_out_time X TEXT: the time of the first output line of host X that holds the text.
th_out_time() { grep -F -- "$2" "$dir/$1/out.ts" | head -n 1 | cut -d' ' -f1; }
# th_more_out X PATTERN N: more than N output lines of host X match the pattern.
th_more_out() { [ "$(grep -c -- "$2" "$dir/$1/out")" -gt "$3" ]; }
th_ended() { ! kill -0 "$1" 2>/dev/null; }
# th_after NS: the clock has passed the time.
th_after() { [ "$(th_now)" -ge "$1" ]; }

# th_runstates X [SINCE]: "<ns> <state>" for each run-state message host X's board received
# (after the time SINCE).
th_runstates() {
    thctl "$1" bm 1 history | awk -v since="${2:-0}" '$2 == "runstate" && $1 > since {print $1, $3}'
}
th_has_rs() { th_runstates "$1" "${3:-0}" | grep -q " $2\$"; }
# th_wait_rs X STATE [SECONDS [SINCE]]: waits until host X's board got a run-state message STATE.
th_wait_rs() {
    th_until "${3:-15}" th_has_rs "$1" "$2" "${4:-0}" || fail "host $1's board got no run state $2"
}
th_last_rs() { th_runstates "$1" | tail -n 1 | cut -d' ' -f2; }

# th_datagrams: the recorded mate datagrams, one a line:
#   <ns> <in|out> <src:port> <dst:port> <type> <node> <reason> <network> <extracting> <hex>
th_datagrams() {
    awk '
    BEGIN {
        split("20002011 HEARTBEAT 20002012 FAILURE 20002021 ACTVRQST 20002022 ACTVCFM 20002023 ACTVREJ " \
              "20002031 SWOVERRQST 20002032 SWOVERCFM 20002033 SWOVERREJ 20002041 TKOVERRQST 20002042 TKOVERCFM " \
              "20002043 TKOVERREJ 20002051 UPTKOVRQST 20002052 UPTKOVCFM 20002053 UPTKOVREJ 20002061 DNSWOVRQST " \
              "20002062 DNSWOVCFM 20002063 DNSWOVREJ", w, " ")
        for (i = 1; i in w; i += 2) name[w[i]] = w[i + 1]
    }
    function byte(h, i) { return substr(h, 2 * i + 1, 2) }
    function num(h, i) { return index("0123456789abcdef", substr(byte(h, i), 1, 1)) * 16 - 17 + \
                                index("0123456789abcdef", substr(byte(h, i), 2, 1)) }
    {
        h = $5
        t = byte(h, 7) byte(h, 6) byte(h, 5) byte(h, 4)
        n = (t in name) ? name[t] : "0x" t
        if (length(h) < 32) n = "SHORT"
        print $1, $2, $3, $4, n, num(h, 9), num(h, 10), num(h, 11), num(h, 12), h
    }' "$dir/rec.log"
}
# th_sent X TYPE: the recorded datagrams of that type that host X sent.
th_sent() { th_datagrams | awk -v src="$(th_ip "$1"):" -v t="$2" 'index($3, src) == 1 && $5 == t'; }
th_has_sent() { [ -n "$(th_sent "$1" "$2" | awk -v since="${3:-0}" '$1 > since')" ]; }
th_wait_sent() {
    th_until "${3:-15}" th_has_sent "$1" "$2" "${4:-0}" || fail "host $1 sent no $2"
}

# th_ms NS1 NS2: the milliseconds from the first time to the second.
th_ms() { echo $((($2 - $1) / 1000000)); }
# th_within VALUE LOW HIGH WHAT: fails unless LOW <= VALUE <= HIGH.
th_within() {
    [ "$1" -ge "$2" ] && [ "$1" -le "$3" ] || fail "$4: $1 not in $2..$3"
}
