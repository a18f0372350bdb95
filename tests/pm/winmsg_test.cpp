/* Message queues, sent and posted messages, object windows and the display thread. */
#include "pm/display/display.h"
#include "pm/dos/dosproc.h"
#include "pm/dos/dossem.h"
#include "pm/win/ctl/container_model.h"
#include "pm/win/pmwin.h"
#include "pm/win/win_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Handler = std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)>;

// SetUp registers this class before a test body runs, so windows made by a WindowThread or on the
// display thread find it as well.
constexpr const char kClass[] = "WinMsgTest";
constexpr ULONG kPing = WM_USER + 1;

/* Every test window carries its behaviour in window word 0, handed in as control data. */
MRESULT EXPENTRY TestWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The word is filled before the handler is looked up, so a handler sees its own window's
    // WM_CREATE and can refuse it. A message that finds the word still null goes to the default
    // procedure.
    if (msg == WM_CREATE)
        WinSetWindowPtr(hwnd, 0, mp1);
    auto *h = static_cast<Handler *>(WinQueryWindowPtr(hwnd, 0));
    // A null pointer and an empty function both mean default behaviour; TearDown relies on the
    // second when it empties the handlers. A handler that is set takes over completely: returning
    // nullptr does not pass the message on, so such a window has no default WM_CLOSE.
    if (h != nullptr && *h)
        return (*h)(hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The window keeps the pointer, not a copy, so the Handler must live at the same address until the
// window is gone. The result is NULLHANDLE when creation fails, for example when the handler
// answers WM_CREATE with TRUE.
HWND CreateTestWindow(Handler *h, HWND parent = HWND_OBJECT, ULONG id = 0)
{
    return WinCreateWindow(parent, kClass, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, id, h,
                           nullptr);
}

/* A window thread as the system runs them: anchor block, queue, one object window, and the
 * message loop until WM_QUIT. */
class WindowThread {
public:
    // Returns once the window exists, so a test can send to hwnd() at once. The handler is a copy,
    // but whatever it captured by reference is still shared with the test and must outlive this
    // object.
    explicit WindowThread(Handler h) : handler_(std::move(h))
    {
        thread_ = std::thread([this] { Run(); });
        std::unique_lock lk(mu_);
        // The predicate covers both a notification that came before this wait began and a spurious
        // wakeup. Run() sets tid_ and hmq_ under the same lock as hwnd_, so all three are ready
        // when the wait ends.
        cv_.wait(lk, [this] { return hwnd_ != NULLHANDLE; });
    }
    // WM_QUIT goes to the queue and not to the window, because a test may already have destroyed
    // the window. After Join() the thread is no longer joinable and nothing is posted to a queue
    // that is gone.
    ~WindowThread()
    {
        if (thread_.joinable()) {
            WinPostQueueMsg(hmq_, WM_QUIT, nullptr, nullptr);
            thread_.join();
        }
    }
    HWND hwnd() const { return hwnd_; }
    TID tid() const { return tid_; }
    // Valid only after Join(): Run() writes quit_ without the lock once its loop has ended, and
    // the join is what makes it visible here.
    QMSG lastQuit() const { return quit_; }

    // For tests that end the loop themselves. It blocks until WM_QUIT has reached the thread, and
    // the calling thread serves no sends meanwhile.
    void Join() { thread_.join(); }

private:
    // Everything here must happen on the new thread, since the anchor block, the queue and the
    // window belong to the thread that creates them.
    void Run()
    {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        HWND hwnd = CreateTestWindow(&handler_);
        {
            std::lock_guard lk(mu_);
            tid_ = pm::CurrentTid();
            hmq_ = hmq;
            hwnd_ = hwnd;
        }
        cv_.notify_all();
        QMSG qmsg;
        while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
            WinDispatchMsg(hab, &qmsg);
        // WinGetMsg returns FALSE for WM_QUIT but still fills in the message, so qmsg holds the
        // window it was posted to.
        quit_ = qmsg;
        // Destroying the queue also destroys the thread's windows, whose WM_DESTROY still goes to
        // handler_. That member is alive because the destructor joins the thread before the
        // members go.
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }

    Handler handler_;
    std::mutex mu_;
    std::condition_variable cv_;
    HWND hwnd_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    TID tid_ = 0;
    QMSG quit_{};
    std::thread thread_;
};

// Makes the test's own thread a window thread with a queue but no running loop. Posted messages
// therefore stay queued until a test calls Drain() or reads them itself, and sends from other
// threads are served only while this thread is in a Win call that waits.
class WinMsg : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testkit::TempDir("winmsg");
        // The environment is changed before WinInitialize starts the display thread, because
        // setenv must not run while another thread may be reading the environment.
        setenv("TVREDIT_CONFIG_DIR", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        hab_ = WinInitialize(0);
        ASSERT_NE(hab_, NULLHANDLE);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_NE(hmq_, NULLHANDLE);
        // Twelve bytes of window words give three slots, at offsets 0, 4 and 8. Slot 0 is taken by
        // the handler pointer.
        ASSERT_TRUE(WinRegisterClass(hab_, kClass, TestWndProc, 0, 12));
    }
    void TearDown() override
    {
        /* The windows still alive get WM_DESTROY after the test's locals are gone. */
        for (Handler &h : handlers_)
            h = nullptr;
        // The queue goes first and takes the remaining windows with it; their procedures now find
        // empty handlers and use the default procedure. The directory is removed last, after
        // WinTerminate.
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(dir_);
    }

    /* A window behaviour that lives as long as the test's windows may. */
    Handler *Make(Handler h)
    {
        handlers_.push_back(std::move(h));
        return &handlers_.back();
    }

    /* Dispatches what is queued now. */
    void Drain()
    {
        // The loop runs until a peek finds nothing, so messages posted by the procedures it
        // dispatches to are handled in the same call.
        QMSG qmsg;
        while (WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &qmsg);
    }

    // A list, because Make() hands out addresses that windows store: appending to a list leaves
    // the earlier elements in place, where a growing vector would move them.
    std::list<Handler> handlers_;
    std::string dir_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    testkit::Watchdog watchdog_{std::chrono::seconds(120)};
};

