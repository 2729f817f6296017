// isupload against a simulated board: what it prints on which stream, what the board stores and
// its exit status, for the sample file and a table of broken ones.
#include "isup_tables.h"
#include "isupadm.h"
#include "layer_mgr.h"
#include "qb_bytes.h"
#include "qbsim_testenv.h"
#include "recconv.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using qbsim::Bytes;
using qbsim::LayerMgrTask;

// A file that cannot be opened gives an empty string, the same as an empty file, so a run that
// wrote nothing and a missing capture look alike to the callers.
std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Takes the record by value, so the conversion to board order touches a copy and the caller can go
// on changing its host-order record, as the tests with several user SAPs do. The result covers the
// whole object, padding included, so a comparison with it is byte for byte.
template <typename R> Bytes board_bytes(R rec, const adm::FieldTable &t) {
    Bytes b(sizeof rec);
    std::memcpy(b.data(), &rec, sizeof rec);
    adm::convert_record(t, b.data(), b.size(), adm::Dir::ToBoard);
    return b;
}

// What one run of the program left behind. A status of -1 means no normal exit was seen, which no
// expected status in the tests matches.
struct LoadRun {
    int status = -1;
    std::string out; // standard output after the banner and the reading line
    std::string banner;
    std::string err;
};

// Each test gets its own simulated board, with one task standing in for the ISUP manager and
// recording what it receives. Within a test the board lives on across several runs, so requests
// and stored records accumulate.
class IsupLoad : public ::testing::Test {
public:
    void SetUp() override {
        env_ = std::make_unique<qbsim::TestSim>();
        sim_ = &env_->sim();
        dir_ = env_->dir();
        sim_->add_board(qbsim::TestSim::board(1));
        auto t = std::make_unique<LayerMgrTask>(qbsim::kIsupMgrChannel);
        // The raw pointer has to be taken before the move, because the simulator owns the task
        // afterwards and t is null.
        lm_ = t.get();
        sim_->set_task(1, qbsim::kIsupMgrChannel, std::move(t));
        // A failed start is fatal here, so googletest skips the test body instead of running it
        // without a board.
        ASSERT_TRUE(env_->start());
    }
    // Destroying the environment ends the life of the simulator and its task, so sim_ and lm_ must
    // not be used after this.
    void TearDown() override { env_.reset(); }

