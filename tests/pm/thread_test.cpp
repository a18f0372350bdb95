/*
 * Checks how threads are started, waited for, identified and killed through the Dos calls. Most
 * tests start a Parked thread, which notes its own ids and stack size and then blocks on an event
 * semaphore, so the test decides when it ends. Ids come from one pool for the whole process, and
 * an ended thread keeps its id until DosWaitThread has collected it. Each test therefore has to
 * collect the threads it starts, or later checks on free ids and on no threads being left would
 * fail.
 */
#include "pm/dos/dosproc.h"
#include "pm/dos/dossem.h"
#include "pm/dos/proc_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

/* A thread that records who it is and then waits until its gate is posted. */
struct Parked {
    HEV gate = NULLHANDLE;
    // These three are written by the thread and polled by the test. Zero means not yet recorded.
    std::atomic<TID> seenTid{0};
    std::atomic<TID> tibTid{0};
    std::atomic<size_t> stackSize{0};

    Parked() { EXPECT_EQ(DosCreateEventSem(nullptr, &gate, 0, FALSE), NO_ERROR); }
    // The thread uses the gate through a plain pointer to this object, so a test must see the
    // thread end before the object goes out of scope.
    ~Parked() { DosCloseEventSem(gate); }
    void Release() { DosPostEventSem(gate); }

    static void APIENTRY Entry(uintptr_t arg)
    {
        auto *self = reinterpret_cast<Parked *>(arg);
        PTIB tib = nullptr;
        DosGetInfoBlocks(&tib, nullptr);
        self->tibTid = tib->tib_ptib2->tib2_ultid;
        self->stackSize = static_cast<size_t>(static_cast<char *>(tib->tib_pstacklimit) -
                                              static_cast<char *>(tib->tib_pstack));
        // Stored last of the three, so a test that sees seenTid set can read tibTid and stackSize
        // as well.
        self->seenTid = pm::CurrentTid();
        DosWaitEventSem(self->gate, SEM_INDEFINITE_WAIT);
    }

    TID Start(ULONG cbStack = 16384)
    {
        TID tid = 0;
        // Passes this object's address as the thread argument. The check is a nonfatal one because
        // a fatal assertion cannot be used in a function that returns a value; on failure the id
        // returned is 0.
        EXPECT_EQ(DosCreateThread(&tid, Entry, reinterpret_cast<uintptr_t>(this), CREATE_READY,
                                  cbStack),
                  NO_ERROR);
        return tid;
    }
};

/* Polls DCWW_NOWAIT until the thread is no longer running; returns that answer. */
APIRET WaitUntilNotRunning(TID tid)
{
    // Gives up after 10000 rounds of at least one millisecond each, so a thread that never ends
    // fails the test after ten seconds or more instead of hanging it.
    for (int i = 0; i < 10000; ++i) {
        // DosWaitThread may write to the id it is given, so each round hands it a fresh copy.
        TID t = tid;
        const APIRET rc = DosWaitThread(&t, DCWW_NOWAIT);
        if (rc != ERROR_THREAD_NOT_TERMINATED)
            return rc;
        DosSleep(1);
    }
    return ERROR_THREAD_NOT_TERMINATED;
}

TEST(Threads, InitialThreadIsOneAndInfoBlocksAgree)
{
    EXPECT_EQ(pm::CurrentTid(), 1u);
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
    EXPECT_EQ(tib->tib_ptib2->tib2_ultid, 1u);
    EXPECT_EQ(tib->tib_ordinal, 1u);
    EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(getpid()));
    EXPECT_EQ(pib->pib_ulppid, static_cast<ULONG>(getppid()));
}

TEST(Threads, WaitThreadAnswersForEachState)
{
    // Stays blocked on its gate through the whole table below, which keeps the first case's answer
    // at not terminated.
    Parked running;
    const TID tid = running.Start();
    ASSERT_GT(tid, 1u);

    struct Case {
        const char *what;
        TID tid;
        ULONG option;
        APIRET rc;
    } cases[] = {
        {"running, no wait", tid, DCWW_NOWAIT, ERROR_THREAD_NOT_TERMINATED},
        {"initial thread", 1, DCWW_NOWAIT, ERROR_INVALID_THREADID},
        {"initial thread, wait", 1, DCWW_WAIT, ERROR_INVALID_THREADID},
        {"unknown id", 3999, DCWW_NOWAIT, ERROR_INVALID_THREADID},
        {"unknown id, wait", 3999, DCWW_WAIT, ERROR_INVALID_THREADID},
    };
    for (const Case &c : cases) {
        TID t = c.tid;
        EXPECT_EQ(DosWaitThread(&t, c.option), c.rc) << c.what;
    }
    TID t = tid;
    // 7 is neither of the two wait options. The thread id is a valid one, so the option alone must
    // cause the error.
    EXPECT_EQ(DosWaitThread(&t, 7), ERROR_INVALID_PARAMETER);

    /* Ended but not yet waited for: one 0, then the id is gone. */
    running.Release();
    // The first answer other than still running must be NO_ERROR, and that same call uses the id
    // up. The two waits below then find it unknown.
    EXPECT_EQ(WaitUntilNotRunning(tid), NO_ERROR);
    t = tid;
    EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), ERROR_INVALID_THREADID);
}

