/* The test kit: helpers the tests of every subsystem share.
 *
 * Everything here drives the layer through the code paths the program uses: traces arrive
 * through the real trace queue, message boxes are shown and clicked on the display thread,
 * keys and clicks go through the widgets' own event translation, menus open and are chosen
 * as a user would. The kit holds no Qt type; include it from any test. */
#ifndef TESTS_KIT_TESTKIT_H
#define TESTS_KIT_TESTKIT_H

#include "pm/dos/dosproc.h"
#include "pm/dos/dosqueue.h"
#include "pm/dos/dossem.h"
#include "pm/win/menu_internal.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/pmmenu.h"
#include "pm/win/pmwin.h"
#include "tests/kit/boxes.h"
#include "tests/kit/faces.h"
#include "tests/kit/menus.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace testkit {

using namespace std::chrono_literals;

/* A fresh, empty directory in this process's scratch area ($TMPDIR/tvredit-tests-PID-XXXXXX,
 * private to the process and removed at its end with everything in it). A test may remove
 * it earlier with RemoveTree. */
std::string TempDir(const std::string &tag);

/* Removes the process's scratch area with everything in it; the test programs' main calls it
 * last. Only the process that made the area removes it (not a child forked from it). */
void RemoveScratchArea();

/* Removes a directory tree; used by tests to clean their scratch directories. */
void RemoveTree(const std::string &path);

/* Makes sure the process's runtime directory (where the trace queue and every other queue
 * live) is a private scratch directory of the tests: when XDG_RUNTIME_DIR already names a
 * directory in the scratch area of a test process (this one, or the test that started this
 * program) it stays, otherwise it is set to a fresh one, so no test line ever reaches a trace
 * viewer the user runs. Answers the directory. It changes the environment: call it (or create
 * the first TraceCapture) before the process's first trace call and before other threads
 * start, from the test's own thread. */
std::string PrivateRuntimeDir();

/* Waits until done() answers true, asking it every few milliseconds, and serves the messages
 * sent to the calling thread meanwhile (so a window thread that sends to the test's thread
 * while the test waits for it cannot deadlock). Answers done()'s last answer. Not for the
 * display thread. */
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s);

/* Ends the whole test program (exit code 3, with a note naming `what`) when it is still alive
 * after `limit`: a deadlock fails the run instead of hanging it. Scope it around the part
 * that might hang. */
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit, std::string what = "the test");
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

/* ---- traces ----------------------------------------------------------------------------- */

/* A trace viewer inside the test process: owns "\QUEUES\PRINTF32" for its lifetime and
 * collects every line on a reader thread. Only one can own the queue at a time.
 *
 * Lines of this process are in the queue when their printf returns, so Lines() and the other
 * readers first let the reader thread catch up with everything sent so far; lines of another
 * process (a tool the test runs) come when they come: wait for them with WaitFor. */
class TraceCapture {
public:
    struct Line {
        std::string text;   /* without the line's terminating zero */
        bool bell = false;  /* the line rang the bell (sent with a negative length) */
        PID pid = 0;        /* the sending process */
        std::time_t sent = 0;
    };

    /* Takes the private runtime directory (PrivateRuntimeDir) and creates the queue; a
     * failure is a test failure, and ok() tells it. */
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    bool ok() const { return queue_ != NULLHANDLE; }

    /* Every line since the start or the last Clear, oldest first. */
    std::vector<Line> Records();
    std::vector<std::string> Lines();
    /* The texts of the lines that rang the bell. */
    std::vector<std::string> BellLines();
    bool Contains(std::string_view substring);

    /* Waits until a line containing substring has come (since the last Clear); true at
     * once when one is there already. */
    bool WaitFor(std::string_view substring, std::chrono::milliseconds timeout = 10s);
    /* Waits until at least n lines have come. */
    bool WaitForCount(size_t n, std::chrono::milliseconds timeout = 10s);

    /* Forgets the lines collected so far (after catching up, so none sent before is kept). */
    void Clear();

private:
    struct State;
    void CatchUp();
    std::shared_ptr<State> state_;
    HQUEUE queue_ = NULLHANDLE;
    std::thread reader_;
};

/* ---- message boxes ---------------------------------------------------------------------- */