// The handler calls itself through WinSendMsg with n running from 0 to 5. The innermost call
// returns 1 and each of the five outer ones adds 1, which gives 6 with a greatest depth of 5.
TEST_F(WinMsg, SameThreadSendIsADirectCall)
{
    int depth = 0;
    Handler h = [&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) -> MRESULT {
        if (msg != kPing)
            return nullptr;
        /* A window procedure sending to its own window nests, as a plain call does. */
        const ULONG n = LONGFROMMP(mp1);
        depth = std::max<int>(depth, static_cast<int>(n));
        if (n < 5)
            return MRFROMLONG(1 + LONGFROMMR(WinSendMsg(hwnd, kPing, MPFROMLONG(n + 1), 0)));
        return MRFROMLONG(1);
    };
    HWND hwnd = CreateTestWindow(Make(h));
    ASSERT_NE(hwnd, NULLHANDLE);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwnd, kPing, MPFROMLONG(0), 0)), 6u);
    EXPECT_EQ(depth, 5);
    QMSG qmsg;
    EXPECT_FALSE(WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE)) << "nothing queued";
}

/* A class whose messages are executed on the sending thread: its hook answers for its own
 * window and lets every other window have them the usual way. */
constexpr ULONG kHookedFirst = WM_USER + 0x700;
// Both ends belong to the range, so it covers 16 messages; the test sends kHookedLast itself to
// check the upper end.
constexpr ULONG kHookedLast = WM_USER + 0x70F;
// The hook runs on whichever thread sends, hence the atomics. They are global because the hook is
// a plain function and stays registered after the test that added it.
std::atomic<HWND> g_hookedWindow{NULLHANDLE};
std::atomic<int> g_hookAsked{0};

// The answer 0x4000 plus the offset in the range cannot be mistaken for the 7 of the window
// procedure. Other windows go through SendPastHooks, which does not ask this hook again; a
// WinSendMsg here would come straight back and recurse without end.
MRESULT HookForTheTest(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ++g_hookAsked;
    if (hwnd == g_hookedWindow.load())
        return MRFROMLONG(0x4000 + msg - kHookedFirst);
    return pm::SendPastHooks(hwnd, msg, mp1, mp2);
}

TEST_F(WinMsg, DirectHooksAnswerTheirWindowsAndLetOthersHaveTheirMessages)
{
    /* The container's hook is there first, so this one is asked after it. */
    pm::cnr::RegisterContainerClass();
    // Static, so that the hook is added once per process. A second attempt, as when the tests are
    // repeated in one run, would meet the hook's own range and be refused.
    static const bool added = pm::AddDirectMessageHook(kHookedFirst, kHookedLast, HookForTheTest);
    ASSERT_TRUE(added);
    // One shared message is enough for a refusal: this range starts at kHookedLast, the final
    // message of the range already taken.
    EXPECT_FALSE(pm::AddDirectMessageHook(kHookedLast, kHookedLast + 4, HookForTheTest))
        << "meets the range of the test's hook";
    EXPECT_FALSE(pm::AddDirectMessageHook(CM_QUERYRECORD, CM_QUERYRECORD, HookForTheTest))
        << "meets the container's";

    std::atomic<int> procedureRan{0};
    std::atomic<TID> ranOn{0};
    Handler h = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        // Messages outside the range, such as WM_CREATE, must not count, or creating the three
        // windows would already change procedureRan.
        if (msg < kHookedFirst || msg > kHookedLast)
            return nullptr;
        ++procedureRan;
        ranOn = pm::CurrentTid();
        return MRFROMLONG(7);
    };
    HWND own = CreateTestWindow(Make(h));
    HWND hooked = CreateTestWindow(Make(h));
    // The thread's window runs a copy of h, yet both copies refer to the same counters, so ranOn
    // tells which thread ran the procedure last.
    WindowThread other(h);
    g_hookedWindow = hooked;

    // The counter is never reset, so the checks below compare with this starting value.
    const int asked = g_hookAsked.load();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hooked, kHookedFirst + 3, nullptr, nullptr)), 0x4003u);
    EXPECT_EQ(procedureRan.load(), 0) << "the hook answered";
    EXPECT_EQ(LONGFROMMR(WinSendMsg(own, kHookedLast, nullptr, nullptr)), 7u);
    EXPECT_EQ(ranOn.load(), pm::CurrentTid());
    EXPECT_EQ(LONGFROMMR(WinSendMsg(other.hwnd(), kHookedFirst, nullptr, nullptr)), 7u);
    EXPECT_EQ(ranOn.load(), other.tid()) << "through the queue of the window's thread";
    // Three sends asked the hook three times, but the procedure ran twice: the send to the hooked
    // window ended in the hook.
    EXPECT_EQ(g_hookAsked.load(), asked + 3);
    EXPECT_EQ(procedureRan.load(), 2);

    /* Outside the range the hook is not asked; a posted message is asked when dispatched. */
    EXPECT_EQ(WinSendMsg(hooked, kHookedLast + 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(g_hookAsked.load(), asked + 3);
    ASSERT_TRUE(WinPostMsg(hooked, kHookedFirst + 1, nullptr, nullptr));
    Drain();
    // The dispatch asked the hook once more, and the procedure count stays at 2 because the hook
    // answered for its window.
    EXPECT_EQ(g_hookAsked.load(), asked + 4);
    EXPECT_EQ(procedureRan.load(), 2);
    // The hook outlives this test, so it is left with no window of its own and passes on whatever
    // it is asked.
    g_hookedWindow = NULLHANDLE;
}

// Both parameters and the answer must cross the thread boundary unchanged. The second half of mp2
// is 0xFFFF to show that it is read back as an unsigned 16-bit value.
TEST_F(WinMsg, CrossThreadSendRunsOnTheOwnerAndReturnsItsAnswer)
{
    std::atomic<TID> ranOn{0};
    /* A pointer-sized answer with high bits set must arrive whole. */
    static int marker;
    Handler h = [&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg != kPing)
            return nullptr;
        ranOn = pm::CurrentTid();
        EXPECT_EQ(mp1, MPFROMP(&marker));
        EXPECT_EQ(SHORT1FROMMP(mp2), 7);
        EXPECT_EQ(SHORT2FROMMP(mp2), 0xFFFF);
        EXPECT_EQ(pm::WindowThread(hwnd), pm::CurrentTid());
        // One byte past the start of marker, so the answer differs from mp1 and an echo of the
        // parameter would not pass.
        return MRFROMP(reinterpret_cast<char *>(&marker) + 1);
    };
    WindowThread b(h);
    const MRESULT r = WinSendMsg(b.hwnd(), kPing, MPFROMP(&marker), MPFROM2SHORT(7, 0xFFFF));
    EXPECT_EQ(r, MRFROMP(reinterpret_cast<char *>(&marker) + 1));
    EXPECT_EQ(ranOn.load(), b.tid());
    EXPECT_NE(b.tid(), pm::CurrentTid());
    EXPECT_EQ(WinQueryAnchorBlock(b.hwnd()) != hab_, true);
}

