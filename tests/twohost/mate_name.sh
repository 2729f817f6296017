# A mate host name that cannot be looked up, in a namespace with no route out (the words "-m10.1.2.3
# foo": a digit glued to -m takes the next word): hapair says so and exits 1 once its HMI contexts
# are open, before it starts the controller.
. "$(dirname "$0")/harness.sh"
th_init mate
th_sim a
th_monitor a
ip netns exec "$ns_a" env -u QB_IPS_PORT QB_SIM_DIR="$dir/a/sim" "$TH_HAPAIR" -b 1 -n 1 -m10.1.2.3 foo \
    </dev/null >"$dir/a/out" 2>"$dir/a/err"
rc=$?
[ "$rc" -eq 1 ] || fail "exit status $rc, not 1"
cat "$dir/a/out" "$dir/a/err" | grep -qx "ERROR: invalid mate IP address/host name \[foo\]" ||
    fail "no lookup error: $(cat "$dir/a/out" "$dir/a/err")"
grep -q "Now starting" "$dir/a/out" && fail "the controller ran"
echo "PASS: mate name"
