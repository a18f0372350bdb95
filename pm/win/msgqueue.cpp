/* Anchor blocks, message queues, posted and sent messages.
 *
 * Each queue has one mutex and one condition variable. Posted messages wait in a list; sent
 * messages wait in a second list, each with a completion flag that lives under the mutex of
 * the sender's own queue, so that the sender's one condition variable wakes it both for its
 * answer and for messages sent to it meanwhile: a waiting sender serves its own sends, which
 * is what keeps threads that send to each other from deadlocking. A thread without a queue
 * waits on a private one that nobody else can send to.
 *
 * No lock is held while a window procedure runs, and no two queue locks are ever held at once:
 * the receiver completes a send by taking only the sender's lock.
 *
 * The queue of an abandoned thread, or of one whose queue was destroyed, is closed: the sends
 * waiting on it and the ones it is executing are answered with 0 at once, and it takes nothing
 * more. The thread itself keeps the queue object until it destroys it or ends.
 */
#include "pm/display/display.h"
#include "pm/win/win_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace pm {

namespace {

struct SentMsg {
    HWND hwnd = NULLHANDLE;
    ULONG msg = 0;
    MPARAM mp1 = nullptr;
    MPARAM mp2 = nullptr;
    std::function<MRESULT()> task; /* run instead of a window procedure when set */
    QueuePtr waiter;               /* the sender's queue, or a private one */
    bool done = false;             /* under waiter->mu */
    MRESULT result = nullptr;      /* under waiter->mu */
};
using SentPtr = std::shared_ptr<SentMsg>;

} // namespace

struct Queue : std::enable_shared_from_this<Queue> {
    mutable std::mutex mu;
    std::condition_variable cv; /* only the owning thread waits on it */
    std::deque<QMSG> posted;
    std::deque<SentPtr> sent;
    std::vector<SentPtr> executing; /* sends running now, innermost last */
    bool closed = false;
    bool cancelShutdown = false;

    /* The display thread's queue is served from the display toolkit's event loop: kick makes
     * it run ServeDisplayQueue, once per burst of arrivals. */
    std::function<void()> kick;
    bool kickPending = false;

    /* Set before the queue is shared, constant afterwards. */
    TID tid = 0;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
};

