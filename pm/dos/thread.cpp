/* Threads: creation, waiting, abandonment, ids and information blocks.
 *
 * Every thread known to the layer has a record in the registry under its id. A thread started
 * with DosCreateThread keeps its record (and so its id) until it has ended and been waited
 * for; a thread the layer did not start gets a record on its first CurrentTid() and loses it
 * when it ends. An abandoned thread keeps its record until it really ends, so no two running
 * threads ever share an id.
 */
#include "pm/dos/dosproc.h"
#include "pm/dos/proc_internal.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pm {
namespace {

constexpr TID kInitialThread = 1;
/* Far more than the program ever runs at once; a runaway start loop ends here. */
constexpr TID kMaxCreatedTid = 4095;
/* Regular priority class, level 0. */
constexpr ULONG kRegularPriority = 0x0200;

struct ThreadRecord {
    TID tid = 0;
    bool created = false;   /* started by DosCreateThread, joinable until reaped or abandoned */
    bool ended = false;     /* its entry function has returned */
    bool abandoned = false; /* DosKillThread was called for it */
    bool waited = false;    /* a DosWaitThread has answered (or is answering) 0 for it */
    bool detached = false;
    pthread_t handle{};
    PFNTHREAD pfn = nullptr;
    uintptr_t param = 0;
    TIB tib{};
    TIB2 tib2{};
};

struct Registry {
    std::mutex mu;
    std::condition_variable changed; /* a thread ended or was abandoned */
    std::map<TID, std::shared_ptr<ThreadRecord>> threads;
    std::function<void(TID)> abandonHook;

    /* The lowest id above the initial thread's that no record holds. Caller holds mu. */
    TID LowestFreeId() const
    {
        TID candidate = kInitialThread + 1;
        for (auto it = threads.upper_bound(kInitialThread); it != threads.end(); ++it) {
            if (it->first != candidate)
                break;
            ++candidate;
        }
        return candidate;
    }

    /* Drops tid's record if it is still rec's. Caller holds mu. */
    void Erase(TID tid, const std::shared_ptr<ThreadRecord> &rec)
    {
        auto it = threads.find(tid);
        if (it != threads.end() && it->second == rec)
            threads.erase(it);
    }
};

Registry &Reg()
{
    static Immortal<Registry> registry;
    return registry.get();
}

/* The calling thread's own view. The record is held here too, so the TIB stays valid until
 * the thread's last thread-local destructor, even after its id has been given back. */
struct Self {
    TID tid = 0;
    std::shared_ptr<ThreadRecord> rec;
    bool adopted = false; /* not started by DosCreateThread: give the id back at thread end */

    ~Self();
};

thread_local TID t_tid = 0; /* trivially destructible: fast, and readable to the very end */
thread_local Self t_self;

void FillStack(ThreadRecord &rec)
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void *base = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
        rec.tib.tib_pstack = base;
        rec.tib.tib_pstacklimit = static_cast<char *>(base) + size;
    }
    pthread_attr_destroy(&attr);
}

std::shared_ptr<ThreadRecord> NewRecord(bool created)
{
    auto rec = std::make_shared<ThreadRecord>();
    rec->created = created;
    rec->tib.tib_ptib2 = &rec->tib2;
    rec->tib.tib_version = 20;
    rec->tib2.tib2_ulpri = kRegularPriority;
    rec->tib2.tib2_version = 20;
    return rec;
}

void SetId(ThreadRecord &rec, TID tid)
{
    rec.tid = tid;
    rec.tib.tib_ordinal = tid;
    rec.tib2.tib2_ultid = tid;
}

bool IsInitialThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

TID Adopt()
{
    auto rec = NewRecord(false);
    FillStack(*rec);
    const bool initial = IsInitialThread();
    Registry &reg = Reg();
    TID tid;
    {
        std::lock_guard lk(reg.mu);
        tid = initial ? kInitialThread : reg.LowestFreeId();
        SetId(*rec, tid);
        reg.threads[tid] = rec;
    }
    SemThreadStarted(tid);
    t_self.tid = tid;
    t_self.rec = rec;
    t_self.adopted = !initial;
    t_tid = tid;
    return tid;
}

