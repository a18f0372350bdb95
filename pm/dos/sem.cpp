/* Event and mutex semaphores, and the waits that serve a thread's messages.
 *
 * All semaphore state, and every thread's wait state, is guarded by one mutex. Each thread
 * that has an id has a Waiter with a condition variable of its own; a thread that blocks
 * puts its Waiter on the semaphore's list, and a post, a release or a WakeThread sets the
 * state it is waiting for and notifies that condition variable, all under the one mutex.
 * A waiter checks its conditions under the same mutex before it sleeps, so no wake-up can
 * fall between its check and its sleep.
 *
 * Handles carry a kind tag, a slot index and the slot's generation, so a closed handle stays
 * invalid after its slot has been given to a new semaphore.
 */
#include "pm/dos/dossem.h"
#include "pm/dos/proc_internal.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace pm {
namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kMaxCount = 0xFFFF; /* posts, opens and nested requests */

enum class Kind : uint8_t { Event = 0x45, Mutex = 0x4D };

struct Waiter {
    std::condition_variable cv;
    bool wake = false; /* WakeThread was called and serve() has not run since */
    std::function<bool()> serve;
};

struct Semaphore {
    Kind kind;
    std::string name; /* upper case; empty when unnamed */
    ULONG opens = 1;
    ULONG users = 0;  /* threads inside a wait or request on it: it cannot be closed */
    std::vector<Waiter *> sleeping;

    ULONG postCount = 0; /* event: posted while non-zero */

    TID owner = 0;       /* mutex: 0 when free */
    ULONG requests = 0;
    bool ownerDied = false;

    void WakeSleepers()
    {
        for (Waiter *w : sleeping)
            w->cv.notify_one();
    }
};

struct Slot {
    uint32_t generation = 1;
    std::unique_ptr<Semaphore> sem;
};

struct Table {
    std::mutex mu;
    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    std::unordered_map<std::string, LHANDLE> names;
    std::unordered_map<TID, std::unique_ptr<Waiter>> waiters;

    static LHANDLE Encode(Kind kind, uint32_t index, uint32_t generation)
    {
        return (LHANDLE(uint8_t(kind)) << 56) | (LHANDLE(generation & 0xFFFFFF) << 32) |
               LHANDLE(index + 1);
    }

    Semaphore *Find(LHANDLE h, Kind kind)
    {
        if ((h >> 56) != uint8_t(kind))
            return nullptr;
        const uint64_t index = (h & 0xFFFFFFFFu);
        if (index == 0 || index > slots.size())
            return nullptr;
        Slot &slot = slots[index - 1];
        if (!slot.sem || (slot.generation & 0xFFFFFF) != ((h >> 32) & 0xFFFFFF))
            return nullptr;
        return slot.sem.get();
    }

    LHANDLE Add(std::unique_ptr<Semaphore> sem)
    {
        uint32_t index;
        if (!freeSlots.empty()) {
            index = freeSlots.back();
            freeSlots.pop_back();
        } else {
            index = static_cast<uint32_t>(slots.size());
            slots.emplace_back();
        }
        const Kind kind = sem->kind;
        const std::string name = sem->name;
        slots[index].sem = std::move(sem);
        const LHANDLE h = Encode(kind, index, slots[index].generation);
        if (!name.empty())
            names[name] = h;
        return h;
    }

    void Remove(LHANDLE h)
    {
        Slot &slot = slots[(h & 0xFFFFFFFFu) - 1];
        if (!slot.sem->name.empty())
            names.erase(slot.sem->name);
        slot.sem.reset();
        ++slot.generation;
        freeSlots.push_back(static_cast<uint32_t>((h & 0xFFFFFFFFu) - 1));
    }

    Waiter &WaiterOf(TID tid)
    {
        auto &w = waiters[tid];
        if (!w)
            w = std::make_unique<Waiter>();
        return *w;
    }
};

Table &Sems()
{
    static Immortal<Table> table;
    return table.get();
}

/* Checks a semaphore name and gives its canonical (upper case) form. */
APIRET CanonicalName(PCSZ name, std::string &out)
{
    out.clear();
    if (name == nullptr || *name == '\0')
        return NO_ERROR;
    std::string s(name);
    const std::string prefix = SEM_NAME_PREFIX;
    if (s.size() >= CCHMAXSEMNAME || s.size() <= prefix.size())
        return ERROR_INVALID_NAME;
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (s.compare(0, prefix.size(), prefix) != 0)
        return ERROR_INVALID_NAME;
    out = std::move(s);
    return NO_ERROR;
}

APIRET Create(Kind kind, PCSZ pszName, LHANDLE *ph, ULONG attr, TID self, bool state)
{
    if (ph == nullptr || (attr & ~ULONG{DC_SEM_SHARED}) != 0)
        return ERROR_INVALID_PARAMETER;
    std::string name;
    if (APIRET rc = CanonicalName(pszName, name))
        return rc;
    auto sem = std::make_unique<Semaphore>();
    sem->kind = kind;
    sem->name = name;
    if (kind == Kind::Event) {
        sem->postCount = state ? 1 : 0;
    } else if (state) {
        sem->owner = self;
        sem->requests = 1;
    }
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    if (!name.empty() && t.names.count(name) != 0)
        return ERROR_DUPLICATE_NAME;
    *ph = t.Add(std::move(sem));
    return NO_ERROR;
}

