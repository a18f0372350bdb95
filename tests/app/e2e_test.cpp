// The built program on a virtual X server, worked with real keys: enter the first area, read
// on through it with the arrow key, leave with F3; afterwards the area's last-read pointer
// and the read markers on disk show the messages the user reached.
#include "app/globals.h"
#include "msgbase/msgbase.h"
#include "msgbase/readwrite.h"
#include "pm/os2.h"
#include "tests/kit/commands.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <chrono>

#include <sys/wait.h>
#include <unistd.h>

namespace {

bool Have(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Built(const char *name)
{
    const char *dir = std::getenv("TVREDIT_TOOLS_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

using testkit::ReadWholeFile;

TEST(EndToEnd, ReadingThroughAnAreaWithKeysMarksWhatWasRead)
{
    if (!Have("xvfb-run") || !Have("xdotool"))
        GTEST_SKIP() << "needs xvfb-run and xdotool (scripts/bootstrap installs them)";
    testkit::BbsOptions o;
    o.seed = 5;
    o.areaMessages = {{"LOCAL", 8}};
    testkit::Bbs bbs = testkit::MakeBbs(o);
    ASSERT_TRUE(bbs.ok) << bbs.error;
    const std::string stem = bbs.dir + "/Message_Bases/LOCAL";
    // Every message unread and the pointer at the first, so the walk is known.
    {
        std::string data = ReadWholeFile(stem + ".DATA");
        ASSERT_EQ(data.size() % XMSG_SIZE, 0u);
        for (size_t i = 0; i < data.size() / XMSG_SIZE; i++) {
            XMSG x;
            std::memcpy(&x, data.data() + i * XMSG_SIZE, sizeof x);
            x.Extra3 = 0;
            std::memcpy(data.data() + i * XMSG_SIZE, &x, sizeof x);
        }
        std::ofstream(stem + ".DATA", std::ios::binary) << data;
        const char lmr[8] = {1, 0, 0, 0, 1, 0, 0, 0};
        std::ofstream(stem + ".LMR", std::ios::binary).write(lmr, 8);
    }
    const std::string config = testkit::TempDir("e2e-config");
    const std::string script = config + "/walk.sh";
    std::ofstream(script) << R"(
set -u
export TVREDIT_CONFIG_DIR=")" << config << R"("
unset QT_QPA_PLATFORM
")" << Built("tvprf") << R"(" TVREDSYS.INI set Settings SystemPath ")" << bbs.dir << R"(/"
")" << Built("tvredit") << R"(" &
pid=$!
win() { for i in $(seq 100); do w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1); [ -n "$w" ] && { echo $w; return; }; sleep 0.1; done; }
areas=$(win "Areas")
[ -n "$areas" ] || { kill $pid; exit 90; }
sleep 1
xdotool windowfocus --sync $areas key Return
reader=$(win '^TavraED($| - )')
[ -n "$reader" ] || { kill $pid; exit 91; }
sleep 1
xdotool windowfocus --sync $reader
for k in 1 2 3; do xdotool key Right; sleep 0.5; done
xdotool key F3
for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { kill -9 $pid; exit 92; }
wait $pid
)";
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "bash",
               script.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The virtual server and everything on it form the child's process group, which goes
    // whole when the walk does not end in time.
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the walk did not end within 60 s";
        }
        usleep(50000);
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0)
        << "90: no area list, 91: no reader, 92: the program did not end on F3";

    const std::string lmr = ReadWholeFile(stem + ".LMR");
    ASSERT_EQ(lmr.size(), 8u);
    ULONG last = 0;
    std::memcpy(&last, lmr.data() + 4, 4);
    EXPECT_EQ(last, 4u) << "the first message and three more reached";
    const std::string data = ReadWholeFile(stem + ".DATA");
    for (ULONG n = 1; n <= 8; n++) {
        XMSG x;
        std::memcpy(&x, data.data() + (n - 1) * XMSG_SIZE, sizeof x);
        const ULONG read = x.Extra3;
        if (n >= 2 && n <= 4) {
            EXPECT_NE(read, 0u) << "message " << n << " was reached";
        }
        if (n > 4) {
            EXPECT_EQ(read, 0u) << "message " << n << " was not reached";
        }
    }
    testkit::RemoveTree(bbs.dir);
}

} // namespace
