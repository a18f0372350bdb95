/* The demonstration program's scripted run, as a user would see it end to end: frame, timer,
 * pop-up menu, dialog, message box and the accelerator key that ends it. Once on the
 * offscreen display and, where xvfb-run is installed, once on a real X server. */
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct ChildRun {
    int status = -1; /* exit code; -1 when killed or not started */
    std::string out;
};

/* Runs argv with the environment changed by set (NAME=value) and unset (NAME), collecting
 * stdout (and stderr with it when asked); killed after timeout. */
ChildRun RunChild(const std::vector<std::string> &argv, const std::vector<std::string> &set,
             const std::vector<std::string> &unset, std::chrono::seconds timeout,
             bool withStderr = false)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string kv = *e;
        const std::string name = kv.substr(0, kv.find('='));
        bool drop = false;
        for (const std::string &u : unset)
            drop = drop || u == name;
        for (const std::string &s : set)
            drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop)
            env.push_back(kv);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char *> envp, args;
    for (std::string &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (std::string &s : argvCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    if (withStderr)
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP); /* its own group, killed whole */
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            char buf[4096];
            const ssize_t got = read(fds[0], buf, sizeof buf);
            if (got <= 0)
                break;
            run.out.append(buf, size_t(got));
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

/* Every step of the scripted run, in order. */
const char *const kSteps[] = {
    "pmdemo: frame up: \"Window layer demonstration\"",
    "pmdemo: timer ticked 2 times",
    "pmdemo: context menu open",
    "pmdemo: command Dialog from the menu",
    "pmdemo: dialog open",
    "pmdemo: dialog filled in",
    "pmdemo: dialog closed with OK",
    "pmdemo: entered name=\"Sysop\" copies=3 area=\"Netmail\" private=yes urgent=undecided "
    "text=\"Hello from the demo.\"",
    "pmdemo: message box \"You entered\" showed \"Name: Sysop\"",
    "pmdemo: message box answered OK",
    "pmdemo: command Exit from the keyboard",
    "pmdemo: ends",
};

void ExpectSteps(const std::string &out)
{
    size_t at = 0;
    for (const char *step : kSteps) {
        const size_t found = out.find(std::string(step) + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step
                                            << "\nstdout was:\n"
                                            << out;
        at = found + std::strlen(step);
    }
}

class DemoTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testkit::TempDir("demo");
        for (const char *sub : {"config", "runtime", "tmp"})
            std::filesystem::create_directory(dir_ + "/" + sub);
        std::filesystem::permissions(dir_ + "/runtime", std::filesystem::perms::owner_all);
        env_ = {"TVREDIT_CONFIG_DIR=" + dir_ + "/config", "XDG_RUNTIME_DIR=" + dir_ + "/runtime",
                "TMPDIR=" + dir_ + "/tmp"};
        demo_ = std::string(std::getenv("TVREDIT_TOOLS_DIR")) + "/pmdemo";
    }
    void TearDown() override { testkit::RemoveTree(dir_); }

    /* The program writes its resource script into a directory of its own and takes it away
     * again once the library is read. */
    void ExpectNoScriptLeft()
    {
        EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/tmp")) << "the resource script was left";
    }

    std::string dir_, demo_;
    std::vector<std::string> env_;
};

TEST_F(DemoTest, ScriptedRunOffscreen)
{
    std::vector<std::string> env = env_;
    env.push_back("QT_QPA_PLATFORM=offscreen");
    const ChildRun run = RunChild({demo_, "--auto"}, env, {}, std::chrono::seconds(120));
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectSteps(run.out);
    ExpectNoScriptLeft();
}

TEST_F(DemoTest, ScriptedRunWithScreenshotOnXServer)
{
    const ChildRun probe = RunChild({"sh", "-c", "command -v xvfb-run && command -v xauth"}, {}, {},
                                    std::chrono::seconds(30));
    if (probe.status != 0)
        GTEST_SKIP() << "xvfb-run or xauth is not installed (Debian packages xvfb, xauth): "
                        "no X server to run on";
    const std::string png = dir_ + "/shot.png";
    const ChildRun run = RunChild({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", demo_,
                              "--screenshot", png},
                             env_, {"QT_QPA_PLATFORM"}, std::chrono::seconds(180));
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectSteps(run.out);
    EXPECT_NE(run.out.find("pmdemo: screenshot saved to " + png + "\n"), std::string::npos)
        << run.out;
    /* A PNG of the whole 1024 x 768 screen, not of one window: the size is in its header. */
    std::ifstream in(png, std::ios::binary);
    unsigned char head[24] = {};
    ASSERT_TRUE(in.read(reinterpret_cast<char *>(head), sizeof head)) << "no picture saved";
    EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
    auto be32 = [&](int at) {
        return (uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) | (uint32_t(head[at + 2]) << 8) |
               uint32_t(head[at + 3]);
    };
    EXPECT_EQ(be32(16), 1024u);
    EXPECT_EQ(be32(20), 768u);
    ExpectNoScriptLeft();
}

/* Only tests ask for the off-screen display. A user without a display server (none named, or
 * the one named does not answer) is told so and the program ends with 1 at once, instead of
 * running where nobody sees it. */
TEST_F(DemoTest, WithoutADisplayItSaysSoAndEndsWithOne)
{
    struct Case {
        std::vector<std::string> set;
        const char *says;
    };
    /* A display number no server listens on: nothing under /tmp/.X11-unix for it. */
    const std::string absent = ":" + std::to_string(7000 + getpid() % 1000);
    const Case cases[] = {
        {{}, "pmdemo: cannot open display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
        {{"DISPLAY="}, "pmdemo: cannot open display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
        {{"DISPLAY=" + absent}, "pmdemo: cannot open display "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set.empty() ? "nothing set" : c.set[0]);
        std::vector<std::string> env = env_;
        env.insert(env.end(), c.set.begin(), c.set.end());
        const ChildRun run =
            RunChild({demo_, "--auto"}, env, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"},
                     std::chrono::seconds(60), true);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(run.out.rfind(c.says, 0), 0u) << run.out;
        EXPECT_EQ(run.out.find("frame up"), std::string::npos) << "nothing ran: " << run.out;
    }
}

/* A usage error runs nothing (2); a screenshot that cannot be written is a failed run (1),
 * not a success. */
TEST_F(DemoTest, BadOptionsAndFailedScreenshotEndNonZero)
{
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--bogus"}, 2},
        {{"--screenshot"}, 2},
        {{"--screenshot", dir_ + "/no/such/dir/shot.png"}, 1},
    };
    std::vector<std::string> env = env_;
    env.push_back("QT_QPA_PLATFORM=offscreen");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> argv{demo_};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ChildRun run = RunChild(argv, env, {}, std::chrono::seconds(120));
        EXPECT_EQ(run.status, c.status) << run.out;
        if (c.status == 2)
            EXPECT_EQ(run.out, "") << "nothing runs";
        else
            EXPECT_NE(run.out.find("pmdemo: screenshot could not be saved"), std::string::npos)
                << run.out;
    }
}

} // namespace