namespace {

constexpr LHANDLE kQueueTag = LHANDLE(0x51) << 56;  /* 'Q' */
constexpr LHANDLE kAnchorTag = LHANDLE(0x41) << 56; /* 'A' */
constexpr TID kInitialThread = 1;

struct Anchor {
    TID tid = 0;
    ULONG uses = 0;
};

struct Core {
    std::mutex mu;
    uint64_t serial = 0;
    std::map<HMQ, QueuePtr> queues;   /* valid queue handles */
    std::map<const Queue *, QueuePtr> owned; /* every thread's own queue, closed or not */
    std::map<TID, QueuePtr> open;     /* open queues by thread */
    std::map<HAB, Anchor> anchors;
    std::once_flag hookInstalled;
};

Core &TheCore()
{
    static Immortal<Core> core;
    return core.get();
}

/* Trivially destructible, so still readable from exit routines after the main thread's
 * thread-local destructors have run. */
thread_local Queue *t_queue = nullptr;
thread_local HAB t_hab = NULLHANDLE;

void ForgetThread(); /* below */

/* Closes the queue of a thread that ends without destroying it. The initial thread has none:
 * its queue lives until the process ends. */
struct ThreadEnd {
    bool armed = false;
    void Arm() { armed = true; }
    ~ThreadEnd()
    {
        if (armed)
            ForgetThread();
    }
};
thread_local ThreadEnd t_end;

void ArmThreadEnd()
{
    if (CurrentTid() != kInitialThread)
        t_end.Arm();
}

ULONG MsgTime()
{
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
}

void Complete(const SentPtr &sm, MRESULT result)
{
    Queue &w = *sm->waiter;
    std::lock_guard lk(w.mu);
    if (!sm->done) {
        sm->done = true;
        sm->result = result;
    }
    w.cv.notify_all();
}

MRESULT Execute(Queue &q, const SentMsg &sm)
{
    if (sm.task)
        return sm.task();
    WindowTarget t;
    if (!FindWindowTarget(sm.hwnd, t) || t.queue.get() != &q || t.pfn == nullptr)
        return nullptr;
    return t.pfn(sm.hwnd, sm.msg, sm.mp1, sm.mp2);
}

/* Runs the oldest sent message of q. Called with lk (on q.mu) held and q.sent not empty;
 * returns with lk held again. */
void ExecuteOne(Queue &q, std::unique_lock<std::mutex> &lk)
{
    SentPtr sm = std::move(q.sent.front());
    q.sent.pop_front();
    q.executing.push_back(sm);
    lk.unlock();
    const MRESULT result = Execute(q, *sm);
    lk.lock();
    auto it = std::find(q.executing.begin(), q.executing.end(), sm);
    if (it != q.executing.end())
        q.executing.erase(it);
    lk.unlock();
    Complete(sm, result);
    lk.lock();
}

/* Runs every message sent to q; false once q is closed. */
bool ServeSent(Queue &q)
{
    std::unique_lock lk(q.mu);
    while (!q.sent.empty())
        ExecuteOne(q, lk);
    return !q.closed;
}

/* Marks q's kick pending and answers the kick to call (outside the lock), if any. */
std::function<void()> TakeKick(Queue &q)
{
    if (!q.kick || q.kickPending)
        return {};
    q.kickPending = true;
    return q.kick;
}

bool PostTo(Queue &q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    std::function<void()> kick;
    {
        std::lock_guard lk(q.mu);
        if (q.closed)
            return false;
        QMSG m{};
        m.hwnd = hwnd;
        m.msg = msg;
        m.mp1 = mp1;
        m.mp2 = mp2;
        m.time = MsgTime();
        q.posted.push_back(m);
        q.cv.notify_all();
        kick = TakeKick(q);
    }
    if (kick)
        kick();
    return true;
}

/* Hands sm to target and waits for its answer, serving the caller's own sends meanwhile. */
MRESULT SendTo(Queue &target, const SentPtr &sm)
{
    QueuePtr me = CurrentQueue();
    sm->waiter = me ? me : std::make_shared<Queue>();
    std::function<void()> kick;
    {
        std::lock_guard lk(target.mu);
        if (target.closed)
            return nullptr;
        target.sent.push_back(sm);
        target.cv.notify_all();
        kick = TakeKick(target);
    }
    if (kick)
        kick();
    /* In case the receiver waits on a semaphore rather than on its queue. */
    WakeThread(target.tid);

    Queue &w = *sm->waiter;
    std::unique_lock lk(w.mu);
    for (;;) {
        if (sm->done)
            return sm->result;
        if (me && !w.sent.empty())
            ExecuteOne(w, lk);
        else
            w.cv.wait(lk);
    }
}

void CloseQueue(const QueuePtr &q)
{
    std::deque<SentPtr> waiting;
    std::vector<SentPtr> running;
    {
        std::lock_guard lk(q->mu);
        if (q->closed)
            return;
        q->closed = true;
        waiting.swap(q->sent);
        running.swap(q->executing);
        q->posted.clear();
        q->cv.notify_all();
    }
    for (const SentPtr &sm : waiting)
        Complete(sm, nullptr);
    for (const SentPtr &sm : running)
        Complete(sm, nullptr);
    {
        Core &core = TheCore();
        std::lock_guard lk(core.mu);
        auto it = core.open.find(q->tid);
        if (it != core.open.end() && it->second == q)
            core.open.erase(it);
        core.queues.erase(q->hmq);
    }
    /* A serving semaphore wait of the thread gives up now. */
    WakeThread(q->tid);
}

/* The calling thread lets go of its queue object. */
void ReleaseOwnQueue()
{
    Queue *q = t_queue;
    if (q == nullptr)
        return;
    t_queue = nullptr;
    SetWaitServer({});
    QueuePtr keep;
    {
        Core &core = TheCore();
        std::lock_guard lk(core.mu);
        auto it = core.owned.find(q);
        if (it != core.owned.end()) {
            keep = std::move(it->second);
            core.owned.erase(it);
        }
    }
}

void ForgetThread()
{
    if (Queue *q = t_queue) {
        QueuePtr qp = q->shared_from_this();
        CloseQueue(qp);
        DropWindowsOf(*qp, false);
        ReleaseOwnQueue();
    }
    if (HAB hab = t_hab) {
        t_hab = NULLHANDLE;
        Core &core = TheCore();
        std::lock_guard lk(core.mu);
        core.anchors.erase(hab);
    }
}

void Abandoned(TID tid)
{
    QueuePtr q;
    {
        Core &core = TheCore();
        std::lock_guard lk(core.mu);
        auto it = core.open.find(tid);
        if (it == core.open.end())
            return;
        q = it->second;
    }
    CloseQueue(q);
    DropWindowsOf(*q, false);
}

QueuePtr NewOwnQueue(HAB hab, std::function<void()> kick)
{
    if (t_queue != nullptr && QueueOpen(*t_queue))
        return nullptr;
    ReleaseOwnQueue(); /* a closed one left behind */
    auto q = std::make_shared<Queue>();
    q->tid = CurrentTid();
    q->hab = hab;
    q->kick = std::move(kick);
    {
        Core &core = TheCore();
        std::lock_guard lk(core.mu);
        q->hmq = kQueueTag | ++core.serial;
        core.queues[q->hmq] = q;
        core.owned[q.get()] = q;
        core.open[q->tid] = q;
    }
    t_queue = q.get();
    std::weak_ptr<Queue> weak = q;
    SetWaitServer([weak] {
        QueuePtr self = weak.lock();
        return self && ServeSent(*self);
    });
    ArmThreadEnd();
    return q;
}

QueuePtr QueueFromHandle(HMQ hmq)
{
    Core &core = TheCore();
    std::lock_guard lk(core.mu);
    auto it = core.queues.find(hmq);
    return it == core.queues.end() ? nullptr : it->second;
}

bool Matches(const QMSG &m, HWND hwndFilter, ULONG first, ULONG last)
{
    if (m.msg == WM_QUIT)
        return true;
    if (hwndFilter != NULLHANDLE && m.hwnd != hwndFilter)
        return false;
    if (first == 0 && last == 0)
        return true;
    return m.msg >= first && m.msg <= last;
}

/* The shared body of WinGetMsg and WinPeekMsg. */
BOOL NextMsg(PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, bool wait, bool remove)
{
    Queue *q = t_queue;
    if (q == nullptr) {
        if (pqmsg != nullptr)
            *pqmsg = QMSG{};
        return FALSE;
    }
    std::unique_lock lk(q->mu);
    for (;;) {
        if (!q->sent.empty()) {
            ExecuteOne(*q, lk);
            continue;
        }
        if (q->closed) {
            if (pqmsg != nullptr) {
                *pqmsg = QMSG{};
                pqmsg->msg = WM_QUIT;
            }
            return FALSE;
        }
        auto it = std::find_if(q->posted.begin(), q->posted.end(), [&](const QMSG &m) {
            return Matches(m, hwndFilter, first, last);
        });
        if (it != q->posted.end()) {
            const QMSG m = *it;
            if (remove) {
                q->posted.erase(it);
                if (m.msg == WM_TIMER)
                    TimerMessageTaken(m.hwnd, LONGFROMMP(m.mp1));
            }
            if (pqmsg != nullptr)
                *pqmsg = m;
            return wait ? m.msg != WM_QUIT : TRUE;
        }
        if (!wait)
            return FALSE;
        q->cv.wait(lk);
    }
}

} // namespace

