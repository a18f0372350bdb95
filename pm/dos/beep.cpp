/* Beeps: recorded, and sounded by the display layer's sounder once it has installed one.
 * Without a sounder nothing is audible; in particular no bell character is written to a
 * terminal the program does not own. */
#include "pm/dos/dosproc.h"
#include "pm/dos/proc_internal.h"

#include <mutex>

namespace pm {
namespace {

struct Beeps {
    std::mutex mu;
    std::vector<std::pair<ULONG, ULONG>> log;
    std::function<void(ULONG, ULONG)> sounder;
};

Beeps &State()
{
    static Immortal<Beeps> beeps;
    return beeps.get();
}

} // namespace

std::vector<std::pair<ULONG, ULONG>> BeepLog()
{
    Beeps &b = State();
    std::lock_guard lk(b.mu);
    return b.log;
}

void ClearBeepLog()
{
    Beeps &b = State();
    std::lock_guard lk(b.mu);
    b.log.clear();
}

void SetBeepSounder(std::function<void(ULONG, ULONG)> sounder)
{
    Beeps &b = State();
    std::lock_guard lk(b.mu);
    std::swap(b.sounder, sounder);
}

} // namespace pm

extern "C" APIRET APIENTRY DosBeep(ULONG freq, ULONG ms)
{
    if (freq < BEEP_MIN_FREQUENCY || freq > BEEP_MAX_FREQUENCY)
        return ERROR_INVALID_FREQUENCY;
    pm::Beeps &b = pm::State();
    std::function<void(ULONG, ULONG)> sounder;
    {
        std::lock_guard lk(b.mu);
        b.log.emplace_back(freq, ms);
        sounder = b.sounder;
    }
    if (sounder)
        sounder(freq, ms);
    return NO_ERROR;
}
