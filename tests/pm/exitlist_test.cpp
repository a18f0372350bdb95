/* Exit routines are checked in child processes: the test binary starts itself again with a
 * scenario in its environment; the child registers routines that log to a file and then ends
 * the way the scenario says, before any test runs. */
#include "pm/dos/dosproc.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr const char *kScenarioVar = "TVREDIT_EXITLIST_SCENARIO";
constexpr const char *kLogVar = "TVREDIT_EXITLIST_LOG";

/* ---- the child's side ------------------------------------------------------------------ */

void Log(const char *name, ULONG tc)
{
    const char *path = std::getenv(kLogVar);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    const std::string line = std::string(name) + ":" + std::to_string(tc) + "\n";
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

void APIENTRY RoutineA(ULONG tc) { Log("A", tc); DosExitList(EXLST_EXIT, nullptr); }
void APIENTRY RoutineB(ULONG tc) { Log("B", tc); } /* returns without EXLST_EXIT */
void APIENTRY RoutineC(ULONG tc) { Log("C", tc); DosExitList(EXLST_EXIT, nullptr); }
void APIENTRY RoutineD(ULONG tc) { Log("D", tc); DosExitList(EXLST_EXIT, nullptr); }
void APIENTRY RoutineRemoved(ULONG tc) { Log("removed", tc); }
void APIENTRY RoutineExits(ULONG tc) { Log("exits", tc); std::exit(7); }
void APIENTRY RoutineHangs(ULONG tc)
{
    Log("hangs", tc);
    for (;;)
        pause();
}

/* Orders 2, 0, 1, 0 and a re-added routine: the expected run is B A D C. */
void AddOrdered()
{
    DosExitList(EXLST_ADD | (2 << 8), RoutineC);
    DosExitList(EXLST_ADD | (5 << 8), RoutineB);
    DosExitList(EXLST_ADD | (0 << 8), RoutineA);
    DosExitList(EXLST_ADD | (1 << 8), RoutineD);
    DosExitList(EXLST_ADD | (0 << 8), RoutineB); /* again: order 0, after A now */
    DosExitList(EXLST_ADD | (0 << 8), RoutineRemoved);
    DosExitList(EXLST_REMOVE, RoutineRemoved);
}

void WaitForSignal()
{
    const std::string ready = std::string(std::getenv(kLogVar)) + ".ready";
    close(open(ready.c_str(), O_WRONLY | O_CREAT, 0600));
    for (;;)
        pause();
}

bool RunChildScenario()
{
    const char *scenario = std::getenv(kScenarioVar);
    if (scenario == nullptr)
        return false;
    const std::string s = scenario;
    if (s == "normal") {
        AddOrdered();
        std::exit(0);
    }
    if (s == "signal") {
        AddOrdered();
        WaitForSignal();
    }
    if (s == "nested") {
        DosExitList(EXLST_ADD | (0 << 8), RoutineA);
        DosExitList(EXLST_ADD | (1 << 8), RoutineExits);
        DosExitList(EXLST_ADD | (2 << 8), RoutineB);
        std::exit(0);
    }
    if (s == "forked") {
        /* A forked child ended from outside must not end its parent. */
        DosExitList(EXLST_ADD, RoutineA);
        const pid_t child = fork();
        if (child == 0) {
            alarm(30); /* never outlives a failed test */
            for (;;)
                pause();
        }
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        Log("child", WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status));
        std::exit(0);
    }
    if (s == "hang" || s == "hang-signal") {
        DosExitList(EXLST_ADD | (0 << 8), RoutineA);
        DosExitList(EXLST_ADD | (1 << 8), RoutineHangs);
        DosExitList(EXLST_ADD | (2 << 8), RoutineB);
        if (s == "hang-signal")
            WaitForSignal();
        std::exit(0);
    }
    _exit(99);
}

const bool g_isChild = RunChildScenario();

