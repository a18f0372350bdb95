/*
 * Checks event and mutex semaphores through their return codes, then the serving waits, which run
 * a thread's callback when that thread is woken. LayerThread starts a thread through the layer and
 * joins it in its destructor, so the tests wrap one in a block and read the plain result variables
 * after the block closes. Callbacks report their progress to the test through a Latch while the
 * thread is still running. In the serving tests a thread installs its callback with SetWaitServer,
 * waits, and then installs an empty one; WakeThread with the thread's id is what sets the callback
 * off.
 */
#include "pm/dos/dosproc.h"
#include "pm/dos/dossem.h"
#include "pm/dos/proc_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

/* Runs fn on a thread started through the layer and answers its id. */
struct LayerThread {
    std::function<void()> fn;
    TID tid = 0;

    // The new thread is handed this object's address and calls fn through it, so the object must
    // stay where it is until the thread has ended. The body runs after fn is initialised, so the
    // thread cannot see it half made.
    explicit LayerThread(std::function<void()> f) : fn(std::move(f))
    {
        EXPECT_EQ(DosCreateThread(
                      &tid, [](uintptr_t arg) { reinterpret_cast<LayerThread *>(arg)->fn(); },
                      reinterpret_cast<uintptr_t>(this), 0, 0),
                  NO_ERROR);
    }
    // Blocks until the thread has ended, which keeps the locals its lambda captured by reference
    // alive long enough. The id is passed as a copy because the call takes a pointer to it. The
    // result is ignored, so waiting again for a thread that was already waited for does not fail a
    // test.
    ~LayerThread()
    {
        TID t = tid;
        DosWaitThread(&t, DCWW_WAIT);
    }
};

/* A value one thread sets and another waits for, with a generous time-out. */
template <class T> struct Latch {
    // Guards value. One test locks it and waits on cv directly, because it needs "at least" where
    // WaitFor tests for equality.
    std::mutex mu;
    std::condition_variable cv;
    T value{};

    void Set(T v)
    {
        std::lock_guard lk(mu);
        value = v;
        cv.notify_all();
    }
    // Returns false after 20 seconds. It matches only the exact value: if the setter has gone from
    // 1 to 2 before the waiter looks, waiting for 1 fails, so the setter must be held back until a
    // step has been seen.
    bool WaitFor(T v)
    {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, 20s, [&] { return value == v; });
    }
};

