#!/bin/sh
# The load command of examples/hmi.cfg on simulated boards: boots board $1, which then reports
# itself started. QBSIMCTL names the simulator's client when it is not in the build tree.
set -eu
qbsimctl=${QBSIMCTL:-$(dirname "$0")/../build/default/sim/qbsimctl}
exec "$qbsimctl" bm "$1" boot
