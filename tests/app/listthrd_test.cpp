/* Window threads and thread starts: the list and editor threads run the tests' own client
 * procedures in the program's thread body; workers are started with the program's start
 * helper. */
#include "app/listthrd.h"

#include "app/globals.h"
#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "diag/printf.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> g_refreshes{0};
std::atomic<bool> g_stuckAtQuit{false};
HEV g_hevRelease = NULLHANDLE;

#define IDM_TESTEND 0x7001 /* the editor's composing ends: it ends its own thread */

MRESULT EXPENTRY TestClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CLOSE:
        /* What the list windows do: closing only hides them. */
        WinShowWindow(WinQueryWindow(hwnd, QW_PARENT), FALSE);
        return 0;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == IDM_REFRESH)
            ++g_refreshes;
        if (SHORT1FROMMP(mp1) == IDM_TESTEND)
            WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
        return 0;
    case WM_QUIT:
        if (g_stuckAtQuit)
            DosWaitEventSem(g_hevRelease, 30000);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

int Count(testkit::TraceCapture &trace, const std::string &text)
{
    int n = 0;
    for (const std::string &line : trace.Lines())
        n += line.find(text) != std::string::npos;
    return n;
}

class WindowThreads : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        CHAR szFail[64];
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
        ASSERT_EQ(DosCreateEventSem(nullptr, &g_hevRelease, 0, FALSE), NO_ERROR);
        for (auto [id, sz] : {std::pair{IDS_EDITNAME, szEditName},
                              std::pair{IDS_AREALISTNAME, szAreaListName},
                              std::pair{IDS_MESSAGELISTNAME, szMessageListName}})
            ASSERT_GT(WinLoadString(NULLHANDLE, hmodString, id, CCHSTRING_GLOBAL, sz), 0);
        wtEdit.pfnWndProc = wtAreaList.pfnWndProc = wtMessageList.pfnWndProc = TestClientProc;
    }
    void SetUp() override
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        g_refreshes = 0;
        g_stuckAtQuit = false;
        ULONG ul;
        DosResetEventSem(g_hevRelease, &ul);
    }
    void TearDown() override
    {
        DestroyThread(hwndAreaList, &tidAreaList);
        DestroyThread(hwndMessageList, &tidMessageList);
        DestroyThread(hwndEdit, &tidEdit);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
};

TEST_F(WindowThreads, FirstUseStartsTheThreadLaterUsesRaiseItsWindowRestoredWhenMinimized)
{
    testkit::TraceCapture trace;
    const HWND frame = ShowAreaList();
    ASSERT_NE(frame, NULLHANDLE);
    const TID tid = tidAreaList;
    EXPECT_NE(tid, 1u);
    EXPECT_EQ(frame, hwndAreaListFrame);
    /* No stored position: the list shows itself, and asks for its first refresh. */
    EXPECT_TRUE(testkit::WaitUntil([&] { return WinIsWindowVisible(frame) && g_refreshes == 1; }));
    CHAR szTitle[CCHSTRING_GLOBAL];
    WinQueryWindowText(frame, sizeof szTitle, szTitle);
    EXPECT_STREQ(szTitle, szAreaListName);

    ASSERT_TRUE(WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE));
    ASSERT_TRUE(WinQueryWindowULong(frame, QWL_STYLE) & WS_MINIMIZED);
    EXPECT_EQ(ShowAreaList(), frame);
    EXPECT_EQ(tidAreaList, tid);
    EXPECT_FALSE(WinQueryWindowULong(frame, QWL_STYLE) & WS_MINIMIZED);
    EXPECT_TRUE(WinIsWindowVisible(frame));
    EXPECT_EQ(Count(trace, "Create Thread"), 1);
    EXPECT_EQ(Count(trace, "ist minimiert"), 1);
    EXPECT_EQ(g_refreshes, 1);
}

