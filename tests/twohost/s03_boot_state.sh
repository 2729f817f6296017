# S3: both boards sit in their boot state: each monitor finds its board halted, each hapair has it
# loaded (the load command boots it), and then the pair settles as in S1.
. "$(dirname "$0")/harness.sh"
th_init s03
th_sims
thctl a bm 1 bootsilent >/dev/null
thctl b bm 1 bootsilent >/dev/null
th_monitors UNKNOWN
th_hapairs
th_wait_out a "Board 1, Node 1  Loading board..."
th_wait_out b "Board 1, Node 2  Loading board..."
th_settle 40
for x in a b; do
    grep -q "BRD1 STATE:HMRS_UNKNOWN  *EVENT:HMAPI_EV_LOAD " "$dir/$x/bm.err" || fail "host $x's board was not loaded"
    thctl "$x" bm 1 show | grep -q "booting=0" || fail "host $x's board did not boot"
done
echo "PASS: S3"
