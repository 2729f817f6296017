// The board manager task on channel 25: see board_mgr.h.
//
// Control commands (qbsimctl bm B ...):
//   bm B show                        link, state, network, period, silence and boot of the task
//   bm B status LINK STATE NET       what the status message reports (sent at once on a change)
//   bm B period MS                   status period (default 300 ms)
//   bm B silent | resume             stop / resume sending status messages
//   bm B bootsilent                  the board sits in its boot state, silent, until "boot"
//   bm B boot                        leave the boot state: state 1 reported after the boot delay
//   bm B bootdelay MS                that delay (default 100 ms)
//   bm B counters SENT RECV LINK NET the counters of the statistics response (LINK as a word)
//   bm B task I W0 W1 W2 STATE NAME  task entry I (0..31); the entries up to the highest set count
//   bm B tasks N                     number of task entries reported (0..32)
//   bm B stats ok|ignore|late MS|id ID   faults of the statistics answers
//   bm B history [clear]             the run-state messages received and the status messages sent,
//                                    oldest first, with the monotonic clock: "<ns> runstate <state>",
//                                    "<ns> status <link> <state> <network>" (the latest 4096)
#include "board_mgr.h"

#include "../../chan/qb_bytes.h"
#include "sim_util.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>

namespace qbsim {

namespace {

constexpr size_t kHeader = 12;    // PacketHeader and the two indexes
constexpr size_t kCommon = 8;     // common body bytes
constexpr size_t kStatsFixed = 16; // heartbeats, link word, count, network, reserved
constexpr size_t kTaskEntry = 24;

// A message from the board: PacketHeader (length big-endian), start 0, end 1 + body, type, body.
Bytes board_message(int board, uint8_t type, const Bytes &specific) {
    Bytes body(kCommon, 0);
    body[0] = type;
    body[1] = 1;
    body.insert(body.end(), specific.begin(), specific.end());
    Bytes m(kHeader + 1 + body.size(), 0);
    qb::store_u16(&m[0], static_cast<uint16_t>(board << 8 | kBoardMgrChannel));
    qb::store_u16(&m[2], kBoardMgrChannel);
    qb::store_be16(&m[4], static_cast<uint16_t>(m.size()));
    qb::store_be16(&m[8], 0);
    qb::store_be16(&m[10], static_cast<uint16_t>(1 + body.size()));
    m[12] = type;
    std::copy(body.begin(), body.end(), m.begin() + kHeader + 1);
    return m;
}

} // namespace

struct BoardMgrTask::State {
    uint8_t link = 1, board_state = 1, network = 1;
    int period = 300;
    bool silent = false;
    bool booting = false;  // in the boot state: silent until "boot"
    int boot_delay = 100;
    uint64_t generation = 0; // of the periodic tick; a new tick chain bumps it
    bool ticking = false;
    uint32_t sent = 0, received = 0, link_word = 1;
    uint8_t stats_network = 1;
    BmTaskEntry tasks[32];
    int task_count = 0;
    BmStatsFault fault = BmStatsFault::None;
    uint32_t fault_value = 0;
    std::deque<std::string> history;
};

BoardMgrTask::BoardMgrTask() : st_(std::make_shared<State>()) {}

Bytes BoardMgrTask::status_message(int board, uint8_t link, uint8_t state, uint8_t network) {
    return board_message(board, kBmStatus, {link, state, network});
}

namespace {

constexpr size_t kHistory = 4096;

// One line of the history, stamped with the monotonic clock (shared by every process of the machine).
void remember(BoardMgrTask::State &st, const std::string &what) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    if (st.history.size() == kHistory)
        st.history.pop_front();
    st.history.push_back(std::to_string(static_cast<unsigned long long>(ts.tv_sec) * 1000000000ull +
                                        static_cast<unsigned long long>(ts.tv_nsec)) +
                         " " + what);
}

void send_status(TaskContext &ctx, BoardMgrTask::State &st) {
    if (st.silent || st.booting || !ctx.host_bound())
        return;
    ++st.sent;
    remember(st, "status " + std::to_string(st.link) + " " + std::to_string(st.board_state) + " " +
                     std::to_string(st.network));
    ctx.send_to_host(BoardMgrTask::status_message(ctx.board(), st.link, st.board_state, st.network));
}

void tick(TaskContext *ctx, std::weak_ptr<BoardMgrTask::State> weak, uint64_t generation) {
    auto st = weak.lock();
    if (!st || st->generation != generation)
        return;
    send_status(*ctx, *st);
    ctx->after(st->period, [ctx, weak, generation] { tick(ctx, weak, generation); });
}

void restart_ticks(TaskContext &ctx, const std::shared_ptr<BoardMgrTask::State> &st) {
    const uint64_t g = ++st->generation;
    st->ticking = true;
    std::weak_ptr<BoardMgrTask::State> weak = st;
    TaskContext *c = &ctx;
    ctx.after(st->period, [c, weak, g] { tick(c, weak, g); });
}

Bytes stats_response(const BoardMgrTask::State &st, uint32_t id) {
    Bytes reply(4 + kStatsFixed + kTaskEntry * static_cast<size_t>(st.task_count), 0);
    qb::store_u32(&reply[0], id);
    uint8_t *s = &reply[4];
    qb::store_be32(s + 0, st.sent);
    qb::store_be32(s + 4, st.received);
    // The link word is written little-endian: the host passes it on unconverted.
    s[8] = static_cast<uint8_t>(st.link_word);
    s[9] = static_cast<uint8_t>(st.link_word >> 8);
    s[10] = static_cast<uint8_t>(st.link_word >> 16);
    s[11] = static_cast<uint8_t>(st.link_word >> 24);
    s[12] = static_cast<uint8_t>(st.task_count);
    s[13] = st.stats_network;
    for (int i = 0; i < st.task_count; ++i) {
        uint8_t *e = s + kStatsFixed + kTaskEntry * static_cast<size_t>(i);
        for (int w = 0; w < 3; ++w)
            qb::store_be32(e + 4 * w, st.tasks[i].word[w]);
        e[12] = st.tasks[i].state;
        std::memcpy(e + 16, st.tasks[i].name.data(), std::min<size_t>(8, st.tasks[i].name.size()));
    }
    return reply;
}

} // namespace

