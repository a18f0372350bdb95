/* Running the built tools as a shell would, for the tests of the tools and of the whole
 * program: the quoting of one argument, a file read whole, and one run with its standard
 * input, output, error and exit code. */
#ifndef TESTS_KIT_COMMANDS_H
#define TESTS_KIT_COMMANDS_H

#include <string>
#include <vector>

namespace testkit {

struct CommandResult {
    int rc = -1;               /* the exit code; -1 when the command did not exit */
    std::string out, err;
};

/* s as one word for /bin/sh, whatever it holds. */
std::string ShellQuote(const std::string &s);

/* The whole file; empty when it cannot be read. */
std::string ReadWholeFile(const std::string &path);

/* Runs argv with input on its standard input; scratch is a directory the run may use for
 * the files of its three streams. */
CommandResult RunCommand(const std::vector<std::string> &argv, const std::string &input,
                         const std::string &scratch);

} // namespace testkit

#endif
