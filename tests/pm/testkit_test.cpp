/* The test kit itself: each helper through the layer's real paths. */
#include <stdio.h>

#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

/* Last: the C++ library's <cstdio> takes a printf macro away. */
#include "diag/printf.h"

namespace {

using namespace std::chrono_literals;

/* Messages a client window got, recorded on its own thread. */
struct Event {
    // LONGFROMMP turns both parameters into plain numbers, so a test can mask and shift them long
    // after the message itself is gone.
    ULONG msg;
    ULONG mp1;
    ULONG mp2;
};
// Guards g_events, because RecordingProc appends on whichever thread owns the window while the
// test's thread reads or clears the list.
std::mutex g_mu;
std::vector<Event> g_events;

// Returns a copy made under the lock, so callers loop over it or index it without holding g_mu.
// Each call is a new snapshot, and two calls in a row may differ while a window thread is still
// recording.
std::vector<Event> Events()
{
    std::lock_guard lk(g_mu);
    return g_events;
}

// Searches one snapshot for the message. It looks at the whole history since SetUp cleared the
// list, which makes it fit as a condition for WaitUntil: once true, it stays true for the rest of
// the test.
bool Got(ULONG msg)
{
    for (const Event &e : Events())
        if (e.msg == msg)
            return true;
    return false;
}

// The five listed messages are recorded and answered here without reaching WinDefWindowProc. For
// WM_CLOSE this means no default close handling runs, so a test still has its window afterwards
// and destroys it itself.
MRESULT EXPENTRY RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CHAR:
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
    case WM_COMMAND:
    case WM_CLOSE: {
        std::lock_guard lk(g_mu);
        g_events.push_back({msg, LONGFROMMP(mp1), LONGFROMMP(mp2)});
        return nullptr;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The anchor block, message queue and window class are set up once on the test's thread and shared
// by the suite, so tests may create windows directly on that thread. Recorded events are the part
// that is reset for each test.
class TestKit : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        /* Before anything traces: the capture's rule. */
        runtime_ = testkit::PrivateRuntimeDir();
        config_ = testkit::TempDir("testkit-config");
        // Set before WinInitialize so that anything started from there on finds the scratch
        // directory. The last argument replaces a value inherited from the caller's environment.
        setenv("TVREDIT_CONFIG_DIR", config_.c_str(), 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "KitRecorder", RecordingProc, 0, 0);
    }
    static void TearDownTestSuite()
    {
        // The queue goes before the anchor block it was created from. The configuration directory
        // is removed last, when the window layer is down.
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(config_);
    }
    // Drops what the previous test recorded. Checks such as exactly one event, or Got answering
    // false at first, depend on this.
    void SetUp() override
    {
        std::lock_guard lk(g_mu);
        g_events.clear();
    }

    static inline std::string runtime_, config_;
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
};

TEST_F(TestKit, RuntimeDirectoryIsPrivateScratchAndKeptOnceSet)
{
    EXPECT_NE(runtime_.find("tvredit-tests"), std::string::npos);
    // The second call must return the same path. A new directory here would move XDG_RUNTIME_DIR
    // away from the one the suite started with.
    EXPECT_EQ(testkit::PrivateRuntimeDir(), runtime_) << "a scratch directory stays";
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), runtime_.c_str());
}

TEST_F(TestKit, TraceCaptureCollectsLinesOfEveryThreadAndMarksTheBell)
{
    // The capture has to exist before the first printf, since a trace call without a viewer sends
    // nothing that could be collected later.
    testkit::TraceCapture trace;
    ASSERT_TRUE(trace.ok());
    // TRACE_PREFIX takes the first two arguments: "Kit" becomes the padded name and 1 the number
    // in brackets, giving "Kit  [0001]    first".
    printf(TRACE_PREFIX "first\n", "Kit", 1);
    // The bell character is taken out of the text and kept as a mark on the line, so "rings\a the
    // bell" is stored as "rings the bell" and also shows up in BellLines.
    printf("rings\a the bell\n");
    /* Lines of this process are there as soon as their printf returned. */
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"Kit  [0001]    first", "rings the bell"}));
    EXPECT_EQ(trace.BellLines(), std::vector<std::string>{"rings the bell"});
    const std::vector<testkit::TraceCapture::Line> records = trace.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].pid, static_cast<PID>(getpid()));
    EXPECT_FALSE(records[0].bell);

    // Empties the record so that the WaitForCount(1) below is met by the window thread's line and
    // not by the two above.
    trace.Clear();
    EXPECT_TRUE(trace.Lines().empty());
    EXPECT_FALSE(trace.WaitFor("never", 50ms));
    testkit::WindowThread other;
    ASSERT_TRUE(other.ok());
    // Post does not wait for the function to run, so the line may arrive later. That is why
    // WaitFor follows and not a direct look at Lines.
    other.Post([] { printf("from the window thread %d\n", 7); });
    EXPECT_TRUE(trace.WaitFor("window thread 7"));
    EXPECT_TRUE(trace.WaitForCount(1));
}