/* ---- the test's side ------------------------------------------------------------------- */

struct ChildResult {
    bool ended = false;
    int status = 0;
    std::string log;
};

bool Exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

/* Starts the child with the scenario; sends sig once it is ready (0: none). */
ChildResult RunChild(const std::string &scenario, int sig, const std::string &timeoutMs = "")
{
    const std::string dir = testkit::TempDir("exitlist");
    const std::string log = dir + "/log";
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kScenarioVar) + "=" + scenario);
    env.push_back(std::string(kLogVar) + "=" + log);
    if (!timeoutMs.empty())
        env.push_back("TVREDIT_EXIT_TIMEOUT_MS=" + timeoutMs);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char arg0[] = "exitlist_test";
    char *argv[] = {arg0, nullptr};

    const pid_t pid = fork();
    if (pid == 0) {
        execve("/proc/self/exe", argv, envp.data());
        _exit(127);
    }
    ChildResult result;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool signalled = sig == 0;
    while (std::chrono::steady_clock::now() < giveUp) {
        if (!signalled && Exists(log + ".ready")) {
            kill(pid, sig);
            signalled = true;
        }
        if (waitpid(pid, &result.status, WNOHANG) == pid) {
            result.ended = true;
            break;
        }
        usleep(5000);
    }
    if (!result.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &result.status, 0);
    }
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    result.log = text.str();
    testkit::RemoveTree(dir);
    return result;
}

TEST(ExitList, NormalEndRunsRoutinesOnceInOrderWithCodeZero)
{
    const ChildResult r = RunChild("normal", 0);
    ASSERT_TRUE(r.ended);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.log, "A:0\nB:0\nD:0\nC:0\n");
}

TEST(ExitList, EndFromOutsideRunsRoutinesWithKillCode)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const ChildResult r = RunChild("signal", sig);
        ASSERT_TRUE(r.ended) << sig;
        ASSERT_TRUE(WIFEXITED(r.status)) << sig;
        EXPECT_EQ(WEXITSTATUS(r.status), 128 + sig);
        EXPECT_EQ(r.log, "A:3\nB:3\nD:3\nC:3\n") << sig;
    }
}

TEST(ExitList, ForkedChildEndedFromOutsideLeavesTheParentAlone)
{
    const ChildResult r = RunChild("forked", 0);
    ASSERT_TRUE(r.ended);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.log, "child:" + std::to_string(SIGTERM) + "\nA:0\n");
}

TEST(ExitList, ExitInsideARoutineGoesOnWithTheRest)
{
    const ChildResult r = RunChild("nested", 0);
    ASSERT_TRUE(r.ended) << "no deadlock";
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 7);
    EXPECT_EQ(r.log, "A:0\nexits:0\nB:0\n");
}

TEST(ExitList, HangingRoutineDoesNotKeepTheProcessAlive)
{
    for (const char *scenario : {"hang", "hang-signal"}) {
        const ChildResult r = RunChild(scenario, SIGTERM, "300");
        ASSERT_TRUE(r.ended) << scenario;
        ASSERT_TRUE(WIFEXITED(r.status)) << scenario;
        EXPECT_NE(WEXITSTATUS(r.status), 0) << scenario;
        const ULONG tc = std::string(scenario) == "hang" ? TC_EXIT : TC_KILLPROCESS;
        EXPECT_EQ(r.log, "A:" + std::to_string(tc) + "\nhangs:" + std::to_string(tc) + "\n");
    }
}

TEST(ExitList, RejectsBadRequests)
{
    EXPECT_EQ(DosExitList(EXLST_EXIT, nullptr), ERROR_INVALID_FUNCTION) << "not ending";
    EXPECT_EQ(DosExitList(4, RoutineA), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(DosExitList(EXLST_ADD, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosExitList(EXLST_REMOVE, RoutineA), ERROR_INVALID_PARAMETER) << "never added";
}

} // namespace