/* ---- layer-internal ------------------------------------------------------------------- */

QueuePtr CurrentQueue()
{
    Queue *q = t_queue;
    return q ? q->shared_from_this() : nullptr;
}

TID QueueThread(const Queue &q)
{
    return q.tid;
}

HAB QueueAnchor(const Queue &q)
{
    return q.hab;
}

HMQ QueueHandle(const Queue &q)
{
    return q.hmq;
}

bool QueueOpen(const Queue &q)
{
    std::lock_guard lk(q.mu);
    return !q.closed;
}

MRESULT RunOnQueue(const QueuePtr &q, std::function<MRESULT()> task)
{
    if (!q)
        return nullptr;
    if (q->tid == CurrentTid())
        return QueueOpen(*q) ? task() : nullptr;
    auto sm = std::make_shared<SentMsg>();
    sm->task = std::move(task);
    return SendTo(*q, sm);
}

MRESULT RunOnWindowThread(HWND hwnd, std::function<MRESULT()> task)
{
    WindowTarget t;
    if (!FindWindowTarget(hwnd, t))
        return nullptr;
    return RunOnQueue(t.queue, std::move(task));
}

bool RunOnDisplayThread(std::function<void()> task)
{
    if (!StartDisplay())
        return false;
    if (IsDisplayThread()) {
        task();
        return true;
    }
    QueuePtr q;
    {
        Core &core = TheCore();
        std::lock_guard lk(core.mu);
        auto it = core.open.find(DisplayTid());
        if (it != core.open.end())
            q = it->second;
    }
    if (!q)
        return false;
    /* By value: a sender released early (its receiver was closed) must leave nothing behind
     * that the receiver could still be using. */
    auto job = std::make_shared<std::function<void()>>(std::move(task));
    return RunOnQueue(q, [job]() -> MRESULT {
               (*job)();
               return MRFROMLONG(1);
           }) != nullptr;
}