TEST(Threads, WaitBlocksUntilTheThreadEnds)
{
    // Static because the thread's entry is a lambda without captures, as a plain function pointer
    // requires. It is reset by hand since a repeated run in one process would find it still true.
    static std::atomic<bool> finished;
    finished = false;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](uintptr_t) {
                      // The delay makes it likely that the wait below begins while the thread
                      // still runs. A wait that returned early would then find finished false.
                      DosSleep(50);
                      finished = true;
                  },
                  0, CREATE_READY, 8192),
              NO_ERROR);
    TID t = tid;
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
    EXPECT_TRUE(finished);

    /* Waiting for any thread answers with the id of the one that ended. */
    Parked any;
    const TID anyTid = any.Start();
    any.Release();
    // Zero asks for any thread, and the call writes the id of the one that ended back into the
    // variable.
    t = 0;
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(t, anyTid);
    // Expects no thread left to wait for in the whole process, so a thread left uncollected by an
    // earlier test would show up here.
    t = 0;
    EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_INVALID_THREADID) << "none left";
}

TEST(Threads, LowestFreeIdIsReusedOnlyAfterReaping)
{
    Parked a, b, c;
    // The initialisers run from left to right, so a starts first and the ids must rise in that
    // order.
    const TID ta = a.Start(), tb = b.Start(), tc = c.Start();
    EXPECT_LT(ta, tb);
    EXPECT_LT(tb, tc);
    for (Parked *p : {&a, &b, &c})
        while (p->seenTid == 0)
            DosSleep(1);
    EXPECT_EQ(a.seenTid, ta) << "the thread sees the id its starter got";
    EXPECT_EQ(b.tibTid, tb) << "and so does its information block";

    /* Ended but not yet waited for: the id stays taken. */
    b.Release();
    // Gives b time to end. Nobody has waited for it, so d must get a different id.
    DosSleep(50);
    Parked d;
    const TID td = d.Start();
    EXPECT_NE(td, tb);

    TID t = tb;
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
    // Waiting for b has freed its id, which is now the lowest free one, below those of c and d.
    Parked e;
    const TID te = e.Start();
    EXPECT_EQ(te, tb) << "the lowest free id after reaping";

    for (auto [p, id] : {std::pair{&a, ta}, {&c, tc}, {&d, td}, {&e, te}}) {
        p->Release();
        TID w = id;
        EXPECT_EQ(DosWaitThread(&w, DCWW_WAIT), NO_ERROR);
    }
}

TEST(Threads, ForeignThreadsTakeAndGiveBackIdsFromThePool)
{
    TID first = 0, second = 0;
    // Joined before the next one starts, so the first id is back in the pool when the second
    // thread asks for one.
    std::thread([&] { first = pm::CurrentTid(); }).join();
    std::thread([&] { second = pm::CurrentTid(); }).join();
    EXPECT_GT(first, 1u);
    EXPECT_EQ(second, first) << "an ended foreign thread gives its id back";

    /* While a foreign thread holds an id, DosCreateThread gives out another. */
    HEV gate;
    ASSERT_EQ(DosCreateEventSem(nullptr, &gate, 0, FALSE), NO_ERROR);
    std::atomic<TID> foreign{0};
    std::thread holder([&] {
        foreign = pm::CurrentTid();
        DosWaitEventSem(gate, SEM_INDEFINITE_WAIT);
    });
    // A foreign thread has no id to show until it calls CurrentTid, so the test waits for that
    // before it starts its own.
    while (foreign == 0)
        DosSleep(1);
    Parked p;
    const TID created = p.Start();
    EXPECT_NE(created, foreign.load());
    TID t = foreign;
    EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    // The holder must be past its wait and joined before the gate is closed at the end.
    DosPostEventSem(gate);
    holder.join();
    p.Release();
    t = created;
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
    DosCloseEventSem(gate);
}

/* Uses far more stack than the 8 KB the caller asks for. */
size_t DeepStack(int depth)
{
    // Volatile keeps the compiler from dropping the block. Depth 2 makes three nested calls of 32
    // KB each, about 96 KB, and the values read add up to 2 + 1 + 0 = 3, so the result is not
    // zero.
    volatile char block[32 * 1024];
    std::memset(const_cast<char *>(block), depth, sizeof block);
    return depth == 0 ? block[100] : block[200] + DeepStack(depth - 1);
}

