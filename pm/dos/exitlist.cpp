/* The exit list: routines that run once each at process end, and the one way the process
 * ends.
 *
 * Every end takes the same path: the exit list runs, then the display is stopped (the hook
 * the display arms), the standard streams are flushed and the process leaves with _exit,
 * without destroying static objects. Ways in:
 *   - DosExit(EXIT_PROCESS, rc), from any thread: what the program's main ends with.
 *   - A return from main or exit() on the initial thread: a per-thread object of the initial
 *     thread, armed during static initialisation, is destroyed first thing in exit(), before
 *     any static object goes, and puts the process end in front of every exit handler
 *     registered so far, including those the display toolkit registered for the objects it
 *     built while it ran.
 *   - exit() elsewhere: an on_exit handler, registered at the first EXLST_ADD.
 *   - SIGTERM, SIGINT, SIGHUP: the signal handler only notes the signal in a pipe; a small
 *     watcher thread reads it and ends the process with TC_KILLPROCESS and 128 + the signal's
 *     number, the code a shell shows for a process ended by a signal.
 *
 * The routines run one after the other on the thread that ends the process. A routine that
 * calls exit() or DosExit itself does not start the list again: before each routine a fresh
 * on_exit handler is armed, so such an exit() carries on with the routines that are left.
 * A watchdog thread ends the process when one routine takes longer than the time-out.
 */
#include "pm/dos/dosproc.h"
#include "pm/dos/exit_internal.h"
#include "pm/dos/proc_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace pm {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kDefaultRoutineTimeoutMs = 10000;
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

struct Routine {
    ULONG order;
    uint64_t seq;
    PFNEXITLIST pfn;
};

struct ExitList {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<Routine> routines; /* the ones not yet run, in the order they will run */
    uint64_t nextSeq = 0;
    bool installed = false;

    bool running = false;  /* exit processing has begun */
    bool finished = false;
    std::thread::id runner;
    ULONG termCode = TC_EXIT;
    int status = 0;        /* what the process ends with */
    bool continuationArmed = false;

    uint64_t routineSerial = 0; /* counts routines started, for the watchdog */
    bool routineActive = false;
    Clock::time_point routineDeadline;
};

ExitList &List()
{
    static Immortal<ExitList> list;
    return list.get();
}

std::atomic<int> g_signalPipe{-1};
std::atomic<pid_t> g_ownerPid{0};
std::atomic<void (*)()> g_stopDisplay{nullptr};

long RoutineTimeoutMs()
{
    const char *env = std::getenv("TVREDIT_EXIT_TIMEOUT_MS");
    if (env != nullptr && *env != '\0') {
        char *end = nullptr;
        const long ms = std::strtol(env, &end, 10);
        if (end != nullptr && *end == '\0' && ms > 0)
            return ms;
    }
    return kDefaultRoutineTimeoutMs;
}

void OnSignal(int sig)
{
    const int saved = errno;
    if (getpid() != g_ownerPid.load()) {
        /* A forked child shares the pipe but has no watcher: it ends as if unhandled,
         * instead of ending its parent. */
        signal(sig, SIG_DFL);
        raise(sig);
        errno = saved;
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    const int fd = g_signalPipe.load();
    if (fd >= 0)
        (void)!write(fd, &byte, 1);
    errno = saved;
}

/* In a forked child there is no watcher thread to read the pipe, and the pipe is the
 * parent's: the child ends on these signals as if they were not handled. */
void AfterForkInChild()
{
    g_signalPipe.store(-1);
    /* Nor has it the parent's display thread: there is nothing to stop at its end. */
    g_stopDisplay.store(nullptr);
    for (int sig : kEndSignals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == OnSignal)
            signal(sig, SIG_DFL);
    }
}

void WatchForks()
{
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, AfterForkInChild); });
}