TEST_F(WinMsg, PostedMessagesComeInOrderAndFiltersPickTheirOwn)
{
    std::vector<ULONG> seen;
    // Creation and destruction messages lie below WM_USER and are left out, so seen holds just
    // what the test posted.
    Handler h = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg >= WM_USER)
            seen.push_back(msg);
        return nullptr;
    };
    HWND a = CreateTestWindow(Make(h));
    HWND b = CreateTestWindow(Make(h));
    for (ULONG m : {WM_USER + 1, WM_USER + 2, WM_USER + 3})
        ASSERT_TRUE(WinPostMsg(a, m, nullptr, nullptr));
    ASSERT_TRUE(WinPostMsg(b, WM_USER + 4, nullptr, nullptr));
    // This message names no window. It takes its place in the queue but reaches neither handler
    // when it is dispatched.
    ASSERT_TRUE(WinPostQueueMsg(hmq_, WM_USER + 5, nullptr, nullptr));

    QMSG qmsg;
    /* Peeking without removing leaves it first in line. */
    ASSERT_TRUE(WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(qmsg.msg, WM_USER + 1u);
    /* A window filter and a range filter each pick the oldest match. */
    ASSERT_TRUE(WinGetMsg(hab_, &qmsg, b, 0, 0));
    EXPECT_EQ(qmsg.msg, WM_USER + 4u);
    EXPECT_EQ(qmsg.hwnd, b);
    ASSERT_TRUE(WinGetMsg(hab_, &qmsg, NULLHANDLE, WM_USER + 3, WM_USER + 3));
    EXPECT_EQ(qmsg.msg, WM_USER + 3u);
    // The two filtered calls have taken 4 and 3 out of the queue. Left are 1, 2 and the one
    // without a window, so the handler of the first window records 1 and 2 in their posted order.
    Drain();
    EXPECT_EQ(seen, (std::vector<ULONG>{WM_USER + 1, WM_USER + 2}));
    ASSERT_FALSE(WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE));
}