TEST(EventSem, AnswersThroughItsLife)
{
    HEV hev = NULLHANDLE, opened = NULLHANDLE;
    // Starts at a value that none of the checks expects, so they pass only if the call really
    // writes it.
    ULONG count = 99;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\TEST\\LIFE", &hev, DC_SEM_SHARED, FALSE), NO_ERROR);
    HEV dup = NULLHANDLE;
    EXPECT_EQ(DosCreateEventSem("\\sem32\\test\\life", &dup, DC_SEM_SHARED, FALSE),
              ERROR_DUPLICATE_NAME)
        << "names compare without regard to case";
    ASSERT_EQ(DosOpenEventSem("\\SEM32\\TEST\\LIFE", &opened), NO_ERROR);
    EXPECT_EQ(opened, hev) << "one object per name";

    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(DosWaitEventSem(hev, 30), ERROR_TIMEOUT);
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    // The refused post still counts: two posts, one through each handle variable, make the count 2
    // below.
    EXPECT_EQ(DosPostEventSem(opened), ERROR_ALREADY_POSTED);
    EXPECT_EQ(DosWaitEventSem(opened, SEM_IMMEDIATE_RETURN), NO_ERROR) << "still posted";
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
    EXPECT_EQ(count, 2u);
    // A reset of an event that is not posted fails but still writes the count, replacing the 2
    // with 0.
    EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET);
    EXPECT_EQ(count, 0u);

    /* Each open needs its close; the name is free after the last. */
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
    // The create and the open each hold the object, so after one close it still works; the second
    // close ends it and the same handle value becomes invalid.
    EXPECT_EQ(DosPostEventSem(opened), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(opened), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(hev), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosOpenEventSem("\\SEM32\\TEST\\LIFE", &opened), ERROR_SEM_NOT_FOUND);
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\TEST\\LIFE", &hev, 0, TRUE), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR) << "created posted";
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST(EventSem, NamesAndParametersAreChecked)
{
    HEV hev = NULLHANDLE;
    HMTX hmtx = NULLHANDLE;
    // Three bad names: one without the prefix, one with nothing after it, and one of 307
    // characters (7 of prefix and 300 of X).
    EXPECT_EQ(DosCreateEventSem("THREAD", &hev, 0, FALSE), ERROR_INVALID_NAME);
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\", &hev, 0, FALSE), ERROR_INVALID_NAME);
    EXPECT_EQ(DosCreateEventSem(std::string(300, 'X').insert(0, "\\SEM32\\").c_str(), &hev, 0,
                                FALSE),
              ERROR_INVALID_NAME);
    // A null name is allowed and makes an unnamed semaphore, so what fails here is the missing
    // handle pointer, and on the next line the attribute bits.
    EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, FALSE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateEventSem(nullptr, &hev, 0x80, FALSE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosOpenEventSem("\\SEM32\\TEST\\NOSUCH", &hev), ERROR_SEM_NOT_FOUND);

    // Both kinds share one set of names, but the answers differ: opening the name as the wrong
    // kind finds nothing, while creating it again is a duplicate.
    ASSERT_EQ(DosCreateMutexSem("\\SEM32\\TEST\\KIND", &hmtx, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosOpenEventSem("\\SEM32\\TEST\\KIND", &hev), ERROR_SEM_NOT_FOUND)
        << "a mutex is no event semaphore";
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\TEST\\KIND", &hev, 0, FALSE), ERROR_DUPLICATE_NAME);
    EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
}

TEST(EventSem, BadHandlesAreInvalidForEveryCall)
{
    /* The system tests whether the start semaphore exists by waiting on its still-zero
     * handle variable. */
    HEV closed = NULLHANDLE, reused = NULLHANDLE;
    HMTX mutex = NULLHANDLE;
    // The order matters: closing the first event before creating the second leaves a stale handle
    // whose slot is occupied again, so a check that the slot is in use would not be enough to
    // reject it.
    ASSERT_EQ(DosCreateEventSem(nullptr, &closed, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCloseEventSem(closed), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &reused, 0, TRUE), NO_ERROR); /* takes the slot */
    ASSERT_EQ(DosCreateMutexSem(nullptr, &mutex, 0, FALSE), NO_ERROR);

    // Zero, a stale handle, an invented number, a live handle of the other kind, and all bits set.
    for (HEV bad : {HEV(NULLHANDLE), closed, HEV(0x1234), HEV(mutex), ~HEV(0)}) {
        ULONG count;
        // With a null name the open goes by the handle in the variable, so each round passes a
        // copy.
        HEV open = bad;
        EXPECT_EQ(DosWaitEventSem(bad, SEM_IMMEDIATE_RETURN), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(DosPostEventSem(bad), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(DosResetEventSem(bad, &count), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(DosQueryEventSem(bad, &count), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(DosOpenEventSem(nullptr, &open), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(DosCloseEventSem(bad), ERROR_INVALID_HANDLE) << bad;
    }
    EXPECT_EQ(DosRequestMutexSem(reused, SEM_IMMEDIATE_RETURN), ERROR_INVALID_HANDLE);
    // Also shows that the calls on the stale handle did not reach the new event: a reset would
    // have cleared its posted state and a close would have ended it.
    EXPECT_EQ(DosWaitEventSem(reused, SEM_IMMEDIATE_RETURN), NO_ERROR) << "the new one works";
    EXPECT_EQ(DosCloseEventSem(reused), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
}

TEST(EventSem, PostReleasesEveryWaiter)
{
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    std::atomic<int> released{0};
    {
        // Held by pointer because the vector may move its elements as it grows, while each thread
        // keeps using its LayerThread's address. The end of the block joins all three before the
        // count is read.
        std::vector<std::unique_ptr<LayerThread>> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.push_back(std::make_unique<LayerThread>([&] {
                if (DosWaitEventSem(hev, SEM_INDEFINITE_WAIT) == NO_ERROR)
                    ++released;
            }));
        // Gives the threads time to start waiting. One that comes late still gets through, since
        // the event is never reset.
        DosSleep(20);
        EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    }
    EXPECT_EQ(released, 3);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST(MutexSem, OwnershipTimeOutAndRecursion)
{
    HMTX hmtx;
    // Created already owned by this thread, which is the first of the two holds counted below.
    ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, TRUE), NO_ERROR);
    APIRET immediate = 0, timed = 0, foreignRelease = 0, later = 0;
    {
        LayerThread other([&] {
            immediate = DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN);
            timed = DosRequestMutexSem(hmtx, 30);
            foreignRelease = DosReleaseMutexSem(hmtx);
        });
    }
    EXPECT_EQ(immediate, ERROR_TIMEOUT);
    EXPECT_EQ(timed, ERROR_TIMEOUT);
    EXPECT_EQ(foreignRelease, ERROR_NOT_OWNER);

    PID pid;
    TID owner;
    ULONG count;
    EXPECT_EQ(DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN), NO_ERROR) << "the owner again";
    EXPECT_EQ(DosQueryMutexSem(hmtx, &pid, &owner, &count), NO_ERROR);
    EXPECT_EQ(owner, pm::CurrentTid());
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(DosCloseMutexSem(hmtx), ERROR_SEM_BUSY) << "owned";
    EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), ERROR_NOT_OWNER);
    {
        LayerThread other([&] {
            // The mutex is free by now, so the request succeeds; the thread releases it before
            // ending so that the close below does not find it owned.
            later = DosRequestMutexSem(hmtx, 1000);
            DosReleaseMutexSem(hmtx);
        });
    }
    EXPECT_EQ(later, NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
}

TEST(MutexSem, OwnerEndingPassesItOnWithOwnerDied)
{
    HMTX hmtx;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), NO_ERROR);
    TID ended = 0;
    {
        LayerThread quitter([&] {
            ended = pm::CurrentTid();
            // Ends without releasing, on purpose.
            DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN);
        });
    }
    /* A new thread with the same id must not find itself owning it. */
    APIRET inherited = 0;
    TID sameId = 0;
    {
        LayerThread next([&] {
            sameId = pm::CurrentTid();
            inherited = DosReleaseMutexSem(hmtx);
        });
    }
    // Shows that the id really was reused; without that, the next check would prove nothing about
    // inherited ownership.
    EXPECT_EQ(sameId, ended);
    EXPECT_EQ(inherited, ERROR_NOT_OWNER);
    EXPECT_EQ(DosRequestMutexSem(hmtx, 1000), ERROR_SEM_OWNER_DIED);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR) << "the caller owns it all the same";
    // The death of the owner is reported once; after a normal release the next request succeeds
    // plainly.
    EXPECT_EQ(DosRequestMutexSem(hmtx, 0), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
}