APIRET Open(Kind kind, PCSZ pszName, LHANDLE *ph)
{
    if (ph == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string name;
    if (APIRET rc = CanonicalName(pszName, name))
        return rc;
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    LHANDLE h = *ph;
    if (!name.empty()) {
        auto it = t.names.find(name);
        if (it == t.names.end() || t.Find(it->second, kind) == nullptr)
            return ERROR_SEM_NOT_FOUND;
        h = it->second;
    }
    Semaphore *sem = t.Find(h, kind);
    if (sem == nullptr)
        return ERROR_INVALID_HANDLE;
    if (sem->opens >= kMaxCount)
        return ERROR_TOO_MANY_OPENS;
    ++sem->opens;
    *ph = h;
    return NO_ERROR;
}

APIRET Close(Kind kind, LHANDLE h)
{
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    Semaphore *sem = t.Find(h, kind);
    if (sem == nullptr)
        return ERROR_INVALID_HANDLE;
    if (sem->opens == 1 && (sem->users != 0 || sem->owner != 0))
        return ERROR_SEM_BUSY;
    if (--sem->opens == 0)
        t.Remove(h);
    return NO_ERROR;
}

/* The one wait loop behind every blocking call. ready() is tried under the lock and returns
 * the answer to give (NO_ERROR or another final code) or ERROR_TIMEOUT when the caller must
 * keep waiting. A serving wait runs the thread's serve function, without the lock, each time
 * it has been woken for it, and then waits again until the same deadline. */
template <class Ready>
APIRET WaitLoop(Table &t, std::unique_lock<std::mutex> &lk, Semaphore &sem, TID self,
                ULONG timeout, bool serving, Ready ready)
{
    const bool forever = timeout == SEM_INDEFINITE_WAIT;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
    Waiter &w = t.WaiterOf(self);
    ++sem.users;
    APIRET rc;
    for (;;) {
        rc = ready();
        if (rc != ERROR_TIMEOUT)
            break;
        if (serving && w.wake) {
            w.wake = false;
            if (std::function<bool()> serve = w.serve) {
                lk.unlock();
                const bool goOn = serve();
                lk.lock();
                if (!goOn) {
                    rc = ERROR_INTERRUPT;
                    break;
                }
            }
            continue;
        }
        if (timeout == SEM_IMMEDIATE_RETURN || (!forever && Clock::now() >= deadline))
            break;
        sem.sleeping.push_back(&w);
        if (forever)
            w.cv.wait(lk);
        else
            w.cv.wait_until(lk, deadline);
        sem.sleeping.erase(std::find(sem.sleeping.begin(), sem.sleeping.end(), &w));
    }
    --sem.users;
    return rc;
}

APIRET WaitEvent(HEV hev, ULONG timeout, bool serving)
{
    const TID self = CurrentTid(); /* may register the thread: before taking the lock */
    Table &t = Sems();
    std::unique_lock lk(t.mu);
    Semaphore *sem = t.Find(hev, Kind::Event);
    if (sem == nullptr)
        return ERROR_INVALID_HANDLE;
    return WaitLoop(t, lk, *sem, self, timeout, serving,
                    [sem] { return sem->postCount != 0 ? NO_ERROR : ERROR_TIMEOUT; });
}

APIRET RequestMutex(HMTX hmtx, ULONG timeout, bool serving)
{
    const TID self = CurrentTid();
    Table &t = Sems();
    std::unique_lock lk(t.mu);
    Semaphore *sem = t.Find(hmtx, Kind::Mutex);
    if (sem == nullptr)
        return ERROR_INVALID_HANDLE;
    if (sem->owner == self) {
        if (sem->requests >= kMaxCount)
            return ERROR_TOO_MANY_SEM_REQUESTS;
        ++sem->requests;
        return NO_ERROR;
    }
    return WaitLoop(t, lk, *sem, self, timeout, serving, [sem, self]() -> APIRET {
        if (sem->owner == self) {
            /* The serve function took it meanwhile: one more nested request. */
            ++sem->requests;
            return NO_ERROR;
        }
        if (sem->owner != 0)
            return ERROR_TIMEOUT;
        sem->owner = self;
        sem->requests = 1;
        if (sem->ownerDied) {
            sem->ownerDied = false;
            return ERROR_SEM_OWNER_DIED;
        }
        return NO_ERROR;
    });
}

} // namespace

void SetWaitServer(std::function<bool()> serve)
{
    const TID self = CurrentTid();
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    std::swap(t.WaiterOf(self).serve, serve); /* the old one is destroyed without the lock */
}

bool WakeThread(TID tid)
{
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    auto it = t.waiters.find(tid);
    if (it == t.waiters.end())
        return false;
    it->second->wake = true;
    it->second->cv.notify_one();
    return true;
}

