/* Message boxes, alarms, beeps, the clock, keys, the mouse and menus for the tests. */
#include "tests/kit/testkit.h"

#include "pm/dos/proc_internal.h"
#include "pm/win/cp850.h"
#include "pm/win/win_internal.h"

#include <ctime>

namespace testkit {

namespace {

/* An event nobody posts: waiting on it is a pause that serves the thread's sends. */
HEV PauseSem()
{
    // Made once, at the first wait, and shared by all later ones. It starts reset, so a wait on it
    // runs its full time.
    static HEV hev = [] {
        HEV h = NULLHANDLE;
        DosCreateEventSem(nullptr, &h, 0, FALSE);
        return h;
    }();
    return hev;
}

} // namespace

// Polls done on the calling thread, about every 5 ms. It is tested before the clock is read, so a
// zero timeout still gives it a chance. It may run many times and should be cheap and repeatable.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        // One last look: the condition may have come true between the test above and this reading
        // of the clock.
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        // A plain sleep here would leave sends to this thread unserved, and a condition that
        // depends on one of them would not come true.
        WinWaitEventSem(PauseSem(), 5);
    }
}

/* ---- message boxes ---------------------------------------------------------------------- */

MessageBoxes::MessageBoxes() { pm::testkit::ClearMessageBoxes(); }
MessageBoxes::~MessageBoxes() { pm::testkit::ClearMessageBoxes(); }

void MessageBoxes::AnswerNext(std::initializer_list<ULONG> mbids)
{
    for (ULONG mbid : mbids)
        pm::testkit::AnswerNextMessageBox(mbid);
}

// Queues the same answer for several boxes in a row, one call per box; times of 0 queues nothing.
void MessageBoxes::AnswerNext(ULONG mbid, size_t times)
{
    for (size_t i = 0; i < times; ++i)
        pm::testkit::AnswerNextMessageBox(mbid);
}

bool MessageBoxes::AnswerOpen(ULONG mbid, std::chrono::milliseconds timeout)
{
    /* Waited for here, serving, rather than inside the hook: the box may need a send to the
     * caller before it shows. */
    if (!WaitForOpen(timeout))
        return false;
    // The box has been seen open by now, so the hook gets its own 1 s rather than what is left of
    // timeout.
    return pm::testkit::AnswerOpenMessageBox(mbid, 1s);
}