void BoardMgrTask::on_message(TaskContext &ctx, const Bytes &msg) {
    State &st = *st_;
    if (msg.size() < kHeader + 1 + kCommon)
        return;
    ++st.received;
    const uint8_t type = msg[kHeader + 1];
    const uint8_t *body = &msg[kHeader + 1];
    const size_t body_len = msg.size() - kHeader - 1;
    if (type == kBmRunState && body_len > kCommon) {
        remember(st, "runstate " + std::to_string(body[kCommon]));
        if (st.booting)
            return;
        const uint8_t role = body[kCommon];
        if (role >= 1 && role <= 6 && role != st.board_state) {
            st.board_state = role;
            send_status(ctx, st);
        }
    } else if (type == kBmStatsReq && body_len >= kCommon + 5) {
        if (st.booting || st.fault == BmStatsFault::Ignore)
            return;
        uint32_t id = qb::load_u32(body + kCommon);
        if (st.fault == BmStatsFault::OtherId)
            id = st.fault_value;
        const bool reset = body[kCommon + 4] == 1;
        const Bytes rsp = board_message(ctx.board(), kBmStatsRsp, stats_response(st, id));
        if (reset) {
            st.sent = st.received = 0;
        }
        if (st.fault == BmStatsFault::Late) {
            TaskContext *c = &ctx;
            std::weak_ptr<State> weak = st_;
            ctx.after(static_cast<int>(st.fault_value), [c, weak, rsp] {
                if (weak.lock() && c->host_bound())
                    c->send_to_host(rsp);
            });
        } else {
            ctx.send_to_host(rsp);
        }
    }
}

void BoardMgrTask::on_host_bound(TaskContext &ctx) {
    send_status(ctx, *st_);
    if (!st_->ticking)
        restart_ticks(ctx, st_);
}

void BoardMgrTask::on_force_boot(TaskContext &) { st_->booting = true; }