TEST_F(WindowThreads, ClosingAListHidesItAndShowListBringsBackTheSameWindow)
{
    const HWND frame = ShowMessageList();
    ASSERT_NE(frame, NULLHANDLE);
    const TID tid = tidMessageList;
    ASSERT_TRUE(testkit::WaitUntil([&] { return WinIsWindowVisible(frame); }));
    /* No stored position: the upper half of the task area, the area list below it. */
    SWP task, swp;
    ASSERT_TRUE(WinQueryTaskSizePos(hab_, 0, &task));
    ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
    EXPECT_EQ(swp.y, task.cy / 2);
    EXPECT_EQ(swp.cx, task.cx);
    EXPECT_EQ(swp.cy, task.cy / 2);
    ASSERT_TRUE(testkit::Mouse::Close(frame));
    EXPECT_TRUE(testkit::WaitUntil([&] { return !WinIsWindowVisible(frame); }));
    EXPECT_TRUE(WinIsWindow(NULLHANDLE, frame));
    EXPECT_EQ(ShowMessageList(), frame);
    EXPECT_EQ(tidMessageList, tid);
    EXPECT_TRUE(WinIsWindowVisible(frame));
}

TEST_F(WindowThreads, WmQuitToTheFrameKeepsTheThreadWmQuitToTheClientEndsIt)
{
    testkit::TraceCapture trace;
    const HWND frame = ShowAreaList();
    ASSERT_NE(frame, NULLHANDLE);
    TID tid = tidAreaList;
    ASSERT_TRUE(WinPostMsg(frame, WM_QUIT, nullptr, nullptr));
    ASSERT_TRUE(trace.WaitFor("WM_QUIT"));
    /* Still serving: a second request only raises it. */
    EXPECT_EQ(ShowAreaList(), frame);
    EXPECT_EQ(tidAreaList, tid);

    trace.Clear();
    DestroyThread(hwndAreaList, &tidAreaList);
    EXPECT_TRUE(trace.Contains("gestoppt"));
    EXPECT_FALSE(trace.Contains("gekillt"));
    EXPECT_FALSE(WinIsWindow(NULLHANDLE, frame));
    EXPECT_EQ(CheckThread(&tid), ULONG{ERROR_INVALID_THREADID});
}

TEST_F(WindowThreads, AThreadThatDoesNotEndIn20ChecksIsAbandonedAndTheCloseGoesOn)
{
    testkit::TraceCapture trace;
    const HWND frame = ShowAreaList();
    ASSERT_NE(frame, NULLHANDLE);
    g_stuckAtQuit = true;
    DestroyThread(hwndAreaList, &tidAreaList);
    EXPECT_EQ(Count(trace, "Thread laeuft noch."), THREAD_END_CHECKS);
    EXPECT_TRUE(trace.Contains("gekillt, rc=0"));

    /* The abandoned thread no longer counts: the next request starts a new one, while the
     * old one still hangs in its procedure. */
    g_stuckAtQuit = false;
    const HWND again = ShowAreaList();
    ASSERT_NE(again, NULLHANDLE);
    EXPECT_NE(again, frame);
    DosPostEventSem(g_hevRelease);
    /* The old one finishes its way out on its own. */
    EXPECT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, frame); }));
    EXPECT_TRUE(WinIsWindow(NULLHANDLE, again));
}