TEST(Threads, ArgumentIsPointerSizedAndStackHasAFloor)
{
    static std::atomic<uintptr_t> seen;
    static std::atomic<size_t> deep;
    // Its address serves as the argument: on a 64-bit system a value cut to 32 bits would not
    // compare equal.
    int anchor = 0;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](uintptr_t arg) {
                      seen = arg;
                      deep = DeepStack(2); /* about 96 KB: room under every build */
                  },
                  reinterpret_cast<uintptr_t>(&anchor), STACK_COMMITTED, 8192),
              NO_ERROR);
    TID t = tid;
    ASSERT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(seen, reinterpret_cast<uintptr_t>(&anchor));
    EXPECT_NE(deep, 0u);

    Parked p;
    const TID ptid = p.Start(8192);
    while (p.stackSize == 0)
        DosSleep(1);
    EXPECT_GE(p.stackSize, size_t{THREAD_MIN_STACK});
    p.Release();
    t = ptid;
    DosWaitThread(&t, DCWW_WAIT);
}

TEST(Threads, CreateRejectsBadArguments)
{
    auto entry = [](uintptr_t) {};
    // A recognisable start value, so the last check can tell that none of the failed calls wrote
    // to it.
    TID tid = 77;
    struct Case {
        const char *what;
        PTID ptid;
        PFNTHREAD pfn;
        ULONG flags;
    } cases[] = {
        {"no id variable", nullptr, entry, 0},
        {"no entry", &tid, nullptr, 0},
        {"suspended", &tid, entry, CREATE_SUSPENDED},
        {"unknown flag", &tid, entry, 0x100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DosCreateThread(c.ptid, c.pfn, 0, c.flags, 8192), ERROR_INVALID_PARAMETER)
            << c.what;
    EXPECT_EQ(tid, 77u) << "a failed start leaves the id variable alone";
}

TEST(Threads, KillAbandonsTheThread)
{
    // The hook and the test both touch the list, so it has a lock. Both are static, which lets the
    // hook do without captures.
    static std::mutex mu;
    static std::vector<TID> abandoned;
    abandoned.clear();
    pm::SetAbandonHook([](TID tid) {
        std::lock_guard lk(mu);
        abandoned.push_back(tid);
    });

    Parked stuck;
    const TID tid = stuck.Start();
    EXPECT_EQ(DosKillThread(tid), NO_ERROR);
    {
        std::lock_guard lk(mu);
        EXPECT_EQ(abandoned, std::vector<TID>{tid});
    }
    TID t = tid;
    // The killed thread is still blocked on its gate, yet a wait reports it as ended once. After
    // that its id is unknown to both waiting and killing.
    EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), NO_ERROR) << "answers as an ended thread";
    EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosKillThread(tid), ERROR_INVALID_THREADID);

    /* It still runs, so its id is not handed out again. */
    Parked other;
    const TID otherTid = other.Start();
    EXPECT_NE(otherTid, tid);

    /* Once it really ends, its id is free. */
    stuck.Release();
    bool reused = false;
    // Each probe gets the lowest free id and is collected again before the next round, so probes
    // do not use up ids. When one receives the killed thread's id, that thread has really ended,
    // and its Parked object may go.
    for (int i = 0; i < 5000 && !reused; ++i) {
        Parked probe;
        const TID probeTid = probe.Start();
        reused = probeTid == tid;
        probe.Release();
        TID w = probeTid;
        DosWaitThread(&w, DCWW_WAIT);
        if (!reused)
            DosSleep(1);
    }
    EXPECT_TRUE(reused);

    other.Release();
    t = otherTid;
    DosWaitThread(&t, DCWW_WAIT);
    // Removes the hook so that kills in later tests no longer add to this list.
    pm::SetAbandonHook({});
}

TEST(Threads, KillRefusesTheInitialThreadTheCallerAndUnknownIds)
{
    EXPECT_EQ(DosKillThread(1), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosKillThread(3999), ERROR_INVALID_THREADID);

    static std::atomic<APIRET> selfKill;
    TID tid = 0;
    // A thread passes its own id to the kill call, and the refusal must be ERROR_BUSY, unlike the
    // invalid id error for thread 1 and unknown ids.
    ASSERT_EQ(DosCreateThread(
                  &tid, [](uintptr_t) { selfKill = DosKillThread(pm::CurrentTid()); }, 0, 0, 0),
              NO_ERROR);
    TID t = tid;
    ASSERT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(selfKill, ERROR_BUSY);
}

} // namespace
