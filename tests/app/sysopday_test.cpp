// A sysop's day end to end: the built program on a virtual X server, worked with keys and
// the mouse (tests/app/sysopday.sh) while tvmsg posts into the same areas the way the BBS
// does; closed and started again. Afterwards the message base is whole by tvmsg check,
// every message the other writer posted is there once, what the sysop did is on disk, and
// the settings and the window position came back. A step that does not answer within its
// bound fails the test by its name.
#include "msgbase/msgbase.h"
#include "pm/os2.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

bool Have(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Output {
    int rc = -1;
    std::string out;
};

Output Shell(const std::string &cmd)
{
    Output o;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return o;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        o.out.append(buf, n);
    int st = pclose(p);
    o.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
}

size_t Count(const std::string &hay, const std::string &needle)
{
    size_t c = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        c++;
    return c;
}

TEST(SysopDay, WorkedBesideTheBbsAndStartedAgainNothingIsLost)
{
    for (const char *tool : {"Xvfb", "xdotool", "openbox", "import"})
        if (!Have(tool))
            GTEST_SKIP() << "no virtual X server to work the program on: needs " << tool
                         << " (xvfb, xdotool, openbox, imagemagick: scripts/bootstrap)";
    const char *dir = std::getenv("TVREDIT_TOOLS_DIR");
    const std::string tools = dir && *dir ? dir : TVREDIT_BINARY_DIR;

    testkit::BbsOptions o;
    o.seed = 5;
    o.areaMessages = {{"LOCAL", 8}, {"NETMAIL", 4}};
    testkit::Bbs bbs = testkit::MakeBbs(o);
    ASSERT_TRUE(bbs.ok) << bbs.error;
    const std::string local = bbs.dir + "/Message_Bases/LOCAL";
    // Every message of the area unread and the pointer at the first, so that the walk
    // through it is known: the reader opens on message 1.
    {
        std::string data = Slurp(local + MSG_EXT_DATA);
        ASSERT_EQ(data.size(), 8u * XMSG_SIZE);
        for (size_t i = 0; i < 8; i++) {
            XMSG x;
            std::memcpy(&x, data.data() + i * XMSG_SIZE, sizeof x);
            x.Extra3 = 0;
            x.fflags = USHORT(x.fflags & ~MSGF_PRIVATE);
            x.xflags = USHORT(x.xflags & ~XF_DELETED);
            std::memcpy(data.data() + i * XMSG_SIZE, &x, sizeof x);
        }
        std::ofstream(local + MSG_EXT_DATA, std::ios::binary) << data;
        const char lmr[LMR_SIZE] = {1, 0, 0, 0, 1, 0, 0, 0};
        std::ofstream(local + MSG_EXT_LMR, std::ios::binary).write(lmr, sizeof lmr);
    }
    const std::string work = testkit::TempDir("sysopday");
    const std::string status = work + "/status";
    setenv("TOOLS", tools.c_str(), 1);
    setenv("BBS", bbs.dir.c_str(), 1);
    setenv("WORK", work.c_str(), 1);
    setenv("STATUS", status.c_str(), 1);
    setenv("TVREDIT_CONFIG_DIR", (work + "/config").c_str(), 1);
    std::system(("mkdir -p " + Quote(work + "/config")).c_str());
    const std::string script = TVREDIT_SOURCE_DIR "/tests/app/sysopday.sh";

    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execlp("bash", "bash", script.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Each step has a bound of its own; this one only catches a day that never ends (the
    // server and everything on it are the child's process group).
    int st = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(8);
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(-pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        usleep(100000);
    }
    const std::string steps = Slurp(status);
    ASSERT_NE(steps.find("\ndone\n"), std::string::npos)
        << "the day did not end (the last step named hung; screen in " << work
        << "/hung.png):\n"
        << steps;
    EXPECT_NE(Slurp(work + "/run1.log").find("exit 0"), std::string::npos) << Slurp(work + "/run1.log");
    EXPECT_NE(Slurp(work + "/run2.log").find("exit 0"), std::string::npos) << Slurp(work + "/run2.log");

    const std::string tvmsg = Quote(tools + "/tvmsg") + " --bbs " + Quote(bbs.dir);
    Output check = Shell(tvmsg + " check 2>&1");
    EXPECT_EQ(check.rc, 0) << check.out;
    EXPECT_NE(check.out.find(": consistent"), std::string::npos) << check.out;

    // The other writer's messages: every post answered 0 and each is there once.
    const std::string writer = Slurp(work + "/writer.log");
    EXPECT_EQ(Count(writer, "\n"), 16u) << writer << Slurp(work + "/writer.err");
    EXPECT_EQ(Count(writer, "0 "), 16u) << writer << Slurp(work + "/writer.err");
    const std::string lists = Shell(tvmsg + " list LOCAL").out + Shell(tvmsg + " list NETMAIL").out;
    for (int i = 1; i <= 16; i++) {
        const std::string subj = "writer-" + std::to_string(i) + "\n";
        EXPECT_EQ(Count(lists, subj), 1u) << subj << lists;
    }

    // What the sysop did: messages 2 to 4 read, 4 private and still not deleted; the reply
    // saved once; the pointer at the last message reached.
    for (int n : {2, 3, 4})
        EXPECT_NE(Shell(tvmsg + " flag LOCAL " + std::to_string(n)).out.find("read"), std::string::npos) << n;
    const std::string flags4 = Shell(tvmsg + " flag LOCAL 4").out;
    EXPECT_NE(flags4.find("private"), std::string::npos) << flags4;
    EXPECT_EQ(Shell(tvmsg + " list LOCAL").out.find("\n    4  D"), std::string::npos);
    EXPECT_EQ(Count(Slurp(local + MSG_EXT_TEXT), "sysop day reply"), 1u);
    EXPECT_EQ(Shell(tvmsg + " lastread LOCAL").out, "4\n");

    // The settings stored at the first close came back and were stored unchanged.
    const std::string settings1 = Slurp(work + "/settings1");
    EXPECT_NE(settings1.find("SystemPath="), std::string::npos) << settings1;
    EXPECT_EQ(Slurp(work + "/settings2"), settings1);

    testkit::RemoveTree(bbs.dir);
    testkit::RemoveTree(work);
}

} // namespace