using MessageBoxRecord = pm::testkit::MessageBoxRecord;

/* The message box responder. Its construction and destruction forget every record and queued
 * answer, so what one test leaves behind never answers the next test's box. */
class MessageBoxes {
public:
    MessageBoxes();
    ~MessageBoxes();
    MessageBoxes(const MessageBoxes &) = delete;
    MessageBoxes &operator=(const MessageBoxes &) = delete;

    /* The next boxes that open are answered with these buttons (MBID_*), one each, in order;
     * a box without such a button still ends with that id (its record says byButton false). */
    void AnswerNext(std::initializer_list<ULONG> mbids);
    void AnswerNext(ULONG mbid, size_t times = 1);

    /* Waits for a box that is open and unanswered and answers it. False when none opened. */
    bool AnswerOpen(ULONG mbid, std::chrono::milliseconds timeout = 10s);

    /* Waits until a box is open (shown and not answered) and answers its record. */
    std::optional<MessageBoxRecord> WaitForOpen(std::chrono::milliseconds timeout = 10s);
    /* Waits until at least n boxes were asked for and are answered. */
    bool WaitForAnswered(size_t n, std::chrono::milliseconds timeout = 10s);

    /* Every box asked for since construction or Clear, oldest first. */
    std::vector<MessageBoxRecord> Records() const;
    size_t Count() const { return Records().size(); }
    void Clear();
};

/* ---- alarms, beeps, the clock ----------------------------------------------------------- */

/* WinAlarm's record (WA_* types) from construction or Clear on. */
class Alarms {
public:
    Alarms();
    std::vector<ULONG> Log() const;
    void Clear();
};

/* DosBeep's record, (frequency, milliseconds) pairs, from construction or Clear on. */
class Beeps {
public:
    Beeps();
    std::vector<std::pair<ULONG, ULONG>> Log() const;
    void Clear();
};

/* The layer's clock standing still at a fixed local date and time (what DosGetDateTime and
 * every time stamp of the layer report) for the object's lifetime. Clocks nest: destruction
 * brings back the clock of the enclosing one, or the real clock. */
class Clock {
public:
    Clock(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);
    explicit Clock(std::chrono::system_clock::time_point at);
    ~Clock();
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    /* The clock moves on by d (and stands still there). */
    void Advance(std::chrono::system_clock::duration d);
    std::chrono::system_clock::time_point Now() const { return at_; }

private:
    std::chrono::system_clock::time_point at_;
    Clock *outer_ = nullptr;
};

/* ---- input ------------------------------------------------------------------------------ */

/* Keys as the user types them into the window's face, through the widget's key translation
 * and the window's procedure chain. Each answers false when the window has no face. */
namespace Keys {
/* A virtual key (VK_*) with modifiers (KC_SHIFT, KC_CTRL, KC_ALT). */
bool Press(HWND hwnd, USHORT vk, ULONG modifiers = 0);
bool Release(HWND hwnd, USHORT vk, ULONG modifiers = 0);
/* Press and release. */
bool Stroke(HWND hwnd, USHORT vk, ULONG modifiers = 0);
/* A character key, the character given in code page 850 (press and release). */
bool Char(HWND hwnd, char cp850, ULONG modifiers = 0);
/* A code page 850 text, key by key: '\n' is the new-line key, '\t' the tab key, '\b' the
 * backspace key, every other byte its character. */
bool Type(HWND hwnd, std::string_view cp850);
} // namespace Keys

/* The mouse on the window's face; points count from its bottom left. A context menu asked
 * for by the pointer first moves the pointer there (WinQueryPointerPos sees it). */
namespace Mouse {
bool Click(HWND hwnd, LONG x, LONG y, int button = 1);
bool DoubleClick(HWND hwnd, LONG x, LONG y, int button = 1);
/* The same at the middle of the window. */
bool Click(HWND hwnd, int button = 1);
bool DoubleClick(HWND hwnd, int button = 1);
/* The context menu request: by the pointer at (x, y), or by the keyboard. */
bool ContextMenu(HWND hwnd, LONG x, LONG y, bool byPointer = true, bool withShift = false);
/* The window manager's close button of a top-level window. */
bool Close(HWND hwnd);
} // namespace Mouse