    // Runs the program through the shell from inside the test directory, so relative names such as
    // x.cfg and the default ISUP.cfg are found there. The args are not quoted: the shell splits
    // them into words, and a name with spaces would need its own quotes. The redirections truncate
    // out and err, so nothing from an earlier run is read back.
    LoadRun run(const std::string &args) {
        LoadRun r;
        const std::string cmd = "cd '" + dir_ + "' && '" ISUPLOAD_PATH "' " + args + " >'" + dir_ + "/out' 2>'" +
                                dir_ + "/err'";
        const int rc = std::system(cmd.c_str());
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        const std::string all = read_file(dir_ + "/out");
        // Must match the program's first output exactly, leading newline and path included;
        // otherwise nothing is split off and the whole output lands in out.
        const std::string head = "\n" ISUPLOAD_PATH ": ISUP configuration application version 8.1 Aug 12 2013\n";
        if (all.compare(0, head.size(), head) == 0) {
            // The search begins after the head, so the newline found is the one ending the next
            // line, normally the reading line. If there is none, everything counts as banner and
            // out is empty.
            const size_t nl = all.find('\n', head.size());
            r.banner = all.substr(0, nl == std::string::npos ? all.size() : nl + 1);
            r.out = all.substr(r.banner.size());
        } else {
            r.out = all;
        }
        r.err = read_file(dir_ + "/err");
        return r;
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the program starts. An earlier ISUP.cfg is overwritten, and the run uses the default file
    // name and board.
    LoadRun load(const std::string &text) {
        std::ofstream(dir_ + "/ISUP.cfg") << text;
        return run("");
    }
    // Empty when the board holds nothing under that element and key, which the tests use to show
    // that a record was not sent. Circuits are looked up by circuit id, SAPs by their number and
    // routes under key 0.
    std::optional<Bytes> stored(int element, uint64_t key) { return lm_->config(element, key); }
    // Counts from SetUp on, not from the last run; refused requests are included, as the fault
    // test relies on.
    size_t requests() { return lm_->requests().size(); }

    // Owns the simulator; sim_ and lm_ below only borrow from it.
    std::unique_ptr<qbsim::TestSim> env_;
    qbsim::Sim *sim_ = nullptr;
    LayerMgrTask *lm_ = nullptr;
    std::string dir_;
};

// Circuits and routes print nothing on success: the sample file loads 24 circuits and a route, yet
// its expected output is just these three lines.
const char *const kProgress = " ISUP General configuration successful\n"
                              " ISUP USAP configuration successful\n"
                              " ISUP NSAP configuration successful\n";

TEST_F(IsupLoad, SampleFileLoadsAndTheBoardHoldsWhatItSays) {
    const LoadRun r = run("-b 1 -f " EXAMPLE_CFG);
    EXPECT_EQ(r.banner, "\n" ISUPLOAD_PATH ": ISUP configuration application version 8.1 Aug 12 2013\n"
                        "--- Reading file " EXAMPLE_CFG "\n");
    EXPECT_EQ(r.out, kProgress);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // Expected records start from the library's defaults and change just what the file sets, so a
    // stray change to another field shows up as a mismatch too.
    IsupGenConfig g;
    isupInitGenCfg(&g, 0x010101);
    // Names are copied without a terminating zero; the length field beside them says how many
    // bytes count.
    std::memcpy(g.clliName, "NODEA", 5);
    g.clliNameLen = 5;
    g.traceFlags = ISUP_TRACE_ERROR | ISUP_TRACE_WARNING;
    EXPECT_EQ(stored(ISUP_ELEM_GEN, 0), board_bytes(g, isupadm::kGenCfg));

    IsupUSapConfig u;
    isupInitUSapCfg(&u, ISUP_SW_ANSI92);
    std::memcpy(u.database, "isupdb", 6);
    EXPECT_EQ(stored(ISUP_ELEM_USAP, 0), board_bytes(u, isupadm::kUSapCfg));

    IsupNSapConfig n;
    isupInitNSapCfg(&n, ISUP_SW_ANSI92);
    n.mtpInstance = 1;
    EXPECT_EQ(stored(ISUP_ELEM_NSAP, 0), board_bytes(n, isupadm::kNSapCfg));

    for (uint32_t k = 0; k < 24; ++k) {
        IsupCircConfig c;
        isupInitCircCfg(&c, 0x010102);
        c.circuitId = 1 + k;
        c.cic = 1 + k;
        c.circuitType = 2;
        c.controlType = 2;
        std::memcpy(c.trunkName, "TRUNK-B", 7);
        c.trunkNameLen = 7;
        EXPECT_EQ(stored(ISUP_ELEM_CIRCUIT, 1 + k), board_bytes(c, isupadm::kCircCfg)) << k;
    }
    // One past the last id, to catch a range that runs one circuit too far.
    EXPECT_FALSE(stored(ISUP_ELEM_CIRCUIT, 25));

    IsupRouteConfig rt;
    isupInitRouteCfg(&rt);
    std::memcpy(rt.name, "TO_B", 4);
    rt.nameLen = 4;
    rt.dpcCount = 1;
    rt.dpc[0].dpc = 0x010102;
    EXPECT_EQ(stored(ISUP_ELEM_ROUTE, 0), board_bytes(rt, isupadm::kRouteCfg));
    // 1 general + 1 user SAP + 1 network SAP + 24 circuits + 1 route = 28, so nothing is sent
    // twice or on top of these.
    EXPECT_EQ(requests(), 28u);
    // Entity 0x33 to the ISUP manager of board 1.
    const Bytes first = lm_->requests().front();
    EXPECT_EQ(first[0], 0x33);
    EXPECT_EQ(first[2], 0x14);
    // Read as big-endian, 316 is 0x013c: byte 10 holds 0x01 and byte 11 holds 0x3c.
    EXPECT_EQ(qb::load_be16(&first[10]), 316);
}

TEST_F(IsupLoad, CommandLine) {
    struct Case {
        const char *args;
        int status;
    };
    const std::string usage = "Usage: isupload [ -b <board number> ] [-f <filename>]\n";
    // 65537 is 65536 + 1 and would turn into the valid board 1 if it were cut to 16 bits before
    // the range check. 1x checks that digits followed by other text are refused as well.
    for (const Case c : {Case{"-b 33", 1}, Case{"-b 1x", 1}, Case{"-b -1", 1}, Case{"-b", 1}, Case{"-f", 1},
                         Case{"-x", 1}, Case{"extra", 1}, Case{"-b 65537", 1}}) {
        SCOPED_TRACE(c.args);
        const LoadRun r = run(c.args);
        // This also pins that the usage text does not come straight after the banner: run would
        // then take it for the reading line and leave out empty.
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.status, c.status);
    }
    // No file: exit 1 with nothing of its own after the banner; the default name is ISUP.cfg.
    LoadRun r = run("");
    // No ISUP.cfg exists at this point, since this test has called run and not load. The reading
    // line is printed even though the file cannot be read.
    EXPECT_EQ(r.banner, "\n" ISUPLOAD_PATH ": ISUP configuration application version 8.1 Aug 12 2013\n"
                        "--- Reading file ISUP.cfg\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    // A board that cannot be opened.
    std::ofstream(dir_ + "/x.cfg") << "OPC 1.1.1\n";
    // Board 5 passes the command-line check, unlike 33 above, but only board 1 was added to the
    // simulator. The file exists, so the failure comes from the board and not from a missing file.
    r = run("-b 5 -f x.cfg");
    EXPECT_EQ(r.err, "Error 4101 initializing API\n");
    EXPECT_EQ(r.status, 1);
    // A long file name is kept whole.
    const std::string longname(300, 'n');
    std::ofstream(dir_ + "/" + longname.substr(0, 200)) << "OPC 1.1.1\n";
    r = run("-d -f " + longname.substr(0, 200));
    EXPECT_NE(r.banner.find(longname.substr(0, 200)), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

TEST_F(IsupLoad, GeneralKeywords) {
    const LoadRun r = load("OPC 2.2.2\nMAX_SAPS 0\nMAX_NSAPS 3\nMAX_CIRCUITS -5\nTIMER_RES 11\nUPPER_LIMIT 10\n"
                       "MAX_CALLREFS 65536\nQCONGONSET1 700\nT19_TIMER 0\nT20_TIMER 70000\nT21_TIMER 30\n"
                       "TRACE_EVENT TRUE\nTRACE_DATA FALSE\nTRACE_TOKEN TRUE\nRAW_MSGS TRUE\nEXT_ELMTS FALSE\n"
                       "SLSFROMCICS FALSE\nCLLINAME ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
    // The warnings do not follow the order of the file: TIMER_RES stands before MAX_CALLREFS there
    // but is reported after it. The comparison is exact, so changing the order of the checks
    // breaks this test.
    EXPECT_EQ(r.err, "Warning: MAX_SAPS [0] out of range, setting to default [1]\n"
                     "Warning: MAX_CIRCUITS [-5] out of range, setting to default [96]\n"
                     "Warning: MAX_CALLREFS [65536] out of range, setting to default [16]\n"
                     "Warning: TIMER_RES [11] out of range, setting to default [10]\n"
                     "Warning: T20_TIMER [70000] out of range, setting to default [12]\n"
                     "Warning: CLLINAME [ABCDEFGHIJKLMNOPQRSTUVWXYZ] longer than 20 characters, cut to 20\n");
    EXPECT_EQ(r.out, " ISUP General configuration successful\n");
    EXPECT_EQ(r.status, 0);
    // The rejected values have no line in this record, because they must leave the library's
    // defaults in place. EXT_ELMTS FALSE has none either, so it must not change the default
    // record.
    IsupGenConfig g;
    // A point code packs its three parts into one byte each, so 2.2.2 becomes 0x020202.
    isupInitGenCfg(&g, 0x020202);
    g.maxNSaps = 3;
    g.upperLimit = 10;
    g.qCongOnset1 = 700;
    // A timer of 0 is accepted without a warning and clears the whole timer, while a value such as
    // 30 for T21 replaces just the value and keeps the other members.
    g.t19 = {0, 0, 0};
    g.t21.value = 30;
    g.traceFlags = 0x1201; // TRACE_DATA FALSE clears only its own flag
    g.rawMsgs = 1;
    g.slsFromCics = 0;
    std::memcpy(g.clliName, "ABCDEFGHIJKLMNOPQRST", 20);
    g.clliNameLen = 20;
    EXPECT_EQ(stored(ISUP_ELEM_GEN, 0), board_bytes(g, isupadm::kGenCfg));
}

TEST_F(IsupLoad, SectionsAndTheirDefaults) {
    // The END after MAX_SAPS closes the general part without a message; other tests leave it out
    // and load just as well.
    const LoadRun r = load("OPC 1.1.1\nMAX_SAPS 2\nEND\n"
                       "USER_SAP 1\n SWITCH_TYPE ITU97\n MASK 0120\n END\n"
                       "USER_SAP 2\n DATABASE abcdefghijabcdefghijabcdefghijabcdefghij\n MASK 0110\n T5_TIMER 0\nEND\n"
                       "USER_SAP 3\nEND\n"
                       "NSAP 1\n SWITCH_TYPE JNTT\n SSF SPARE\n MTP_INSTANCE 40\nEND\n"
                       "CIRCUIT 100\n DPC 3.3.3\n CIC 10\n NUM_CIRCUITS 3\n T13_TIMER 99\n SSF BAD\n TRUNK T1\nEND\n"
                       "CIRCUIT 200\n DPC 3.3.4\n SWITCH_TYPE BOGUS\n CIRCUIT_TYPE SIDEWAYS\nEND\n"
                       "ROUTE R1\n LOAD_SHARE TRUE\n DPC 1.2.3 4\n DPC 1.2.4\nEND\n");
    // User SAP 3 is above the maximum of 2 and is skipped, but the network SAP, circuits and route
    // after it are still loaded. The other lines are warnings: the section is sent with a default
    // or a shortened value.
    EXPECT_EQ(r.err, "Warning: SAP 1 invalid mask, wild card routing disabled.\n"
                     "Warning: DATABASE [abcdefghijabcdefghijabcdefghijabcdefghij] longer than 31 characters, cut to 31\n"
                     "User SAP number 3 exceeds maximum [2]\n"
                     "Warning: NSAP 1 MTP_INSTANCE [40] out of range 0..32,defaulting to 1\n"
                     "Warning: Circuit 100 unknown SSF type [BAD]ignored, defaulting to NATIONAL\n"
                     "Warning: CIRCUIT 200 unknown switch type [BOGUS]ignored, defaulting to ANSI92\n"
                     "Warning: CIRCUIT 200 unknown circuit type [SIDEWAYS]ignored, defaulting to INCOMING\n");
    EXPECT_EQ(r.out, " ISUP General configuration successful\n ISUP USAP configuration successful\n"
                     " ISUP USAP configuration successful\n ISUP NSAP configuration successful\n");
    EXPECT_EQ(r.status, 1); // user SAP 3 was not loaded

    IsupUSapConfig u;
    // The refused mask 0120 leaves no trace in the record, so the SAP equals the plain ITU97
    // defaults. The accepted 0110 of SAP 2 sets both the mask and maskInUse.
    isupInitUSapCfg(&u, ISUP_SW_ITU97);
    EXPECT_EQ(stored(ISUP_ELEM_USAP, 1), board_bytes(u, isupadm::kUSapCfg));
    isupInitUSapCfg(&u, ISUP_SW_ITU97); // the previous section's type
    // The file gives 40 characters, and the first 31 are three rounds of a to j plus one more a.
    std::memcpy(u.database, "abcdefghijabcdefghijabcdefghija", 31);
    std::memcpy(u.mask, "0110", 4);
    u.maskInUse = 1;
    u.t5 = {0, 0, 0};
    EXPECT_EQ(stored(ISUP_ELEM_USAP, 2), board_bytes(u, isupadm::kUSapCfg));
    EXPECT_FALSE(stored(ISUP_ELEM_USAP, 3));

    IsupNSapConfig n;
    isupInitNSapCfg(&n, ISUP_SW_JNTT);
    n.ssf = 1;
    // No keyword in the section gives this value; the expected 1 equals the section's own number.
    n.mtpSap = 1;
    n.mtpInstance = 1;
    EXPECT_EQ(stored(ISUP_ELEM_NSAP, 1), board_bytes(n, isupadm::kNSapCfg));

    // Circuits: the network SAP's ITU-family type with its timers, ids n + k and CICs CIC + k.
    for (uint32_t k = 0; k < 3; ++k) {
        IsupCircConfig c;
        isupInitCircCfg(&c, 0x030303);
        // The section names no switch type, so JNTT comes from the network SAP loaded before it.
        // T13 is the file's 99, while T12, T14 and T15 are set here because they differ from what
        // the init call leaves.
        c.switchType = ISUP_SW_JNTT;
        c.circuitId = 100 + k;
        c.cic = 10 + k;
        c.t12.value = 15;
        c.t13.value = 99;
        c.t14.value = 15;
        c.t15.value = 300;
        c.ssf = 2;
        c.trunkName[0] = 'T';
        c.trunkName[1] = '1';
        c.trunkNameLen = 2;
        EXPECT_EQ(stored(ISUP_ELEM_CIRCUIT, 100 + k), board_bytes(c, isupadm::kCircCfg)) << k;
    }
    // An unknown switch type falls back to ANSI92 and not to the network SAP's JNTT, so apart from
    // the id this record is the plain default, timers included.
    IsupCircConfig c;
    isupInitCircCfg(&c, 0x030304);
    c.circuitId = 200;
    EXPECT_EQ(stored(ISUP_ELEM_CIRCUIT, 200), board_bytes(c, isupadm::kCircCfg));

    IsupRouteConfig rt;
    isupInitRouteCfg(&rt);
    std::memcpy(rt.name, "R1", 2);
    rt.nameLen = 2;
    rt.loadShare = 1;
    rt.dpcCount = 2;
    // The number after a point code goes into the third member: 1.2.3 4 gives 0x010203 with 4, and
    // a DPC line without a number gives 0.
    rt.dpc[0] = {0x010203, 0, 4, {0, 0}};
    rt.dpc[1] = {0x010204, 0, 0, {0, 0}};
    EXPECT_EQ(stored(ISUP_ELEM_ROUTE, 0), board_bytes(rt, isupadm::kRouteCfg));
}

TEST_F(IsupLoad, BrokenFiles) {
    // The requests member is how many this one file adds, counting the general record. The route
    // file below, for instance, expects 17: 1 general and 16 routes, with the seventeenth never
    // sent.
    struct Case {
        const char *name;
        std::string file;
        std::string out, err;
        int status;
        size_t requests;
    };
    // Two more than a route's maximum of 10, so the last two must each give a warning while the
    // route itself is still sent.
    std::string dpcs;
    for (int i = 1; i <= 12; ++i)
        dpcs += " DPC 1.1." + std::to_string(i) + "\n";
    std::string routes;
    for (int i = 1; i <= 17; ++i)
        routes += "ROUTE R" + std::to_string(i) + "\n DPC 1.1.1\nEND\n";
    // The maximum is itself a valid number: NSAP 2 is refused against a maximum of 1, while the
    // last case loads user SAP 1 and NSAP 1. The files run in this order on one board, and the
    // route check after the loop depends on no later case sending a route.
    const Case cases[] = {
        {"no OPC: nothing sent", "MAX_SAPS 1\nUSER_SAP 0\nEND\nCIRCUIT 1\n DPC 1.1.2\nEND\n",
         "ISUP Gen Config: OPC not specified\n", "", 1, 0},
        {"a user SAP without END ends the run", "OPC 1.1.1\nUSER_SAP 0\nNSAP 0\nEND\n",
         " ISUP General configuration successful\nUSER_SAP 0 is missing an END statement\n", "", 1, 1},
        {"an NSAP above the maximum ends that part, circuits follow",
         "OPC 1.1.1\nNSAP 2\nEND\nCIRCUIT 1\n DPC 1.1.2\nEND\n",
         " ISUP General configuration successful\nNSAP number 2 exceeds maximum [1]\n", "", 1, 2},
        {"a circuit without DPC ends the circuits, routes follow",
         "OPC 1.1.1\nCIRCUIT 7\nEND\nCIRCUIT 8\n DPC 1.1.2\nEND\nROUTE R\n DPC 1.1.2\nEND\n",
         " ISUP General configuration successful\nError: CIRCUIT 7 missing DPC\n", "", 1, 2},
        {"a route without END", "OPC 1.1.1\nROUTE R9\n DPC 1.1.2\n",
         " ISUP General configuration successful\nROUTE R9 is missing an END statement\n", "", 1, 1},
        {"twelve DPCs: ten sent, two warnings", "OPC 1.1.1\nROUTE R\n" + dpcs + "END\n",
         " ISUP General configuration successful\n",
         "Warning: Destination point code 1.1.11 exceeds maximum [10]\n"
         "Warning: Destination point code 1.1.12 exceeds maximum [10]\n",
         0, 2},
        {"a seventeenth route exceeds the maximum", "OPC 1.1.1\n" + routes,
         " ISUP General configuration successful\nRoute R17 exceeds maximum [16]\n", "", 1, 17},
        {"a negative user SAP exceeds the maximum", "OPC 1.1.1\nUSER_SAP -1\nEND\n",
         " ISUP General configuration successful\n", "User SAP number -1 exceeds maximum [1]\n", 1, 1},
        {"a user SAP of another type and unknown words",
         "OPC 1.1.1\nUSER_SAP 1\n SWITCH_TYPE NONE\nEND\nNSAP 1\n SWITCH_TYPE X\n SSF Y\nEND\n",
         std::string(kProgress),
         "Warning: SAP 1 unknown switch type [NONE] ignored, defaulting to ANSI92\n"
         "Warning: NSAP 1 unknown switch type [X]ignored, defaulting to ANSI92\n"
         "Warning: NSAP 1 unknown SSF type [Y]ignored, defaulting to NATIONAL\n",
         0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The board keeps counting across the cases, so the expected number is compared with the
        // growth during this run.
        const size_t before = requests();
        const LoadRun r = load(c.file);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(requests() - before, c.requests);
    }
    const auto route = stored(ISUP_ELEM_ROUTE, 0); // the last route sent: R16
    ASSERT_TRUE(route);
    // Bytes 4 to 6 of the stored record hold the start of the name, so moving the name within the
    // route record breaks this check.
    EXPECT_EQ(std::string(route->begin() + 4, route->begin() + 7), "R16");
}

TEST_F(IsupLoad, LibraryFailures) {
    // The general record refused: the error line on standard output, nothing else sent, and it is
    // not sent twice.
    lm_->fault_next(qbsim::LmFault::Code, 0xff);
    LoadRun r = load("OPC 1.1.1\nUSER_SAP 0\nEND\n");
    EXPECT_EQ(r.out, "ISUP Gen Config: Error 4104\n");
    EXPECT_EQ(r.status, 1);
    // The requests in this test are running totals since SetUp, not counts for one run.
    EXPECT_EQ(requests(), 1u);
    // A user SAP refused ends the run.
    lm_->fault_next(qbsim::LmFault::Code, 0xff, 1, 1);
    r = load("OPC 1.1.1\nUSER_SAP 0\nEND\nNSAP 0\nEND\n");
    EXPECT_EQ(r.out, " ISUP General configuration successful\nISUP USAP Config: Error 4104\n");
    EXPECT_EQ(r.status, 1);
    // The total grows by 2, the general record and the refused user SAP; the network SAP in the
    // file is never sent.
    EXPECT_EQ(requests(), 3u);
    // A circuit refused ends the circuits; the route still goes.
    lm_->fault_next(qbsim::LmFault::Short, 9, 1, 2);
    r = load("OPC 1.1.1\nCIRCUIT 1\n DPC 1.1.2\n NUM_CIRCUITS 3\nEND\nROUTE R\nEND\n");
    EXPECT_EQ(r.out, " ISUP General configuration successful\nISUP Circuit Config: Error 4104\n");
    EXPECT_EQ(r.status, 1);
    // The 4 new requests are the general record, circuit 1, the refused circuit 2 and the route.
    // Circuit 3 of the section is not tried, and the route goes out although it has no DPC.
    EXPECT_EQ(requests(), 3u + 4u);
}

} // namespace
