/* Window timers: one thread of the layer keeps every timer's next due time and posts WM_TIMER
 * to the window's queue. As PM does, a timer has at most one WM_TIMER waiting: while one is in
 * the queue the timer ticks on without posting, so a busy window is never flooded.
 */
#include "pm/win/win_internal.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pm {
namespace {

using Clock = std::chrono::steady_clock;
constexpr ULONG kMaxTimerId = 0x7FFF;

struct Timer {
    std::chrono::milliseconds period{0};
    Clock::time_point due;
    bool waiting = false; /* a WM_TIMER of it is in the queue */
};

struct Timers {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::pair<HWND, ULONG>, Timer> timers;
    bool started = false;
};

Timers &TheTimers()
{
    static Immortal<Timers> timers;
    return timers.get();
}

[[noreturn]] void Run(Timers &t)
{
    std::unique_lock lk(t.mu);
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        std::vector<std::pair<HWND, ULONG>> fire;
        for (auto &[key, tm] : t.timers) {
            if (tm.due <= now) {
                /* Missed ticks are not made up for. */
                while (tm.due <= now)
                    tm.due += tm.period;
                if (!tm.waiting) {
                    tm.waiting = true;
                    fire.push_back(key);
                }
            }
            next = std::min(next, tm.due);
        }
        if (!fire.empty()) {
            lk.unlock();
            for (const auto &[hwnd, id] : fire) {
                if (!WinPostMsg(hwnd, WM_TIMER, MPFROMLONG(id), nullptr)) {
                    std::lock_guard relock(t.mu);
                    auto it = t.timers.find({hwnd, id});
                    if (it != t.timers.end())
                        it->second.waiting = false;
                }
            }
            lk.lock();
            continue;
        }
        if (next == Clock::time_point::max())
            t.cv.wait(lk);
        else
            t.cv.wait_until(lk, next);
    }
}

} // namespace

void TimerMessageTaken(HWND hwnd, ULONG id)
{
    Timers &t = TheTimers();
    std::lock_guard lk(t.mu);
    auto it = t.timers.find({hwnd, id});
    if (it != t.timers.end())
        it->second.waiting = false;
}

void ForgetTimers(HWND hwnd)
{
    Timers &t = TheTimers();
    std::lock_guard lk(t.mu);
    for (auto it = t.timers.begin(); it != t.timers.end();)
        it = it->first.first == hwnd ? t.timers.erase(it) : std::next(it);
}

} // namespace pm

using namespace pm;

extern "C" ULONG APIENTRY WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout)
{
    if (!WinIsWindow(NULLHANDLE, hwnd) || idTimer == 0 || idTimer > kMaxTimerId)
        return 0;
    Timers &t = TheTimers();
    {
        std::lock_guard lk(t.mu);
        Timer &tm = t.timers[{hwnd, idTimer}];
        tm.period = std::chrono::milliseconds(std::max<ULONG>(dtTimeout, 1));
        tm.due = Clock::now() + tm.period;
        if (!t.started) {
            t.started = true;
            std::thread([&t] { Run(t); }).detach();
        }
    }
    t.cv.notify_all();
    return idTimer;
}

extern "C" BOOL APIENTRY WinStopTimer(HAB, HWND hwnd, ULONG idTimer)
{
    Timers &t = TheTimers();
    std::lock_guard lk(t.mu);
    return t.timers.erase({hwnd, idTimer}) != 0;
}