TEST(ServingWait, ServesEachWakeAndWaitsOn)
{
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    Latch<int> served;
    APIRET rc = 99;
    {
        LayerThread waiter([&] {
            int n = 0;
            pm::SetWaitServer([&] {
                served.Set(++n);
                // True means carry on waiting.
                return true;
            });
            rc = pm::WaitEventSemServing(hev, SEM_INDEFINITE_WAIT);
            // The callback refers to n on this thread's stack, so it is taken out before n goes
            // away.
            pm::SetWaitServer({});
        });
        /* The first wake may come before the thread waits: it is kept, not lost. */
        EXPECT_TRUE(pm::WakeThread(waiter.tid));
        // Seeing 1 before waking again ties each wake to its own serve.
        EXPECT_TRUE(served.WaitFor(1));
        EXPECT_TRUE(pm::WakeThread(waiter.tid));
        EXPECT_TRUE(served.WaitFor(2));
        EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    }
    EXPECT_EQ(rc, NO_ERROR);
    // Still 2, so the post ended the wait without another serve.
    EXPECT_EQ(served.value, 2);
    EXPECT_FALSE(pm::WakeThread(3999));
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST(ServingWait, KeepsTheRemainingTimeOutAcrossWakes)
{
    /* Woken over and over, the wait must still end when its time is up, not start afresh. */
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    std::atomic<bool> done{false};
    std::atomic<int> serves{0};
    APIRET rc = 99;
    {
        LayerThread waiter([&] {
            pm::SetWaitServer([&] {
                ++serves;
                return true;
            });
            // With a wake about every 5 ms, a wait that began its 300 ms anew each time would not
            // run out before the loop below gives up.
            rc = pm::WaitEventSemServing(hev, 300);
            pm::SetWaitServer({});
            done = true;
        });
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (!done && std::chrono::steady_clock::now() < giveUp) {
            pm::WakeThread(waiter.tid);
            DosSleep(5);
        }
        if (!done)
            DosPostEventSem(hev); /* let the thread end so the failure is reported */
    }
    EXPECT_EQ(rc, ERROR_TIMEOUT);
    EXPECT_GT(serves, 0);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST(ServingWait, ServeCanEndTheWaitAndPlainWaitsIgnoreWakes)
{
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    APIRET plain = 99, serving = 99;
    int serves = 0;
    {
        LayerThread waiter([&] {
            pm::SetWaitServer([&] {
                ++serves;
                return false; /* the queue was closed */
            });
            // Sent before any wait has begun. The plain wait runs its 30 ms out without serving,
            // then the serving wait finds the wake, calls the callback once and ends on its false,
            // though the event was never posted.
            pm::WakeThread(pm::CurrentTid());
            plain = DosWaitEventSem(hev, 30);
            serving = pm::WaitEventSemServing(hev, SEM_INDEFINITE_WAIT);
            pm::SetWaitServer({});
        });
    }
    EXPECT_EQ(plain, ERROR_TIMEOUT);
    EXPECT_EQ(serving, ERROR_INTERRUPT);
    EXPECT_EQ(serves, 1) << "the wake was kept for the serving wait";
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST(ServingWait, MutexRequestServesAndSemaphoreCannotBeClosedMeanwhile)
{
    HMTX hmtx;
    HEV hev;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, TRUE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    Latch<int> entered, allowed; /* serve number k waits until allowed reaches k */
    APIRET got = 99, waited = 99;
    {
        LayerThread requester([&] {
            int k = 0;
            pm::SetWaitServer([&] {
                // Announces the serve before blocking, so the test knows the thread is inside the
                // callback.
                entered.Set(++k);
                std::unique_lock lk(allowed.mu);
                allowed.cv.wait_for(lk, 20s, [&] { return allowed.value >= k; });
                return true;
            });
            got = pm::RequestMutexSemServing(hmtx, SEM_INDEFINITE_WAIT);
            DosReleaseMutexSem(hmtx);
            waited = pm::WaitEventSemServing(hev, SEM_INDEFINITE_WAIT);
            pm::SetWaitServer({});
        });
        pm::WakeThread(requester.tid);
        ASSERT_TRUE(entered.WaitFor(1));
        // Released while the requester is still in its first callback; once allowed to return, its
        // request must go on to get the mutex.
        EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR);
        allowed.Set(1);

        /* Wake it until it serves again, which is inside its event wait. */
        bool second = false;
        // Tries for at most about 20 seconds (2000 times 10 ms). The count cannot run past 2
        // meanwhile, because the second callback is held until allowed reaches 2.
        for (int i = 0; i < 2000 && !second; ++i) {
            pm::WakeThread(requester.tid);
            std::unique_lock lk(entered.mu);
            second = entered.cv.wait_for(lk, 10ms, [&] { return entered.value == 2; });
        }
        ASSERT_TRUE(second);
        EXPECT_EQ(DosCloseEventSem(hev), ERROR_SEM_BUSY) << "a thread is waiting on it";
        allowed.Set(2);
        // The refused close left the event usable, so this post ends the wait.
        DosPostEventSem(hev);
    }
    EXPECT_EQ(got, NO_ERROR);
    EXPECT_EQ(waited, NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(hmtx), NO_ERROR);
}

TEST(ServingWait, PingPongUnderConstantWakesLosesNothing)
{
    HEV ping, pong;
    HMTX counterLock;
    ASSERT_EQ(DosCreateEventSem(nullptr, &ping, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &pong, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateMutexSem(nullptr, &counterLock, 0, FALSE), NO_ERROR);
    constexpr int kRounds = 2000;
    int counter = 0;
    std::atomic<bool> stop{false};
    // The starter posts first and then waits; the other waits first and posts at the end of its
    // round, so the two take strict turns.
    auto player = [&](HEV mine, HEV theirs, bool starts) {
        pm::SetWaitServer([] { return true; });
        ULONG n;
        for (int i = 0; i < kRounds; ++i) {
            if (starts)
                DosPostEventSem(theirs);
            // The limit turns a lost post into a failure instead of a hang.
            ASSERT_EQ(pm::WaitEventSemServing(mine, 20000), NO_ERROR) << "round " << i;
            // Must come before this player's next post: only that post lets the other side post
            // mine again, so the reset cannot wipe out a new one.
            DosResetEventSem(mine, &n);
            ASSERT_EQ(pm::RequestMutexSemServing(counterLock, 20000), NO_ERROR);
            ++counter;
            DosReleaseMutexSem(counterLock);
            if (!starts)
                DosPostEventSem(theirs);
        }
        pm::SetWaitServer({});
    };
    {
        LayerThread a([&] { player(ping, pong, true); });
        LayerThread b([&] { player(pong, ping, false); });
        std::thread waker([&] {
            while (!stop) {
                pm::WakeThread(a.tid);
                pm::WakeThread(b.tid);
                std::this_thread::yield();
            }
        });
        {
            // Waits for both players here, not in their destructors, so that the wakes go on until
            // they finish. The waker reads a.tid and b.tid and must be joined before those objects
            // go.
            TID t = a.tid;
            DosWaitThread(&t, DCWW_WAIT);
            t = b.tid;
            DosWaitThread(&t, DCWW_WAIT);
        }
        stop = true;
        waker.join();
    }
    // Two players at 2000 rounds each make 4000; a round cut short would leave it lower.
    EXPECT_EQ(counter, 2 * kRounds);
    DosCloseEventSem(ping);
    DosCloseEventSem(pong);
    DosCloseMutexSem(counterLock);
}

} // namespace
