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
 * the receiver completes a send by taking only the sender's lock. A send takes no lock of the
 * process: only a receiver inside a serving semaphore wait (WinWaitEventSem,
 * WinRequestMutexSem) needs the semaphores' wake-up, and each queue knows whether its thread
 * is in one.
 *
 * The queue of an abandoned thread, or of one whose queue was destroyed, is closed: the sends
 * waiting on it are answered with 0 at once, and it takes nothing more. A send it is executing
 * is answered when its procedure returns, or when the thread ends: the procedure may still
 * write through the sender's parameters, which point into the sender's own frame. The thread
 * itself keeps the queue object until it destroys it or ends.
 *
 * A posted message may carry a block of the layer's own (a control's notification record):
 * the queue owns it until the receiver's procedure has returned from the message, or until
 * the message is dropped unread. The display thread never waits for a window thread: what a
 * control raises while the display thread executes a message of another thread is delivered
 * by that thread, after the answer and before its send returns.
 */
#include "pm/display/display.h"
#include "pm/win/win_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace pm {

namespace {

/* A block a posted message points to with mp2. */
using Block = std::unique_ptr<std::byte[]>;

struct Posted {
    QMSG m;
    Block block;
};

/* A block taken from the queue by WinGetMsg or WinPeekMsg, kept until WinDispatchMsg has run
 * its message, or until the loop at the same depth takes its next message without having
 * dispatched it. */
struct Taken {
    Block block;
    int depth = 0;
};

struct SentMsg {
    HWND hwnd = NULLHANDLE;
    ULONG msg = 0;
    MPARAM mp1 = nullptr;
    MPARAM mp2 = nullptr;
    std::function<MRESULT()> task; /* run instead of a window procedure when set */
    QueuePtr waiter;               /* the sender's queue, or a private one */
    bool done = false;             /* under waiter->mu */
    MRESULT result = nullptr;      /* under waiter->mu */
    /* What the receiver leaves for the sender to deliver itself once answered: written by the
     * receiver while it executes the message, read by the sender after done. */
    std::vector<std::function<void()>> followUps;
};
using SentPtr = std::shared_ptr<SentMsg>;

} // namespace

struct Queue : std::enable_shared_from_this<Queue> {
    mutable std::mutex mu;
    std::condition_variable cv; /* only the owning thread waits on it */
    std::deque<Posted> posted;
    std::deque<SentPtr> sent;
    std::vector<SentPtr> executing; /* sends running now, innermost last */
    std::atomic<bool> closed{false}; /* written under mu, read without it */
    bool cancelShutdown = false;
    int servingWaits = 0; /* the owner is in a serving semaphore wait (nested ones counted) */
    /* Blocks of messages dropped by a close from another thread: a copy the owner peeked at
     * may still point to one, so they go with the queue object. */
    std::vector<Block> dropped;