// WM_USER is read first to show that a posted WM_QUIT waits its turn. The FALSE of WinGetMsg still
// comes with a filled QMSG, including the 5 given in mp1.
TEST_F(WinMsg, WmQuitEndsTheLoopAndSaysWhereItWentTo)
{
    Handler h;
    HWND hwnd = CreateTestWindow(Make(h));
    ASSERT_TRUE(WinPostMsg(hwnd, WM_USER, nullptr, nullptr));
    ASSERT_TRUE(WinPostMsg(hwnd, WM_QUIT, MPFROMLONG(5), nullptr));
    QMSG qmsg;
    EXPECT_TRUE(WinGetMsg(hab_, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, ULONG{WM_USER});
    /* WM_QUIT passes a filter that would not match it. */
    EXPECT_FALSE(WinGetMsg(hab_, &qmsg, hwnd, WM_USER + 50, WM_USER + 60));
    EXPECT_EQ(qmsg.msg, ULONG{WM_QUIT});
    EXPECT_EQ(qmsg.hwnd, hwnd);
    EXPECT_EQ(LONGFROMMP(qmsg.mp1), 5u);
}

TEST_F(WinMsg, QuitOrCloseToAWindowOfAnotherThreadEndsThatThreadsLoop)
{
    struct Case {
        const char *name;
        ULONG msg;
    };
    for (const Case &c : {Case{"WM_QUIT", WM_QUIT}, Case{"WM_CLOSE by default", WM_CLOSE}}) {
        SCOPED_TRACE(c.name);
        Handler h; /* everything to the default procedure: WM_CLOSE posts WM_QUIT */
        auto b = std::make_unique<WindowThread>(h);
        const HWND target = b->hwnd();
        ASSERT_TRUE(WinPostMsg(target, c.msg, nullptr, nullptr));
        // Joining without a further post proves that the message itself ended the loop.
        b->Join();
        EXPECT_EQ(b->lastQuit().msg, ULONG{WM_QUIT});
        // In the WM_CLOSE case this shows that the default procedure posts WM_QUIT to the window
        // and not just to the queue.
        EXPECT_EQ(b->lastQuit().hwnd, target);
        /* Its windows went with its queue. */
        EXPECT_FALSE(WinIsWindow(hab_, target));
        EXPECT_EQ(WinSendMsg(target, kPing, nullptr, nullptr), nullptr);
    }
}

TEST_F(WinMsg, ThreadsSendingToEachOtherAtTheSameTimeBothGetAnswers)
{
    /* A and B each send to the other at once; each one's wait serves the other's send, and
     * the answers nest ten levels deep through both threads. */
    HWND hwndA = NULLHANDLE, hwndB = NULLHANDLE;
    std::atomic<int> ready{0};
    // The count drops by one with each hop and the window that gets 0 answers 1. Starting from 10
    // there are ten more answers that each add 1, so either chain ends in 11.
    auto bounce = [&](HWND self, ULONG msg, MPARAM mp1) -> MRESULT {
        if (msg != kPing)
            return nullptr;
        const ULONG n = LONGFROMMP(mp1);
        if (n == 0)
            return MRFROMLONG(1);
        const HWND other = self == hwndA ? hwndB : hwndA;
        return MRFROMLONG(1 + LONGFROMMR(WinSendMsg(other, kPing, MPFROMLONG(n - 1), 0)));
    };
    Handler h = [&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) { return bounce(hwnd, msg, mp1); };
    hwndA = CreateTestWindow(Make(h));
    WindowThread b(h);
    hwndB = b.hwnd();

    std::atomic<ULONG> fromB{0};
    std::thread starter([&] {
        /* Runs B's send from B's own thread through a posted request. */
        ++ready;
        // Both threads spin until the other is ready, so that the two chains start as close
        // together as possible and cross.
        while (ready.load() < 2) {
        }
        pm::RunOnWindowThread(hwndB, [&]() -> MRESULT {
            fromB = LONGFROMMR(WinSendMsg(hwndA, kPing, MPFROMLONG(10), 0));
            return nullptr;
        });
    });
    ++ready;
    while (ready.load() < 2) {
    }
    const ULONG fromA = LONGFROMMR(WinSendMsg(hwndB, kPing, MPFROMLONG(10), 0));
    /* A keeps serving until B's chain is through too. */
    HEV idle;
    ASSERT_EQ(DosCreateEventSem(nullptr, &idle, 0, FALSE), NO_ERROR);
    // The semaphore is never posted; each wait of 10 ms exists to serve sends that arrive for
    // hwndA. Zero can mean "not finished" because the chain's result is 11.
    while (fromB.load() == 0)
        WinWaitEventSem(idle, 10);
    DosCloseEventSem(idle);
    // Joined only after fromB is set. A plain join does not serve sends, so joining earlier would
    // leave B's chain waiting for this thread.
    starter.join();
    EXPECT_EQ(fromA, 11u);
    EXPECT_EQ(fromB.load(), 11u);
}

TEST_F(WinMsg, WorkerToDisplayToMainToWorkerCycleCompletes)
{
    /* The worker sends to a display window, whose procedure sends to the main thread, which
     * at that moment sends to the worker: three threads each waiting for the next. */
    HEV mainSending;
    ASSERT_EQ(DosCreateEventSem(nullptr, &mainSending, 0, FALSE), NO_ERROR);
    std::atomic<TID> displayRanOn{0}, mainServedOn{0}, workerServedOn{0};
    HWND hwndMain = NULLHANDLE, hwndDisplay = NULLHANDLE;

    // The answers are 100 here, 10 added by the display and 1000 from the worker, so a sum shows
    // which procedures took part: the worker must get 10 + 100 = 110, and the main thread 1000.
    Handler mainH = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg != kPing)
            return nullptr;
        mainServedOn = pm::CurrentTid();
        return MRFROMLONG(100);
    };
    Handler displayH = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg != kPing)
            return nullptr;
        displayRanOn = pm::CurrentTid();
        EXPECT_EQ(pm::WindowThread(hwnd), pm::DisplayTid());
        // A Dos wait serves no messages, so the display thread is held right here until the main
        // thread is about to send. Only then does it send to the main thread and close the cycle.
        DosWaitEventSem(mainSending, 10000);
        DosSleep(20); /* let the main thread get into its send */
        return MRFROMLONG(10 + LONGFROMMR(WinSendMsg(hwndMain, kPing, 0, 0)));
    };
    std::atomic<ULONG> workerGot{0};
    Handler workerH = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        // The chain has to start on the worker's own thread, so it is set off by a posted message.
        // The handler then answers kPing while it is still inside this send.
        if (msg == kPing + 1) { /* posted: start the chain */
            workerGot = LONGFROMMR(WinSendMsg(hwndDisplay, kPing, 0, 0));
            return nullptr;
        }
        if (msg == kPing) {
            workerServedOn = pm::CurrentTid();
            return MRFROMLONG(1000);
        }
        return nullptr;
    };
    hwndMain = CreateTestWindow(Make(mainH));
    hwndDisplay = pm::CreateDisplayWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, hwndMain,
                                          HWND_TOP, 1, Make(displayH), nullptr);
    ASSERT_NE(hwndDisplay, NULLHANDLE);
    // Created after the display window, since workerH sends to hwndDisplay.
    WindowThread worker(workerH);

    ASSERT_TRUE(WinPostMsg(worker.hwnd(), kPing + 1, nullptr, nullptr));
    // Posted before the send, because the send blocks. The short sleep in displayH covers the gap
    // between the two calls.
    DosPostEventSem(mainSending);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(worker.hwnd(), kPing, 0, 0)), 1000u);
    HEV idle;
    ASSERT_EQ(DosCreateEventSem(nullptr, &idle, 0, FALSE), NO_ERROR);
    // The main thread may have its own answer before the display's send reaches it, so it goes on
    // serving until the worker has its result.
    while (workerGot.load() == 0)
        WinWaitEventSem(idle, 10);
    DosCloseEventSem(idle);
    EXPECT_EQ(workerGot.load(), 110u);
    EXPECT_EQ(displayRanOn.load(), pm::DisplayTid());
    EXPECT_EQ(mainServedOn.load(), pm::CurrentTid());
    EXPECT_EQ(workerServedOn.load(), worker.tid());
    EXPECT_TRUE(WinDestroyWindow(hwndDisplay));
    DosCloseEventSem(mainSending);
}

TEST_F(WinMsg, PostsToADisplayWindowAreDispatchedThere)
{
    std::atomic<int> got{0};
    std::atomic<TID> on{0};
    Handler h = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg == kPing) {
            // The thread id is stored before the count goes up, so a test that sees the count at 3
            // also sees the id.
            on = pm::CurrentTid();
            ++got;
        }
        return nullptr;
    };
    HWND d = pm::CreateDisplayWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                     HWND_TOP, 0, Make(h), nullptr);
    ASSERT_NE(d, NULLHANDLE);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WinPostMsg(d, kPing, nullptr, nullptr));
    /* A send after the posts finds them dispatched or still queued; wait for all three. */
    for (int i = 0; i < 1000 && got.load() < 3; ++i)
        DosSleep(5);
    // The polling above gives up after 1000 rounds of 5 ms, so a lost post fails this check
    // instead of hanging the test.
    EXPECT_EQ(got.load(), 3);
    EXPECT_EQ(on.load(), pm::DisplayTid());
    EXPECT_TRUE(WinDestroyWindow(d));
}