APIRET WaitEventSemServing(HEV hev, ULONG timeout)
{
    return WaitEvent(hev, timeout, true);
}

APIRET RequestMutexSemServing(HMTX hmtx, ULONG timeout)
{
    return RequestMutex(hmtx, timeout, true);
}

void SemThreadStarted(TID tid)
{
    auto fresh = std::make_unique<Waiter>();
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    std::swap(t.waiters[tid], fresh);
}

void SemThreadEnded(TID tid)
{
    Table &t = Sems();
    std::unique_ptr<Waiter> gone; /* its serve function is destroyed after the lock is left */
    std::lock_guard lk(t.mu);
    if (auto it = t.waiters.find(tid); it != t.waiters.end()) {
        gone = std::move(it->second);
        t.waiters.erase(it);
    }
    /* Its id will be given to another thread, which must not find itself owning these. */
    for (Slot &slot : t.slots) {
        Semaphore *sem = slot.sem.get();
        if (sem != nullptr && sem->kind == Kind::Mutex && sem->owner == tid) {
            sem->owner = 0;
            sem->requests = 0;
            sem->ownerDied = true;
            sem->WakeSleepers();
        }
    }
}

} // namespace pm

using namespace pm;

extern "C" APIRET APIENTRY DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL fState)
{
    return Create(Kind::Event, pszName, phev, flAttr, 0, fState != FALSE);
}

extern "C" APIRET APIENTRY DosOpenEventSem(PCSZ pszName, PHEV phev)
{
    return Open(Kind::Event, pszName, phev);
}

extern "C" APIRET APIENTRY DosCloseEventSem(HEV hev)
{
    return Close(Kind::Event, hev);
}

extern "C" APIRET APIENTRY DosPostEventSem(HEV hev)
{
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    Semaphore *sem = t.Find(hev, Kind::Event);
    if (sem == nullptr)
        return ERROR_INVALID_HANDLE;
    if (sem->postCount >= kMaxCount)
        return ERROR_TOO_MANY_POSTS;
    if (sem->postCount++ != 0)
        return ERROR_ALREADY_POSTED;
    sem->WakeSleepers();
    return NO_ERROR;
}

extern "C" APIRET APIENTRY DosResetEventSem(HEV hev, PULONG pulPostCt)
{
    if (pulPostCt == nullptr)
        return ERROR_INVALID_PARAMETER;
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    Semaphore *sem = t.Find(hev, Kind::Event);
    if (sem == nullptr)
        return ERROR_INVALID_HANDLE;
    *pulPostCt = sem->postCount;
    if (sem->postCount == 0)
        return ERROR_ALREADY_RESET;
    sem->postCount = 0;
    return NO_ERROR;
}

extern "C" APIRET APIENTRY DosWaitEventSem(HEV hev, ULONG ulTimeout)
{
    return WaitEvent(hev, ulTimeout, false);
}

extern "C" APIRET APIENTRY DosQueryEventSem(HEV hev, PULONG pulPostCt)
{
    if (pulPostCt == nullptr)
        return ERROR_INVALID_PARAMETER;
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    Semaphore *sem = t.Find(hev, Kind::Event);
    if (sem == nullptr)
        return ERROR_INVALID_HANDLE;
    *pulPostCt = sem->postCount;
    return NO_ERROR;
}

extern "C" APIRET APIENTRY DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL fState)
{
    const TID self = fState ? CurrentTid() : 0;
    return Create(Kind::Mutex, pszName, phmtx, flAttr, self, fState != FALSE);
}

extern "C" APIRET APIENTRY DosOpenMutexSem(PCSZ pszName, PHMTX phmtx)
{
    return Open(Kind::Mutex, pszName, phmtx);
}

extern "C" APIRET APIENTRY DosCloseMutexSem(HMTX hmtx)
{
    return Close(Kind::Mutex, hmtx);
}

extern "C" APIRET APIENTRY DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout)
{
    return RequestMutex(hmtx, ulTimeout, false);
}

extern "C" APIRET APIENTRY DosReleaseMutexSem(HMTX hmtx)
{
    const TID self = CurrentTid();
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    Semaphore *sem = t.Find(hmtx, Kind::Mutex);
    if (sem == nullptr)
        return ERROR_INVALID_HANDLE;
    if (sem->owner != self)
        return ERROR_NOT_OWNER;
    if (--sem->requests == 0) {
        sem->owner = 0;
        sem->WakeSleepers();
    }
    return NO_ERROR;
}

extern "C" APIRET APIENTRY DosQueryMutexSem(HMTX hmtx, PPID ppid, PTID ptid, PULONG pulCount)
{
    Table &t = Sems();
    std::lock_guard lk(t.mu);
    Semaphore *sem = t.Find(hmtx, Kind::Mutex);
    if (sem == nullptr)
        return ERROR_INVALID_HANDLE;
    if (ppid != nullptr)
        *ppid = sem->owner != 0 ? static_cast<PID>(getpid()) : 0;
    if (ptid != nullptr)
        *ptid = sem->owner;
    if (pulCount != nullptr)
        *pulCount = sem->requests;
    return NO_ERROR;
}
