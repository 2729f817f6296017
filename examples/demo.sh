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
