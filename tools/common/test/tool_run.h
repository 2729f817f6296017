// Runs a maintenance tool as a program in a test's directory, with the tools' time seam shortening
// its pauses and limits a hundredfold: its exit status and what it printed.
#ifndef QB_TOOL_RUN_H
#define QB_TOOL_RUN_H

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tooltest {

inline std::string read_file_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct ToolRun {
    int status = -1;
    std::string out; // standard output (and standard error when merged)
    std::string err;
    bool says(const std::string &s) const { return out.find(s) != std::string::npos; }
};

// program args, in dir, with input as its standard input.
inline ToolRun run_tool(const std::string &dir, const std::string &program, const std::string &args,
                        const std::string &input = "", bool merge_err = true) {
    std::ofstream(dir + "/in") << input;
    const std::string cmd = "cd '" + dir + "' && QB_TOOL_TIME_DIVISOR=100 '" + program + "' " + args +
                            (merge_err ? " <in >out 2>&1" : " <in >out 2>err");
    const int rc = std::system(cmd.c_str());
    ToolRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file_text(dir + "/out");
    if (!merge_err)
        r.err = read_file_text(dir + "/err");
    return r;
}

} // namespace tooltest

#endif