TEST_F(WinMsg, NestedMessageLoopInsideAProcedureServesSendsAndEnds)
{
    std::vector<std::string> log;
    std::mutex logMu;
    // The notes are written on the window's thread while the test reads the log on its own, hence
    // the mutex.
    auto note = [&](std::string s) {
        std::lock_guard lk(logMu);
        log.push_back(std::move(s));
    };
    HEV opened, closed;
    ASSERT_EQ(DosCreateEventSem(nullptr, &opened, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &closed, 0, FALSE), NO_ERROR);
    Handler h = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        switch (msg) {
        case kPing: { /* a modal loop, as a dialog runs on its owner's thread */
            note("open");
            DosPostEventSem(opened);
            HAB hab = WinQueryAnchorBlock(hwnd);
            QMSG qmsg;
            while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
                // The ending message is recognised before dispatch, so it never reaches the
                // procedure and leaves no entry in the log.
                if (qmsg.msg == kPing + 2)
                    break;
                WinDispatchMsg(hab, &qmsg);
            }
            note("closed");
            DosPostEventSem(closed);
            return nullptr;
        }
        case kPing + 1:
            note("served");
            return MRFROMLONG(7);
        }
        return nullptr;
    };
    WindowThread b(h);
    ASSERT_TRUE(WinPostMsg(b.hwnd(), kPing, nullptr, nullptr));
    ASSERT_EQ(DosWaitEventSem(opened, 10000), NO_ERROR);
    // The opened event guarantees that the procedure is already inside kPing, so this send is
    // answered from within its inner loop. That puts the first "served" between "open" and
    // "closed".
    EXPECT_EQ(LONGFROMMR(WinSendMsg(b.hwnd(), kPing + 1, 0, 0)), 7u);
    ASSERT_TRUE(WinPostMsg(b.hwnd(), kPing + 2, nullptr, nullptr));
    ASSERT_EQ(DosWaitEventSem(closed, 10000), NO_ERROR);
    /* The outer loop runs again once the inner one has ended. */
    EXPECT_EQ(LONGFROMMR(WinSendMsg(b.hwnd(), kPing + 1, 0, 0)), 7u);
    std::lock_guard lk(logMu);
    EXPECT_EQ(log, (std::vector<std::string>{"open", "served", "closed", "served"}));
    DosCloseEventSem(opened);
    DosCloseEventSem(closed);
}

TEST_F(WinMsg, SendsToADestroyedWindowOrAClosedQueueAnswerZeroAtOnce)
{
    Handler h = [](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        return msg == kPing ? MRFROMLONG(1) : nullptr;
    };
    HWND own = CreateTestWindow(Make(h));
    ASSERT_TRUE(WinDestroyWindow(own));
    EXPECT_EQ(WinSendMsg(own, kPing, 0, 0), nullptr);
    EXPECT_FALSE(WinPostMsg(own, kPing, 0, 0));
    EXPECT_FALSE(WinDestroyWindow(own));

    /* A thread that destroyed its queue but lives on. */
    HWND orphan = NULLHANDLE;
    HEV done;
    ASSERT_EQ(DosCreateEventSem(nullptr, &done, 0, FALSE), NO_ERROR);
    HEV created;
    ASSERT_EQ(DosCreateEventSem(nullptr, &created, 0, FALSE), NO_ERROR);
    std::thread t([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        orphan = CreateTestWindow(Make(h));
        // The queue takes the window with it while the thread and its anchor block live on, so the
        // send below must fail because of the missing queue and not because of an ended thread.
        WinDestroyMsgQueue(hmq);
        DosPostEventSem(created);
        DosWaitEventSem(done, 10000);
        WinTerminate(hab);
    });
    ASSERT_EQ(DosWaitEventSem(created, 10000), NO_ERROR);
    EXPECT_EQ(WinSendMsg(orphan, kPing, 0, 0), nullptr);
    EXPECT_FALSE(WinIsWindow(hab_, orphan));
    DosPostEventSem(done);
    t.join();

    /* A thread that ends without cleaning up (a window thread giving up half-way) releases the
     * sender that waits on it, and its window goes with it. */
    ULONG count;
    // A posted event semaphore stays posted. Without these resets the second half would run
    // through both waits at once.
    DosResetEventSem(done, &count);
    DosResetEventSem(created, &count);
    HWND left = NULLHANDLE;
    std::thread quitter([&] {
        HAB hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        left = CreateTestWindow(Make(h));
        DosPostEventSem(created);
        DosWaitEventSem(done, 10000); /* not serving: the send stays queued */
    });
    ASSERT_EQ(DosWaitEventSem(created, 10000), NO_ERROR);
    std::atomic<bool> answered{false};
    // A value the send cannot produce here: the handler would answer 1 and a released sender gets
    // 0, so a null result proves that the answer was really written.
    MRESULT answer = MRFROMLONG(99);
    std::thread sender([&] {
        answer = WinSendMsg(left, kPing, 0, 0);
        answered = true;
    });
    // Gives the sender time to queue its send. It must still be waiting, since the other thread
    // has a queue but does not serve it.
    DosSleep(20);
    EXPECT_FALSE(answered.load());
    DosPostEventSem(done);
    quitter.join();
    sender.join();
    EXPECT_EQ(answer, nullptr);
    EXPECT_FALSE(WinIsWindow(hab_, left));
    DosCloseEventSem(done);
    DosCloseEventSem(created);
}

// Shared by the test and the thread it starts, and it lives in the test's frame, so the test must
// not leave while the thread can still touch it. The plain fields are written before entered is
// posted and read after the wait for it.
struct StuckThread {
    HEV release = NULLHANDLE;
    HEV entered = NULLHANDLE;
    HWND hwnd = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    Handler handler;
    std::atomic<bool> loopEnded{false};
    std::atomic<bool> finished{false};
};

VOID APIENTRY StuckThreadMain(uintptr_t param)
{
    auto *s = reinterpret_cast<StuckThread *>(param);
    HAB hab = WinInitialize(0);
    s->hmq = WinCreateMsgQueue(hab, 0);
    s->hwnd = CreateTestWindow(&s->handler);
    // The event serves twice: here it says that the window exists, and later the handler posts it
    // to say that the procedure is running. The test resets it in between.
    DosPostEventSem(s->entered);
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    s->loopEnded = true;
    WinDestroyMsgQueue(s->hmq);
    WinTerminate(hab);
    // Set last, as the thread's final access to the shared structure.
    s->finished = true;
}

/* A queue closed while its procedure works for a sender (the thread abandoned, or its queue
 * destroyed by another thread as exit routines do): the procedure still writes through mp1
 * into the sender's frame, so that sender is answered only when the procedure returns, with
 * its answer. A send queued behind it never runs and is answered with 0 at once. */