HWND CreateDisplayWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x,
                         LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                         ULONG id, PVOID pCtlData, PVOID pPresParams)
{
    auto hwnd = std::make_shared<HWND>(NULLHANDLE);
    RunOnDisplayThread([=] {
        *hwnd = WinCreateWindow(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner,
                                hwndInsertBehind, id, pCtlData, pPresParams);
    });
    return *hwnd;
}

/* ---- messages executed on the sending thread ----------------------------------------- */

namespace {

/* A few slots, filled once and never emptied, so a send reads them without a lock: the hook
 * is published last and read first. */
struct DirectHookSlot {
    std::atomic<ULONG> first{0};
    std::atomic<ULONG> last{0};
    std::atomic<DirectMessageHook> hook{nullptr};
};
constexpr size_t kDirectHookSlots = 4;
DirectHookSlot g_directHooks[kDirectHookSlots];
std::mutex g_directHooksMu;

bool TryDirectHooks(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result)
{
    for (DirectHookSlot &slot : g_directHooks) {
        DirectMessageHook hook = slot.hook.load(std::memory_order_acquire);
        if (hook == nullptr)
            return false;
        if (msg < slot.first.load(std::memory_order_relaxed) ||
            msg > slot.last.load(std::memory_order_relaxed))
            continue;
        bool handled = false;
        MRESULT r = hook(hwnd, msg, mp1, mp2, &handled);
        if (handled) {
            *result = r;
            return true;
        }
    }
    return false;
}

} // namespace

bool AddDirectMessageHook(ULONG first, ULONG last, DirectMessageHook hook)
{
    if (hook == nullptr || first > last)
        return false;
    std::lock_guard lk(g_directHooksMu);
    for (DirectHookSlot &slot : g_directHooks) {
        if (slot.hook.load(std::memory_order_relaxed) != nullptr)
            continue;
        slot.first.store(first, std::memory_order_relaxed);
        slot.last.store(last, std::memory_order_relaxed);
        slot.hook.store(hook, std::memory_order_release);
        return true;
    }
    return false;
}

MRESULT NotifyOwner(HWND control, ULONG msg, MPARAM mp1, MPARAM mp2, bool fromUserInput)
{
    const HWND owner = WinQueryWindow(control, QW_OWNER);
    if (owner == NULLHANDLE)
        return nullptr;
    if (fromUserInput)
        return MRFROMLONG(WinPostMsg(owner, msg, mp1, mp2));
    return WinSendMsg(owner, msg, mp1, mp2);
}

void OpenDisplayQueue(std::function<void()> kick)
{
    HAB hab = WinInitialize(0);
    NewOwnQueue(hab, std::move(kick));
}

void ServeDisplayQueue()
{
    Queue *q = t_queue;
    if (q == nullptr)
        return;
    std::unique_lock lk(q->mu);
    q->kickPending = false;
    /* Only what is there now: a window that keeps posting to itself must not starve the
     * event loop. */
    size_t posts = q->posted.size();
    for (;;) {
        if (!q->sent.empty()) {
            ExecuteOne(*q, lk);
            continue;
        }
        if (posts == 0 || q->posted.empty() || q->closed)
            break;
        --posts;
        QMSG m = q->posted.front();
        q->posted.pop_front();
        if (m.msg == WM_TIMER)
            TimerMessageTaken(m.hwnd, LONGFROMMP(m.mp1));
        lk.unlock();
        WinDispatchMsg(q->hab, &m);
        lk.lock();
    }
    if (!q->posted.empty() && !q->closed) {
        if (std::function<void()> kick = TakeKick(*q)) {
            lk.unlock();
            kick();
        }
    }
}

void CloseDisplayQueue()
{
    Queue *q = t_queue;
    if (q == nullptr)
        return;
    QueuePtr qp = q->shared_from_this();
    DropWindowsOf(*qp, true);
    CloseQueue(qp);
    ReleaseOwnQueue();
    if (HAB hab = t_hab) {
        t_hab = NULLHANDLE;
        Core &core = TheCore();
        std::lock_guard lk(core.mu);
        core.anchors.erase(hab);
    }
}

} // namespace pm

using namespace pm;

/* ---- anchor blocks and queues --------------------------------------------------------- */