void Watchdog(long timeoutMs)
{
    ExitList &l = List();
    std::unique_lock lk(l.mu);
    while (!l.finished) {
        if (!l.routineActive) {
            l.changed.wait(lk);
            continue;
        }
        const uint64_t serial = l.routineSerial;
        const Clock::time_point deadline = l.routineDeadline;
        if (l.changed.wait_until(lk, deadline, [&] {
                return l.finished || !l.routineActive || l.routineSerial != serial;
            }))
            continue;
        /* The routine hangs. A hung clean-up is no clean end, so a normal end that was to
         * answer 0 answers 1. */
        const int status = l.status != 0 ? l.status : 1;
        char text[128];
        const int n = snprintf(text, sizeof text,
                               "exit routine did not end within %ld ms; ending the process\n",
                               timeoutMs);
        if (n > 0)
            (void)!write(STDERR_FILENO, text, static_cast<size_t>(n));
        _exit(status);
    }
}

void OnExitContinue(int status, void *);

/* Runs the routines that are left, one after the other, on the calling thread. */
void RunRemaining()
{
    ExitList &l = List();
    const long timeoutMs = RoutineTimeoutMs();
    for (;;) {
        std::unique_lock lk(l.mu);
        if (l.routines.empty()) {
            l.routineActive = false;
            l.changed.notify_all();
            return;
        }
        const Routine r = l.routines.front();
        l.routines.erase(l.routines.begin());
        ++l.routineSerial;
        l.routineActive = true;
        l.routineDeadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!l.continuationArmed && on_exit(OnExitContinue, nullptr) == 0)
            l.continuationArmed = true;
        const ULONG tc = l.termCode;
        l.changed.notify_all();
        lk.unlock();
        r.pfn(tc);
    }
}

/* Runs the exit list for an end with termination code tc; returns when the routines are done,
 * or at once when another thread is already running them (the caller then waits). */
void RunExitList(ULONG tc, int status)
{
    ExitList &l = List();
    {
        std::unique_lock lk(l.mu);
        if (l.running) {
            if (l.runner != std::this_thread::get_id()) {
                /* Another thread is ending the process already and leaves when it is done:
                 * this one must not go on to tear down what that one may still use. */
                lk.unlock();
                for (;;)
                    pause();
            }
            /* exit() was called from inside a routine: that routine is over, go on. */
            l.status = status;
        } else {
            l.running = true;
            l.runner = std::this_thread::get_id();
            l.termCode = tc;
            l.status = status;
            if (!l.routines.empty()) {
                try {
                    std::thread(Watchdog, RoutineTimeoutMs()).detach();
                } catch (const std::system_error &) {
                    /* no watchdog: the routines still run */
                }
            }
        }
    }
    RunRemaining();
    std::lock_guard lk(l.mu);
    l.finished = true;
    l.changed.notify_all();
}

/* After the exit list: the display goes, what the streams hold is written, and the process
 * leaves without running static destructors (see exit_internal.h). A routine may have
 * called exit() with a code of its own; the last one asked for wins, as with exit(). */
[[noreturn]] void Leave()
{
    int status;
    {
        ExitList &l = List();
        std::lock_guard lk(l.mu);
        status = l.status;
    }
    if (void (*stop)() = g_stopDisplay.load())
        stop();
    std::fflush(nullptr);
    _exit(status);
}

[[noreturn]] void EndProcess(ULONG tc, int status)
{
    RunExitList(tc, status);
    Leave();
}

void OnExit(int status, void *)
{
    EndProcess(TC_EXIT, status);
}

/* Destroyed first when the initial thread ends the process (return from main, exit()):
 * thread-local objects of the exiting thread go before any static object and before the
 * exit handlers run, so a handler registered here runs before every one registered so far. */
struct InitialThreadEnd {
    bool armed = false;
    ~InitialThreadEnd()
    {
        if (armed && gettid() == getpid())
            on_exit(OnExit, nullptr);
    }
};
thread_local InitialThreadEnd t_initialThreadEnd;