TEST_F(TestKit, TraceCaptureReleasesTheQueue)
{
    {
        // The inner block ends the first capture's life, and its destructor gives the queue up.
        // The printf after it depends on that to find no viewer.
        testkit::TraceCapture first;
        ASSERT_TRUE(first.ok());
    }
    /* Without a viewer a trace call costs a lookup and reports nothing sent. */
    EXPECT_EQ(printf("nobody listens\n"), 0);
    testkit::TraceCapture second;
    ASSERT_TRUE(second.ok()) << "a later capture owns the queue again";
    printf("heard\n");
    EXPECT_EQ(second.Lines(), std::vector<std::string>{"heard"});

    /* Lines would be looked for elsewhere now: the capture says so instead of waiting. */
    setenv("XDG_RUNTIME_DIR", (runtime_ + "/moved").c_str(), 1);
    // The macro catches the test failure that Lines raises and passes only if there is exactly
    // one, nonfatal, with this text in it. Without it the expected complaint would fail this test.
    EXPECT_NONFATAL_FAILURE(second.Lines(), "XDG_RUNTIME_DIR changed");
    // Put back while the capture is still alive, so that its destructor and the tests that follow
    // use the suite's directory again.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
}

TEST_F(TestKit, MessageBoxesAnsweredInOrderAndWhileOpen)
{
    testkit::MessageBoxes boxes;
    // Answers are used up in order: the first box gets MBID_YES and the second MBID_CANCEL. They
    // must be queued beforehand, because WinMessageBox blocks this thread until its box is
    // answered.
    boxes.AnswerNext({MBID_YES, MBID_CANCEL});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Save?", "Editor", 17, MB_YESNO), MBID_YES);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Go on?", nullptr, 18, MB_OKCANCEL),
              MBID_CANCEL);

    /* A box of another thread, answered while it shows; its caller waits meanwhile. */
    testkit::WindowThread owner;
    ASSERT_TRUE(owner.ok());
    // Zero stands for no answer yet. The window thread stores the result when WinMessageBox
    // returns, and the wait below watches for a value other than zero.
    std::atomic<ULONG> answer{0};
    owner.Post([&] {
        answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "L\x94schen?", "Liste", 19,
                               MB_YESNO | MB_WARNING);
    });
    std::optional<testkit::MessageBoxRecord> open = boxes.WaitForOpen();
    // An assertion that ends the test, because the lines below read through the optional.
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text, "L\x94schen?");
    EXPECT_EQ(open->shownText, "L\xc3\xb6schen?") << "code page 850 at the widget";
    EXPECT_EQ(open->id, 19u);
    EXPECT_EQ(open->tid, owner.tid());
    EXPECT_TRUE(boxes.AnswerOpen(MBID_NO));
    // The count covers the whole life of the object: the two boxes answered in advance plus this
    // one.
    ASSERT_TRUE(boxes.WaitForAnswered(3));
    // The box being logged as answered and WinMessageBox returning on the other thread are
    // separate steps, so the stored answer needs a wait of its own.
    EXPECT_TRUE(testkit::WaitUntil([&] { return answer.load() != 0; }));
    EXPECT_EQ(answer.load(), ULONG{MBID_NO});

    const std::vector<testkit::MessageBoxRecord> log = boxes.Records();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].title, "Editor");
    EXPECT_EQ(log[0].style, ULONG{MB_YESNO});
    EXPECT_TRUE(log[1].byButton);
    EXPECT_FALSE(boxes.AnswerOpen(MBID_OK, 50ms)) << "none is open";
}

