// Every command-line tool answers --help with its help text on standard output and exit
// code 0, without needing a BBS, a profile, a trace queue or a display.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/kit/testkit.h"

namespace {

std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(ToolHelp, EveryToolPrintsItsHelpAndSucceeds)
{
    const char *tools = std::getenv("TVREDIT_TOOLS_DIR");
    const std::string bin = tools && *tools ? tools : TVREDIT_BINARY_DIR;
    const std::string dir = testkit::TempDir("help");
    struct Case {
        const char *tool;
        const char *says;   // a line only the real help has, not the short usage
    } cases[] = {
        {"tvmsg", "Exit codes:"},
        {"tvprf", "Exit codes:"},
        {"tvtrace", "Control characters"},
        {"pmdemo", "Exit codes:"},
    };
    for (const auto &c : cases) {
        for (const char *flag : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(c.tool) + " " + flag);
            // No display and an empty runtime and settings directory: the help needs none.
            std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR='" + dir +
                              "/run' TVREDIT_CONFIG_DIR='" + dir + "/cfg' '" + bin + "/" +
                              c.tool + "' " + flag + " > '" + dir + "/out' 2> '" + dir + "/err'";
            int st = std::system(cmd.c_str());
            ASSERT_TRUE(WIFEXITED(st)) << cmd;
            EXPECT_EQ(WEXITSTATUS(st), 0) << Slurp(dir + "/err");
            std::string out = Slurp(dir + "/out");
            EXPECT_EQ(out.rfind("usage: ", 0), 0u) << out;
            EXPECT_NE(out.find(c.says), std::string::npos) << out;
            EXPECT_EQ(Slurp(dir + "/err"), "");
        }
    }
}

} // namespace
