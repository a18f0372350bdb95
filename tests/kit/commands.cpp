/*
 * Runs a command through the system shell with its three streams redirected to files in the
 * scratch directory, then reads the output and error files back.
 */
#include "tests/kit/commands.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

namespace testkit {

std::string ShellQuote(const std::string &s)
{
    std::string q = "'";
    // A single quote closes the quoted word, adds an escaped quote and opens it again, so a'b
    // becomes 'a'\''b'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

CommandResult RunCommand(const std::vector<std::string> &argv, const std::string &input,
                         const std::string &scratch)
{
    // The temporary stream closes at the end of this statement, so the input is written out before
    // the shell opens the file.
    std::ofstream(scratch + "/in", std::ios::binary) << input;
    std::string cmd;
    for (const auto &a : argv)
        cmd += (cmd.empty() ? "" : " ") + ShellQuote(a);
    cmd += " < " + ShellQuote(scratch + "/in") + " > " + ShellQuote(scratch + "/out") +
           " 2> " + ShellQuote(scratch + "/err");
    CommandResult r;
    const int st = std::system(cmd.c_str());
    r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = ReadWholeFile(scratch + "/out");
    r.err = ReadWholeFile(scratch + "/err");
    return r;
}

} // namespace testkit
