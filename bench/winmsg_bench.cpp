/* What a window message costs: a send to a window of the same thread, a send to a window of
 * the display thread, and a post with its dispatch, against a bare function call and a plain
 * condition-variable hand-off between two threads in the same run. */
#include "pm/win/pmwin.h"
#include "pm/win/win_internal.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr const char kClass[] = "WinMsgBench";
constexpr ULONG kPing = WM_USER + 1;

MRESULT EXPENTRY BenchWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kPing)
        return MRFROMLONG(LONGFROMMP(mp1) + 1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* The main thread as a window thread, for the whole run. */
struct Session {
    HAB hab;
    HMQ hmq;
    HWND own;
    HWND display;
    Session()
    {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, kClass, BenchWndProc, 0, 0);
        own = WinCreateWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1,
                              nullptr, nullptr);
        display = pm::CreateDisplayWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                          HWND_TOP, 2, nullptr, nullptr);
    }
};

Session &S()
{
    static Session session;
    return session;
}

void BM_BareCall(benchmark::State &state)
{
    PFNWP volatile pfn = BenchWndProc;
    ULONG n = 0;
    for (auto _ : state) {
        n = LONGFROMMR(pfn(NULLHANDLE, kPing, MPFROMLONG(n), nullptr));
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_BareCall);

void BM_SendSameThread(benchmark::State &state)
{
    const HWND hwnd = S().own;
    ULONG n = 0;
    for (auto _ : state) {
        n = LONGFROMMR(WinSendMsg(hwnd, kPing, MPFROMLONG(n), nullptr));
        benchmark::DoNotOptimize(n);
    }
    if (n != state.iterations())
        state.SkipWithError("a send went unanswered");
}
BENCHMARK(BM_SendSameThread);

/* One request and one answer between two threads through a mutex and a condition variable:
 * the least a cross-thread send can cost. */
void BM_CondVarHandoff(benchmark::State &state)
{
    std::mutex mu;
    std::condition_variable cv;
    ULONG request = 0, answer = 0;
    bool pending = false, stop = false;
    std::thread server([&] {
        std::unique_lock lk(mu);
        for (;;) {
            cv.wait(lk, [&] { return pending || stop; });
            if (stop)
                return;
            answer = request + 1;
            pending = false;
            cv.notify_all();
        }
    });
    ULONG n = 0;
    for (auto _ : state) {
        std::unique_lock lk(mu);
        request = n;
        pending = true;
        cv.notify_all();
        cv.wait(lk, [&] { return !pending; });
        n = answer;
    }
    {
        std::lock_guard lk(mu);
        stop = true;
    }
    cv.notify_all();
    server.join();
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_CondVarHandoff)->UseRealTime();

void BM_SendToDisplayWindow(benchmark::State &state)
{
    const HWND hwnd = S().display;
    ULONG n = 0;
    for (auto _ : state) {
        n = LONGFROMMR(WinSendMsg(hwnd, kPing, MPFROMLONG(n), nullptr));
        benchmark::DoNotOptimize(n);
    }
    if (n != state.iterations())
        state.SkipWithError("a send went unanswered");
}
BENCHMARK(BM_SendToDisplayWindow)->UseRealTime();

void BM_PostAndDispatch(benchmark::State &state)
{
    Session &s = S();
    QMSG qmsg;
    for (auto _ : state) {
        WinPostMsg(s.own, kPing, nullptr, nullptr);
        WinGetMsg(s.hab, &qmsg, NULLHANDLE, 0, 0);
        benchmark::DoNotOptimize(WinDispatchMsg(s.hab, &qmsg));
    }
}
BENCHMARK(BM_PostAndDispatch);

} // namespace

TVREDIT_BENCHMARK_MAIN()
