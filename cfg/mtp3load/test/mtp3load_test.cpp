// mtp3load against a simulated board: what it prints, what the board stores and its exit status.
#include "mtp3_fixture.h"
#include "keyscan.h"
#include "mtp3_tables.h"
#include "qb_bytes.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// A file that cannot be opened yields an empty string rather than an error, so a run that wrote no
// output shows up as zero lines in lines_of.
std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Empty lines in the middle are kept, but the newline that ends the text adds no extra entry:
// "\nA\n" gives {"", "A"}. The tests rely on this when they expect the first printed line to be
// "".
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string l;
    while (std::getline(s, l))
        out.push_back(l);
    return out;
}

// A record in host order as the board should hold it: converted with the record's table.
template <typename R> qbsim::Bytes board_bytes(R rec, const adm::FieldTable &t) {
    // The record was passed by value, so the conversion below changes a byte copy and leaves the
    // caller's record in host order.
    qbsim::Bytes b(sizeof rec);
    std::memcpy(b.data(), &rec, sizeof rec);
    adm::convert_record(t, b.data(), b.size(), adm::Dir::ToBoard);
    return b;
}

// The result of one run of the program. The status stays -1 unless the shell exited normally, a
// value that no real exit status can have.
struct LoadRun {
    int status = -1;
    std::vector<std::string> out; // the lines after the banner and the reading line
    std::vector<std::string> all;
    std::string err;
};

class Mtp3Load : public Mtp3Sim {
public:
    // The flag is cleared before the base set-up runs, because changing it afterwards would come
    // too late for anything that set-up does with it.
    void SetUp() override {
        open_board_ = false;
        Mtp3Sim::SetUp();
    }

    // Writes the text under the test directory and returns the full path. An existing file of that
    // name is truncated, so successive loads in one test do not see each other's sections.
    std::string write_cfg(const std::string &text, const std::string &name = "MTP3.cfg") {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before mtp3load is started on it.
        std::ofstream(path) << text;
        return path;
    }

    // Runs the program through the shell from inside the test directory, so relative names, the
    // default MTP3.cfg among them, resolve there. The arguments reach the shell as written, and
    // callers have to quote paths themselves.
    LoadRun run(const std::string &args) {
        LoadRun r;
        const std::string cmd = std::string("cd '") + dir_ + "' && '" MTP3LOAD_PATH "' " + args + " >'" + dir_ +
                                "/out' 2>'" + dir_ + "/err'";
        // The call blocks until the program has ended, so both output files are complete when they
        // are read below.
        const int rc = std::system(cmd.c_str());
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.all = lines_of(read_file(dir_ + "/out"));
        r.err = read_file(dir_ + "/err");
        // Skips the empty line, the banner and the reading line. With three lines or fewer the
        // list stays empty, which is why the tests of usage messages look at r.all instead.
        for (size_t i = 3; i < r.all.size(); ++i)
            r.out.push_back(r.all[i]);
        return r;
    }
    LoadRun load(const std::string &text) { return run("-f '" + write_cfg(text) + "'"); }

    // An empty optional means that the board holds no record for the key; the checks use this to
    // prove that a section was not sent.
    std::optional<qbsim::Bytes> stored(int element, uint64_t key) { return lm_->config(element, key); }
};

// The smallest file that loads: without POINT_CODE the general part is refused. It takes up
// exactly one line, which the cases that expect a line number in the message count on.
const char *const kGen = "POINT_CODE 1.1.1\n";