TEST_F(WinMsg, AClosedQueueAnswersARunningSendOnlyWhenItsProcedureReturns)
{
    for (const bool kill : {true, false}) {
        SCOPED_TRACE(kill ? "DosKillThread" : "WinDestroyMsgQueue from another thread");
        StuckThread s;
        ASSERT_EQ(DosCreateEventSem(nullptr, &s.release, 0, FALSE), NO_ERROR);
        ASSERT_EQ(DosCreateEventSem(nullptr, &s.entered, 0, FALSE), NO_ERROR);
        std::atomic<bool> procedureDone{false};
        s.handler = [&](HWND, ULONG msg, MPARAM mp1, MPARAM) -> MRESULT {
            if (msg != kPing)
                return nullptr;
            DosPostEventSem(s.entered);
            DosWaitEventSem(s.release, SEM_INDEFINITE_WAIT); /* not serving: stuck */
            *static_cast<ULONG *>(PVOIDFROMMP(mp1)) = 42;
            // Set after the write through mp1 and before the return. The sender reads it as soon
            // as it has its answer, which shows whether the answer came too early.
            procedureDone = true;
            return MRFROMLONG(7);
        };
        TID tid = 0;
        ASSERT_EQ(DosCreateThread(&tid, StuckThreadMain, reinterpret_cast<uintptr_t>(&s), 0, 0),
                  NO_ERROR);
        ASSERT_EQ(DosWaitEventSem(s.entered, 10000), NO_ERROR);
        ULONG count;
        DosResetEventSem(s.entered, &count);

        std::atomic<bool> firstAnswered{false};
        MRESULT firstAnswer = nullptr;
        bool doneWhenAnswered = false;
        ULONG written = 0;
        std::thread first([&] {
            firstAnswer = WinSendMsg(s.hwnd, kPing, MPFROMP(&written), 0);
            doneWhenAnswered = procedureDone.load();
            firstAnswered = true;
        });
        // The first send is inside the procedure once this wait ends, so the second one started
        // below can only queue up behind it.
        ASSERT_EQ(DosWaitEventSem(s.entered, 10000), NO_ERROR);
        MRESULT secondAnswer = MRFROMLONG(99);
        ULONG unused = 0;
        std::thread second([&] { secondAnswer = WinSendMsg(s.hwnd, kPing, MPFROMP(&unused), 0); });
        DosSleep(20);

        if (kill)
            ASSERT_EQ(DosKillThread(tid), NO_ERROR);
        else
            ASSERT_TRUE(WinDestroyMsgQueue(s.hmq));
        // This join comes before release is posted. It can end only if the queued send is answered
        // while the first procedure is still stuck.
        second.join();
        EXPECT_EQ(secondAnswer, nullptr);
        EXPECT_EQ(WinSendMsg(s.hwnd, kPing, 0, 0), nullptr);
        EXPECT_FALSE(WinPostMsg(s.hwnd, kPing, 0, 0));
        EXPECT_FALSE(WinIsWindow(hab_, s.hwnd));
        /* An early answer would come at once, with the one queued behind. */
        EXPECT_FALSE(testkit::WaitUntil([&] { return firstAnswered.load(); }, 100ms))
            << "answered while its procedure still ran";

        DosPostEventSem(s.release);
        first.join();
        EXPECT_TRUE(doneWhenAnswered);
        EXPECT_EQ(written, 42u);
        // The sender gets the procedure's real answer, 7, although the queue was closed long
        // before the procedure returned.
        EXPECT_EQ(LONGFROMMR(firstAnswer), 7u);
        EXPECT_EQ(unused, 0u);

        /* Once its procedure returns, the thread's loop ends too. */
        EXPECT_TRUE(testkit::WaitUntil([&] { return s.finished.load(); }));
        EXPECT_TRUE(s.loopEnded.load());
        // The finished flag is set just before the thread function returns, so a thread that was
        // not killed is also waited for by its id.
        if (!kill)
            DosWaitThread(&tid, DCWW_WAIT);
        DosCloseEventSem(s.release);
        DosCloseEventSem(s.entered);
    }
}

TEST_F(WinMsg, WindowWordsAreSlotsOfPointerSize)
{
    // An empty handler, so the window uses the default procedure; its address still serves as a
    // known value for slot 0.
    Handler *h = Make(nullptr);
    HWND hwnd = CreateTestWindow(h, HWND_OBJECT, 1010);
    /* Slot 0 holds the test's handler; slots 1 and 2 are free. */
    static char a, b;
    // Offsets go up in steps of 4 although each slot holds a whole pointer. Offset 4 is the second
    // slot and offset 8 the third, and filling one must leave its neighbours alone.
    ASSERT_TRUE(WinSetWindowPtr(hwnd, 4, &a));
    ASSERT_TRUE(WinSetWindowPtr(hwnd, 8, &b));
    EXPECT_EQ(WinQueryWindowPtr(hwnd, 4), &a);
    EXPECT_EQ(WinQueryWindowPtr(hwnd, 8), &b);
    EXPECT_EQ(WinQueryWindowPtr(hwnd, 0), h);

    /* A 32-bit store fills the whole slot, zero-extended; a 32-bit read gives the low half. */
    ASSERT_TRUE(WinSetWindowULong(hwnd, 4, 0xDEADBEEFu));
    EXPECT_EQ(WinQueryWindowPtr(hwnd, 4), reinterpret_cast<PVOID>(uintptr_t{0xDEADBEEFu}));
    ASSERT_TRUE(WinSetWindowPtr(hwnd, 8, reinterpret_cast<PVOID>(uintptr_t{0x123456789ABCull})));
    // The stored value 0x123456789ABC loses its upper part 0x1234 in a 32-bit read, which leaves
    // 0x56789ABC.
    EXPECT_EQ(WinQueryWindowULong(hwnd, 8), 0x56789ABCu);

    struct Bad {
        LONG offset;
    };
    // In turn: the first offset past the 12 bytes, one that is not a multiple of 4, a negative one
    // outside the words, and one far beyond the end. Each must be refused for writing and read as
    // null.
    for (Bad bad : {Bad{12}, Bad{2}, Bad{-100}, Bad{1 << 20}}) {
        SCOPED_TRACE(bad.offset);
        EXPECT_FALSE(WinSetWindowPtr(hwnd, bad.offset, &a));
        EXPECT_FALSE(WinSetWindowULong(hwnd, bad.offset, 1));
        EXPECT_EQ(WinQueryWindowPtr(hwnd, bad.offset), nullptr);
    }

    EXPECT_EQ(WinQueryWindowUShort(hwnd, QWS_ID), 1010);
    EXPECT_EQ(WinQueryWindowULong(hwnd, QWL_STYLE), 0u);
    ASSERT_TRUE(WinSetWindowULong(hwnd, QWL_STYLE, WS_VISIBLE));
    EXPECT_EQ(WinQueryWindowULong(hwnd, QWL_STYLE), WS_VISIBLE);
    EXPECT_EQ(WinQueryWindowPtr(hwnd, QWP_PFNWP), reinterpret_cast<PVOID>(TestWndProc));
    EXPECT_EQ(WinQueryWindowPtr(hwnd, QWL_HMQ), reinterpret_cast<PVOID>(hmq_));

    /* Words of a window of another thread are written from here, as the background worker
     * stores its results in the list windows. */
    Handler other;
    WindowThread t(other);
    ASSERT_TRUE(WinSetWindowPtr(t.hwnd(), 4, &a));
    // Read back on the window's own thread, to show that the value stored from here is visible
    // there.
    EXPECT_EQ(pm::RunOnWindowThread(t.hwnd(), [&] { return MRFROMP(WinQueryWindowPtr(t.hwnd(), 4)); }),
              MRFROMP(&a));
}

