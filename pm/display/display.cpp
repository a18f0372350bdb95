/* The display thread.
 *
 * It owns the QApplication and runs its event loop; work reaches it as queued calls: a list
 * under our own mutex and an eventfd the loop watches, so no toolkit object is ever touched
 * by another thread. Its message queue is served from there too: whatever is sent or posted
 * to one of its windows kicks a queued call that serves the queue. While one of its own window
 * procedures waits for another thread, the wait serves the messages sent to it directly from
 * its queue, without a nested event loop.
 *
 * Only a caller that asks for it (the tests and benchmarks, with QT_QPA_PLATFORM=offscreen)
 * draws off screen. A program started without a display server to talk to says so on stderr
 * and ends with exit code 1, instead of running where nobody can see it.
 */
#include "pm/display/display.h"
#include "pm/dos/exit_internal.h"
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
#include <string>
#include <thread>
#include <vector>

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
    bool failed = false;        /* the toolkit could not reach the display server */
    std::vector<std::string> failure; /* what the toolkit said about it */
    bool unavailable = false;   /* under life: known to have no display; never tried again */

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
/* On the display thread while it builds the application object, which is where the toolkit
 * connects to the display server: what it says meanwhile is held back. */
thread_local std::vector<std::string> *t_heldBack = nullptr;

QtMessageHandler g_previousHandler = nullptr;

/* The application object lives on this thread by design; the toolkit's remark about it not
 * being the process's first thread is noise. */
void FilterMessages(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    if (text.contains(QLatin1String("was not created in the main() thread")))
        return;
    if (t_heldBack != nullptr) {
        if (type != QtFatalMsg) {
            std::string line = ctx.category != nullptr && std::strcmp(ctx.category, "default") != 0
                                   ? std::string(ctx.category) + ": "
                                   : std::string();
            t_heldBack->push_back(line + text.toStdString());
            return;
        }
        /* No display server: the toolkit would abort the process now, with advice to
         * reinstall it. The thread that started the display tells the user instead and
         * ends the process; this thread waits for that and never returns into the toolkit. */
        Display &d = TheDisplay();
        {
            std::lock_guard lk(d.mu);
            d.failed = true;
            d.failure = std::move(*t_heldBack);
        }
        d.cv.notify_all();
        for (;;)
            pause();
    }
    if (g_previousHandler)
        g_previousHandler(type, ctx, text);
    else
        fprintf(stderr, "%s\n", qPrintable(text));
}

bool EnvSet(const char *name)
{
    const char *v = getenv(name);
    return v != nullptr && *v != '\0';
}

enum class Start { Running, Failed, NoDisplay };

/* Tells the user that no display can be reached, with what the toolkit said about it, and
 * ends the process with exit code 1. */
[[noreturn]] void CannotOpenDisplay(const std::vector<std::string> &why)
{
    if (EnvSet("DISPLAY"))
        fprintf(stderr, "%s: cannot open display %s\n", program_invocation_short_name,
                getenv("DISPLAY"));
    else if (EnvSet("WAYLAND_DISPLAY"))
        fprintf(stderr, "%s: cannot open display %s\n", program_invocation_short_name,
                getenv("WAYLAND_DISPLAY"));
    else
        fprintf(stderr, "%s: cannot open display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                program_invocation_short_name);
    for (const std::string &line : why)
        fprintf(stderr, "  %s\n", line.c_str());
    DosExit(EXIT_PROCESS, 1);
    for (;;)
        pause(); /* not reached: DosExit does not return */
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
    std::vector<std::string> heldBack;
    t_heldBack = &heldBack;
    {
        QApplication app(argc, argv);
        t_heldBack = nullptr;
        /* It connected after all: what it said goes out as usual. */
        for (const std::string &line : heldBack)
            fprintf(stderr, "%s\n", line.c_str());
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

/* The toolkit's libraries (and the event loop library it runs on under a real display server)
 * are not built for the thread sanitizer, so it cannot see their own synchronisation between
 * the toolkit's pooled threads and reports races inside them. Every
 * program with the display (the tools, the benchmarks, the tests) sets aside only the races
 * whose stacks run through those libraries; ours are still reported. */
#if defined(__SANITIZE_THREAD__)
#define PM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PM_THREAD_SANITIZER 1
#endif
#endif

/* Before main runs, on the initial thread: at process end the display stops after the exit
 * list, whose routines may still need the display thread. */
const bool g_processEndArmed = [] {
    SetProcessEndStop(StopDisplay);
    return true;
}();

/* Starts the display thread unless it runs; when there is no display to open, why holds what
 * the toolkit said about it. */
Start TryStartDisplay(std::vector<std::string> &why)
{
    Display &d = TheDisplay();
    std::lock_guard life(d.life);
    if (d.unavailable)
        return Start::Failed;
    if (d.running) {
        std::unique_lock lk(d.mu);
        if (!d.finished)
            return Start::Running;
        lk.unlock();
        d.thread.join();
        d.running = false;
    }
    if (!EnvSet("QT_QPA_PLATFORM") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) {
        d.unavailable = true;
        return Start::NoDisplay;
    }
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
        d.failed = false;
        if (d.wakeFd < 0)
            d.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (d.wakeFd < 0)
            return Start::Failed;
    }
    SetProcessEndStop(StopDisplay);
    d.thread = std::thread([&d] { Body(d); });
    d.running = true;
    std::unique_lock lk(d.mu);
    d.cv.wait(lk, [&d] { return d.ready || d.finished || d.failed; });
    if (d.failed) {
        /* The thread waits for the end of the process; nothing is left to stop. */
        why = d.failure;
        lk.unlock();
        d.thread.detach();
        d.running = false;
        d.unavailable = true;
        return Start::NoDisplay;
    }
    return d.ready && !d.finished ? Start::Running : Start::Failed;
}

} // namespace

#ifdef PM_THREAD_SANITIZER
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libQt6Svg.so\n"
           "race:libQt6DBus.so\n"
           "race:libQt6XcbQpa.so\n"
           "race:libglib-2.0.so\n";
}
#endif

bool StartDisplay()
{
    if (t_isDisplay)
        return true;
    std::vector<std::string> why;
    switch (TryStartDisplay(why)) {
    case Start::Running:
        return true;
    case Start::Failed:
        return false;
    case Start::NoDisplay:
        break;
    }
    /* Outside the display's locks: the exit list may still ask for the display (and is
     * answered false). */
    CannotOpenDisplay(why);
}

void StopDisplay()
{
    if (t_isDisplay)
        return;
    Display &d = TheDisplay();
    std::lock_guard life(d.life);
    if (!d.running)
        return;
    /* exit, not quit: a quit asks every top-level widget to close first, and a face answers
     * that by passing WM_CLOSE to its window's procedure instead, which cancels the quit. */
    PostToDisplay([] { QCoreApplication::exit(0); });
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
