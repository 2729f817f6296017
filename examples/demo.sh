#!/bin/sh
# Runs the system on simulated boards: builds if needed, starts qbsim with the example boards in a
# temporary directory, shows the boards and exchanges a message with a task on each.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/default"
if [ ! -f "$build/CMakeCache.txt" ]; then
    (cd "$top" && cmake --preset default >/dev/null)
fi
cmake --build "$build" -j8 >/dev/null
dir=$(mktemp -d /tmp/qbdemo.XXXXXX)
"$build/sim/qbsim" -d "$dir" -c "$top/examples/boards.conf" >"$dir/qbsim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$dir"' EXIT INT TERM
i=0
until grep -q "qbsim: ready" "$dir/qbsim.out" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 100 ] || { echo "qbsim did not start" >&2; cat "$dir/qbsim.out" >&2; exit 1; }
    sleep 0.1
done
export QB_SIM_DIR="$dir"
"$build/sim/qbsimctl" boards
"$build/examples/chnping" 1 2 3
# The board configuration console: switch, clock, one E1 trunk, one port and one IP interface.
"$build/tools/boardcfg/boardcfg" -b 1 -f "$top/examples/boardcfg.cmd"
# The SCCP service: sccpdemo sends a unit-data request to board 1; the answer is handed to the
# board's SS7 data task, and sccpdemo prints it as the library decoded it.
"$build/examples/sccpdemo" -b 1 >"$dir/sccpdemo.out" 2>&1 &
demo=$!
i=0
until "$build/sim/qbsimctl" ss7 frames 1 | grep -q '^01001e01.\{80\}a3'; do
    i=$((i + 1))
    [ $i -le 100 ] && kill -0 $demo 2>/dev/null || { cat "$dir/sccpdemo.out" >&2; exit 1; }
    sleep 0.1
done
"$build/sim/qbsimctl" ss7 send 1 1 30 0 b1 0001 00000000 000000 09010001430000123408 \
    0f010001120800120406442143658709 000000 48454c4c4f >/dev/null
status=0
wait $demo || status=$?
cat "$dir/sccpdemo.out"
[ $status -eq 0 ] || exit $status
# The ISUP service: isupdemo binds ISUP on board 1 and sends a connect request; the board's SS7
# data task answers with a connect indication, which isupdemo prints as the library decoded it.
"$build/examples/isupdemo" -b 1 >"$dir/isupdemo.out" 2>&1 &
demo=$!
i=0
until "$build/sim/qbsimctl" ss7 frames 1 | grep -q '^010014010c02'; do
    i=$((i + 1))
    [ $i -le 100 ] && kill -0 $demo 2>/dev/null || { cat "$dir/isupdemo.out" >&2; exit 1; }
    sleep 0.1
done
"$build/sim/qbsimctl" ss7 send 1 1 20 0 0e 0001000001000000020000000300 000001010a "$(printf '%0144d' 0)" >/dev/null
wait $demo || status=$?
grep -v '^Entering isupCmdOpenDoneInd$' "$dir/isupdemo.out"
exit $status