TEST_F(WinMsg, DestroyedHandlesStayInvalidAfterTheirSlotIsReused)
{
    std::vector<HWND> destroyed;
    Handler h = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        // Records the order of destruction. The parent hears of it first, then its children from
        // the top down, which puts the newer child2 before child1, and the grandchild follows its
        // own parent.
        if (msg == WM_DESTROY)
            destroyed.push_back(hwnd);
        if (msg == kPing)
            return MRFROMLONG(1);
        return nullptr;
    };
    HWND parent = CreateTestWindow(Make(h));
    HWND child1 = CreateTestWindow(Make(h), parent, 11);
    HWND child2 = CreateTestWindow(Make(h), parent, 12);
    HWND grandchild = CreateTestWindow(Make(h), child1, 21);
    EXPECT_EQ(WinQueryWindow(child1, QW_PARENT), parent);
    EXPECT_EQ(WinQueryWindow(parent, QW_PARENT), HWND_OBJECT);
    EXPECT_EQ(WinQueryWindow(parent, QW_TOP), child2) << "the newest child is on top";
    EXPECT_EQ(WinQueryWindow(child2, QW_NEXT), child1);
    EXPECT_EQ(WinWindowFromID(parent, 11), child1);
    EXPECT_EQ(WinWindowFromID(parent, 21), NULLHANDLE) << "direct children only";

    ASSERT_TRUE(WinDestroyWindow(parent));
    EXPECT_EQ(destroyed, (std::vector<HWND>{parent, child2, child1, grandchild}));
    for (HWND gone : {parent, child1, child2, grandchild})
        EXPECT_FALSE(WinIsWindow(hab_, gone));

    /* New windows take the freed slots; the old handles must not reach them. */
    std::vector<HWND> fresh;
    // As many new windows as were destroyed, so that the freed slots are taken again.
    for (int i = 0; i < 4; ++i)
        fresh.push_back(CreateTestWindow(Make(h)));
    for (HWND gone : {parent, child1, child2, grandchild}) {
        for (HWND f : fresh)
            EXPECT_NE(gone, f);
        EXPECT_EQ(WinSendMsg(gone, kPing, 0, 0), nullptr);
        EXPECT_EQ(WinQueryWindowPtr(gone, 0), nullptr);
    }
    // The new windows must answer, so the zero answers of the old handles cannot come from a
    // handler that answers nothing.
    for (HWND f : fresh)
        EXPECT_EQ(LONGFROMMR(WinSendMsg(f, kPing, 0, 0)), 1u);
}

TEST_F(WinMsg, CreationFailsWhenWmCreateAnswersTrue)
{
    int destroys = 0;
    Handler refuse = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        // TRUE from WM_CREATE refuses the window. The creator gets NULLHANDLE, and the window that
        // never came to be gets no WM_DESTROY.
        if (msg == WM_CREATE)
            return MRFROMLONG(TRUE);
        if (msg == WM_DESTROY)
            ++destroys;
        return nullptr;
    };
    EXPECT_EQ(CreateTestWindow(Make(refuse)), NULLHANDLE);
    EXPECT_EQ(destroys, 0);
    EXPECT_EQ(WinCreateWindow(HWND_OBJECT, "NoSuchClass", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP,
                              0, nullptr, nullptr),
              NULLHANDLE);

    /* WM_CREATE sees its control data and the creation record. */
    Handler look = [&](HWND, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_CREATE) {
            // The control data arrives twice, as mp1 and inside the creation record, and both must
            // be the same pointer.
            auto *cs = static_cast<PCREATESTRUCT>(PVOIDFROMMP(mp2));
            EXPECT_EQ(cs->pCtlData, PVOIDFROMMP(mp1));
            EXPECT_EQ(cs->id, 1009u);
            EXPECT_EQ(cs->hwndParent, HWND_OBJECT);
        }
        return nullptr;
    };
    EXPECT_NE(CreateTestWindow(Make(look), HWND_OBJECT, 1009), NULLHANDLE);
}

TEST_F(WinMsg, DestroyFromAnotherThreadRunsOnTheWindowsThread)
{
    std::atomic<TID> destroyedOn{0};
    Handler h = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg == WM_DESTROY)
            destroyedOn = pm::CurrentTid();
        return nullptr;
    };
    // WinDestroyWindow returns only after the window's thread has handled WM_DESTROY, so
    // destroyedOn can be checked right after it. The thread's loop is still running then and is
    // ended by the destructor.
    WindowThread b(h);
    ASSERT_TRUE(WinDestroyWindow(b.hwnd()));
    EXPECT_EQ(destroyedOn.load(), b.tid());
    EXPECT_FALSE(WinIsWindow(hab_, b.hwnd()));
}