TEST_F(TestKit, AlarmsBeepsAndTheClock)
{
    testkit::Alarms alarms;
    testkit::Beeps beeps;
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    DosBeep(880, 1);
    EXPECT_EQ(alarms.Log(), std::vector<ULONG>{WA_ERROR});
    EXPECT_EQ(beeps.Log(), (std::vector<std::pair<ULONG, ULONG>>{{880, 1}}));
    alarms.Clear();
    EXPECT_TRUE(alarms.Log().empty());

    // Reads the date through DosGetDateTime and packs six fields into a vector, so that one
    // comparison covers the whole date and prints all of it on a mismatch.
    auto date = [] {
        DATETIME dt{};
        DosGetDateTime(&dt);
        return std::vector<int>{dt.year, dt.month, dt.day, dt.hours, dt.minutes, dt.seconds};
    };
    {
        testkit::Clock outer(1999, 12, 31, 23, 59, 58);
        EXPECT_EQ(date(), (std::vector<int>{1999, 12, 31, 23, 59, 58}));
        {
            // Without a time of day the clock stands at 12:00:00. Ending this block must bring
            // back the outer clock's time and not the real one.
            testkit::Clock inner(2001, 2, 3);
            EXPECT_EQ(date(), (std::vector<int>{2001, 2, 3, 12, 0, 0}));
        }
        EXPECT_EQ(date(), (std::vector<int>{1999, 12, 31, 23, 59, 58})) << "the outer clock again";
        // Three seconds from 23:59:58 on 31 December 1999 carry through every field, to 00:00:01
        // on 1 January 2000.
        outer.Advance(3s);
        EXPECT_EQ(date(), (std::vector<int>{2000, 1, 1, 0, 0, 1}));
    }
    EXPECT_GE(date()[0], 2024) << "the real clock again";
}

/* A frame with a recording client on a window thread, as the program's windows run. */
TEST_F(TestKit, KeysAndMouseReachTheClientOfAnotherThread)
{
    // Filled in by the function that runs on the window thread and read here after ok() has
    // answered. They are declared before the thread because the function holds references to them.
    HWND frame = NULLHANDLE, client = NULLHANDLE;
    testkit::WindowThread thread([&] {
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "KitRecorder", "Kit", 0,
                                   NULLHANDLE, 0, &client);
        WinSetWindowPos(frame, HWND_TOP, 10, 10, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    });
    ASSERT_TRUE(thread.ok());
    ASSERT_NE(client, NULLHANDLE);

    // Makes three key presses: the letter, byte 0x84 and the new line. With the Ctrl+F5 stroke
    // after it, that gives the four presses counted below.
    ASSERT_TRUE(testkit::Keys::Type(client, "a\x84\n"));
    ASSERT_TRUE(testkit::Keys::Stroke(client, VK_F5, KC_CTRL));
    ASSERT_TRUE(testkit::Mouse::Click(client, 20, 30));
    ASSERT_TRUE(testkit::Mouse::DoubleClick(client));
    // The double click is the last input sent, so the test takes its arrival as the sign that the
    // earlier keys and clicks are recorded too.
    ASSERT_TRUE(testkit::WaitUntil([] { return Got(WM_BUTTON1DBLCLK); }));

    std::vector<std::pair<ULONG, ULONG>> presses; /* (flags, mp2) of key presses */
    std::vector<ULONG> clicks;
    for (const Event &e : Events()) {
        // Key releases are left out, so one stroke counts once. The flags are cut down to the
        // three of interest, and mp2 is kept whole: its low word is the character and its high
        // word the virtual key.
        if (e.msg == WM_CHAR && !(e.mp1 & KC_KEYUP))
            presses.push_back({e.mp1 & (KC_CHAR | KC_VIRTUALKEY | KC_CTRL), e.mp2});
        if (e.msg == WM_BUTTON1DOWN)
            clicks.push_back(e.mp1);
    }
    ASSERT_EQ(presses.size(), 4u);
    EXPECT_EQ(presses[0].second & 0xFFFF, ULONG{'a'});
    EXPECT_EQ(presses[1].second & 0xFFFF, 0x84u) << "the typed umlaut arrives in code page 850";
    EXPECT_EQ(presses[2].second >> 16, ULONG{VK_NEWLINE});
    EXPECT_EQ(presses[3].second >> 16, ULONG{VK_F5});
    EXPECT_TRUE(presses[3].first & KC_CTRL);
    ASSERT_FALSE(clicks.empty());
    // The low word is x and the high word y, so a click at 20, 30 arrives as 30 * 65536 + 20 =
    // 1966100.
    EXPECT_EQ(clicks[0], (30u << 16) | 20u) << "from the bottom left";

    ASSERT_TRUE(testkit::Mouse::Close(frame));
    EXPECT_TRUE(testkit::WaitUntil([] { return Got(WM_CLOSE); }));
    EXPECT_FALSE(testkit::Keys::Stroke(HWND_OBJECT, VK_ENTER)) << "no face, no key";
    // The window is destroyed on the thread that created it. Run waits for the function, so the
    // reference to frame stays valid while it is used.
    thread.Run([&] { WinDestroyWindow(frame); });
}

