/* Four window threads and a display-thread window exchange 100,000 sent and posted messages,
 * sends nesting through several threads, all at once. The run must end, with every message
 * delivered exactly once; a watchdog fails it rather than letting a deadlock hang the run.
 * Window threads loading and destroying dialogs all at once must leave every face to the
 * display thread (the address and thread sanitizers see it when they do not). */
#include "pm/display/display.h"
#include "pm/dos/dosmod.h"
#include "pm/dos/dosproc.h"
#include "pm/dos/dossem.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmwin.h"
#include "resources/ids.h"
#include "pm/win/win_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr const char kClass[] = "WinStress";
constexpr ULONG kSend = WM_USER + 1; /* mp1: nesting depth left, mp2: seed */
constexpr ULONG kPost = WM_USER + 2;
constexpr int kThreads = 4;
constexpr int kOpsPerThread = 25000; /* 100,000 in all */
constexpr int kMaxDepth = 3;
constexpr auto kWatchdog = std::chrono::minutes(8);

std::array<HWND, kThreads + 1> g_windows{}; /* the workers' windows, then the display's */
std::atomic<long> g_sendsHandled{0};
std::atomic<long> g_postsHandled{0};
std::array<std::atomic<TID>, kThreads + 1> g_owner{};
std::atomic<bool> g_wrongThread{false};

int WindowIndex(HWND hwnd)
{
    for (int i = 0; i <= kThreads; ++i) {
        if (g_windows[i] == hwnd)
            return i;
    }
    return -1;
}

/* A send with depth left sends on to a window picked from the seed, so chains wander through
 * the threads and the display thread and often come back to the one that started them. */
MRESULT EXPENTRY StressWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case kSend: {
        const int self = WindowIndex(hwnd);
        if (self < 0 || g_owner[self].load() != pm::CurrentTid())
            g_wrongThread = true;
        ++g_sendsHandled;
        const ULONG depth = LONGFROMMP(mp1);
        const ULONG seed = LONGFROMMP(mp2);
        if (depth == 0)
            return MRFROMLONG(1);
        const HWND next = g_windows[seed % (kThreads + 1)];
        const ULONG below = LONGFROMMR(
            WinSendMsg(next, kSend, MPFROMLONG(depth - 1), MPFROMLONG(seed * 2654435761u >> 3)));
        return MRFROMLONG(1 + below);
    }
    case kPost:
        ++g_postsHandled;
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST(WinStress, NestedSendsAndPostsAmongFourThreadsAndTheDisplayFinish)
{
    testkit::Watchdog watchdog(std::chrono::duration_cast<std::chrono::seconds>(kWatchdog));
    const std::string dir = testkit::TempDir("winstress");
    setenv("TVREDIT_CONFIG_DIR", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinRegisterClass(hab, kClass, StressWndProc, 0, 0));
    g_windows[kThreads] = pm::CreateDisplayWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0,
                                                  NULLHANDLE, HWND_TOP, 0, nullptr, nullptr);
    ASSERT_NE(g_windows[kThreads], NULLHANDLE);
    g_owner[kThreads] = pm::DisplayTid();

    HEV allCreated, go;
    ASSERT_EQ(DosCreateEventSem(nullptr, &allCreated, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &go, 0, FALSE), NO_ERROR);
    std::atomic<int> created{0}, finished{0};
    std::array<long, kThreads> expectedDepthSum{};
    std::array<long, kThreads> gotDepthSum{};
    std::atomic<long> postsMade{0};
    std::array<HMQ, kThreads> queues{};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            HAB h = WinInitialize(0);
            queues[t] = WinCreateMsgQueue(h, 0);
            g_owner[t] = pm::CurrentTid();
            g_windows[t] = WinCreateWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                           HWND_TOP, t, nullptr, nullptr);
            if (++created == kThreads)
                DosPostEventSem(allCreated);
            /* Everyone starts together; the wait serves what arrives early. */
            WinWaitEventSem(go, SEM_INDEFINITE_WAIT);
            std::mt19937 rng(1234 + t);
            QMSG qmsg;
            for (int i = 0; i < kOpsPerThread; ++i) {
                const ULONG r = rng();
                const HWND target = g_windows[r % (kThreads + 1)];
                if (r % 4 == 0) {
                    if (WinPostMsg(target, kPost, nullptr, nullptr))
                        ++postsMade;
                } else {
                    const ULONG depth = (r >> 8) % (kMaxDepth + 1);
                    expectedDepthSum[t] += depth + 1;
                    gotDepthSum[t] += LONGFROMMR(
                        WinSendMsg(target, kSend, MPFROMLONG(depth), MPFROMLONG(r >> 4)));
                }
                while (WinPeekMsg(h, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
                    WinDispatchMsg(h, &qmsg);
            }
            ++finished;
            /* Keep serving the others until everyone is through. */
            while (WinGetMsg(h, &qmsg, NULLHANDLE, 0, 0))
                WinDispatchMsg(h, &qmsg);
            WinDestroyMsgQueue(queues[t]);
            WinTerminate(h);
        });
    }
    ASSERT_EQ(DosWaitEventSem(allCreated, 30000), NO_ERROR);
    DosPostEventSem(go);

    HEV idle;
    ASSERT_EQ(DosCreateEventSem(nullptr, &idle, 0, FALSE), NO_ERROR);
    while (finished.load() < kThreads)
        WinWaitEventSem(idle, 50);
    /* Every post made has been queued before its maker finished; posts to the display window
     * are dispatched by its event loop, so give it time to catch up. */
    for (int i = 0; i < 2000 && g_postsHandled.load() < postsMade.load(); ++i)
        WinWaitEventSem(idle, 10);
    for (int t = 0; t < kThreads; ++t)
        WinPostQueueMsg(queues[t], WM_QUIT, nullptr, nullptr);
    for (std::thread &th : threads)
        th.join();

    EXPECT_FALSE(g_wrongThread.load()) << "a procedure ran on a thread not its window's";
    EXPECT_EQ(g_postsHandled.load(), postsMade.load());
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(gotDepthSum[t], expectedDepthSum[t]) << "thread " << t;
    long expectedSends = 0;
    for (long s : expectedDepthSum)
        expectedSends += s;
    EXPECT_EQ(g_sendsHandled.load(), expectedSends);

    WinDestroyWindow(g_windows[kThreads]);
    DosCloseEventSem(idle);
    DosCloseEventSem(go);
    DosCloseEventSem(allCreated);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    testkit::RemoveTree(dir);
}

