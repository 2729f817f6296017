// The board file: one board a line, "board <number> <pci|pex> <device-id> [word3 word4 [mem-size]]",
// numbers decimal or 0x-hex, '#' to the end of a line a comment, blank lines ignored.
#include "qbsim.h"
#include "sim_util.h"

#include <fstream>
#include <sstream>

namespace qbsim {

// Turns each line that is not blank into one BoardConfig and appends it to out, checking word
// count, numbers, board range, node and device id in that order. The first bad line ends the parse
// with its position in err. Boards from earlier lines stay in out even then, so the result must be
// checked before out is used.
bool parse_board_file(const std::string &path, std::vector<BoardConfig> &out, std::string &err) {
    std::ifstream in(path);
    if (!in) {
        err = path + ": cannot open";
        return false;
    }
    std::string line;
    for (int lineno = 1; std::getline(in, line); ++lineno) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream ws(line);
        std::vector<std::string> w;
        for (std::string x; ws >> x;)
            w.push_back(x);
        if (w.empty())
            continue;
        const std::string where = path + ":" + std::to_string(lineno) + ": ";
        // The count includes "board" itself: 4, 6 or 7 words pass, while 5 would be word3 without
        // word4.
        if (w[0] != "board" || w.size() < 4 || w.size() > 7 || w.size() == 5) {
            err = where + "expected: board <number> <pci|pex> <device-id> [word3 word4 [mem-size]]";
            return false;
        }
        BoardConfig c;
        // Word i lands in v[i - 1], so v[1] stays unused for the node name. The last three start
        // from the BoardConfig defaults, which a four-word line therefore keeps.
        uint32_t v[6] = {0, 0, 0, c.word3, c.word4, c.mem_size};
        for (size_t i = 1; i < w.size(); ++i) {
            if (i == 2)
                continue;
            if (!parse_number(w[i], v[i - 1])) {
                err = where + "not a number: " + w[i];
                return false;
            }
        }
        if (v[0] < 1 || v[0] > DRV_MAX_BOARDS) {
            err = where + "board number must lie in 1..32";
            return false;
        }
        if (w[2] == "pci")
            c.node = Node::Pci;
        else if (w[2] == "pex")
            c.node = Node::Pex;
        else {
            err = where + "node must be pci or pex: " + w[2];
            return false;
        }
        if (v[2] == 0) {
            err = where + "device id 0 marks an empty entry";
            return false;
        }
        c.board = v[0];
        c.device_id = v[2];
        c.word3 = v[3];
        c.word4 = v[4];
        c.mem_size = v[5];
        out.push_back(c);
    }
    return true;
}

} // namespace qbsim