TEST_F(TestKit, TypedCodePage850TextLandsInATextControl)
{
    const HWND owner = WinCreateWindow(HWND_OBJECT, "KitRecorder", nullptr, 0, 0, 0, 0, 0,
                                       NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    const HWND mle = WinCreateWindow(HWND_DESKTOP, WC_MLE, "", WS_VISIBLE, 50, 50, 300, 200,
                                     owner, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(mle, NULLHANDLE);
    // The literal is split after \xe1 because a hex escape takes in all hex digits that follow,
    // and the "e" would become part of it. The backspace removes the "x", which leaves "es" before
    // the new line.
    ASSERT_TRUE(testkit::Keys::Type(mle, "Gr\x81\xe1" "ex\bs\nz"));
    CHAR text[64] = {};
    WinQueryWindowText(mle, sizeof text, text);
    EXPECT_STREQ(text, "Gr\x81\xe1" "es\nz") << "umlaut, sharp s, backspace and new line";
    WinDestroyWindow(mle);
    WinDestroyWindow(owner);
}

TEST_F(TestKit, MenusChooseAnItemOfAnotherThreadsPopup)
{
    CHAR fail[32];
    HMODULE hmod = NULLHANDLE;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod), NO_ERROR);
    HWND owner = NULLHANDLE, menu = NULLHANDLE;
    testkit::WindowThread thread([&] {
        owner = WinCreateWindow(HWND_OBJECT, "KitRecorder", nullptr, 0, 0, 0, 0, 0, NULLHANDLE,
                                HWND_TOP, 1, nullptr, nullptr);
        menu = WinLoadMenu(owner, hmod, IDP_READER);
    });
    ASSERT_NE(menu, NULLHANDLE);
    // The menu is loaded but not shown yet. Choosing must fail here and not send a command to the
    // owner.
    EXPECT_FALSE(testkit::Menus::Choose(menu, IDM_DELETE)) << "a pop-up that is not open";
    // Posted and not run, so this thread is free at once to wait for the menu and choose from it.
    thread.Post([&] { WinPopupMenu(HWND_DESKTOP, owner, menu, 100, 100, 0, PU_NONE); });
    ASSERT_TRUE(testkit::Menus::WaitForOpen(menu));
    EXPECT_TRUE(testkit::Menus::Item(menu, IDM_DELETE).found);
    ASSERT_TRUE(testkit::Menus::Choose(menu, IDM_DELETE));
    ASSERT_TRUE(testkit::WaitUntil([] { return Got(WM_COMMAND); }));
    // The low word of mp1 carries the id of the chosen item. WM_COMMAND is the newest event, so
    // back() finds it.
    EXPECT_EQ(Events().back().mp1 & 0xFFFF, ULONG{IDM_DELETE});
    EXPECT_FALSE(testkit::Menus::IsOpen(menu));
    // Both windows go on their own thread and before the module that supplied the menu is freed.
    thread.Run([&] {
        WinDestroyWindow(menu);
        WinDestroyWindow(owner);
    });
    DosFreeModule(hmod);
}

TEST_F(TestKit, WindowThreadRunsOnItsOwnQueueAndStops)
{
    testkit::WindowThread thread;
    ASSERT_TRUE(thread.ok());
    EXPECT_NE(thread.tid(), 0u);
    // Call brings the function's result back, so the id read from the information block on the
    // window thread can be compared with the one the kit reports.
    const TID ranOn = thread.Call([] {
        PTIB ptib = nullptr;
        DosGetInfoBlocks(&ptib, nullptr);
        return ptib->tib_ptib2->tib2_ultid;
    });
    EXPECT_EQ(ranOn, thread.tid());
    /* A send from the kit's thread back to the test's thread is served while Run waits. */
    HWND here = WinCreateWindow(HWND_OBJECT, "KitRecorder", nullptr, 0, 0, 0, 0, 0, NULLHANDLE,
                                HWND_TOP, 1, nullptr, nullptr);
    // The sender blocks until the window on this thread has handled the message, while this thread
    // waits in Run. If Run did not serve sent messages, both would wait for each other.
    ASSERT_TRUE(thread.Run([&] { WinSendMsg(here, WM_COMMAND, MPFROMSHORT(42), nullptr); }));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].mp1, 42u);
    WinDestroyWindow(here);

    EXPECT_TRUE(thread.Stop());
    EXPECT_TRUE(thread.Stopped());
    EXPECT_EQ(thread.LastQuit().msg, ULONG{WM_QUIT});
    EXPECT_FALSE(thread.Run([] {})) << "a stopped thread takes nothing";
    EXPECT_TRUE(thread.Stop()) << "stopping again is harmless";
}