/* Each thread loads, shows and destroys its own dialogs as fast as it can, so the display
 * thread binds and unbinds faces the whole time the others load theirs. */
TEST(WinStress, WindowThreadsLoadingDialogsAtOnceLeaveTheFacesToTheDisplay)
{
    testkit::Watchdog watchdog(std::chrono::seconds(240));
    const std::string dir = testkit::TempDir("winstress");
    setenv("TVREDIT_CONFIG_DIR", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    char fail[64] = {};
    HMODULE hmod = NULLHANDLE;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod), NO_ERROR);

    constexpr int kLoaders = 4;
    constexpr int kDialogsEach = 120;
    std::atomic<int> loaded{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < kLoaders; ++t) {
        loaders.emplace_back([&, t] {
            HAB h = WinInitialize(0);
            HMQ q = WinCreateMsgQueue(h, 0);
            const ULONG ids[] = {IDD_MSGFLAGS, IDD_PRODUCTINFO, IDD_SETTINGSPAGE};
            for (int i = 0; i < kDialogsEach; ++i) {
                const HWND dlg =
                    WinLoadDlg(HWND_DESKTOP, NULLHANDLE, nullptr, hmod, ids[(i + t) % 3], nullptr);
                if (dlg == NULLHANDLE)
                    continue;
                ++loaded;
                WinSetWindowPos(dlg, HWND_TOP, 0, 0, 0, 0, SWP_SHOW);
                WinDestroyWindow(dlg);
            }
            WinDestroyMsgQueue(q);
            WinTerminate(h);
        });
    }
    for (std::thread &th : loaders)
        th.join();
    EXPECT_EQ(loaded.load(), kLoaders * kDialogsEach);

    DosFreeModule(hmod);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    testkit::RemoveTree(dir);
}

} // namespace