/* Menus as the user works them: the open menu's items are chosen or clicked on the display
 * thread while the calling thread waits, serving its sends. */
namespace Menus {
using ShownItem = pm::testkit::ShownItem;
/* Chooses item id of menu or one of its sub-menus (a menu bar's need not be open; a pop-up
 * menu must be). */
bool Choose(HWND menu, ULONG id);
/* Clicks item id with the mouse; the menu that holds it must be open. */
bool Click(HWND menu, ULONG id);
/* Closes the open menus as a click outside would. */
void Dismiss(HWND menu);
bool IsOpen(HWND menu);
/* Waits until the menu's widget shows, as after a WinPopupMenu of another thread. */
bool WaitForOpen(HWND menu, std::chrono::milliseconds timeout = 10s);
/* The item as the widget shows it (found false when it is not there). */
ShownItem Item(HWND menu, USHORT id);
} // namespace Menus

/* ---- window threads --------------------------------------------------------------------- */

/* A thread the way the program runs its window threads: started with DosCreateThread, its
 * anchor block and message queue, then the message loop until WM_QUIT. It hosts windows of
 * another thread for a test: create them in setup or with Run. */
class WindowThread {
public:
    /* Starts the thread and waits until its queue is there; setup (may be empty) runs on it
     * before the loop. ok() is false when the thread or its queue could not be had. */
    explicit WindowThread(std::function<void()> setup = {});
    ~WindowThread(); /* Stop(); a thread abandoned here is a test failure */
    WindowThread(const WindowThread &) = delete;
    WindowThread &operator=(const WindowThread &) = delete;

    bool ok() const;
    TID tid() const;
    HAB hab() const;
    HMQ hmq() const;
    /* An object window of the thread: the target of Run and Post. */
    HWND host() const;

    /* Runs task on the thread as a message sent to its host window, and waits for it (serving
     * the caller's sends). False when the thread no longer takes messages; Call then answers
     * a value-initialised R. */
    bool Run(std::function<void()> task);
    template <class F> auto Call(F f) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        std::optional<R> result;
        Run([&] { result.emplace(f()); });
        return result ? std::move(*result) : R{};
    }
    /* Queues task for the thread's loop and returns at once. */
    bool Post(std::function<void()> task);

    /* Posts WM_QUIT and waits up to timeout for the loop to end and the thread to release its
     * queue and anchor block (the caller serves its sends meanwhile). A thread that does not
     * end in time is abandoned as the program abandons its threads (DosKillThread): its queue
     * is closed, and the answer is false. True also when it had stopped already. */
    bool Stop(std::chrono::milliseconds timeout = 20s);
    /* Waits up to timeout for the loop to end by a WM_QUIT from elsewhere (the code under
     * test ending its thread), without posting one or abandoning it. */
    bool WaitForEnd(std::chrono::milliseconds timeout = 20s);
    bool Stopped() const;
    /* The WM_QUIT that ended the loop (hwnd, mp1, mp2 as posted). */
    QMSG LastQuit() const;

    struct State; /* shared with the thread, which may outlive an abandoning Stop */

private:
    std::shared_ptr<State> state_;
};

/* ---- BBS directories -------------------------------------------------------------------- */

/* A BBS directory written by tools/mkbbs (its path in TVREDIT_MKBBS). */
struct BbsOptions {
    std::string dir;                 /* where; empty: a fresh scratch directory */
    unsigned seed = 1;
    std::optional<unsigned> messages;                          /* --messages */
    std::vector<std::pair<std::string, unsigned>> areaMessages; /* --area-messages NAME=N */
    std::vector<std::string> corruptions;                      /* --corrupt KIND[:AREA] */
    std::optional<unsigned> manifestMessages;                  /* --manifest-messages */
};

struct Bbs {
    bool ok = false;
    std::string dir;       /* the BBS directory, without trailing slash */
    std::string manifest;  /* its mkbbs-manifest.json */
    std::string error;     /* why not ok: the generator's error output */
};

/* Runs the generator (no shell in between: names go as they are). Test with
 * ASSERT_TRUE(bbs.ok) << bbs.error. The caller removes the directory. */
Bbs MakeBbs(const BbsOptions &options = {});

} // namespace testkit

#endif