TEST_F(TestKit, WindowThreadEndsOnAQuitFromElsewhere)
{
    testkit::WindowThread thread;
    ASSERT_TRUE(thread.ok());
    EXPECT_FALSE(thread.WaitForEnd(50ms)) << "still running";
    const HMQ hmq = thread.hmq();
    // The quit carries 7 in mp1 as a marker, so LastQuit shows that the loop ended on this
    // message. The queue handle is copied into the function, which runs after Post has returned.
    thread.Post([hmq] { WinPostQueueMsg(hmq, WM_QUIT, MPFROMLONG(7), nullptr); });
    ASSERT_TRUE(thread.WaitForEnd());
    EXPECT_EQ(LONGFROMMP(thread.LastQuit().mp1), 7u);
    EXPECT_TRUE(thread.Stop());
}

TEST_F(TestKit, WindowThreadThatDoesNotEndIsAbandoned)
{
    HEV release = NULLHANDLE;
    ASSERT_EQ(DosCreateEventSem(nullptr, &release, 0, FALSE), NO_ERROR);
    testkit::WindowThread stuck;
    ASSERT_TRUE(stuck.ok());
    /* Blocked without serving: the quit cannot be taken. */
    stuck.Post([release] { DosWaitEventSem(release, SEM_INDEFINITE_WAIT); });
    // After 200 ms without an end, Stop reports false, yet the object counts as stopped and
    // refuses further work.
    EXPECT_FALSE(stuck.Stop(200ms));
    EXPECT_TRUE(stuck.Stopped());
    EXPECT_FALSE(stuck.Run([] {}));
    DosPostEventSem(release); /* lets it run to its end, with its queue closed */
}

TEST(TestKitDeathTest, WatchdogEndsAProgramThatHangs)
{
    // In this style the child process starts the test program afresh for this test instead of
    // carrying on from a bare fork, which matters in a program that has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child waits up to 60 seconds for an event nobody posts, far beyond the watchdog's one
    // second. It must leave with code 3 and print the name it was given.
    EXPECT_EXIT(
        {
            testkit::Watchdog watchdog(1s, "the hanging part");
            HEV never = NULLHANDLE;
            DosCreateEventSem(nullptr, &never, 0, FALSE);
            DosWaitEventSem(never, 60000);
        },
        testing::ExitedWithCode(3), "the hanging part is stuck");
    // Goes out of scope at once, well within its second, and must then leave the test program
    // running.
    testkit::Watchdog quiet(1s);
}

TEST_F(TestKit, MakeBbsWritesTheDirectoryAndRefusesBadOptions)
{
    testkit::BbsOptions options;
    options.seed = 4;
    // Asks for six messages in the area LOCAL. The same number is looked for in the manifest as
    // message_count.
    options.areaMessages = {{"LOCAL", 6}};
    options.corruptions = {"lmr-short:LOCAL"};
    testkit::Bbs bbs = testkit::MakeBbs(options);
    ASSERT_TRUE(bbs.ok) << bbs.error;
    EXPECT_TRUE(std::filesystem::exists(bbs.dir + "/BBS_Configuration"));
    std::ifstream manifest(bbs.manifest);
    std::string json((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
    EXPECT_NE(json.find("\"lmr-short\""), std::string::npos);
    EXPECT_NE(json.find("\"message_count\": 6"), std::string::npos);
    testkit::RemoveTree(bbs.dir);

    /* Names go to the generator as they are, never through a shell. */
    const std::string scratch = testkit::TempDir("kit-mkbbs");
    testkit::BbsOptions bad;
    bad.dir = scratch + "/bbs";
    // The quote in the area name would close a quoted shell word and run touch. The missing file
    // below shows that the name was passed on as plain text.
    bad.areaMessages = {{"X';touch '" + scratch + "/pwned", 1}};
    testkit::Bbs refused = testkit::MakeBbs(bad);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_FALSE(std::filesystem::exists(scratch + "/pwned"));
    testkit::RemoveTree(scratch);
}

} // namespace