std::string BoardMgrTask::command(TaskContext &ctx, const std::vector<std::string> &w) {
    State &st = *st_;
    auto nums = [&](size_t from, size_t count, uint32_t *out) {
        if (w.size() != from + count)
            return false;
        for (size_t i = 0; i < count; ++i)
            if (!parse_number(w[from + i], out[i]))
                return false;
        return true;
    };
    uint32_t n[6] = {};
    const std::string what = w.empty() ? "" : w[0];
    if (what == "show" && w.size() == 1) {
        return "ok link=" + std::to_string(st.link) + " state=" + std::to_string(st.board_state) +
               " network=" + std::to_string(st.network) + " period=" + std::to_string(st.period) +
               " silent=" + std::to_string(st.silent) + " booting=" + std::to_string(st.booting);
    }
    if (what == "status" && nums(1, 3, n) && n[0] < 256 && n[1] < 256 && n[2] < 256) {
        const bool changed = st.link != n[0] || st.board_state != n[1] || st.network != n[2];
        st.link = static_cast<uint8_t>(n[0]);
        st.board_state = static_cast<uint8_t>(n[1]);
        st.network = static_cast<uint8_t>(n[2]);
        if (changed)
            send_status(ctx, st);
        return "ok";
    }
    if (what == "period" && nums(1, 1, n) && n[0] >= 10) {
        st.period = static_cast<int>(n[0]);
        if (st.ticking)
            restart_ticks(ctx, st_);
        return "ok";
    }
    if (what == "silent" && w.size() == 1) {
        st.silent = true;
        return "ok";
    }
    if (what == "resume" && w.size() == 1) {
        st.silent = false;
        send_status(ctx, st);
        return "ok";
    }
    if (what == "bootsilent" && w.size() == 1) {
        st.booting = true;
        return "ok";
    }
    if (what == "boot" && w.size() == 1) {
        std::weak_ptr<State> weak = st_;
        TaskContext *c = &ctx;
        ctx.after(st.boot_delay, [c, weak] {
            auto s = weak.lock();
            if (!s || !s->booting)
                return;
            s->booting = false;
            s->board_state = 1;
            send_status(*c, *s);
        });
        return "ok";
    }
    if (what == "bootdelay" && nums(1, 1, n)) {
        st.boot_delay = static_cast<int>(n[0]);
        return "ok";
    }
    if (what == "counters" && nums(1, 4, n) && n[3] < 256) {
        st.sent = n[0];
        st.received = n[1];
        st.link_word = n[2];
        st.stats_network = static_cast<uint8_t>(n[3]);
        return "ok";
    }
    if (what == "task" && w.size() == 7) {
        uint32_t v[5];
        for (size_t i = 0; i < 5; ++i)
            if (!parse_number(w[1 + i], v[i]))
                return "error: not a number: " + w[1 + i];
        if (v[0] >= 32 || v[4] > 255 || w[6].size() > 8)
            return "error: task I (0..31) W0 W1 W2 STATE (0..255) NAME (up to 8 characters)";
        BmTaskEntry &e = st.tasks[v[0]];
        e.word[0] = v[1];
        e.word[1] = v[2];
        e.word[2] = v[3];
        e.state = static_cast<uint8_t>(v[4]);
        e.name = w[6];
        st.task_count = std::max(st.task_count, static_cast<int>(v[0]) + 1);
        return "ok";
    }
    if (what == "history" && (w.size() == 1 || (w.size() == 2 && w[1] == "clear"))) {
        if (w.size() == 2) {
            st.history.clear();
            return "ok";
        }
        std::string out = "ok " + std::to_string(st.history.size()) + " entries";
        for (const std::string &h : st.history)
            out += "\n" + h;
        return out;
    }
    if (what == "tasks" && nums(1, 1, n) && n[0] <= 32) {
        st.task_count = static_cast<int>(n[0]);
        return "ok";
    }
    if (what == "stats" && w.size() >= 2) {
        if (w[1] == "ok" && w.size() == 2) {
            st.fault = BmStatsFault::None;
            return "ok";
        }
        if (w[1] == "ignore" && w.size() == 2) {
            st.fault = BmStatsFault::Ignore;
            return "ok";
        }
        if ((w[1] == "late" || w[1] == "id") && nums(2, 1, n)) {
            st.fault = w[1] == "late" ? BmStatsFault::Late : BmStatsFault::OtherId;
            st.fault_value = n[0];
            return "ok";
        }
    }
    return "error: usage: bm B show | status LINK STATE NET | period MS | silent | resume | bootsilent | boot | "
           "bootdelay MS | counters SENT RECV LINK NET | task I W0 W1 W2 STATE NAME | tasks N | "
           "stats ok|ignore|late MS|id ID | history [clear]";
}

QBSIM_TASK_OFF(kBoardMgrChannel, "board manager", [](int, int) { return std::make_unique<BoardMgrTask>(); });

namespace {

std::string bm_command(Sim &sim, const std::vector<std::string> &w) {
    uint32_t board = 0;
    if (!parse_number(w[1], board) || board < 1 || board > 255)
        return "error: bad board";
    std::string answer = "error: board manager replaced by another task";
    sim.with_task(static_cast<int>(board), kBoardMgrChannel, [&](Task &t, TaskContext &ctx) {
        if (auto *bm = dynamic_cast<BoardMgrTask *>(&t))
            answer = bm->command(ctx, std::vector<std::string>(w.begin() + 2, w.end()));
    });
    return answer;
}

QBSIM_COMMAND("bm", 2, 8, "bm B show|status|period|silent|resume|bootsilent|boot|bootdelay|counters|task|tasks|stats|history ...",
              bm_command);

} // namespace

} // namespace qbsim