TEST_F(WindowThreads, AnEndedThreadCountsAsNotRunningAlsoWhenItsIdWasHandedOnToAWorker)
{
    testkit::TraceCapture trace;
    for (bool releasedElsewhere : {false, true}) {
        SCOPED_TRACE(releasedElsewhere ? "id released elsewhere and reused" : "not released");
        const HWND frame = ShowEditWindow();
        ASSERT_NE(frame, NULLHANDLE);
        /* The editor is shown and activated where no position was stored. */
        EXPECT_TRUE(testkit::WaitUntil([&] { return WinIsWindowVisible(frame); }));
        TID tidOld = tidEdit;
        trace.Clear();
        WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_TESTEND), nullptr);
        ASSERT_TRUE(trace.WaitFor("Thread End"));

        TID tidWorker = 0;
        std::vector<PTHREADCTL> workers;
        if (releasedElsewhere) {
            /* Someone released the ended editor's id; a worker gets it. Ids go lowest free
             * first, and another thread of the process may have freed a lower one meanwhile:
             * workers are started, and kept, until one has the editor's old id. */
            ASSERT_TRUE(testkit::WaitUntil([&] {
                TID t = tidOld;
                return DosWaitThread(&t, DCWW_NOWAIT) != ERROR_THREAD_NOT_TERMINATED;
            }));
            auto worker = [](PTHREADCTL pCtl) {
                ThreadInitDone(pCtl);
                while (!ThreadStopRequested(pCtl))
                    DosSleep(5);
            };
            for (int n = 0; n < 16 && tidWorker != tidOld; n++) {
                PTHREADCTL pWorker = nullptr;
                ASSERT_EQ(StartThread(&tidWorker, worker, nullptr, 0, 8192, THREAD_WORKER,
                                      &pWorker),
                          ULONG{NO_ERROR});
                workers.push_back(pWorker);
            }
            ASSERT_EQ(tidWorker, tidOld);
        }
        const HWND fresh = ShowEditWindow();
        ASSERT_NE(fresh, NULLHANDLE);
        EXPECT_NE(fresh, frame);
        EXPECT_TRUE(WinIsWindow(NULLHANDLE, fresh));
        EXPECT_NE(tidEdit, tidWorker);
        for (PTHREADCTL pWorker : workers) {
            RequestThreadStop(pWorker);
            EXPECT_EQ(WaitThreadEnd(pWorker, 10000), ULONG{NO_ERROR});
            ReleaseThreadCtl(pWorker);
        }
        DestroyThread(hwndEdit, &tidEdit);
    }
}

TEST_F(WindowThreads, ExitRoutinesEndTheListThreadOnlyAtANormalEnd)
{
    testkit::TraceCapture trace;
    /* Nothing to end: no WM_QUIT goes anywhere. */
    DestroyThread(hwndEdit, &tidEdit);
    EXPECT_FALSE(trace.Contains("Post WM_QUIT"));

    for (ULONG tc : {ULONG{TC_EXIT}, ULONG{TC_KILLPROCESS}}) {
        SCOPED_TRACE(tc);
        const HWND frame = ShowAreaList();
        ASSERT_NE(frame, NULLHANDLE);
        trace.Clear();
        ExitAreaListThrd(tc);
        EXPECT_EQ(trace.Contains("Post WM_QUIT"), tc == TC_EXIT);
        EXPECT_TRUE(trace.Contains("AREALIST ExitProc TC=" + std::to_string(tc)));
        EXPECT_TRUE(trace.Contains("exiting"));
        EXPECT_FALSE(WinIsWindow(NULLHANDLE, frame));
        /* Its queue is gone either way, so the thread leaves its loop and ends. */
        EXPECT_TRUE(trace.WaitFor("Thread End"));
        EXPECT_EQ(hmqAreaList, NULLHANDLE);
    }
}

/* A worker as the statistics pass is one: steps until it is asked to stop. */
struct WorkerParm {
    ULONG cSteps;
    CHAR szTag[16];
};
std::atomic<ULONG> g_steps{0};
std::string g_tagSeen;

VOID APIENTRY CountingWorker(PTHREADCTL pCtl)
{
    auto *parm = static_cast<WorkerParm *>(ThreadCtlParam(pCtl));
    if (!ThreadInitDone(pCtl))
        return;
    g_tagSeen = parm->szTag;
    while (!ThreadStopRequested(pCtl) && g_steps < parm->cSteps) {
        ++g_steps;
        DosSleep(2);
    }
}