// Takes the first record in log order that is open and not yet answered. The result stays empty
// when the time runs out.
std::optional<MessageBoxRecord> MessageBoxes::WaitForOpen(std::chrono::milliseconds timeout)
{
    std::optional<MessageBoxRecord> found;
    WaitUntil(
        [&] {
            for (MessageBoxRecord &r : pm::testkit::MessageBoxLog()) {
                if (r.open && !r.answered) {
                    found = std::move(r);
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

// Counts over the whole log, not from the moment of the call: with two boxes already answered,
// waiting for one more takes n = 3. An n of 0 succeeds at once.
bool MessageBoxes::WaitForAnswered(size_t n, std::chrono::milliseconds timeout)
{
    return WaitUntil(
        [&] {
            size_t answered = 0;
            for (const MessageBoxRecord &r : pm::testkit::MessageBoxLog())
                answered += r.answered ? 1 : 0;
            return answered >= n;
        },
        timeout);
}

std::vector<MessageBoxRecord> MessageBoxes::Records() const { return pm::testkit::MessageBoxLog(); }

void MessageBoxes::Clear() { pm::testkit::ClearMessageBoxes(); }

/* ---- alarms and beeps ------------------------------------------------------------------- */

Alarms::Alarms() { pm::ClearAlarmLog(); }
std::vector<ULONG> Alarms::Log() const { return pm::AlarmLog(); }
void Alarms::Clear() { pm::ClearAlarmLog(); }

Beeps::Beeps() { pm::ClearBeepLog(); }
std::vector<std::pair<ULONG, ULONG>> Beeps::Log() const { return pm::BeepLog(); }
void Beeps::Clear() { pm::ClearBeepLog(); }

/* ---- the clock -------------------------------------------------------------------------- */

namespace {

// Head of a chain linked through outer_, innermost clock first; null while no Clock exists.
Clock *g_innermostClock = nullptr; /* clocks are made and ended on the test's thread */

// Takes a local date and time with the month from 1 to 12. mktime carries fields that are out of
// range, so 31 April becomes 1 May.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour,
                                                int minute, int second)
{
    std::tm tm{};
    // tm counts years from 1900 and months from 0: March 1995 is stored as 95 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime work out from the zone's rules whether summer time applies; a fixed 0 or 1 could
    // shift the hour.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

} // namespace

Clock::Clock(int year, int month, int day, int hour, int minute, int second)
    : Clock(LocalTime(year, month, day, hour, minute, second))
{
}

// Remembers the clock in force before it as outer_, then takes over, so clocks can nest.
Clock::Clock(std::chrono::system_clock::time_point at) : at_(at), outer_(g_innermostClock)
{
    g_innermostClock = this;
    pm::SetTestClock(pm::TestClock::At(at_));
}

// Hands time back to the enclosing clock at its own at_, or ends the test clock when there is
// none. Clocks must end in the reverse order of their making, or the chain would point at one that
// is gone.
Clock::~Clock()
{
    g_innermostClock = outer_;
    if (outer_)
        pm::SetTestClock(pm::TestClock::At(outer_->at_));
    else
        pm::SetTestClock(std::nullopt);
}

// An outer clock may be advanced while an inner one rules: only at_ moves, and the change shows
// when the inner clock ends. Outer at 10:00, advanced by 5 minutes, comes back as 10:05.
void Clock::Advance(std::chrono::system_clock::duration d)
{
    at_ += d;
    if (g_innermostClock == this)
        pm::SetTestClock(pm::TestClock::At(at_));
}

/* ---- keys ------------------------------------------------------------------------------- */

namespace Keys {

bool Press(HWND hwnd, USHORT vk, ULONG modifiers)
{
    return pm::testkit::InjectKey(hwnd, vk, 0, modifiers, false);
}

bool Release(HWND hwnd, USHORT vk, ULONG modifiers)
{
    return pm::testkit::InjectKey(hwnd, vk, 0, modifiers, true);
}

// When the press is refused no release follows.
bool Stroke(HWND hwnd, USHORT vk, ULONG modifiers)
{
    return Press(hwnd, vk, modifiers) && Release(hwnd, vk, modifiers);
}

// Sends the character with no virtual key, press then release; Press and Release do the reverse
// and send a key with no character.
bool Char(HWND hwnd, char cp850, ULONG modifiers)
{
    // Through unsigned char first, because plain char may be signed: code 0x84 must reach the
    // table as 132, not -124.
    const char32_t ch = pm::cp850::ToUnicode(static_cast<unsigned char>(cp850));
    return pm::testkit::InjectKey(hwnd, 0, ch, modifiers, false) &&
           pm::testkit::InjectKey(hwnd, 0, ch, modifiers, true);
}

// Stops at the first character that is refused; those before it stay typed. An empty text
// succeeds.
bool Type(HWND hwnd, std::string_view cp850)
{
    for (char c : cp850) {
        bool ok;
        switch (c) {
        // Newline, tab and backspace go as virtual keys, not characters, as their keys on a
        // keyboard would give them. VK_NEWLINE is the main Enter key; the keypad's is VK_ENTER.
        case '\n':
            ok = Stroke(hwnd, VK_NEWLINE);
            break;
        case '\t':
            ok = Stroke(hwnd, VK_TAB);
            break;
        case '\b':
            ok = Stroke(hwnd, VK_BACKSPACE);
            break;
        default:
            ok = Char(hwnd, c);
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace Keys

/* ---- the mouse -------------------------------------------------------------------------- */

namespace Mouse {

namespace {

// The middle in the window's own coordinates, rounded down: a window of 75 by 21 gives (37, 10).
// Leaves x and y alone when the position cannot be queried.
bool Middle(HWND hwnd, LONG &x, LONG &y)
{
    SWP swp{};
    if (!WinQueryWindowPos(hwnd, &swp))
        return false;
    x = swp.cx / 2;
    y = swp.cy / 2;
    return true;
}

} // namespace

bool Click(HWND hwnd, LONG x, LONG y, int button)
{
    return pm::testkit::InjectClick(hwnd, button, x, y, false);
}

bool DoubleClick(HWND hwnd, LONG x, LONG y, int button)
{
    return pm::testkit::InjectClick(hwnd, button, x, y, true);
}

// Asks for the size at the moment of the click, so a window that has just been resized is still
// hit in its middle.
bool Click(HWND hwnd, int button)
{
    LONG x = 0, y = 0;
    return Middle(hwnd, x, y) && Click(hwnd, x, y, button);
}

bool DoubleClick(HWND hwnd, int button)
{
    LONG x = 0, y = 0;
    return Middle(hwnd, x, y) && DoubleClick(hwnd, x, y, button);
}

bool ContextMenu(HWND hwnd, LONG x, LONG y, bool byPointer, bool withShift)
{
    return pm::testkit::InjectContextMenu(hwnd, x, y, byPointer, withShift);
}

bool Close(HWND hwnd) { return pm::testkit::InjectClose(hwnd); }

} // namespace Mouse

/* ---- menus ------------------------------------------------------------------------------ */

namespace Menus {

bool Choose(HWND menu, ULONG id) { return pm::testkit::ChooseMenuItem(menu, id); }
// Opens nothing itself, unlike Choose: the menu holding the item must show already, so use
// WaitForOpen first when it may still be opening.
bool Click(HWND menu, ULONG id) { return pm::testkit::ClickMenuItem(menu, id); }
void Dismiss(HWND menu) { pm::testkit::DismissMenu(menu); }
bool IsOpen(HWND menu) { return pm::testkit::IsMenuOpen(menu); }

bool WaitForOpen(HWND menu, std::chrono::milliseconds timeout)
{
    return WaitUntil([menu] { return pm::testkit::IsMenuOpen(menu); }, timeout);
}

// A snapshot of the moment; ask again after anything that may change the menu.
ShownItem Item(HWND menu, USHORT id) { return pm::testkit::QueryShownItem(menu, id); }

} // namespace Menus

} // namespace testkit