TEST_F(WinMsg, WaitsOnSemaphoresServeSendsThatArriveMeanwhile)
{
    struct Case {
        const char *name;
        bool mutex;
    };
    for (const Case &c : {Case{"WinWaitEventSem", false}, Case{"WinRequestMutexSem", true}}) {
        SCOPED_TRACE(c.name);
        HEV hev;
        HMTX hmtx;
        ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
        ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), NO_ERROR);
        std::atomic<TID> servedOn{0};
        Handler h = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
            if (msg != kPing)
                return nullptr;
            servedOn = pm::CurrentTid();
            return MRFROMLONG(42);
        };
        HWND hwnd = CreateTestWindow(Make(h));
        HEV owned;
        ASSERT_EQ(DosCreateEventSem(nullptr, &owned, 0, FALSE), NO_ERROR);
        std::atomic<ULONG> answer{0};
        // The sender owns the mutex before it posts owned, so in the mutex case the main thread is
        // sure to have to wait. The same thread must release it, as a mutex semaphore belongs to
        // the thread that requested it.
        std::thread sender([&] {
            DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
            DosPostEventSem(owned);
            DosSleep(20); /* let the main thread get into its wait */
            answer = LONGFROMMR(WinSendMsg(hwnd, kPing, 0, 0));
            /* Only a served send gets here while the main thread still waits. */
            if (c.mutex)
                DosReleaseMutexSem(hmtx);
            else
                DosPostEventSem(hev);
        });
        ASSERT_EQ(DosWaitEventSem(owned, 10000), NO_ERROR);
        if (c.mutex) {
            // If this wait did not serve sends, the sender would never reach its release, and the
            // call would run into its 30-second limit instead of returning NO_ERROR.
            EXPECT_EQ(WinRequestMutexSem(hmtx, 30000), NO_ERROR);
            DosReleaseMutexSem(hmtx);
        } else {
            EXPECT_EQ(WinWaitEventSem(hev, 30000), NO_ERROR);
        }
        sender.join();
        EXPECT_EQ(answer.load(), 42u);
        EXPECT_EQ(servedOn.load(), pm::CurrentTid());
        // The handler refers to variables of this round of the loop, so the window goes before
        // they do.
        WinDestroyWindow(hwnd);
        DosCloseEventSem(hev);
        DosCloseEventSem(owned);
        DosCloseMutexSem(hmtx);
    }
}

TEST_F(WinMsg, NotificationsAreSentFromMessagesAndPostedFromUserInput)
{
    std::vector<ULONG> got;
    Handler owner = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg != WM_CONTROL)
            return nullptr;
        got.push_back(msg);
        return MRFROMLONG(5);
    };
    Handler none;
    HWND hwndOwner = CreateTestWindow(Make(owner));
    HWND control = WinCreateWindow(hwndOwner, kClass, "", 0, 0, 0, 0, 0, hwndOwner, HWND_TOP, 3,
                                   Make(none), nullptr);
    ASSERT_NE(control, NULLHANDLE);
    EXPECT_EQ(WinQueryWindow(control, QW_OWNER), hwndOwner);

    // The last argument chooses the way. With false the owner is sent the message and its answer 5
    // comes back; with true it is posted, and the result 1 only says that the post succeeded.
    EXPECT_EQ(LONGFROMMR(pm::NotifyOwner(control, WM_CONTROL, 0, 0, false)), 5u);
    EXPECT_EQ(got.size(), 1u) << "sent: arrived before the call returned";
    EXPECT_EQ(LONGFROMMR(pm::NotifyOwner(control, WM_CONTROL, 0, 0, true)), 1u);
    EXPECT_EQ(got.size(), 1u) << "posted: still queued";
    Drain();
    EXPECT_EQ(got.size(), 2u);
}

/* A post with a block of its own: the receiver reads its own copy however many are queued,
 * also when its procedure first runs a loop of its own that handles the others. */
TEST_F(WinMsg, PostedBlocksLiveUntilTheirMessageIsHandled)
{
    constexpr ULONG kPosts = 600;
    std::vector<ULONG> seen;
    Handler h = [&](HWND, ULONG msg, MPARAM, MPARAM mp2) -> MRESULT {
        if (msg != kPing)
            return nullptr;
        const auto *value = static_cast<const ULONG *>(PVOIDFROMMP(mp2));
        const ULONG before = *value;
        // The message with value 0 is dispatched first and handles the 599 others from inside its
        // own procedure. Its block must still read 0 afterwards, and it is recorded last, so the
        // expected order is 1 to 599 and then 0.
        if (before == 0)
            Drain();
        EXPECT_EQ(*value, before);
        seen.push_back(*value);
        return nullptr;
    };
    HWND own = CreateTestWindow(Make(h));
    for (ULONG i = 0; i < kPosts; ++i) {
        ULONG v = i;
        ASSERT_TRUE(pm::PostWithBlock(own, kPing, nullptr, &v, sizeof v));
        // Overwritten at once, so a receiver that was given the address of v instead of a copy
        // would not see its own value.
        v = 0xDEAD;
    }
    Drain();
    std::vector<ULONG> expected;
    for (ULONG i = 1; i < kPosts; ++i)
        expected.push_back(i);
    expected.push_back(0);
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(pm::PostWithBlock(NULLHANDLE, kPing, nullptr, &expected, sizeof expected));
}

TEST_F(WinMsg, TheLastTerminateStopsTheDisplayAndTheNextInitializeStartsIt)
{
    /* The fixture holds one anchor block; a second one on this thread is the same. */
    EXPECT_EQ(WinInitialize(0), hab_);
    // Each WinInitialize needs its own WinTerminate. This one matches the repeated call above, so
    // the fixture's anchor block and the display thread remain.
    EXPECT_TRUE(WinTerminate(hab_));
    const TID before = pm::DisplayTid();
    EXPECT_NE(before, 0u);
    WinDestroyMsgQueue(hmq_);
    // The last count is given back here. The display thread is gone when the call returns, its id
    // reads 0, and one more WinTerminate is refused.
    ASSERT_TRUE(WinTerminate(hab_));
    EXPECT_EQ(pm::DisplayTid(), 0u);
    EXPECT_FALSE(WinTerminate(hab_));

    // The new handles go into the fixture's members, so that TearDown releases these and not the
    // ones already given up.
    hab_ = WinInitialize(0);
    ASSERT_NE(hab_, NULLHANDLE);
    EXPECT_NE(pm::DisplayTid(), 0u);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, NULLHANDLE);
    EXPECT_EQ(WinCreateMsgQueue(hab_, 0), NULLHANDLE) << "one queue per thread";
    Handler h = [](HWND, ULONG msg, MPARAM, MPARAM) { return msg == kPing ? MRFROMLONG(3) : nullptr; };
    // The class is not registered again: a registration made before the restart still serves a
    // window on the new display thread.
    HWND d = pm::CreateDisplayWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                     HWND_TOP, 0, Make(h), nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(d, kPing, 0, 0)), 3u);
}

} // namespace
