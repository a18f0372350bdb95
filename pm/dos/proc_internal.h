/* Layer-internal hooks of threads, semaphores, time and beeps, for the rest of the layer
 * (window system, display, trace) and for the layer's tests. */
#ifndef PM_DOS_PROC_INTERNAL_H
#define PM_DOS_PROC_INTERNAL_H

#include "pm/dos/dosproc.h"
#include "pm/dos/dossem.h"

#include <chrono>
#include <functional>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace pm {

/* An object that is built on first use and never destroyed, for process-wide state that
 * exit routines and still-running threads may touch after static destructors have run. */
template <class T> class Immortal {
public:
    Immortal() { ::new (static_cast<void *>(storage_)) T(); }
    Immortal(const Immortal &) = delete;
    Immortal &operator=(const Immortal &) = delete;
    T &get() { return *std::launder(reinterpret_cast<T *>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

/* ---- threads -------------------------------------------------------------------------- */

/* The calling thread's id; a thread the layer did not start gets one on its first call. */
TID CurrentTid();

/* Called (on the killing thread) for every thread that DosKillThread abandons, so that the
 * window layer can close its message queue. One hook; a new one replaces the old. */
void SetAbandonHook(std::function<void(TID)> hook);

/* ---- waits that serve the thread's messages ---------------------------------------- */

/* The calling thread's serve function: called by its serving waits whenever WakeThread has
 * been called for it, with no layer lock held. It returns false when the wait should give up
 * (the thread's queue was closed): the wait then answers ERROR_INTERRUPT. An empty function
 * removes it. */
void SetWaitServer(std::function<bool()> serve);

/* Interrupts a serving wait of thread tid so that it calls its serve function and waits again
 * for the rest of its time-out. A wake-up given while the thread is not in a serving wait is
 * kept until its next one, so none is lost. False for an unknown or ended thread. */
bool WakeThread(TID tid);

/* DosWaitEventSem and DosRequestMutexSem that serve while they wait (see above). */
APIRET WaitEventSemServing(HEV hev, ULONG timeout);
APIRET RequestMutexSemServing(HMTX hmtx, ULONG timeout);

/* Thread life-cycle notifications from the thread registry to the semaphores: an id was given
 * to a thread (before it runs), and the thread with that id has ended (on that thread, before
 * anyone can see it ended). Mutexes the ended thread still owns pass to the next requester
 * with ERROR_SEM_OWNER_DIED. */
void SemThreadStarted(TID tid);
void SemThreadEnded(TID tid);

/* ---- time ----------------------------------------------------------------------------- */

/* A clock for tests: either standing still at a fixed point, or running with an offset. */
struct TestClock {
    std::optional<std::chrono::system_clock::time_point> fixed;
    std::chrono::system_clock::duration offset{};

    static TestClock At(std::chrono::system_clock::time_point tp) { return {tp, {}}; }
    static TestClock Shifted(std::chrono::system_clock::duration d) { return {std::nullopt, d}; }
};

/* Sets (or with nullopt removes) the test clock used by Now() and DosGetDateTime. */
void SetTestClock(std::optional<TestClock> clock);

/* The layer's time for time stamps: the system clock, or the test clock when one is set. */
std::chrono::system_clock::time_point Now();

/* ---- beeps ---------------------------------------------------------------------------- */

/* Every DosBeep so far as (frequency, duration) pairs, oldest first. */
std::vector<std::pair<ULONG, ULONG>> BeepLog();
void ClearBeepLog();

/* The display layer's sounder; without one, beeps are only recorded. */
void SetBeepSounder(std::function<void(ULONG freq, ULONG ms)> sounder);

} // namespace pm

#endif