TEST_F(WindowThreads, AThreadStartWhileAWorkerRunsNoLongerEndsIt)
{
    g_steps = 0;
    PTHREADCTL pWorker = nullptr;
    TID tid = 0;
    {
        /* The starter's block is gone once the start has returned. */
        WorkerParm parm{1000000, "pass"};
        ASSERT_EQ(StartThread(&tid, CountingWorker, &parm, sizeof parm, 8192, THREAD_WORKER,
                              &pWorker),
                  ULONG{NO_ERROR});
        std::memset(&parm, 0xAA, sizeof parm);
    }
    ASSERT_TRUE(testkit::WaitUntil([] { return g_steps > 0; }));
    ASSERT_NE(ShowMessageList(), NULLHANDLE);
    ASSERT_NE(ShowAreaList(), NULLHANDLE);
    const ULONG stepsAfterStarts = g_steps;
    EXPECT_TRUE(testkit::WaitUntil([&] { return g_steps > stepsAfterStarts + 5; }));
    EXPECT_FALSE(ThreadStopRequested(pWorker));
    EXPECT_EQ(g_tagSeen, "pass");

    /* The reader's close stops every worker. */
    StopWorkers();
    EXPECT_EQ(WaitWorkers(10000), ULONG{NO_ERROR});
    EXPECT_EQ(WaitThreadEnd(pWorker, 0), ULONG{NO_ERROR});
    ReleaseThreadCtl(pWorker);
}

std::atomic<bool> g_returned{false};
VOID APIENTRY ReturnsAtOnce(PTHREADCTL pCtl)
{
    if (ThreadInitDone(pCtl))
        g_returned = true;
}

TEST_F(WindowThreads, WaitingForWorkersAlsoEndsTheOnesWhoseWorkIsDone)
{
    /* A worker whose function has returned but whom nobody waited for still holds its
     * thread; the wait at the reader's close must not leave it behind. The pause only gives
     * the worker time to finish returning; the wait is right however long it takes. */
    g_returned = false;
    TID tid = 0;
    PTHREADCTL pWorker = nullptr;
    ASSERT_EQ(StartThread(&tid, ReturnsAtOnce, nullptr, 0, 8192, THREAD_WORKER, &pWorker),
              ULONG{NO_ERROR});
    ReleaseThreadCtl(pWorker);
    ASSERT_TRUE(testkit::WaitUntil([] { return g_returned.load(); }));
    DosSleep(50);
    EXPECT_EQ(WaitWorkers(10000), ULONG{NO_ERROR});
    TID probe = tid;
    EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ULONG{ERROR_INVALID_THREADID});
}

VOID APIENTRY EndsBeforeItsHandOver(PTHREADCTL) {}

std::atomic<int> g_lateWork{0};
VOID APIENTRY LateWorker(PTHREADCTL pCtl)
{
    DosWaitEventSem(g_hevRelease, 30000);
    if (!ThreadInitDone(pCtl))
        return;
    ++g_lateWork;
}

TEST_F(WindowThreads, AStartThatFailsOrComesLateLeavesNothingBehind)
{
    TID tid = 0;
    PTHREADCTL pCtl = nullptr;
    /* A thread that ends without handing over answers at once, not after ten seconds. */
    EXPECT_EQ(StartThread(&tid, EndsBeforeItsHandOver, nullptr, 0, 0, THREAD_WORKER, &pCtl),
              ULONG{ERROR_INTERRUPT});
    EXPECT_EQ(pCtl, nullptr);

    g_lateWork = 0;
    EXPECT_EQ(StartThread(&tid, LateWorker, nullptr, 0, 0, THREAD_WORKER, &pCtl),
              ULONG{ERROR_TIMEOUT});
    ASSERT_NE(pCtl, nullptr);
    DosPostEventSem(g_hevRelease);
    EXPECT_EQ(WaitThreadEnd(pCtl, 10000), ULONG{NO_ERROR});
    EXPECT_EQ(g_lateWork, 0);
    ReleaseThreadCtl(pCtl);
}

} // namespace