extern "C" HAB APIENTRY WinInitialize(ULONG)
{
    Core &core = TheCore();
    std::call_once(core.hookInstalled, [] { SetAbandonHook(Abandoned); });
    const bool display = IsDisplayThread();
    if (!display && !StartDisplay())
        return NULLHANDLE;
    std::lock_guard lk(core.mu);
    if (t_hab != NULLHANDLE) {
        /* Unless another thread (an exit routine) has terminated it meanwhile. */
        auto it = core.anchors.find(t_hab);
        if (it != core.anchors.end()) {
            ++it->second.uses;
            return t_hab;
        }
    }
    const HAB hab = kAnchorTag | ++core.serial;
    core.anchors[hab] = Anchor{CurrentTid(), 1};
    t_hab = hab;
    ArmThreadEnd();
    return hab;
}

extern "C" BOOL APIENTRY WinTerminate(HAB hab)
{
    Core &core = TheCore();
    bool last = false;
    {
        std::lock_guard lk(core.mu);
        auto it = core.anchors.find(hab);
        if (it == core.anchors.end())
            return FALSE;
        if (--it->second.uses == 0) {
            core.anchors.erase(it);
            if (t_hab == hab)
                t_hab = NULLHANDLE;
            /* The display thread's own anchor block does not keep it running. */
            last = std::none_of(core.anchors.begin(), core.anchors.end(), [](const auto &a) {
                return a.second.tid != DisplayTid();
            });
        }
    }
    if (last)
        StopDisplay();
    return TRUE;
}

extern "C" HMQ APIENTRY WinCreateMsgQueue(HAB hab, LONG)
{
    if (hab == NULLHANDLE || hab != t_hab)
        return NULLHANDLE;
    QueuePtr q = NewOwnQueue(hab, {});
    return q ? q->hmq : NULLHANDLE;
}

extern "C" BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq)
{
    QueuePtr q = QueueFromHandle(hmq);
    if (!q)
        return FALSE;
    if (q.get() == t_queue) {
        DropWindowsOf(*q, true);
        CloseQueue(q);
        ReleaseOwnQueue();
    } else {
        /* Another thread's queue (an exit routine cleaning up after a window thread): the
         * thread keeps the closed queue object until it lets go of it itself. */
        CloseQueue(q);
        DropWindowsOf(*q, false);
    }
    return TRUE;
}

extern "C" BOOL APIENTRY WinCancelShutdown(HMQ hmq, BOOL fCancelAlways)
{
    QueuePtr q = QueueFromHandle(hmq);
    if (!q)
        return FALSE;
    std::lock_guard lk(q->mu);
    q->cancelShutdown = fCancelAlways != FALSE;
    return TRUE;
}

extern "C" BOOL APIENTRY WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                                   ULONG msgFilterLast)
{
    return NextMsg(pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, true, true);
}

extern "C" BOOL APIENTRY WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                                    ULONG msgFilterLast, ULONG fl)
{
    return NextMsg(pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, false,
                   (fl & PM_REMOVE) != 0);
}

extern "C" MRESULT APIENTRY WinDispatchMsg(HAB, PQMSG pqmsg)
{
    if (pqmsg == nullptr || pqmsg->hwnd == NULLHANDLE)
        return nullptr;
    return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

extern "C" BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (hwnd == NULLHANDLE) {
        Queue *q = t_queue;
        return q != nullptr && PostTo(*q, NULLHANDLE, msg, mp1, mp2);
    }
    WindowTarget t;
    if (!FindWindowTarget(hwnd, t))
        return FALSE;
    return PostTo(*t.queue, hwnd, msg, mp1, mp2);
}

extern "C" BOOL APIENTRY WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    QueuePtr q = QueueFromHandle(hmq);
    return q && PostTo(*q, NULLHANDLE, msg, mp1, mp2);
}

extern "C" MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (MRESULT direct; TryDirectHooks(hwnd, msg, mp1, mp2, &direct))
        return direct;
    WindowTarget t;
    if (!FindWindowTarget(hwnd, t) || t.pfn == nullptr)
        return nullptr;
    if (t.queue->tid == CurrentTid())
        return QueueOpen(*t.queue) ? t.pfn(hwnd, msg, mp1, mp2) : nullptr;
    auto sm = std::make_shared<SentMsg>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->mp1 = mp1;
    sm->mp2 = mp2;
    return SendTo(*t.queue, sm);
}

extern "C" APIRET APIENTRY WinWaitEventSem(HEV hev, ULONG ulTimeout)
{
    return WaitEventSemServing(hev, ulTimeout);
}

extern "C" APIRET APIENTRY WinRequestMutexSem(HMTX hmtx, ULONG ulTimeout)
{
    return RequestMutexSemServing(hmtx, ulTimeout);
}
