/* Date, time and sleep, and the clock tests can set. */
#include "pm/dos/dosproc.h"
#include "pm/dos/proc_internal.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

namespace pm {
namespace {

// The optional clock is the real setting and is read or written only under mu; g_testClockSet
// merely tells Now() whether taking the lock is worthwhile.
struct ClockState {
    std::mutex mu;
    std::optional<TestClock> clock;
};

ClockState &Clocks()
{
    static Immortal<ClockState> state;
    return state.get();
}

std::atomic<bool> g_testClockSet{false}; /* keeps Now() lock-free in the program */

// Two-byte alignment would pad the structure to 12 bytes, so a size of 11 holds only while
// DATETIME is packed.
static_assert(sizeof(DATETIME) == 11);
static_assert(offsetof(DATETIME, hours) == 0 && offsetof(DATETIME, minutes) == 1 &&
              offsetof(DATETIME, seconds) == 2 && offsetof(DATETIME, hundredths) == 3);
static_assert(offsetof(DATETIME, day) == 4 && offsetof(DATETIME, month) == 5 &&
              offsetof(DATETIME, year) == 6 && offsetof(DATETIME, timezone) == 8 &&
              offsetof(DATETIME, weekday) == 10);

} // namespace

void SetTestClock(std::optional<TestClock> clock)
{
    ClockState &s = Clocks();
    std::lock_guard lk(s.mu);
    g_testClockSet.store(clock.has_value());
    s.clock = clock;
}

std::chrono::system_clock::time_point Now()
{
    const auto now = std::chrono::system_clock::now();
    if (!g_testClockSet.load(std::memory_order_relaxed))
        return now;
    ClockState &s = Clocks();
    std::lock_guard lk(s.mu);
    // The flag is read without the lock, so the clock may have been removed since; real time is
    // the answer then.
    if (!s.clock)
        return now;
    // A fixed time wins over the offset and stands still, while an offset clock keeps running with
    // the system clock.
    return s.clock->fixed ? *s.clock->fixed : now + s.clock->offset;
}

} // namespace pm

extern "C" APIRET APIENTRY DosGetDateTime(PDATETIME pdt)
{
    using namespace std::chrono;
    if (pdt == nullptr)
        return ERROR_INVALID_PARAMETER;
    // All fields come from this single reading, so the hundredths always belong to the same second
    // as the rest.
    const system_clock::time_point now = pm::Now();
    // Rounding down, not toward zero, keeps now - secs within 0 to 999 ms even before 1970: -0.25
    // s gives second -1 and 75 hundredths.
    const auto secs = floor<seconds>(now);
    const time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr)
        return ERROR_INVALID_FUNCTION;
    pdt->hours = static_cast<UCHAR>(local.tm_hour);
    pdt->minutes = static_cast<UCHAR>(local.tm_min);
    pdt->seconds = static_cast<UCHAR>(local.tm_sec);
    pdt->hundredths = static_cast<UCHAR>(duration_cast<milliseconds>(now - secs).count() / 10);
    pdt->day = static_cast<UCHAR>(local.tm_mday);
    pdt->month = static_cast<UCHAR>(local.tm_mon + 1);
    pdt->year = static_cast<USHORT>(local.tm_year + 1900);
    // tm_gmtoff counts seconds east of UTC, whereas this field holds minutes west: 3600 becomes
    // -60, and -18000 becomes 300.
    pdt->timezone = static_cast<SHORT>(-local.tm_gmtoff / 60);
    pdt->weekday = static_cast<UCHAR>(local.tm_wday);
    return NO_ERROR;
}

// Sleeps in real time; a clock set through SetTestClock neither shortens nor lengthens it.
extern "C" APIRET APIENTRY DosSleep(ULONG ms)
{
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return NO_ERROR;
}