    /* The owning thread's only. */
    std::vector<Taken> taken;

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
 * thread-local destructors have run. Every send reads it: the layer is linked into the
 * program, so it sits at a fixed place from the thread's pointer. */
thread_local Queue *t_queue [[gnu::tls_model("initial-exec")]] = nullptr;
thread_local HAB t_hab = NULLHANDLE;
/* The message of another thread this thread executes now (innermost), and how many
 * WinDispatchMsg calls are running on it. */
thread_local SentMsg *t_executing = nullptr;
thread_local int t_dispatchDepth = 0;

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
    SentMsg *const outer = std::exchange(t_executing, sm.get());
    const MRESULT result = Execute(q, *sm);
    t_executing = outer;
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

/* The sender's part of a send, once answered: what the receiver left for it. A follow-up may
 * leave more (a notification whose answer starts another change), so the list is read to its
 * end as it grows. */
void RunFollowUps(SentMsg &sm)
{
    for (size_t i = 0; i < sm.followUps.size(); ++i) {
        std::function<void()> work = std::move(sm.followUps[i]);
        work();
    }
    sm.followUps.clear();
}

/* Marks q's kick pending and answers the kick to call (outside the lock), if any. */
std::function<void()> TakeKick(Queue &q)
{
    if (!q.kick || q.kickPending)
        return {};
    q.kickPending = true;
    return q.kick;
}

/* Queues the message; with a block, mp2 points to it and the queue owns it. */
bool PostTo(Queue &q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Block block = nullptr)
{
    std::function<void()> kick;
    {
        std::lock_guard lk(q.mu);
        if (q.closed)
            return false;
        Posted p{};
        p.m.hwnd = hwnd;
        p.m.msg = msg;
        p.m.mp1 = mp1;
        p.m.mp2 = block ? static_cast<MPARAM>(block.get()) : mp2;
        p.m.time = MsgTime();
        p.block = std::move(block);
        q.posted.push_back(std::move(p));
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
    bool wake;
    {
        std::lock_guard lk(target.mu);
        if (target.closed)
            return nullptr;
        target.sent.push_back(sm);
        target.cv.notify_all();
        kick = TakeKick(target);
        /* A receiver waiting on its queue has just been notified, and one that is running
         * finds the message when it next waits; only a serving semaphore wait needs the
         * semaphores' wake-up. */
        wake = target.servingWaits > 0;
    }
    if (kick)
        kick();
    if (wake)
        WakeThread(target.tid);

    Queue &w = *sm->waiter;
    std::unique_lock lk(w.mu);
    while (!sm->done) {
        if (me && !w.sent.empty())
            ExecuteOne(w, lk);
        else
            w.cv.wait(lk);
    }
    const MRESULT result = sm->result;
    lk.unlock();
    RunFollowUps(*sm);
    return result;
}

/* The semaphore waits that serve the thread's sends. A send that arrived before the wait
 * began is served at once: its sender saw no serving wait and gave no wake-up. */
template <class Wait> APIRET ServingWait(Wait wait)
{
    Queue *q = t_queue;
    if (q == nullptr)
        return wait();
    const QueuePtr self = q->shared_from_this();
    bool pending;
    {
        std::lock_guard lk(self->mu);
        ++self->servingWaits;
        pending = !self->sent.empty();
    }
    if (pending)
        WakeThread(self->tid);
    const APIRET rc = wait();
    std::lock_guard lk(self->mu);
    --self->servingWaits;
    return rc;
}

/* Closes q: the sends waiting on it are answered with 0 now; the ones it executes are
 * answered by their procedures' return (ExecuteOne), or by the thread's end. */
void CloseQueue(const QueuePtr &q)
{
    std::deque<SentPtr> waiting;
    {
        std::lock_guard lk(q->mu);
        if (q->closed)
            return;
        q->closed = true;
        waiting.swap(q->sent);
        for (Posted &p : q->posted) {
            if (p.block)
                q->dropped.push_back(std::move(p.block));
        }
        q->posted.clear();
        q->cv.notify_all();
    }
    for (const SentPtr &sm : waiting)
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

/* The thread is ending: a send it still executes (its procedure ended the thread) can no
 * longer be answered by a return. */
void AnswerLeftovers(Queue &q)
{
    std::vector<SentPtr> running;
    {
        std::lock_guard lk(q.mu);
        running.swap(q.executing);
    }
    for (const SentPtr &sm : running)
        Complete(sm, nullptr);
}

void ForgetThread()
{
    if (Queue *q = t_queue) {
        QueuePtr qp = q->shared_from_this();
        CloseQueue(qp);
        AnswerLeftovers(*qp);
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

/* A loop at this depth takes its next message: blocks it took before and did not dispatch
 * (and those of loops inside it that have ended) are no longer read. */
void ForgetUndispatched(Queue &q)
{
    const int depth = t_dispatchDepth;
    std::erase_if(q.taken, [depth](const Taken &t) { return t.depth >= depth; });
}

/* The shared body of WinGetMsg and WinPeekMsg. */
BOOL NextMsg(PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, bool wait, bool remove)
{
    if (t_queue == nullptr) {
        if (pqmsg != nullptr)
            *pqmsg = QMSG{};
        return FALSE;
    }
    /* A procedure run meanwhile may let go of the thread's queue. */
    const QueuePtr self = t_queue->shared_from_this();
    Queue *q = self.get();
    if (remove && !q->taken.empty())
        ForgetUndispatched(*q);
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
        auto it = std::find_if(q->posted.begin(), q->posted.end(), [&](const Posted &p) {
            return Matches(p.m, hwndFilter, first, last);
        });
        if (it != q->posted.end()) {
            const QMSG m = it->m;
            if (remove) {
                if (it->block)
                    q->taken.push_back(Taken{std::move(it->block), t_dispatchDepth});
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
    return !q.closed.load(std::memory_order_acquire);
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
 * is published last and read first. The ranges do not meet, so a message has one hook. */
struct DirectHookSlot {
    std::atomic<ULONG> first{0};
    std::atomic<ULONG> span{0}; /* last - first */
    std::atomic<DirectMessageHook> hook{nullptr};

    /* The hook, when msg is in its range. */
    DirectMessageHook For(ULONG msg) const
    {
        DirectMessageHook h = hook.load(std::memory_order_acquire);
        if (h != nullptr && msg - first.load(std::memory_order_relaxed) <=
                                span.load(std::memory_order_relaxed))
            return h;
        return nullptr;
    }
};
constexpr size_t kDirectHookSlots = 4;
DirectHookSlot g_directHooks[kDirectHookSlots];
std::mutex g_directHooksMu;

/* The hooks after the first one, which every send asks inline (the container's: a walk
 * sends one message per record). */
[[gnu::noinline]] MRESULT SendPastFirstHook(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    for (size_t i = 1; i < kDirectHookSlots; ++i) {
        if (DirectMessageHook hook = g_directHooks[i].For(msg))
            return hook(hwnd, msg, mp1, mp2);
    }
    return SendPastHooks(hwnd, msg, mp1, mp2);
}

} // namespace

bool AddDirectMessageHook(ULONG first, ULONG last, DirectMessageHook hook)
{
    if (hook == nullptr || first > last)
        return false;
    std::lock_guard lk(g_directHooksMu);
    for (DirectHookSlot &slot : g_directHooks) {
        if (slot.hook.load(std::memory_order_relaxed) != nullptr) {
            const ULONG from = slot.first.load(std::memory_order_relaxed);
            if (first <= from + slot.span.load(std::memory_order_relaxed) && from <= last)
                return false;
            continue;
        }
        slot.first.store(first, std::memory_order_relaxed);
        slot.span.store(last - first, std::memory_order_relaxed);
        slot.hook.store(hook, std::memory_order_release);
        return true;
    }
    return false;
}

bool DeferToSender(std::function<void()> work)
{
    SentMsg *sm = t_executing;
    if (sm == nullptr || !work)
        return false;
    sm->followUps.push_back(std::move(work));
    return true;
}

bool PostWithBlock(HWND hwnd, ULONG msg, MPARAM mp1, const void *block, size_t size)
{
    WindowTarget t;
    if (block == nullptr || !FindWindowTarget(hwnd, t))
        return false;
    Block copy(new std::byte[std::max<size_t>(size, 1)]);
    std::memcpy(copy.get(), block, size);
    return PostTo(*t.queue, hwnd, msg, mp1, nullptr, std::move(copy));
}

namespace {

/* Whether a notification to owner is sent by the calling thread itself: always, except on the
 * display thread for an owner of another thread. */
bool SendsItself(HWND owner)
{
    return !IsDisplayThread() || WindowThread(owner) == CurrentTid();
}

} // namespace

MRESULT NotifyOwner(HWND control, ULONG msg, MPARAM mp1, MPARAM mp2, bool fromUserInput)
{
    const HWND owner = WinQueryWindow(control, QW_OWNER);
    if (owner == NULLHANDLE)
        return nullptr;
    if (fromUserInput)
        return MRFROMLONG(WinPostMsg(owner, msg, mp1, mp2));
    if (SendsItself(owner))
        return WinSendMsg(owner, msg, mp1, mp2);
    /* The display thread does not wait for the owner's thread: the thread whose message caused
     * the notification delivers it; with none (the display's own doing) it is posted. */
    if (DeferToSender([owner, msg, mp1, mp2] { WinSendMsg(owner, msg, mp1, mp2); }))
        return MRFROMLONG(TRUE);
    return MRFROMLONG(WinPostMsg(owner, msg, mp1, mp2));
}

MRESULT NotifyOwnerWithBlock(HWND control, ULONG msg, MPARAM mp1, void *block, size_t size,
                             bool fromUserInput)
{
    const HWND owner = WinQueryWindow(control, QW_OWNER);
    if (owner == NULLHANDLE || block == nullptr)
        return nullptr;
    if (fromUserInput)
        return MRFROMLONG(PostWithBlock(owner, msg, mp1, block, size));
    if (SendsItself(owner))
        return WinSendMsg(owner, msg, mp1, block);
    auto copy = std::make_shared<std::vector<std::byte>>(size);
    std::memcpy(copy->data(), block, size);
    if (DeferToSender([owner, msg, mp1, copy] { WinSendMsg(owner, msg, mp1, copy->data()); }))
        return MRFROMLONG(TRUE);
    return MRFROMLONG(PostWithBlock(owner, msg, mp1, block, size));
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
    const QueuePtr self = q->shared_from_this();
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
        Posted p = std::move(q->posted.front());
        q->posted.pop_front();
        if (p.m.msg == WM_TIMER)
            TimerMessageTaken(p.m.hwnd, LONGFROMMP(p.m.mp1));
        lk.unlock();
        WinDispatchMsg(q->hab, &p.m);
        p.block.reset(); /* the procedure has returned from it */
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
    /* The message's block, if it has one, is this call's until the procedure returns. */
    Block block;
    if (Queue *q = t_queue; q != nullptr && !q->taken.empty() && pqmsg->mp2 != nullptr) {
        auto it = std::find_if(q->taken.begin(), q->taken.end(), [&](const Taken &t) {
            return t.block.get() == pqmsg->mp2;
        });
        if (it != q->taken.end()) {
            block = std::move(it->block);
            q->taken.erase(it);
        }
    }
    ++t_dispatchDepth;
    const MRESULT result = WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
    --t_dispatchDepth;
    return result;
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

/* The hook answers for the send, so a container's walk goes from the caller to the hook's
 * answer with nothing in between. */
extern "C" MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const DirectHookSlot &slot = g_directHooks[0];
    if (DirectMessageHook hook = slot.For(msg))
        return hook(hwnd, msg, mp1, mp2);
    if (slot.hook.load(std::memory_order_relaxed) != nullptr)
        return SendPastFirstHook(hwnd, msg, mp1, mp2);
    return SendPastHooks(hwnd, msg, mp1, mp2);
}

MRESULT pm::SendPastHooks(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Queue *const mine = t_queue;
    WindowTarget t;
    if (!FindSendTarget(hwnd, mine, t) || t.pfn == nullptr)
        return nullptr;
    if (!t.queue) /* a window of this thread's queue: a plain call */
        return QueueOpen(*mine) ? t.pfn(hwnd, msg, mp1, mp2) : nullptr;
    auto sm = std::make_shared<SentMsg>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->mp1 = mp1;
    sm->mp2 = mp2;
    return SendTo(*t.queue, sm);
}

extern "C" APIRET APIENTRY WinWaitEventSem(HEV hev, ULONG ulTimeout)
{
    return ServingWait([=] { return WaitEventSemServing(hev, ulTimeout); });
}

extern "C" APIRET APIENTRY WinRequestMutexSem(HMTX hmtx, ULONG ulTimeout)
{
    return ServingWait([=] { return RequestMutexSemServing(hmtx, ulTimeout); });
}
