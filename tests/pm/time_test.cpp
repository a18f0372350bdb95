/*
 * Checks the date, sleep and beep calls against a clock and a sounder the test can replace.
 * DosGetDateTime and pm::Now both follow the test clock, so a fixed moment can be compared field
 * by field. The clock, the sounder and the beep log outlive a single test, so each test puts back
 * what it changed.
 */
#include "pm/dos/dosproc.h"
#include "pm/dos/proc_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>

namespace {

using namespace std::chrono;

/* A local time point, built the way DosGetDateTime reads it back. */
system_clock::time_point LocalTime(int year, int month, int day, int h, int m, int s, int ms)
{
    // struct tm counts years from 1900 and months from 0. The -1 for daylight saving lets mktime
    // decide from the date, and milliseconds are added afterwards because mktime knows whole
    // seconds.
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return system_clock::from_time_t(mktime(&t)) + milliseconds(ms);
}

// Brings the real clock back even when a fatal assertion leaves the test early.
struct TestClockGuard {
    ~TestClockGuard() { pm::SetTestClock(std::nullopt); }
};

TEST(DateTime, TestClockAndTheFirstFourBytes)
{
    TestClockGuard guard;
    const auto at = LocalTime(2024, 3, 15, 12, 34, 56, 780);
    pm::SetTestClock(pm::TestClock::At(at));
    DATETIME dt;
    ASSERT_EQ(DosGetDateTime(&dt), NO_ERROR);
    EXPECT_EQ(dt.hours, 12);
    EXPECT_EQ(dt.minutes, 34);
    EXPECT_EQ(dt.seconds, 56);
    EXPECT_EQ(dt.hundredths, 78);
    EXPECT_EQ(dt.day, 15);
    EXPECT_EQ(dt.month, 3);
    EXPECT_EQ(dt.year, 2024);
    EXPECT_EQ(dt.weekday, 5) << "a Friday";
    const time_t t = system_clock::to_time_t(at);
    struct tm local {};
    localtime_r(&t, &local);
    // tm_gmtoff is seconds east of UTC, while this field is minutes west: one hour east is 3600
    // and gives -60.
    EXPECT_EQ(dt.timezone, -local.tm_gmtoff / 60);

    /* The message serial number is these four bytes read as one little-endian ULONG. */
    ULONG serial;
    std::memcpy(&serial, &dt, sizeof serial);
    // From the lowest byte up: 0x0C is 12 hours, 0x22 is 34 minutes, 0x38 is 56 seconds and 0x4E
    // is 78 hundredths.
    EXPECT_EQ(serial, 0x4E38220Cu);
    EXPECT_EQ(pm::Now(), at) << "the clock stands still";
}

TEST(DateTime, ShiftedClockAndRealClock)
{
    TestClockGuard guard;
    pm::SetTestClock(pm::TestClock::Shifted(hours(24 * 365)));
    const auto shift = pm::Now() - system_clock::now();
    // The two clocks are read one after the other, so the difference is not exactly 365 days and
    // gets a day of room on each side.
    EXPECT_GT(shift, hours(24 * 364));
    EXPECT_LT(shift, hours(24 * 366));
    pm::SetTestClock(std::nullopt);
    EXPECT_LT(abs(pm::Now() - system_clock::now()), minutes(1));
    EXPECT_EQ(DosGetDateTime(nullptr), ERROR_INVALID_PARAMETER);
}

TEST(Sleep, SleepsAtLeastTheTimeAsked)
{
    const auto start = steady_clock::now();
    EXPECT_EQ(DosSleep(30), NO_ERROR);
    EXPECT_GE(steady_clock::now() - start, milliseconds(30));
    EXPECT_EQ(DosSleep(0), NO_ERROR);
}

TEST(Beep, RecordedAndHandedToTheSounder)
{
    pm::ClearBeepLog();
    std::vector<std::pair<ULONG, ULONG>> sounded;
    // The sounder refers to a local vector, so it has to be taken out before this test returns.
    pm::SetBeepSounder([&](ULONG f, ULONG ms) { sounded.emplace_back(f, ms); });
    EXPECT_EQ(DosBeep(60, 100), NO_ERROR);
    EXPECT_EQ(DosBeep(1000, 1000), NO_ERROR);
    // 36 and 32768 lie just outside the accepted range of 37 to 32767. Refused beeps must not
    // appear in the log either.
    for (ULONG bad : {0u, 36u, 32768u})
        EXPECT_EQ(DosBeep(bad, 10), ERROR_INVALID_FREQUENCY) << bad;
    pm::SetBeepSounder({});
    EXPECT_EQ(DosBeep(37, 1), NO_ERROR) << "no sounder: only recorded";
    EXPECT_EQ(DosBeep(32767, 1), NO_ERROR);

    using Log = std::vector<std::pair<ULONG, ULONG>>;
    EXPECT_EQ(pm::BeepLog(), (Log{{60, 100}, {1000, 1000}, {37, 1}, {32767, 1}}));
    EXPECT_EQ(sounded, (Log{{60, 100}, {1000, 1000}}));
    pm::ClearBeepLog();
    EXPECT_TRUE(pm::BeepLog().empty());
}

} // namespace