// Builds the expected records from the library's own defaults plus the values the sample file
// sets, then compares them with the board byte for byte.
TEST_F(Mtp3Load, SampleFileLoadsAndTheBoardHoldsWhatItSays) {
    LoadRun r = run("-b 1 -f " EXAMPLE_CFG);
    ASSERT_GE(r.all.size(), 3u);
    EXPECT_EQ(r.all[0], "");
    EXPECT_EQ(r.all[1], std::string(MTP3LOAD_PATH) + ": sample MTP3 configuration application version 9.1 Aug 12 2013");
    EXPECT_EQ(r.all[2], "--- Reading file " EXAMPLE_CFG);
    // The streamed r.out[0] is evaluated only when the expectation fails, that is, when the list
    // has at least one line, so a passing run does not index an empty vector.
    EXPECT_TRUE(r.out.empty()) << r.out[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    Mtp3GenConfig g{};
    // The point code 1.1.1 is packed one byte per part, giving 0x010101; the adjacent 1.1.2 is
    // 0x010102 in the same way.
    Mtp3InitGenCfg(&g, 0x010101);
    g.nodeType = 0;
    g.maxLinks = 4;
    g.maxUsers = 1;
    g.maxLinkSets = 2;
    g.numRouteMasks = 1;
    g.routeMask[0] = 0xFFFFFF;
    g.t15.value = 30;
    g.t16.value = 20;
    g.t22Ansi.value = 300;

    Mtp3LinkConfig l0{};
    Mtp3InitLinkCfg(1, &l0, 0, MTP3_LINK_ANSI, 0x010102);
    l0.portKind = CFG_PORT_T;
    // Six characters are copied without a terminator, and the length field set next says how many
    // of them count.
    std::memcpy(l0.testPattern, "QBTEST", 6);
    l0.testPatternLength = 6;
    l0.t1.value = 10;
    l0.t2.value = 100;
    Mtp3LinkConfig l1{};
    Mtp3InitLinkCfg(1, &l1, 1, MTP3_LINK_ANSI, 0x010102);
    l1.portKind = CFG_PORT_T;
    l1.t4.value = 10;

    Mtp3NSapConfig n0{};
    Mtp3InitNSapCfg(&n0, MTP3_LINK_ANSI);
    n0.opc = 0x010101;

    Mtp3LinkSetConfig ls{};
    Mtp3InitLinkSetCfg(&ls, 1, 0x010102);
    ls.maxActiveLinks = 2;
    ls.routeCount = 2;
    ls.routes[0] = {1, 0, 0};
    ls.routes[1] = {2, 1, 0};

    Mtp3RouteConfig r1{};
    Mtp3InitRouteCfg(&r1, 1, 0x010102, MTP3_LINK_ANSI);
    Mtp3RouteConfig r2{};
    // The SSF is not assigned for this route, yet byte 15 is expected to be 2 further down, so the
    // value has to come from the initialiser for the ANSI88 type.
    Mtp3InitRouteCfg(&r2, 2, 0x020202, MTP3_LINK_ANSI88);
    r2.spType = 0;
    r2.direction = 2;
    r2.adjacentRoute = 0;
    r2.t8.value = 20;

    using qbsim::LayerMgrTask;
    // Links, NSAPs and link sets are keyed by their number and the general part by 0, but routes
    // are keyed by destination point code: route 2 is found under 0x020202, not under 2.
    const std::map<std::pair<int, uint64_t>, qbsim::Bytes> want = {
        {{MTP3_ELEM_GEN, 0}, board_bytes(g, mtp3::kGenCfg)},
        {{MTP3_ELEM_LINK, 0}, board_bytes(l0, mtp3::kLinkCfg)},
        {{MTP3_ELEM_LINK, 1}, board_bytes(l1, mtp3::kLinkCfg)},
        {{MTP3_ELEM_NSAP, 0}, board_bytes(n0, mtp3::kNSapCfg)},
        {{MTP3_ELEM_LINKSET, 1}, board_bytes(ls, mtp3::kLinkSetCfg)},
        {{MTP3_ELEM_ROUTE, LayerMgrTask::route_key(0x010102, 0)}, board_bytes(r1, mtp3::kRouteCfg)},
        {{MTP3_ELEM_ROUTE, LayerMgrTask::route_key(0x020202, 0)}, board_bytes(r2, mtp3::kRouteCfg)},
    };
    const auto got = lm_->configs();
    // The loop below would notice a missing or different record but not a surplus one; comparing
    // the sizes first covers that.
    ASSERT_EQ(got.size(), want.size());
    for (const auto &[key, bytes] : want) {
        // The simulator's map holds keys in the form LayerMgrTask::key produces, so the plain
        // number has to be converted before the lookup.
        auto it = got.find({key.first, LayerMgrTask::key(key.second)});
        ASSERT_NE(it, got.end()) << "element " << key.first << " key " << key.second;
        EXPECT_EQ(it->second, bytes) << "element " << key.first << " key " << key.second;
    }
    // A few fields by hand: the ANSI88 route with SSF 2, the second route entry's qualifier, T15.
    const auto &route2 = got.at({MTP3_ELEM_ROUTE, LayerMgrTask::key(LayerMgrTask::route_key(0x020202, 0))});
    // The expected records went through the field tables in board_bytes, so a mistake in a table
    // could cancel out there. These literal offsets do not depend on the tables: byte 9 is the
    // link type and byte 15 the SSF.
    EXPECT_EQ(route2[9], MTP3_LINK_ANSI88);
    EXPECT_EQ(route2[15], 2);
    const auto &set = got.at({MTP3_ELEM_LINKSET, LayerMgrTask::key(1)});
    // Reads as a route count of 2, then two entries of four bytes: route 0001 with 00 00, and
    // route 0002 with 01 00.
    EXPECT_EQ(qbsim::Bytes(set.begin() + 14, set.begin() + 24), qbsim::hex_bytes("0002 0001 0000 0002 0100"));
    const auto &gen = got.at({MTP3_ELEM_GEN, LayerMgrTask::key(0)});
    // A timer takes four bytes: 01 for enabled, a zero byte, then the value in big-endian order,
    // here 0x001e = 30.
    EXPECT_EQ(qbsim::Bytes(gen.begin() + 64, gen.begin() + 68), qbsim::hex_bytes("0100001e"));
    // The board's requests came from entity 0x15, instance 0, in the order of the file's parts.
    const auto reqs = lm_->requests();
    // One general part, two links, one NSAP, one link set and two routes make seven. The assertion
    // stops the test before order[] could be indexed past its end.
    ASSERT_EQ(reqs.size(), 7u);
    const int order[] = {MTP3_ELEM_GEN, MTP3_ELEM_LINK, MTP3_ELEM_LINK, MTP3_ELEM_NSAP, MTP3_ELEM_LINKSET,
                         MTP3_ELEM_ROUTE, MTP3_ELEM_ROUTE};
    for (size_t i = 0; i < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i][0], 0x15);
        EXPECT_EQ(reqs[i][1], 0);
        // The element number is a big-endian 16-bit word at byte 28 of the request.
        EXPECT_EQ(qb::load_be16(&reqs[i][28]), order[i]) << i;
    }
}