Self::~Self()
{
    if (!adopted || !rec)
        return;
    SemThreadEnded(tid);
    Registry &reg = Reg();
    std::lock_guard lk(reg.mu);
    rec->ended = true;
    reg.Erase(tid, rec);
    reg.changed.notify_all();
}

void *Trampoline(void *arg)
{
    /* The record lives at least as long as this thread runs: only a waiter that has joined
     * this thread, or this thread itself once abandoned, drops it. */
    auto *raw = static_cast<ThreadRecord *>(arg);
    Registry &reg = Reg();
    {
        std::lock_guard lk(reg.mu);
        t_self.rec = reg.threads.at(raw->tid);
    }
    t_self.tid = raw->tid;
    t_tid = raw->tid;
    FillStack(*raw);

    raw->pfn(raw->param);

    SemThreadEnded(raw->tid);
    std::lock_guard lk(reg.mu);
    raw->ended = true;
    if (raw->abandoned && raw->detached)
        reg.Erase(raw->tid, t_self.rec); /* no one waits for it: the id is free now */
    reg.changed.notify_all();
    return nullptr;
}

PIB &ProcessBlock()
{
    static char empty[2] = {0, 0};
    static PIB pib{};
    static std::once_flag once;
    std::call_once(once, [] {
        pib.pib_ulpid = static_cast<ULONG>(getpid());
        pib.pib_ulppid = static_cast<ULONG>(getppid());
        pib.pib_pchcmd = empty;
        pib.pib_pchenv = empty;
        pib.pib_ultype = 3;
        /* A forked child is a process of its own. */
        pthread_atfork(nullptr, nullptr, [] {
            pib.pib_ulpid = static_cast<ULONG>(getpid());
            pib.pib_ulppid = static_cast<ULONG>(getppid());
        });
    });
    return pib;
}

/* Answers 0 for rec (it has ended or was abandoned) and, for an ended thread, joins it and
 * frees its id. Caller holds lk on reg.mu; it is released while joining. */
APIRET Reap(Registry &reg, std::unique_lock<std::mutex> &lk, const std::shared_ptr<ThreadRecord> &rec)
{
    rec->waited = true;
    if (rec->ended && rec->created && !rec->detached) {
        const pthread_t handle = rec->handle;
        lk.unlock();
        pthread_join(handle, nullptr);
        lk.lock();
        reg.Erase(rec->tid, rec);
    }
    return NO_ERROR;
}

APIRET WaitOne(TID tid, TID self, ULONG option)
{
    Registry &reg = Reg();
    std::unique_lock lk(reg.mu);
    auto it = reg.threads.find(tid);
    if (tid == kInitialThread || tid == self || it == reg.threads.end() || it->second->waited)
        return ERROR_INVALID_THREADID;
    const std::shared_ptr<ThreadRecord> rec = it->second;
    for (;;) {
        if (rec->waited)
            return ERROR_INVALID_THREADID; /* another waiter got there first */
        if (rec->ended || rec->abandoned)
            return Reap(reg, lk, rec);
        if (option == DCWW_NOWAIT)
            return ERROR_THREAD_NOT_TERMINATED;
        reg.changed.wait(lk);
    }
}

APIRET WaitAny(PTID ptid, TID self, ULONG option)
{
    Registry &reg = Reg();
    std::unique_lock lk(reg.mu);
    for (;;) {
        bool anyRunning = false;
        for (const auto &[tid, rec] : reg.threads) {
            if (!rec->created || rec->waited || tid == self)
                continue;
            if (rec->ended || rec->abandoned) {
                const std::shared_ptr<ThreadRecord> found = rec;
                *ptid = tid;
                return Reap(reg, lk, found);
            }
            anyRunning = true;
        }
        if (!anyRunning)
            return ERROR_INVALID_THREADID;
        if (option == DCWW_NOWAIT)
            return ERROR_THREAD_NOT_TERMINATED;
        reg.changed.wait(lk);
    }
}

} // namespace

