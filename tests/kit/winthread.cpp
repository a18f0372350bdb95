/* Window threads for the tests. */
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

namespace testkit {

namespace {

constexpr const char kHostClass[] = "TestkitHost";
constexpr ULONG kRunTask = WM_USER + 1;  /* mp1: std::function<void()> of the sender */
constexpr ULONG kPostTask = WM_USER + 2; /* mp1: a std::function<void()> the host frees */

// Runs on the window thread, called by WinDispatchMsg for posted tasks and by the queue's send
// handling for Run, so both kinds of task execute where the host window lives.
MRESULT EXPENTRY HostWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case kRunTask:
        (*static_cast<std::function<void()> *>(PVOIDFROMMP(mp1)))();
        // Run reads a null reply as failure, so a finished task has to answer nonzero.
        return MRFROMLONG(TRUE);
    case kPostTask: {
        // Owned before the call, so the task is freed even if it throws.
        std::unique_ptr<std::function<void()>> task(
            static_cast<std::function<void()> *>(PVOIDFROMMP(mp1)));
        (*task)();
        return nullptr;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

// Held jointly by the WindowThread object and its thread, so a thread that outlives the object
// still finds valid memory. `setup` and `ended` are filled in before the thread starts and are
// read without the lock; what both sides touch later goes through `mu`.
struct WindowThread::State {
    std::function<void()> setup;
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false; /* the thread has its queue and host window, or has given up */
    bool ok = false;
    bool stopped = false;
    bool abandoned = false;
    TID tid = 0;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND host = NULLHANDLE;
    QMSG quit{};
    HEV ended = NULLHANDLE; /* posted once the thread has released its queue and anchor block */
};

namespace {

void APIENTRY WindowThreadMain(uintptr_t param)
{
    // Takes over the heap copy the constructor made, keeps a share of its own until the thread
    // returns, and drops the carrier.
    std::unique_ptr<std::shared_ptr<WindowThread::State>> handed(
        reinterpret_cast<std::shared_ptr<WindowThread::State> *>(param));
    const std::shared_ptr<WindowThread::State> s = *handed;
    handed.reset();

    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : NULLHANDLE;
    HWND host = NULLHANDLE;
    if (hmq && WinRegisterClass(hab, kHostClass, HostWndProc, 0, 0))
        host = WinCreateWindow(HWND_OBJECT, kHostClass, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0,
                               nullptr, nullptr);
    // Runs after the host exists and before `ready` is set, so the constructor normally returns
    // with the setup done. Without a host it is skipped, but `ready` is still reported so that the
    // constructor does not sit out its whole wait.
    if (host && s->setup)
        s->setup();
    {
        std::lock_guard lk(s->mu);
        s->hab = hab;
        s->hmq = hmq;
        s->host = host;
        s->ok = host != NULLHANDLE;
        s->ready = true;
    }
    s->cv.notify_all();

    QMSG qmsg{};
    if (host) {
        // WM_QUIT makes WinGetMsg return FALSE and leaves that message in `qmsg`, which LastQuit
        // later hands out. With no host the loop is skipped and `qmsg` stays zeroed.
        while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
            WinDispatchMsg(hab, &qmsg);
    }
    {
        std::lock_guard lk(s->mu);
        s->quit = qmsg;
    }
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
    // Comes last: whoever wakes on it may count on the queue and anchor block being released.
    DosPostEventSem(s->ended);
}

} // namespace

WindowThread::WindowThread(std::function<void()> setup) : state_(std::make_shared<State>())
{
    state_->setup = std::move(setup);
    // On either failure below no thread exists, so `stopped` is set at once: Stop then returns
    // true without waiting, and the destructor reports nothing further.
    if (DosCreateEventSem(nullptr, &state_->ended, 0, FALSE) != NO_ERROR) {
        ADD_FAILURE() << "no event semaphore for a window thread";
        state_->ready = state_->stopped = true;
        return;
    }
    auto handed = std::make_unique<std::shared_ptr<State>>(state_);
    TID tid = 0;
    if (DosCreateThread(&tid, WindowThreadMain, reinterpret_cast<uintptr_t>(handed.get()), 0,
                        0) != NO_ERROR) {
        ADD_FAILURE() << "cannot start a window thread";
        state_->ready = state_->stopped = true;
        return;
    }
    handed.release(); /* the thread owns it now */
    std::unique_lock lk(state_->mu);
    state_->tid = tid;
    /* The setup may send to the caller's windows: wait serving. */
    lk.unlock();
    WaitUntil(
        [this] {
            std::lock_guard l(state_->mu);
            return state_->ready;
        },
        60s);
}

WindowThread::~WindowThread()
{
    if (!Stopped() && !Stop())
        ADD_FAILURE() << "a window thread did not end and was abandoned";
    /* An abandoned thread still posts its end: its semaphore stays. */
    if (state_->ended && !state_->abandoned)
        DosCloseEventSem(state_->ended);
}

bool WindowThread::ok() const
{
    std::lock_guard lk(state_->mu);
    // `ok` keeps its value after the end, so `stopped` has to be asked as well.
    return state_->ok && !state_->stopped;
}

TID WindowThread::tid() const
{
    std::lock_guard lk(state_->mu);
    return state_->tid;
}

HAB WindowThread::hab() const
{
    std::lock_guard lk(state_->mu);
    return state_->hab;
}

HMQ WindowThread::hmq() const
{
    std::lock_guard lk(state_->mu);
    return state_->hmq;
}

HWND WindowThread::host() const
{
    std::lock_guard lk(state_->mu);
    return state_->host;
}

// Passing the address of a local is fine because WinSendMsg returns only after the host has
// handled the message. False means there was no host or no nonzero reply.
bool WindowThread::Run(std::function<void()> task)
{
    const HWND h = host();
    return h && WinSendMsg(h, kRunTask, MPFROMP(&task), nullptr) != nullptr;
}

// Does not wait for the task. If posting fails, `heap` still owns the copy and frees it here.
bool WindowThread::Post(std::function<void()> task)
{
    const HWND h = host();
    auto heap = std::make_unique<std::function<void()>>(std::move(task));
    if (!h || !WinPostMsg(h, kPostTask, MPFROMP(heap.get()), nullptr))
        return false;
    heap.release(); /* the host frees it */
    return true;
}

// May be called again: once stopped, it only repeats whether the thread ended by itself (true) or
// was abandoned (false).
bool WindowThread::Stop(std::chrono::milliseconds timeout)
{
    HMQ hmq;
    {
        std::lock_guard lk(state_->mu);
        if (state_->stopped)
            return !state_->abandoned;
        hmq = state_->hmq;
    }
    // Goes to the queue rather than to a window, so it ends the loop directly. A thread that got
    // no queue ends unasked.
    if (hmq)
        WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
    if (WaitForEnd(timeout))
        return true;
    TID tid;
    {
        std::lock_guard lk(state_->mu);
        tid = state_->tid;
        // Set before the kill, so that later calls return at once, Run and Post find no host, and
        // the destructor leaves the semaphore open.
        state_->stopped = state_->abandoned = true;
        state_->host = NULLHANDLE;
    }
    DosKillThread(tid); /* abandoned: its queue is closed, it receives nothing more */
    DosWaitThread(&tid, DCWW_WAIT);
    return false;
}

// Only waits; something else must make the loop quit. A timeout changes no state, so the caller
// can wait again or go on to Stop.
bool WindowThread::WaitForEnd(std::chrono::milliseconds timeout)
{
    TID tid;
    {
        std::lock_guard lk(state_->mu);
        if (state_->stopped)
            return !state_->abandoned;
        tid = state_->tid;
    }
    // Waited for without holding `mu`, which the thread needs to store its quit message before it
    // can post the semaphore.
    if (WinWaitEventSem(state_->ended, static_cast<ULONG>(timeout.count())) != NO_ERROR)
        return false;
    if (tid)
        DosWaitThread(&tid, DCWW_WAIT); /* its id is free again */
    std::lock_guard lk(state_->mu);
    state_->stopped = true;
    state_->host = NULLHANDLE;
    return true;
}

bool WindowThread::Stopped() const
{
    std::lock_guard lk(state_->mu);
    return state_->stopped;
}

// All zero until the thread has left its message loop.
QMSG WindowThread::LastQuit() const
{
    std::lock_guard lk(state_->mu);
    return state_->quit;
}

} // namespace testkit