// One configuration file and everything its load should produce. The standard output is compared
// line by line, whereas err is compared as one string and must include its newline. The check runs
// last and looks at what the board stored.
struct Case {
    const char *name;
    std::string file;
    std::vector<std::string> out; // printed after the reading line
    std::string err;
    int status;
    std::function<void(Mtp3Load &)> check;
};

TEST_F(Mtp3Load, BrokenAndEdgeFiles) {
    using qbsim::LayerMgrTask;
    // The section is left open on purpose: a case can append further lines to it and has to supply
    // the END itself.
    const std::string link0 = "LINK 0\n PORT T0\n ADJACENT_DPC 1.1.2\n";
    const std::vector<Case> cases = {
        {"no point code", "MAX_LINKS 2\n",
         {"MTP3 Gen Config: Missing required POINT_CODE, configuration load failed"}, "", 1,
         [](Mtp3Load &t) { EXPECT_TRUE(t.lm_->requests().empty()); }},
        {"link without adjacent DPC", std::string(kGen) + "LINK 0\n PORT T0\nEND\n" + link0 + "END\n",
         {"MTP3 DLSAP Config: Link T0 Missing required ADJACENT_DPC - not configured"}, "", 1,
         [](Mtp3Load &t) { EXPECT_EQ(t.lm_->configs().size(), 2u); }}, // the general part and the second link
        {"section without END", std::string(kGen) + "ROUTE 1\n DPC 1.1.2\nEND\nROUTE 2\n DPC 2.2.2\n",
         {"ROUTE 2 is missing an END statement"}, "", 1,
         [](Mtp3Load &t) {
             // ROUTE 1 was complete before the unterminated section began, so it reaches the board
             // although the load as a whole fails.
             EXPECT_TRUE(t.stored(MTP3_ELEM_ROUTE, LayerMgrTask::route_key(0x010102, 0)));
             EXPECT_FALSE(t.stored(MTP3_ELEM_ROUTE, LayerMgrTask::route_key(0x020202, 0)));
         }},
        {"old and new LINK forms", std::string(kGen) + "LINK T1\n ADJACENT_DPC 1.1.2\nEND\nLINK 2\n PORT S3\n ADJACENT_DPC 1.1.2\nEND\n",
         {"Cannot mix old and new style LINK specifications"}, "", 1,
         [](Mtp3Load &t) {
             // The old form names the port on the LINK line and gets its number by position, so T1
             // is stored as link 0. It came first and is kept; the two records are this link and
             // the general part.
             auto l = t.stored(MTP3_ELEM_LINK, 0);
             ASSERT_TRUE(l);
             EXPECT_EQ((*l)[161], CFG_PORT_T);
             EXPECT_EQ(t.lm_->configs().size(), 2u);
         }},
        {"three old-form links, MAX_LINKS 2",
         std::string(kGen) + "MAX_LINKS 2\nLINK T0\n ADJACENT_DPC 1.1.2\nEND\nLINK T1\n ADJACENT_DPC 1.1.2\nEND\n"
                             "LINK T2\n ADJACENT_DPC 1.1.2\nEND\n",
         {"MTP3 DLSAP Config:Link number T2 exceeds maximum (2) - not configured"}, "", 1,
         [](Mtp3Load &t) {
             // Old-form links are numbered from 0, so a maximum of 2 admits numbers 0 and 1, and
             // the third link is refused.
             EXPECT_TRUE(t.stored(MTP3_ELEM_LINK, 1));
             EXPECT_FALSE(t.stored(MTP3_ELEM_LINK, 2));
         }},
        {"a link number beyond a byte is not narrowed",
         std::string(kGen) + "MAX_LINKS 1000\nLINK 260\n PORT T4\n ADJACENT_DPC 1.1.2\nEND\n",
         {"MTP3 DLSAP Config:Link number T4 exceeds maximum (256) - not configured"}, "", 1,
         [](Mtp3Load &t) { EXPECT_FALSE(t.stored(MTP3_ELEM_LINK, 4)); }},
        {"new-form link without PORT", std::string(kGen) + "LINK 0\n ADJACENT_DPC 1.1.2\nEND\n",
         {"You must specify PORT T<n>, S<n> or R after LINK <n>"}, "", 1,
         [](Mtp3Load &t) { EXPECT_FALSE(t.stored(MTP3_ELEM_LINK, 0)); }},
        {"DPC_LENGTH 16 on an ANSI link", std::string(kGen) + link0 + " DPC_LENGTH 16\nEND\n", {},
         "MTP3LOAD: Link T0 DPC_LENGTH (16) Invalid, defaulted to 24\n", 0,
         [](Mtp3Load &t) { EXPECT_EQ((*t.stored(MTP3_ELEM_LINK, 0))[156], MTP3_DPC24); }},
        {"unknown link type and SSF", std::string(kGen) + link0 + " LINK_TYPE X25\n SSF LOCAL\nEND\n",
         {"MTP3 DLSAP Config: Link T0 LINK_TYPE [X25] unknown - defaulted to ANSI",
          "MTP3 DLSAP Config: Link T0 SSF unknown value [LOCAL] ignored"},
         "", 0,
         [](Mtp3Load &t) {
             // The unknown type falls back to ANSI, and the ignored SSF leaves the default 2 in
             // byte 29. Neither counts as a failure, hence the status 0.
             auto l = *t.stored(MTP3_ELEM_LINK, 0);
             EXPECT_EQ(l[17], MTP3_LINK_ANSI);
             EXPECT_EQ(l[29], 2);
         }},
        {"timers in tenths", std::string(kGen) + "MTP3_TIMER_RES TENTHS\n" + link0 + " TIMER_T1 5\n TIMER_T2 0\nEND\n", {},
         "", 0,
         [](Mtp3Load &t) {
             // In tenths the number is stored as written: T1 becomes 01 00 0005. A value of 0
             // switches the timer off, which clears the enable byte as well.
             auto l = *t.stored(MTP3_ELEM_LINK, 0);
             EXPECT_EQ(qbsim::Bytes(l.begin() + 48, l.begin() + 56), qbsim::hex_bytes("01000005 00000000"));
         }},
        {"timers in seconds, one too large", std::string(kGen) + link0 + " TIMER_T1 5\n TIMER_T2 7000\nEND\n",
         {"MTP3 DLSAP Config: Link T0 TIMER_T2 (7000) out of range, default 10 kept"}, "", 0,
         [](Mtp3Load &t) {
             // Seconds are multiplied by ten: 5 becomes 50 = 0x32. For T2, 7000 would become
             // 70000, more than 16 bits can hold, so the enabled default of 10 = 0x0a stays.
             auto l = *t.stored(MTP3_ELEM_LINK, 0);
             EXPECT_EQ(qbsim::Bytes(l.begin() + 48, l.begin() + 56), qbsim::hex_bytes("01000032 0100000a"));
         }},
        {"route masks", "ROUTE_MASK 0x77\n" + std::string(kGen) + "MAX_ROUTE_MASKS 12\n" +
                            [] {
                                std::string s;
                                for (int i = 1; i <= 10; ++i)
                                    s += "ROUTE_MASK " + std::to_string(i) + "\n";
                                return s;
                            }(),
         {}, "", 0,
         [](Mtp3Load &t) {
             // Eight masks are kept, with the values 1 to 8. The 0x77 given before POINT_CODE is
             // not among them, and masks 9 and 10 are dropped without a message even though
             // MAX_ROUTE_MASKS says 12.
             auto g = *t.stored(MTP3_ELEM_GEN, 0);
             EXPECT_EQ(g[22], 8);
             for (int i = 0; i < 8; ++i)
                 EXPECT_EQ(qb::load_be32(&g[24 + 4 * i]), static_cast<uint32_t>(i + 1));
         }},
        {"only the first NSAP without MAX_USERS",
         std::string(kGen) + "NSAP 0\n LINK_TYPE ITU\nEND\nNSAP 1\n LINK_TYPE ITU\nEND\n", {}, "", 0,
         [](Mtp3Load &t) {
             // The second NSAP is passed over without a message, and the load still succeeds.
             EXPECT_TRUE(t.stored(MTP3_ELEM_NSAP, 0));
             EXPECT_FALSE(t.stored(MTP3_ELEM_NSAP, 1));
         }},
        {"NSAP with a DPC length for another type",
         std::string(kGen) + "MAX_USERS 2\nNSAP 0\n LINK_TYPE JNTT\n DPC_LENGTH 24\nEND\nNSAP 1\n LINK_TYPE ITU\nEND\n", {},
         "MTP3 NSAP Config: NSAP 0 DPC_LENGTH (24) Invalid, defaulted to 16\n", 0,
         [](Mtp3Load &t) {
             // Byte 16 is the DPC length. The 24 given for JNTT is replaced by that type's 16, and
             // an ITU NSAP without a DPC_LENGTH line gets 14.
             EXPECT_EQ((*t.stored(MTP3_ELEM_NSAP, 0))[16], MTP3_DPC16);
             EXPECT_EQ((*t.stored(MTP3_ELEM_NSAP, 1))[16], MTP3_DPC14);
         }},
        {"an ANSI88 route is loaded with SSF 2", std::string(kGen) + "ROUTE 3\n DPC 3.3.3\n LINK_TYPE ANSI88\nEND\n", {},
         "", 0,
         [](Mtp3Load &t) {
             auto r = *t.stored(MTP3_ELEM_ROUTE, LayerMgrTask::route_key(0x030303, 0));
             EXPECT_EQ(r[9], MTP3_LINK_ANSI88);
             EXPECT_EQ(r[15], 2);
         }},
        {"an ITU route with a zone-area-point DPC", std::string(kGen) + "ROUTE 6\n DPC 1-2-3\n LINK_TYPE ITU\nEND\n", {},
         "", 0,
         [](Mtp3Load &t) {
             // The parts 1-2-3 are packed as 3, 8 and 3 bits: 1 * 2048 + 2 * 8 + 3 = 2067 =
             // 0x0813.
             auto r = *t.stored(MTP3_ELEM_ROUTE, LayerMgrTask::route_key(0x0813, 0));
             EXPECT_EQ(r[9], MTP3_LINK_ITU);
             EXPECT_EQ(r[15], 0);
         }},
        {"route without DPC and unknown words",
         std::string(kGen) + "ROUTE 4\n LINK_TYPE ITU\nEND\nROUTE 5\n DPC 5\n SPTYPE XX\n DIRECTION LEFT\nEND\n",
         {"MTP3 ROUTE Config: Route 4 Missing required DPC - not configured",
          "MTP3 Route Config: Route 5 SPTYPE [XX] unknown - defaulted to STP",
          "MTP3 Route Config: Route 5 DIRECTION unknown value [LEFT] - defaulted to DOWN"},
         "", 1,
         [](Mtp3Load &t) {
             // Route 5 is stored with the defaults for both unknown words, 1 for STP in byte 8 and
             // 1 for DOWN in byte 12. The failing status is due to route 4 alone.
             auto r = *t.stored(MTP3_ELEM_ROUTE, LayerMgrTask::route_key(5, 0));
             EXPECT_EQ(r[8], 1);
             EXPECT_EQ(r[12], 1);
         }},
        {"link set with too many routes",
         std::string(kGen) + "LINK_SET_DESCRIPTOR 2\n ADJACENT_DPC 1.1.2\n" +
             [] {
                 std::string s;
                 for (int i = 1; i <= 258; ++i)
                     s += " ROUTE_NUMBER " + std::to_string(i) + "\n";
                 return s;
             }() + "END\n",
         {"MTP3 Linkset Config: linkset 2 has too many routes: route 257 ignored",
          "MTP3 Linkset Config: linkset 2 has too many routes: route 258 ignored"},
         "", 0,
         [](Mtp3Load &t) {
             auto s = *t.stored(MTP3_ELEM_LINKSET, 2);
             // The count at byte 14 stops at 256. Entries of four bytes start at byte 16, so the
             // last one, index 255, is at 16 + 1020 and holds route 256.
             EXPECT_EQ(qb::load_be16(&s[14]), 256);
             EXPECT_EQ(qb::load_be16(&s[16 + 4 * 255]), 256);
         }},
        {"link set without adjacent DPC", std::string(kGen) + "LINK_SET_DESCRIPTOR 3\n MAX_ACTIVE_LINKS 2\nEND\n",
         {"MTP3 Linkset Config: Linkset 3 Missing required ADJACENT_DPC - not configured"}, "", 1,
         [](Mtp3Load &t) { EXPECT_FALSE(t.stored(MTP3_ELEM_LINKSET, 3)); }},
        {"bad general words", std::string(kGen) + "MTP3_TIMER_RES MINUTES\nNODE_TYPE HUB\n",
         {"MTP3 Gen Config: Invalid MTP3_TIMER_RES [MINUTES], defaulting to SECONDS",
          "MTP3 Gen Config: Invalid NODE_TYPE [HUB], defaulting to STP"},
         "", 0, [](Mtp3Load &t) { EXPECT_EQ((*t.stored(MTP3_ELEM_GEN, 0))[8], 1); }},
        {"a malformed LINK line is passed over",
         std::string(kGen) + "LINK X9\n ADJACENT_DPC 1.1.2\nEND\n" + link0 + "END\n", {}, "", 0,
         [](Mtp3Load &t) { EXPECT_TRUE(t.stored(MTP3_ELEM_LINK, 0)); }},
        // A section line whose line cannot be stepped over (no value, or too many fields) ends that
        // walk; the load then fails instead of reporting success for sections it never read.
        {"a ROUTE line without a number ends the routes and fails the load",
         std::string(kGen) + "ROUTE 1\n DPC 1.1.2\nEND\nROUTE\n DPC 1.1.3\nEND\n",
         {"MTP3LOAD: line 5: ROUTE value cannot be read, the ROUTE sections from there on are not loaded"}, "", 1,
         [](Mtp3Load &t) { EXPECT_TRUE(t.stored(MTP3_ELEM_ROUTE, LayerMgrTask::route_key(0x010102, 0))); }},
        {"a LINK line with two values fails the load",
         std::string(kGen) + "LINK 0 7\n PORT T0\n ADJACENT_DPC 1.1.2\nEND\n",
         {"MTP3LOAD: line 2: LINK value cannot be read, the LINK sections from there on are not loaded"}, "", 1,
         [](Mtp3Load &t) { EXPECT_FALSE(t.stored(MTP3_ELEM_LINK, 0)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board for every file.
        auto task = std::make_unique<qbsim::LayerMgrTask>();
        // The raw pointer is taken before ownership moves into the simulator. Moving the
        // unique_ptr does not move the task itself, so lm_ stays valid for the load and the check.
        lm_ = task.get();
        sim_->set_task(1, qbsim::kLayerMgrChannel, std::move(task));
        LoadRun r = load(c.file);
        // These are expectations rather than assertions, so one failing case does not keep the
        // later ones from running.
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        c.check(*this);
    }
}

TEST_F(Mtp3Load, BoardErrorsAreReportedAndFailTheLoad) {
    lm_->fault_next(qbsim::LmFault::Status, 0x55);
    LoadRun r = load(kGen);
    EXPECT_EQ(r.out, std::vector<std::string>{"MTP3 Gen Config: Error 55 sending config request to board 1"});
    EXPECT_EQ(r.status, 1);
    // A negative status word is printed as the general part's %x prints a 16-bit result.
    lm_->fault_next(qbsim::LmFault::Status, 0xFFFE);
    r = load(kGen);
    // 0xFFFE read as a signed 16-bit number is -2, which widens to 32 bits as fffffffe.
    EXPECT_EQ(r.out, std::vector<std::string>{"MTP3 Gen Config: Error fffffffe sending config request to board 1"});
    EXPECT_EQ(r.status, 1);

    // A link refused by the board: the load goes on and fails at the end.
    lm_->fault_next(qbsim::LmFault::Status, 0x55, 1, 1);
    r = load(std::string(kGen) + "LINK 0\n PORT T0\n ADJACENT_DPC 1.1.2\nEND\nROUTE 1\n DPC 1.1.2\nEND\n");
    // The link part prints the status in decimal, so the same 0x55 that appeared as 55 above is 85
    // here.
    EXPECT_EQ(r.out, std::vector<std::string>{"MTP3 DLSAP Config: Error 85 sending config request to board 1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(lm_->config(MTP3_ELEM_ROUTE, qbsim::LayerMgrTask::route_key(0x010102, 0)));

    lm_->fault_next(qbsim::LmFault::WrongCode, 0, 1, 1);
    r = load(std::string(kGen) + "LINK 0\n PORT T0\n ADJACENT_DPC 1.1.2\nEND\n");
    EXPECT_EQ(r.out, std::vector<std::string>{"MTP3 DLSAP Config: Board 1 returned unexpected response."});
    EXPECT_EQ(r.status, 1);
}

TEST_F(Mtp3Load, CommandLine) {
    const std::string usage = "Usage: mtp3load [ -b <board number> ] [-f <filename>]";
    // 65537 is 0x10001, whose low 16 bits are 1: it would pass for board 1 if the number were
    // narrowed before the range check. The valid -b 1 in front must not hide it.
    for (const char *args : {"-b 9", "-b 0", "-b x", "-b", "-f", "-x", "-b 1 -b 65537"}) {
        SCOPED_TRACE(args);
        LoadRun r = run(args);
        ASSERT_EQ(r.all.size(), 3u);
        EXPECT_EQ(r.all[2], usage);
        EXPECT_EQ(r.status, 1);
    }
    // A board that no driver reports: the library cannot open it.
    LoadRun r = run("-b 5");
    ASSERT_EQ(r.all.size(), 3u);
    EXPECT_EQ(r.all[2], "Unable to open management library, error 4101");
    EXPECT_EQ(r.status, 1);
    // A file that cannot be read.
    r = run("-f nosuchfile");
    ASSERT_EQ(r.all.size(), 3u);
    // The reading line is printed even though the file does not exist, and nothing follows it on
    // standard output; the status tells the caller of the failure.
    EXPECT_EQ(r.all[2], "--- Reading file nosuchfile");
    EXPECT_EQ(r.status, 1);
    // The default file name, and -d tracing the scanner.
    write_cfg(kGen);
    r = run("-d");
    EXPECT_EQ(r.all[2], "--- Reading file MTP3.cfg");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.size(), 0u); // the scanner's trace
}

TEST_F(Mtp3Load, LongFileNameIsKeptWhole) {
    std::string sub = dir_;
    // Adds 41 characters a round until the path has at least 300. One long name would not do,
    // since file systems commonly limit a single component to 255 bytes. The directories are made
    // one level at a time because mkdir does not create parents.
    while (sub.size() < 300) {
        sub += "/" + std::string(40, 'd');
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    }
    const std::string path = sub + "/MTP3.cfg";
    std::ofstream(path) << kGen;
    LoadRun r = run("-f '" + path + "'");
    ASSERT_GE(r.all.size(), 3u);
    EXPECT_EQ(r.all[2], "--- Reading file " + path);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(lm_->config(MTP3_ELEM_GEN, 0));
}

} // namespace