TID CurrentTid()
{
    const TID tid = t_tid;
    return tid != 0 ? tid : Adopt();
}

void SetAbandonHook(std::function<void(TID)> hook)
{
    Registry &reg = Reg();
    std::lock_guard lk(reg.mu);
    reg.abandonHook = std::move(hook);
}

} // namespace pm

using namespace pm;

extern "C" APIRET APIENTRY DosCreateThread(PTID ptid, PFNTHREAD pfn, uintptr_t param, ULONG flags,
                                           ULONG cbStack)
{
    if (ptid == nullptr || pfn == nullptr || (flags & ~ULONG{STACK_COMMITTED}) != 0)
        return ERROR_INVALID_PARAMETER;

    const long page = sysconf(_SC_PAGESIZE);
    size_t stack = std::max<size_t>(cbStack, THREAD_MIN_STACK);
    stack = (stack + page - 1) / page * page;

    auto rec = NewRecord(true);
    rec->pfn = pfn;
    rec->param = param;
    Registry &reg = Reg();
    TID tid;
    {
        std::lock_guard lk(reg.mu);
        tid = reg.LowestFreeId();
        if (tid > kMaxCreatedTid)
            return ERROR_MAX_THRDS_REACHED;
        SetId(*rec, tid);
        reg.threads[tid] = rec;
    }
    SemThreadStarted(tid);

    /* The id is in place before the thread runs, so the thread may read the caller's id
     * variable from its first instruction on. */
    const TID previous = *ptid;
    *ptid = tid;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    int rc;
    {
        /* Held across the start so that no waiter can see the thread ended before its handle
         * is recorded. */
        std::lock_guard lk(reg.mu);
        rc = pthread_create(&rec->handle, &attr, Trampoline, rec.get());
        if (rc != 0)
            reg.Erase(tid, rec);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        SemThreadEnded(tid);
        *ptid = previous;
        return rc == EAGAIN ? ERROR_MAX_THRDS_REACHED : ERROR_NOT_ENOUGH_MEMORY;
    }
    return NO_ERROR;
}

extern "C" APIRET APIENTRY DosWaitThread(PTID ptid, ULONG option)
{
    if (ptid == nullptr || (option != DCWW_WAIT && option != DCWW_NOWAIT))
        return ERROR_INVALID_PARAMETER;
    const TID self = CurrentTid();
    return *ptid == 0 ? WaitAny(ptid, self, option) : WaitOne(*ptid, self, option);
}

extern "C" APIRET APIENTRY DosKillThread(TID tid)
{
    const TID self = CurrentTid();
    if (tid == kInitialThread)
        return ERROR_INVALID_THREADID;
    if (tid == self)
        return ERROR_BUSY;

    Registry &reg = Reg();
    std::function<void(TID)> hook;
    {
        std::lock_guard lk(reg.mu);
        auto it = reg.threads.find(tid);
        if (it == reg.threads.end() || it->second->waited)
            return ERROR_INVALID_THREADID;
        ThreadRecord &rec = *it->second;
        if (rec.abandoned)
            return NO_ERROR;
        rec.abandoned = true;
        /* A running thread is let go: it frees its own id when it ends. One that has ended
         * already stays joinable and is reaped by the next wait for it. */
        if (rec.created && !rec.ended) {
            pthread_detach(rec.handle);
            rec.detached = true;
        }
        hook = reg.abandonHook;
        reg.changed.notify_all();
    }
    if (hook)
        hook(tid);
    return NO_ERROR;
}

extern "C" APIRET APIENTRY DosGetInfoBlocks(PTIB *pptib, PPIB *pppib)
{
    if (pptib != nullptr) {
        CurrentTid();
        *pptib = &t_self.rec->tib;
    }
    if (pppib != nullptr)
        *pppib = &ProcessBlock();
    return NO_ERROR;
}