/* Static initialisation runs on the initial thread, though perhaps after code of another
 * translation unit that starts the display already: that start arms it too. */
const bool g_initialThreadEndArmed = [] {
    if (gettid() != getpid())
        return false;
    t_initialThreadEnd.armed = true;
    return true;
}();

void OnExitContinue(int status, void *)
{
    ExitList &l = List();
    {
        std::lock_guard lk(l.mu);
        l.continuationArmed = false;
        /* Armed by the runner: only reached from an exit() inside one of its routines, or
         * after the last of them when the list is done anyway. */
        if (!l.running || l.runner != std::this_thread::get_id())
            return;
    }
    EndProcess(TC_EXIT, status);
}

void WatchSignals(int fd)
{
    for (;;) {
        unsigned char sig = 0;
        const ssize_t n = read(fd, &sig, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return;
        {
            ExitList &l = List();
            std::lock_guard lk(l.mu);
            if (l.running)
                continue; /* the process is ending already */
        }
        EndProcess(TC_KILLPROCESS, 128 + sig);
    }
}

/* Hooks the exit list into process end, once, on the first routine added. */
APIRET Install(ExitList &l)
{
    if (l.installed)
        return NO_ERROR;
    if (on_exit(OnExit, nullptr) != 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    l.installed = true;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return NO_ERROR; /* a normal end still runs the routines */
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    try {
        std::thread(WatchSignals, fds[0]).detach();
    } catch (const std::system_error &) {
        close(fds[0]);
        close(fds[1]);
        return NO_ERROR;
    }
    g_ownerPid.store(getpid());
    g_signalPipe.store(fds[1]);
    WatchForks();

    for (int sig : kEndSignals) {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        struct sigaction old {};
        sigaction(sig, &sa, &old);
        /* A signal the program was started to ignore (nohup) stays ignored. */
        if (old.sa_handler == SIG_IGN && sig != SIGTERM)
            sigaction(sig, &old, nullptr);
    }
    return NO_ERROR;
}

} // namespace

void SetProcessEndStop(void (*stop)())
{
    WatchForks();
    g_stopDisplay.store(stop);
    if (gettid() == getpid())
        t_initialThreadEnd.armed = true;
}

} // namespace pm

using namespace pm;

extern "C" VOID APIENTRY DosExit(ULONG, ULONG result)
{
    EndProcess(TC_EXIT, static_cast<int>(result));
}

extern "C" APIRET APIENTRY DosExitList(ULONG ordercode, PFNEXITLIST pfn)
{
    const ULONG function = ordercode & 0xFF;
    const ULONG order = (ordercode >> 8) & 0xFF;
    ExitList &l = List();
    std::lock_guard lk(l.mu);
    switch (function) {
    case EXLST_ADD: {
        if (pfn == nullptr || (ordercode >> 16) != 0)
            return ERROR_INVALID_PARAMETER;
        if (APIRET rc = Install(l))
            return rc;
        std::erase_if(l.routines, [pfn](const Routine &r) { return r.pfn == pfn; });
        const Routine added{order, l.nextSeq++, pfn};
        const auto at = std::upper_bound(l.routines.begin(), l.routines.end(), added,
                                         [](const Routine &a, const Routine &b) {
                                             return a.order != b.order ? a.order < b.order
                                                                       : a.seq < b.seq;
                                         });
        l.routines.insert(at, added);
        return NO_ERROR;
    }
    case EXLST_REMOVE: {
        if (pfn == nullptr)
            return ERROR_INVALID_PARAMETER;
        const size_t removed =
            std::erase_if(l.routines, [pfn](const Routine &r) { return r.pfn == pfn; });
        return removed != 0 ? NO_ERROR : ERROR_INVALID_PARAMETER;
    }
    case EXLST_EXIT:
        /* The routine is done; the next one runs as soon as it returns. */
        return l.running && !l.finished ? NO_ERROR : ERROR_INVALID_FUNCTION;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}
