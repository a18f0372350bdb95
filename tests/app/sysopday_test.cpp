// A sysop's day end to end: the built program on a virtual X server, worked with keys and
// the mouse (tests/app/sysopday.sh) while tvmsg posts into the same areas the way the BBS
// does; closed and started again. Afterwards the message base is whole by tvmsg check,
// every message the other writer posted is there once, what the sysop did is on disk, and
// the settings and the window position came back. A step that does not answer within its
// bound fails the test by its name.
#include "msgbase/msgbase.h"
#include "pm/os2.h"
#include "tests/kit/commands.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

bool Have(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

using testkit::ReadWholeFile;
using testkit::ShellQuote;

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

// The line of message N in `tvmsg list`: "%5u" number, the deleted and unread marks, the
// rest.
std::string ListLine(const std::string &list, int n)
{
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 9 && std::stoi(line.substr(0, 5)) == n)
            return line;
    return "(no message " + std::to_string(n) + ")";
}

// The number of the one message in `tvmsg list` with this subject.
std::string NumberOf(const std::string &list, const std::string &subject)
{
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > subject.size() && line.compare(line.size() - subject.size(), subject.size(), subject) == 0)
            return std::to_string(std::stoi(line.substr(0, 5)));
    return "0";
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

    // The BBS, the day's logs and the screen of a step that hung outlive a failed test (the
    // kit's scratch area goes when the program ends); a passed day removes them.
    char workTemplate[] = "/tmp/tvredit-sysopday-XXXXXX";
    ASSERT_NE(mkdtemp(workTemplate), nullptr);
    const std::string work = workTemplate;
    testkit::BbsOptions o;
    o.dir = work + "/bbs";
    o.seed = 5;
    o.areaMessages = {{"LOCAL", 8}, {"NETMAIL", 4}};
    testkit::Bbs bbs = testkit::MakeBbs(o);
    ASSERT_TRUE(bbs.ok) << bbs.error;
    const std::string stem = bbs.dir + "/Message_Bases/LOCAL";
    // Every message of the area unread and the pointer at the first, so that the walk
    // through it is known: the reader opens on message 1.
    {
        std::string data = ReadWholeFile(stem + MSG_EXT_DATA);
        ASSERT_EQ(data.size(), 8u * XMSG_SIZE);
        for (size_t i = 0; i < 8; i++) {
            XMSG x;
            std::memcpy(&x, data.data() + i * XMSG_SIZE, sizeof x);
            x.Extra3 = 0;
            x.fflags = USHORT(x.fflags & ~MSGF_PRIVATE);
            x.xflags = USHORT(x.xflags & ~XF_DELETED);
            std::memcpy(data.data() + i * XMSG_SIZE, &x, sizeof x);
        }
        std::ofstream(stem + MSG_EXT_DATA, std::ios::binary) << data;
        const char lmr[LMR_SIZE] = {1, 0, 0, 0, 1, 0, 0, 0};
        std::ofstream(stem + MSG_EXT_LMR, std::ios::binary).write(lmr, sizeof lmr);
    }
    const std::string status = work + "/status";
    setenv("TOOLS", tools.c_str(), 1);
    setenv("BBS", bbs.dir.c_str(), 1);
    setenv("WORK", work.c_str(), 1);
    setenv("STATUS", status.c_str(), 1);
    setenv("TVREDIT_CONFIG_DIR", (work + "/config").c_str(), 1);
    std::system(("mkdir -p " + ShellQuote(work + "/config")).c_str());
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
    const std::string steps = ReadWholeFile(status);
    ASSERT_NE(steps.find("\ndone\n"), std::string::npos)
        << "the day did not end (the last step named hung; screen and logs in " << work
        << "):\n"
        << steps;
    EXPECT_NE(ReadWholeFile(work + "/run1.log").find("exit 0"), std::string::npos) << ReadWholeFile(work + "/run1.log");
    EXPECT_NE(ReadWholeFile(work + "/run2.log").find("exit 0"), std::string::npos) << ReadWholeFile(work + "/run2.log");

    const std::string tvmsg = ShellQuote(tools + "/tvmsg") + " --bbs " + ShellQuote(bbs.dir);
    Output check = Shell(tvmsg + " check 2>&1");
    EXPECT_EQ(check.rc, 0) << check.out;
    EXPECT_NE(check.out.find(": consistent"), std::string::npos) << check.out;

    // The other writer's messages: it posted all through the day, every post answered 0,
    // and each is in its area once.
    const std::string writer = ReadWholeFile(work + "/writer.log");
    std::istringstream posts(writer);
    std::map<std::string, std::string> lists;
    for (const char *area : {"LOCAL", "NETMAIL", "PRIVATE"})
        lists[area] = Shell(tvmsg + " list " + area).out;
    int posted = 0;
    for (std::string rc, area, subj; posts >> rc >> area >> subj; posted++) {
        EXPECT_EQ(rc, "0") << subj << ": " << ReadWholeFile(work + "/writer.err");
        EXPECT_EQ(Count(lists[area], " " + subj + "\n"), 1u) << subj << " in " << area << ":\n" << lists[area];
    }
    EXPECT_GE(posted, 4) << "the writer posted too little to have met the program's writes\n" << writer;

    // What the sysop did, message by message: read on from 1 to 4, 4 made private and
    // answered with a quote; 3 deleted and undeleted, and forwarded; 6 and 7 moved to
    // PRIVATE; a netmail to a point; the pointer where the list's cursor was last.
    const std::string &local = lists["LOCAL"];
    for (int n : {2, 3, 4})
        EXPECT_NE(Shell(tvmsg + " flag LOCAL " + std::to_string(n)).out.find("read"), std::string::npos) << n;
    EXPECT_NE(Shell(tvmsg + " flag LOCAL 4").out.find("private"), std::string::npos);
    EXPECT_EQ(Count(ReadWholeFile(stem + MSG_EXT_TEXT), "sysop day reply"), 1u);
    for (int n = 1; n <= 8; n++)
        EXPECT_EQ(ListLine(local, n).substr(6, 1), n == 6 || n == 7 ? "D" : " ") << ListLine(local, n);
    const std::string moved = lists["PRIVATE"];
    EXPECT_EQ(Count(moved, "\n"), 2u) << moved;
    for (int n : {6, 7})
        EXPECT_EQ(Count(moved, ListLine(local, n).substr(9)), 1u) << ListLine(local, n) << "\n" << moved;
    EXPECT_EQ(Shell(tvmsg + " lastread LOCAL").out, "7\n");

    const std::string shown3 = Shell(tvmsg + " show LOCAL 3").out;
    const size_t body3 = shown3.find("\n\n");
    ASSERT_NE(body3, std::string::npos) << shown3;
    const std::string firstLine3 = shown3.substr(body3 + 2, shown3.find('\n', body3 + 2) - body3 - 2);
    const std::string forward = Shell(tvmsg + " show LOCAL " + NumberOf(local, "sysop day forward")).out;
    EXPECT_NE(forward.find("To:    Gerd Fuchs"), std::string::npos) << forward;
    EXPECT_NE(forward.find("\n" + firstLine3 + "\n"), std::string::npos) << firstLine3 << "\n" << forward;

    const std::string netmail =
        Shell(tvmsg + " show NETMAIL " + NumberOf(lists["NETMAIL"], "sysop day netmail") + " --kludges").out;
    EXPECT_NE(netmail.find("To:    Jan Punkt  2:2476/418.7\n"), std::string::npos) << netmail;
    EXPECT_NE(netmail.find("^ATOPT 7\n"), std::string::npos) << netmail;
    EXPECT_NE(netmail.find("\nto the point\n"), std::string::npos) << netmail;

    // The settings stored at the first close hold the kludge lines switched on and the
    // area read last, and the second run stored them unchanged.
    const std::string settings1 = ReadWholeFile(work + "/settings1");
    EXPECT_NE(settings1.find("SystemPath=" + bbs.dir + "/\n"), std::string::npos) << settings1;
    const size_t record = settings1.find("Settings=");
    ASSERT_NE(record, std::string::npos) << settings1;
    const std::string hex = settings1.substr(record + 9, 48);
    EXPECT_EQ(hex.substr(0, 4), "0100") << "the area last selected: LOCAL\n" << hex;
    EXPECT_EQ(std::stoi(hex.substr(28, 2), nullptr, 16) & 1, 1) << "kludge lines shown\n" << hex;
    EXPECT_EQ(ReadWholeFile(work + "/settings2"), settings1);

    if (!HasFailure()) {
        testkit::RemoveTree(bbs.dir);
        testkit::RemoveTree(work);
    }
}

} // namespace
