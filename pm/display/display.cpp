/* The display thread.
 *
 * It owns the QApplication and runs its event loop; work reaches it as queued calls: a list
 * under our own mutex and an eventfd the loop watches, so no toolkit object is ever touched
 * by another thread. Its message queue is served from there too: whatever is sent or posted
 * to one of its windows kicks a queued call that serves the queue. While one of its own window
 * procedures waits for another thread, the wait serves the messages sent to it directly from
 * its queue, without a nested event loop.
 */
#include "pm/display/display.h"
#include "pm/win/win_internal.h"

#include <QApplication>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <deque>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace pm {
namespace {

/* How long a stop waits for the event loop to wind down before it lets the thread go. */
constexpr std::chrono::seconds kStopTimeout{10};

struct Display {
    std::mutex life; /* one start or stop at a time */

    std::mutex mu;
    std::condition_variable cv;
    bool taking = false;                    /* the event loop takes calls */
    std::deque<std::function<void()>> calls; /* queued for the event loop */
    int wakeFd = -1; /* an eventfd the loop watches: written when calls become non-empty */
    bool ready = false;
    bool finished = false;

    bool running = false; /* under life: a thread was started and not yet stopped */
    std::thread thread;
    std::atomic<TID> tid{0};
};

Display &TheDisplay()
{
    static Immortal<Display> display;
    return display.get();
}

thread_local bool t_isDisplay = false;

QtMessageHandler g_previousHandler = nullptr;

/* The application object lives on this thread by design; the toolkit's remark about it not
 * being the process's first thread is noise. */
void FilterMessages(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    if (text.contains(QLatin1String("was not created in the main() thread")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, ctx, text);
    else
        fprintf(stderr, "%s\n", qPrintable(text));
}

/* Runs the calls queued so far, on the display thread. */
void RunCalls(Display &d)
{
    uint64_t count;
    while (read(d.wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::deque<std::function<void()>> calls;
    {
        std::lock_guard lk(d.mu);
        calls.swap(d.calls);
    }
    for (std::function<void()> &fn : calls)
        fn();
}

void Body(Display &d)
{
    t_isDisplay = true;
    d.tid = CurrentTid();
    static int argc = 1;
    static char name[] = "tvredit";
    static char *argv[] = {name, nullptr};
    {
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        QSocketNotifier wake(d.wakeFd, QSocketNotifier::Read);
        QObject::connect(&wake, &QSocketNotifier::activated, [&d] { RunCalls(d); });
        OpenDisplayQueue([] { PostToDisplay(ServeDisplayQueue); });
        SetBeepSounder([](ULONG, ULONG) { PostToDisplay([] { QApplication::beep(); }); });
        {
            std::lock_guard lk(d.mu);
            d.taking = true;
            d.ready = true;
        }
        d.cv.notify_all();
        app.exec();
        {
            std::lock_guard lk(d.mu);
            d.taking = false;
            d.calls.clear();
        }
        SetBeepSounder({});
        CloseDisplayQueue();
    }
    d.tid = 0;
    {
        std::lock_guard lk(d.mu);
        d.finished = true;
    }
    d.cv.notify_all();
}

void StopAtExit()
{
    StopDisplay();
}

/* Registered before main runs, so that at process end it runs after the exit list, whose
 * routines may still need the display thread. */
const bool g_stopAtExit = [] { return std::atexit(StopAtExit) == 0; }();

} // namespace

bool StartDisplay()
{
    if (t_isDisplay)
        return true;
    Display &d = TheDisplay();
    std::lock_guard life(d.life);
    if (d.running) {
        std::unique_lock lk(d.mu);
        if (!d.finished)
            return true;
        lk.unlock();
        d.thread.join();
        d.running = false;
    }
    /* Without a display server to talk to, the toolkit draws off screen. */
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (g_previousHandler == nullptr) {
        g_previousHandler = qInstallMessageHandler(FilterMessages);
        if (g_previousHandler == nullptr)
            g_previousHandler = [](QtMsgType, const QMessageLogContext &, const QString &text) {
                fprintf(stderr, "%s\n", qPrintable(text));
            };
    }
    {
        std::lock_guard lk(d.mu);
        d.ready = false;
        d.finished = false;
        if (d.wakeFd < 0)
            d.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (d.wakeFd < 0)
            return false;
    }
    d.thread = std::thread([&d] { Body(d); });
    d.running = true;
    std::unique_lock lk(d.mu);
    d.cv.wait(lk, [&d] { return d.ready || d.finished; });
    return d.ready && !d.finished;
}

void StopDisplay()
{
    if (t_isDisplay)
        return;
    Display &d = TheDisplay();
    std::lock_guard life(d.life);
    if (!d.running)
        return;
    PostToDisplay([] { QCoreApplication::quit(); });
    std::unique_lock lk(d.mu);
    const bool ended = d.cv.wait_for(lk, kStopTimeout, [&d] { return d.finished; });
    lk.unlock();
    if (ended)
        d.thread.join();
    else
        d.thread.detach(); /* stuck in a window procedure: let it go, as an abandoned thread */
    d.running = false;
}

bool IsDisplayThread()
{
    return t_isDisplay;
}

TID DisplayTid()
{
    return TheDisplay().tid.load();
}

bool PostToDisplay(std::function<void()> fn)
{
    Display &d = TheDisplay();
    bool first;
    {
        std::lock_guard lk(d.mu);
        if (!d.taking)
            return false;
        first = d.calls.empty();
        d.calls.push_back(std::move(fn));
    }
    if (first) {
        const uint64_t one = 1;
        while (write(d.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    return true;
}

} // namespace pm
