/* Exit routines and the end of the process are checked in child processes: the test binary
 * starts itself again with a scenario in its environment; the child registers routines that
 * log to a file and then ends the way the scenario says, before any test runs. */
#include "pm/display/display.h"
#include "pm/dos/dosproc.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmwin.h"
#include "pm/win/win_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pm {
void RegisterMleClass();
}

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

/* ---- a process with the display up: windows of its own thread and of the display ---- */

HAB g_hab = NULLHANDLE;
HMQ g_hmq = NULLHANDLE;
HWND g_field = NULLHANDLE;

MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* A frame with an entry field and a multi-line edit on its client, shown. */
void ShowWindows()
{
    g_hab = WinInitialize(0);
    g_hmq = WinCreateMsgQueue(g_hab, 0);
    pm::RegisterMleClass();
    WinRegisterClass(g_hab, "EndClient", ClientProc, CS_SIZEREDRAW, 0);
    ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
    HWND client = NULLHANDLE;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "EndClient", "end", 0,
                                          NULLHANDLE, 0, &client);
    g_field = WinCreateWindow(client, WC_ENTRYFIELD, "field", WS_VISIBLE, 10, 10, 200, 24,
                              client, HWND_TOP, 1, nullptr, nullptr);
    WinCreateWindow(client, WC_MLE, "lines\nof text", WS_VISIBLE, 10, 40, 200, 100, client,
                    HWND_TOP, 2, nullptr, nullptr);
    WinSetWindowPos(frame, HWND_TOP, 20, 20, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

/* Needs the display at process end: the routine changes a control of the display thread. */
void APIENTRY RoutineUsesDisplay(ULONG tc)
{
    const bool set = WinSetWindowText(g_field, "at the end");
    CHAR text[32] = "";
    WinQueryWindowText(g_field, sizeof text, text);
    Log(set && std::strcmp(text, "at the end") == 0 ? "display" : "no-display", tc);
}

void APIENTRY EndsFromAThread(uintptr_t)
{
    DosSleep(50);
    DosExit(EXIT_PROCESS, 6);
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
    if (s == "display-stop") {
        /* With a top-level window shown, which the display does not close by itself. */
        ShowWindows();
        pm::StopDisplay();
        Log(pm::DisplayTid() == 0 ? "stopped" : "running", 0);
        std::exit(0);
    }
    if (s == "display-exit" || s == "display-dosexit-thread" || s == "display-terminated" ||
        s == "display-signal") {
        ShowWindows();
        DosExitList(EXLST_ADD, RoutineUsesDisplay);
        if (s == "display-exit")
            std::exit(5); /* what a return from main does */
        if (s == "display-terminated") {
            /* The display is gone before the end begins. */
            DosExitList(EXLST_REMOVE, RoutineUsesDisplay);
            DosExitList(EXLST_ADD, RoutineB);
            WinDestroyMsgQueue(g_hmq);
            WinTerminate(g_hab);
            std::exit(7);
        }
        /* The routine's change notifies the client: this thread keeps serving its queue
         * while another one ends the process. */
        if (s == "display-signal") {
            const std::string ready = std::string(std::getenv(kLogVar)) + ".ready";
            close(open(ready.c_str(), O_WRONLY | O_CREAT, 0600));
        } else {
            TID tid = 0;
            DosCreateThread(&tid, EndsFromAThread, 0, 0, 0);
        }
        QMSG qmsg;
        while (WinGetMsg(g_hab, &qmsg, NULLHANDLE, 0, 0))
            WinDispatchMsg(g_hab, &qmsg);
        std::exit(98); /* as main would: waits for the end the other thread has begun */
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

/* Every way a program with windows on the display ends: the exit list still finds the
 * display, the exit code is the one asked for, and nothing crashes on the way out (the
 * display toolkit's own clean-up used to, in most runs). Several runs each: the crash came
 * from the order of the teardown, not from every run. */
TEST(ProcessEnd, EveryEndWithTheDisplayUpLeavesCleanlyWithItsCode)
{
    struct Case {
        const char *scenario;
        int sig;
        int code;
        const char *log;
    };
    const Case cases[] = {
        {"display-exit", 0, 5, "display:0\n"},
        {"display-dosexit-thread", 0, 6, "display:0\n"},
        {"display-terminated", 0, 7, "B:0\n"},
        {"display-signal", SIGTERM, 128 + SIGTERM, "display:3\n"},
    };
    for (const Case &c : cases) {
        for (int run = 0; run < 4; ++run) {
            SCOPED_TRACE(std::string(c.scenario) + " run " + std::to_string(run));
            const ChildResult r = RunChild(c.scenario, c.sig);
            ASSERT_TRUE(r.ended);
            ASSERT_TRUE(WIFEXITED(r.status))
                << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0);
            EXPECT_EQ(WEXITSTATUS(r.status), c.code);
            EXPECT_EQ(r.log, c.log);
        }
    }
}

TEST(ProcessEnd, StoppingTheDisplayEndsItWithWindowsShown)
{
    const ChildResult r = RunChild("display-stop", 0);
    ASSERT_TRUE(r.ended);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.log, "stopped:0\n");
}

TEST(ExitList, RejectsBadRequests)
{
    EXPECT_EQ(DosExitList(EXLST_EXIT, nullptr), ERROR_INVALID_FUNCTION) << "not ending";
    EXPECT_EQ(DosExitList(4, RoutineA), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(DosExitList(EXLST_ADD, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosExitList(EXLST_REMOVE, RoutineA), ERROR_INVALID_PARAMETER) << "never added";
}

} // namespace
