/* Windows with a face: key, mouse and close events reaching window procedures, standard frame
 * windows with their clients and frame controls, window texts and the save request. */
#include "pm/display/display.h"
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/resource.h"
#include "resources/ids.h"
#include "pm/win/win_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One received message. The parameters are kept as raw values, so packed numbers can be unpacked
// later, but a pointer in them may be stale once the procedure has returned.
struct Msg {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
};

/* What the test windows received, from whichever thread they run on. */
class Log {
public:
    // The window procedures call this before they decide anything, so a message counts as received
    // even when the procedure then consumes it.
    void Add(HWND h, ULONG m, MPARAM a, MPARAM b)
    {
        std::lock_guard lk(mu_);
        msgs_.push_back({h, m, a, b});
    }
    // Returns a copy made under the lock, in order of arrival across windows and threads, so a
    // test can walk it while another thread still adds messages. Two calls may give different
    // results.
    std::vector<Msg> Of(ULONG m)
    {
        std::lock_guard lk(mu_);
        std::vector<Msg> out;
        for (const Msg &x : msgs_)
            if (x.msg == m)
                out.push_back(x);
        return out;
    }
    void Clear()
    {
        std::lock_guard lk(mu_);
        msgs_.clear();
    }

private:
    std::mutex mu_;
    std::vector<Msg> msgs_;
};

// Shared by the procedures of all tests here. Tests clear it just before the step they examine, so
// that the counts cover that step alone.
Log g_log;
constexpr char kCtlClass[] = "FrameTestLine";
constexpr char kClientClass[] = "FrameTestClient";

/* A control on the display thread: consumes 'x', passes everything else on to its widget. */
MRESULT EXPENTRY LineProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    g_log.Add(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CREATE:
        // The face is bound while WM_CREATE is handled, so the window already has it when the
        // creating call returns.
        pm::BindFace(hwnd, pm::NewPlainFace(pm::ParentFaceOf(hwnd)), pm::FaceOptions{});
        return nullptr;
    case WM_CHAR:
        // The character field counts only when KC_CHAR is set, hence the flag test first.
        // Returning TRUE without calling WidgetCharDefault keeps the key from the widget, so
        // KeysPassedToWidget does not rise for 'x'.
        if ((SHORT1FROMMP(mp1) & KC_CHAR) && CHAR1FROMMP(mp2) == 'x')
            return MRFROMLONG(TRUE);
        return pm::WidgetCharDefault(hwnd, mp1, mp2);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    g_log.Add(hwnd, msg, mp1, mp2);
    // Swallows the close request before default processing can act on it, so a test can count
    // WM_CLOSE and go on using the window.
    if (msg == WM_CLOSE)
        return nullptr;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

pm::FaceOptions Painted()
{
    pm::FaceOptions o;
    o.paintedByProcedure = true;
    return o;
}

// One anchor block and message queue serve the whole suite. Windows made with WinCreateWindow or
// WinCreateStdWindow get their posted messages through Drain on the test thread, while LineProc
// runs on the display thread and needs no draining.
class FrameTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, kClientClass, ClientProc, 0, 12);
        // Registered on the display thread, where LineProc will run. That is why the log needs its
        // lock even in tests that start no thread of their own.
        pm::RunOnDisplayThread([] { WinRegisterClass(NULLHANDLE, kCtlClass, LineProc, 0, 4); });
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    // Empties the log but not the message queue. A test that must not count earlier posted
    // messages calls Drain first and then clears the log again.
    void SetUp() override { g_log.Clear(); }

    /* Every message posted to this thread so far, dispatched. */
    void Drain()
    {
        // No window or message filter, so everything queued is taken, including messages that the
        // dispatched procedures post meanwhile. It does not wait: what another thread posts after
        // the last peek stays for the next Drain.
        QMSG q;
        while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    /* A deadlock fails the program instead of hanging the run. */
    testkit::Watchdog watchdog_{std::chrono::seconds(60)};
};

// LineProc belongs to the display thread, so each injected key has been handled when InjectKey
// returns and the log can be read without Drain.
TEST_F(FrameTest, KeysReachTheControlBeforeItsWidget)
{
    using pm::testkit::InjectKey;
    const HWND line = pm::CreateDisplayWindow(HWND_DESKTOP, kCtlClass, "", 0, 0, 0, 100, 20,
                                              NULLHANDLE, HWND_TOP, 7, nullptr, nullptr);
    ASSERT_NE(line, NULLHANDLE);
    ASSERT_TRUE(pm::HasFace(line));

    // The arguments are the window, a virtual key or 0, a Unicode character or 0, the modifier
    // flags, and whether this is the release.
    InjectKey(line, 0, U'a', 0, false);
    InjectKey(line, 0, U'a', 0, true);
    InjectKey(line, 0, U'x', 0, false); /* consumed by the procedure */
    InjectKey(line, VK_PAGEDOWN, 0, KC_SHIFT, false);
    InjectKey(line, 0, U'\u00e4', KC_CTRL | KC_ALT, false);
    // Five keys went in and LineProc kept the 'x', which leaves four for the widget. The log below
    // still holds five, because logging comes before consuming.
    EXPECT_EQ(pm::testkit::KeysPassedToWidget(line), 4);

    const std::vector<Msg> chars = g_log.Of(WM_CHAR);
    ASSERT_EQ(chars.size(), 5u);
    // Flags in set must all be present and flags in clear must all be absent. A flag named in
    // neither is not checked, so the second row says nothing about KC_SHIFT.
    struct Want {
        USHORT set, clear;
        USHORT ch, vk;
    };
    const Want want[] = {
        {KC_CHAR, KC_KEYUP | KC_VIRTUALKEY | KC_SHIFT, 'a', 0},
        {KC_CHAR | KC_KEYUP, KC_VIRTUALKEY, 'a', 0},
        {KC_CHAR, KC_KEYUP, 'x', 0},
        {KC_VIRTUALKEY | KC_SHIFT, KC_CHAR | KC_KEYUP | KC_CTRL, 0, VK_PAGEDOWN},
        {KC_CHAR | KC_CTRL | KC_ALT, KC_KEYUP | KC_SHIFT, 0x84, 0}, /* a-umlaut in CP850 */
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        SCOPED_TRACE(i);
        // mp1 carries the flags in its low word and the repeat count in its third byte; mp2
        // carries the character in the low word and the virtual key in the high word.
        const USHORT fs = SHORT1FROMMP(chars[i].mp1);
        EXPECT_EQ(fs & want[i].set, want[i].set);
        EXPECT_EQ(fs & want[i].clear, 0);
        EXPECT_EQ(CHAR3FROMMP(chars[i].mp1), 1); /* repeat count */
        EXPECT_EQ(SHORT1FROMMP(chars[i].mp2), want[i].ch);
        EXPECT_EQ(SHORT2FROMMP(chars[i].mp2), want[i].vk);
    }

    /* A key a thread sends goes through the procedure and on to the widget, once. */
    g_log.Clear();
    // The count goes from 4 to 5 with a single log entry, so the widget does not hand the key back
    // to the procedure, which would log it a second time.
    WinSendMsg(line, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, VK_PAGEDOWN));
    EXPECT_EQ(pm::testkit::KeysPassedToWidget(line), 5);
    EXPECT_EQ(g_log.Of(WM_CHAR).size(), 1u);
    // Consumed like the injected 'x', so a sent key obeys the same rule and the count stays at 5.
    WinSendMsg(line, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0), MPFROM2SHORT('x', 0));
    EXPECT_EQ(pm::testkit::KeysPassedToWidget(line), 5);

    WinDestroyWindow(line);
    EXPECT_FALSE(pm::HasFace(line));
}

// Counterpart of the test above: the window belongs to the test thread, so input has to wait in
// that thread's queue until Drain dispatches it to ClientProc.
TEST_F(FrameTest, InputForAWindowOfAnotherThreadIsPosted)
{
    const HWND client = WinCreateWindow(HWND_DESKTOP, kClientClass, "", WS_VISIBLE, 10, 10, 200,
                                        100, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    // The window exists first and gets its face afterwards. CreateFace is given the factory
    // function itself, whereas LineProc hands BindFace a finished face.
    ASSERT_TRUE(pm::CreateFace(client, pm::NewPlainFace, Painted()));
    // Delivers what creation left in the queue, so that the log afterwards holds nothing but the
    // injected input.
    Drain();
    g_log.Clear();
    pm::testkit::InjectKey(client, VK_F1, 0, 0, false);
    pm::testkit::InjectKey(client, VK_F1, 0, 0, true);
    pm::testkit::InjectClick(client, 1, 5, 7, false);
    pm::testkit::InjectContextMenu(client, 3, 4, true, false);
    pm::testkit::InjectClose(client);
    EXPECT_TRUE(g_log.Of(WM_CHAR).empty()); /* nothing ran yet: it waits in the queue */
    Drain();
    const std::vector<Msg> chars = g_log.Of(WM_CHAR);
    ASSERT_EQ(chars.size(), 2u);
    // Masking with both flags shows press and release apart: the press has KC_VIRTUALKEY alone,
    // the release has KC_KEYUP as well.
    EXPECT_EQ(SHORT1FROMMP(chars[0].mp1) & (KC_VIRTUALKEY | KC_KEYUP), KC_VIRTUALKEY);
    EXPECT_EQ(SHORT1FROMMP(chars[1].mp1) & (KC_VIRTUALKEY | KC_KEYUP), KC_VIRTUALKEY | KC_KEYUP);
    EXPECT_EQ(SHORT2FROMMP(chars[1].mp2), VK_F1);
    // ClientProc does not call WidgetCharDefault, so neither the press nor the release is passed
    // on to the widget.
    EXPECT_EQ(pm::testkit::KeysPassedToWidget(client), 0);

    // One injected click gives a press and a release, both at the same point.
    for (ULONG m : {WM_BUTTON1DOWN, WM_BUTTON1UP}) {
        const std::vector<Msg> b = g_log.Of(m);
        ASSERT_EQ(b.size(), 1u) << m;
        EXPECT_EQ(SHORT1FROMMP(b[0].mp1), 5); /* from the bottom left */
        EXPECT_EQ(SHORT2FROMMP(b[0].mp1), 7);
    }
    const std::vector<Msg> menu = g_log.Of(WM_CONTEXTMENU);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(SHORT1FROMMP(menu[0].mp1), 3);
    EXPECT_EQ(SHORT2FROMMP(menu[0].mp1), 4);
    // TRUE in the high word of mp2 marks a request made with the pointer. The Shift+F10 test
    // expects 0 there.
    EXPECT_EQ(SHORT2FROMMP(menu[0].mp2), TRUE);

    EXPECT_EQ(g_log.Of(WM_CLOSE).size(), 1u);
    EXPECT_TRUE(pm::testkit::FaceShown(client)) << "a close request leaves the decision to the window";
    WinDestroyWindow(client);
    EXPECT_FALSE(pm::HasFace(client));
}

// Fills the update rectangle with the window's own background colour, or pale gray if it has none,
// then puts a red 10 by 10 square at the origin. The origin is the bottom left, so pixel (2, 2)
// comes out red and (2, 77) does not.
MRESULT EXPENTRY PainterProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    g_log.Add(hwnd, msg, mp1, mp2);
    if (msg == WM_PAINT) {
        RECTL r;
        const HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
        ULONG rgb = 0, found = 0;
        LONG colour = CLR_PALEGRAY;
        // The query returns the number of bytes it stored, so one comparison covers both a missing
        // parameter and one of the wrong length. QPF_NOINHERIT keeps a parent's colour from being
        // used.
        if (WinQueryPresParam(hwnd, PP_BACKGROUNDCOLOR, 0, &found, sizeof rgb, &rgb,
                              QPF_NOINHERIT) == sizeof rgb)
            colour = GpiQueryColorIndex(hps, 0, static_cast<LONG>(rgb));
        WinFillRect(hps, &r, colour);
        RECTL corner{0, 0, 10, 10};
        // Drawn after the background, which would otherwise cover it.
        WinFillRect(hps, &corner, CLR_RED);
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The steps build on each other: the geometry set early is what maximize must remember, and the
// child made on the way is later disabled, focused, lent to another thread and finally destroyed
// with the frame.
TEST_F(FrameTest, StandardFrameWithClientPositionsAndStates)
{
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_TASKLIST;
    HWND client = NULLHANDLE;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kClientClass, "Le\x84se",
                                          0, NULLHANDLE, 1, &client);
    ASSERT_NE(frame, NULLHANDLE);
    EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
    EXPECT_NE(WinWindowFromID(frame, FID_TITLEBAR), NULLHANDLE);
    EXPECT_NE(WinWindowFromID(frame, FID_SYSMENU), NULLHANDLE);
    EXPECT_NE(WinWindowFromID(frame, FID_MINMAX), NULLHANDLE);
    // FCF_VERTSCROLL was not among the creation flags, so the control must be missing and not
    // merely hidden.
    EXPECT_EQ(WinWindowFromID(frame, FID_VERTSCROLL), NULLHANDLE);
    EXPECT_EQ(WinQueryWindow(client, QW_PARENT), frame);
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_ID), 1);
    ASSERT_FALSE(g_log.Of(WM_CREATE).empty());
    const auto *cs = static_cast<const CREATESTRUCT *>(g_log.Of(WM_CREATE)[0].mp2);
    (void)cs; /* only valid during the call */
    // The frame's own procedure does not write to the log, so the first logged WM_CREATE is the
    // client's.
    EXPECT_EQ(g_log.Of(WM_CREATE)[0].hwnd, client);

    /* Title: code page 850 in, the widget shows Unicode, and back byte for byte. */
    char title[32];
    EXPECT_EQ(WinQueryWindowText(frame, sizeof title, title), 5);
    EXPECT_STREQ(title, "Le\x84se");
    EXPECT_EQ(pm::testkit::FaceTitleUtf8(frame), "Le\xC3\xA4se");
    // The length includes the terminator: room for 3 holds "Le" and the null, and the result
    // counts 2. The full length, asked for next, is still 5.
    EXPECT_EQ(WinQueryWindowText(frame, 3, title), 2);
    EXPECT_STREQ(title, "Le");
    EXPECT_EQ(WinQueryWindowTextLength(frame), 5);

    /* Invisible until shown. */
    EXPECT_FALSE(WinIsWindowVisible(frame));
    // WinIsWindowVisible gives the window's side and FaceShown the widget's. The two have to agree
    // after each change of visibility below.
    EXPECT_FALSE(pm::testkit::FaceShown(frame));

    g_log.Clear();
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 20, 30, 600, 440, SWP_MOVE | SWP_SIZE));
    /* Sent before the call returned: the frame laid out its client. */
    const std::vector<Msg> sizes = g_log.Of(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].hwnd, client);
    // mp1 holds the old size and mp2 the new one. The old width is 0 because this is the client's
    // first layout; the new size is the full 600 by 440, so title bar and border take nothing from
    // the client.
    EXPECT_EQ(SHORT1FROMMP(sizes[0].mp1), 0);
    EXPECT_EQ(SHORT1FROMMP(sizes[0].mp2), 600);
    EXPECT_EQ(SHORT2FROMMP(sizes[0].mp2), 440); /* no menu bar without the menus' hook */
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
    EXPECT_EQ(swp.x, 20);
    EXPECT_EQ(swp.y, 30);
    EXPECT_EQ(swp.cx, 600);
    EXPECT_EQ(swp.cy, 440);
    EXPECT_EQ(swp.hwnd, frame);
    EXPECT_TRUE(swp.fl & SWP_HIDE);

    /* A child placed from the bottom stays there when its parent grows. */
    const HWND child = pm::CreateDisplayWindow(client, kCtlClass, "", WS_VISIBLE, 8, 5, 50, 20,
                                               client, HWND_TOP, 1003, nullptr, nullptr);
    ASSERT_TRUE(WinSetWindowPos(child, HWND_TOP, 8, 5, 50, 20, SWP_MOVE | SWP_SIZE));
    // With SWP_SIZE alone the position arguments have no effect. The height grows by 40, so a
    // child that kept its distance from the top would now report y as 45 and not 5.
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 20, 30, 640, 480, SWP_SIZE));
    ASSERT_TRUE(WinQueryWindowPos(child, &swp));
    EXPECT_EQ(swp.y, 5);

    WinShowWindow(frame, TRUE);
    // The child had WS_VISIBLE from its creation, but it counts as visible only now that the frame
    // above it is shown.
    EXPECT_TRUE(WinIsWindowVisible(frame));
    EXPECT_TRUE(WinIsWindowVisible(child));
    EXPECT_TRUE(pm::testkit::FaceShown(child));
    EXPECT_TRUE(WinQueryWindowULong(frame, QWL_STYLE) & WS_VISIBLE);

    /* Maximize remembers the restore position; restore goes back to it. */
    g_log.Clear();
    // Without SWP_MOVE and SWP_SIZE the zeros are ignored. The restore fields must receive the
    // latest normal geometry, 640 by 480, and not the earlier 600 by 440.
    ASSERT_TRUE(WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE));
    EXPECT_EQ(g_log.Of(WM_MINMAXFRAME).size(), 1u) << "forwarded to the client";
    EXPECT_TRUE(WinQueryWindowULong(frame, QWL_STYLE) & WS_MAXIMIZED);
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_XRESTORE), 20);
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_YRESTORE), 30);
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_CXRESTORE), 640);
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_CYRESTORE), 480);
    ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
    EXPECT_TRUE(swp.fl & SWP_MAXIMIZE);
    EXPECT_EQ(swp.cx, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
    // Goes straight from maximized to minimized. The maximized size must not overwrite the restore
    // fields, and WS_MAXIMIZED has to give way to WS_MINIMIZED.
    ASSERT_TRUE(WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE));
    EXPECT_EQ(WinQueryWindowULong(frame, QWL_STYLE) & (WS_MINIMIZED | WS_MAXIMIZED), WS_MINIMIZED);
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_CXRESTORE), 640) << "still where it came from";
    ASSERT_TRUE(WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE));
    EXPECT_EQ(WinQueryWindowULong(frame, QWL_STYLE) & (WS_MINIMIZED | WS_MAXIMIZED), 0u);
    ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
    EXPECT_EQ(swp.x, 20);
    EXPECT_EQ(swp.y, 30);
    EXPECT_EQ(swp.cx, 640);
    EXPECT_EQ(swp.cy, 480);
    /* A stored maximized position comes back maximized, restoring to the stored place. */
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 50, 60, 300, 200,
                                SWP_MAXIMIZE | SWP_MOVE | SWP_SIZE | SWP_ZORDER));
    // Together with SWP_MAXIMIZE the given numbers go into the restore fields: x 50 and height 200
    // replace the 20 and 480 kept before.
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_XRESTORE), 50);
    EXPECT_EQ(WinQueryWindowUShort(frame, QWS_CYRESTORE), 200);
    WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);

    /* Enable and hide follow into the style and the widget. */
    WinEnableWindow(child, FALSE);
    EXPECT_FALSE(WinIsWindowEnabled(child));
    EXPECT_FALSE(pm::testkit::FaceEnabled(child));
    WinEnableWindow(child, TRUE);
    EXPECT_TRUE(pm::testkit::FaceEnabled(child));
    // Hiding the child itself clears its WS_VISIBLE bit, unlike a hidden parent, under which the
    // child kept the bit.
    WinShowWindow(child, FALSE);
    EXPECT_FALSE(WinQueryWindowULong(child, QWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(pm::testkit::FaceShown(child));
    WinShowWindow(child, TRUE);

    /* Focus: WM_SETFOCUS to the loser and the winner before the call returns. */
    WinSetFocus(HWND_DESKTOP, client);
    g_log.Clear();
    ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, child));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), child);
    // The focus is on a control two levels down, but the active window is the frame that contains
    // it.
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
    const std::vector<Msg> focus = g_log.Of(WM_SETFOCUS);
    // The loser is told first, with FALSE, then the winner, with TRUE. In both messages mp1 names
    // the other window of the pair.
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_EQ(focus[0].hwnd, client);
    EXPECT_EQ(HWNDFROMMP(focus[0].mp1), child);
    EXPECT_EQ(LONGFROMMP(focus[0].mp2), FALSE);
    EXPECT_EQ(focus[1].hwnd, child);
    EXPECT_EQ(HWNDFROMMP(focus[1].mp1), client);
    EXPECT_EQ(LONGFROMMP(focus[1].mp2), TRUE);

    /* Borrowing a control: into another thread's window, and away to the object windows. */
    std::atomic<HWND> other{NULLHANDLE};
    std::atomic<bool> stop{false};
    // This thread has its own anchor block and queue, so it must keep dispatching while the test
    // thread moves the child in and out of its window. The handle is published after the frame has
    // been sized, so the test thread does not meet a half-made window.
    std::thread t([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        ULONG f = FCF_TITLEBAR;
        HWND c;
        const HWND fr = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &f, kClientClass, "", 0,
                                           NULLHANDLE, 2, &c);
        WinSetWindowPos(fr, HWND_TOP, 0, 0, 300, 200, SWP_SIZE | SWP_MOVE);
        other = c;
        while (!stop) {
            QMSG q;
            while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            std::this_thread::sleep_for(2ms);
        }
        WinDestroyWindow(fr);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    while (other == NULLHANDLE)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(WinSetParent(child, other, TRUE));
    WinSetWindowPos(child, HWND_TOP, 0, 20, 100, 30, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
    EXPECT_EQ(WinQueryWindow(child, QW_PARENT), other.load());
    EXPECT_TRUE(pm::testkit::FaceShown(child));
    // Under HWND_OBJECT a window cannot be visible, so the widget has to disappear although nobody
    // called WinShowWindow to hide it.
    ASSERT_TRUE(WinSetParent(child, HWND_OBJECT, FALSE));
    EXPECT_FALSE(WinIsWindowVisible(child));
    EXPECT_FALSE(pm::testkit::FaceShown(child));
    ASSERT_TRUE(WinSetParent(child, client, TRUE));
    WinShowWindow(child, TRUE);
    EXPECT_TRUE(pm::testkit::FaceShown(child));
    // Set after the child is back under its first client. The thread destroys its frame on
    // leaving, and a child still inside would be destroyed with it.
    stop = true;
    t.join();

    /* The save request reaches the client once, also when the frame then goes. */
    g_log.Clear();
    pm::SaveApplication();
    Drain();
    EXPECT_EQ(g_log.Of(WM_SAVEAPPLICATION).size(), 1u);
    WinDestroyWindow(frame);
    // The log was not cleared, so an unchanged count of 1 means that destroying the frame sent no
    // second request.
    EXPECT_EQ(g_log.Of(WM_SAVEAPPLICATION).size(), 1u);
    EXPECT_FALSE(WinIsWindow(hab_, child));
}

// InjectUserGeometry stands for the user dragging the border. Unlike WinSetWindowPos, which has
// the client laid out before it returns, this change arrives through the queue.
TEST_F(FrameTest, UserResizingTheFrameReachesTheClient)
{
    ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
    HWND client = NULLHANDLE;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, kClientClass, "", 0,
                                          NULLHANDLE, 3, &client);
    WinSetWindowPos(frame, HWND_TOP, 10, 10, 200, 100, SWP_MOVE | SWP_SIZE);
    Drain();
    g_log.Clear();
    pm::testkit::InjectUserGeometry(frame, 40, 50, 300, 150);
    Drain(); /* the frame's WM_SIZE was posted: user input */
    Drain();
    const std::vector<Msg> sizes = g_log.Of(WM_SIZE);
    ASSERT_FALSE(sizes.empty());
    // The last WM_SIZE decides, so intermediate sizes are allowed. It must lead from the old width
    // 200 to 300 by 150.
    EXPECT_EQ(sizes.back().hwnd, client);
    EXPECT_EQ(SHORT1FROMMP(sizes.back().mp1), 200);
    EXPECT_EQ(SHORT1FROMMP(sizes.back().mp2), 300);
    EXPECT_EQ(SHORT2FROMMP(sizes.back().mp2), 150);
    SWP swp;
    WinQueryWindowPos(frame, &swp);
    EXPECT_EQ(swp.x, 40);
    EXPECT_EQ(swp.y, 50);
    WinDestroyWindow(frame);
}

TEST_F(FrameTest, TimerPostsOneWmTimerAtATime)
{
    // A timer needs no visible window, so an object window will do.
    const HWND w = WinCreateWindow(HWND_OBJECT, kClientClass, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                   HWND_TOP, 0, nullptr, nullptr);
    ASSERT_EQ(WinStartTimer(hab_, w, 32765, 5), 32765u);
    std::this_thread::sleep_for(200ms); /* forty periods without reading the queue */
    Drain();
    // The expired periods collapse into one waiting message; they do not pile up in the queue.
    EXPECT_EQ(g_log.Of(WM_TIMER).size(), 1u);
    EXPECT_EQ(LONGFROMMP(g_log.Of(WM_TIMER)[0].mp1), 32765u);
    /* Once taken, the next one comes. */
    QMSG q;
    // Blocks until the timer fires again. The message goes into q and is not dispatched, so it
    // does not show up in the log.
    ASSERT_TRUE(WinGetMsg(hab_, &q, w, WM_TIMER, WM_TIMER));
    EXPECT_TRUE(WinStopTimer(hab_, w, 32765));
    // The timer is already gone, so the second stop reports failure.
    EXPECT_FALSE(WinStopTimer(hab_, w, 32765));
    // WinStartTimer returns the timer's id, so a result of 0 means that no timer was started.
    EXPECT_EQ(WinStartTimer(hab_, w, 0, 5), 0u);
    WinDestroyWindow(w);
}

TEST_F(FrameTest, ClientPaintsWithItsBackgroundColour)
{
    WinRegisterClass(hab_, "FrameTestPainter", PainterProc, 0, 0);
    ULONG fcf = FCF_TITLEBAR;
    HWND client = NULLHANDLE;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "FrameTestPainter", "",
                                          0, NULLHANDLE, 4, &client);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 100, 80, SWP_MOVE | SWP_SIZE);
    Drain();
    EXPECT_EQ(pm::testkit::FacePixel(client, 50, 50), 0xCCCCCC); /* CLR_PALEGRAY */
    EXPECT_EQ(pm::testkit::FacePixel(client, 2, 2), 0xFF0000);   /* bottom left corner */
    // Counted from the bottom, 77 lies near the top of the 80 high window. A red pixel here would
    // mean that the picture is upside down.
    EXPECT_EQ(pm::testkit::FacePixel(client, 2, 77), 0xCCCCCC);
    const ULONG rgb = 0x336699;
    g_log.Clear();
    WinSetPresParam(client, PP_BACKGROUNDCOLOR, sizeof rgb, const_cast<ULONG *>(&rgb));
    // Read without Drain, so the change must have been announced before WinSetPresParam returned.
    EXPECT_EQ(g_log.Of(WM_PRESPARAMCHANGED).size(), 1u);
    WinInvalidateRect(client, nullptr, FALSE);
    WinInvalidateRect(client, nullptr, FALSE);
    Drain();
    // The log was cleared before the colour was set, so this single WM_PAINT covers the colour
    // change as well as both invalidations.
    EXPECT_EQ(g_log.Of(WM_PAINT).size(), 1u) << "one WM_PAINT for both";
    EXPECT_EQ(pm::testkit::FacePixel(client, 50, 50), 0x336699);
    WinDestroyWindow(frame);
}

TEST_F(FrameTest, PresentationParametersInheritAndAnnounce)
{
    ULONG fcf = FCF_TITLEBAR;
    HWND client = NULLHANDLE;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kClientClass, "", 0,
                                          NULLHANDLE, 5, &client);
    const HWND own = pm::CreateDisplayWindow(client, kCtlClass, "", WS_VISIBLE, 0, 0, 10, 10,
                                             client, HWND_TOP, 1, nullptr, nullptr);
    const HWND inherits = pm::CreateDisplayWindow(client, kCtlClass, "", WS_VISIBLE, 0, 0, 10, 10,
                                                  client, HWND_TOP, 2, nullptr, nullptr);
    const char big[] = "12.Courier";
    const char small[] = "8.Helv";
    // Set before the parent's font, so that this control already has a value of its own when the
    // parent changes. The size includes the terminating null.
    WinSetPresParam(own, PP_FONTNAMESIZE, sizeof small, const_cast<char *>(small));
    g_log.Clear();
    WinSetPresParam(client, PP_FONTNAMESIZE, sizeof big, const_cast<char *>(big));
    std::vector<HWND> told;
    for (const Msg &m : g_log.Of(WM_PRESPARAMCHANGED)) {
        EXPECT_EQ(LONGFROMMP(m.mp1), static_cast<ULONG>(PP_FONTNAMESIZE));
        told.push_back(m.hwnd);
    }
    // The client comes first, then the child that inherits from it. The other child is not told,
    // because its own font hides the parent's and nothing changes for it.
    EXPECT_EQ(told, (std::vector<HWND>{client, inherits}));

    char buf[32];
    ULONG found = 0;
    // The result is the stored size with its null, 11 bytes for "12.Courier", and found names the
    // attribute that supplied the value.
    EXPECT_EQ(WinQueryPresParam(inherits, PP_FONTNAMESIZE, 0, &found, sizeof buf, buf, 0), sizeof big);
    EXPECT_STREQ(buf, big);
    EXPECT_EQ(found, static_cast<ULONG>(PP_FONTNAMESIZE));
    // The same query without inheritance finds nothing: size 0, and found is reset to 0.
    EXPECT_EQ(WinQueryPresParam(inherits, PP_FONTNAMESIZE, 0, &found, sizeof buf, buf, QPF_NOINHERIT), 0u);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(WinQueryPresParam(own, PP_FONTNAMESIZE, 0, &found, sizeof buf, buf, 0), sizeof small);
    EXPECT_STREQ(buf, small);

    /* An index attribute answered as RGB, found as the second choice. */
    const LONG pale = CLR_PALEGRAY;
    WinSetPresParam(own, PP_BACKGROUNDCOLORINDEX, sizeof pale, const_cast<LONG *>(&pale));
    ULONG rgb = 0;
    // The window has no RGB background of its own, so the second attribute answers.
    // QPF_ID2COLORINDEX says that this one is an index to be turned into RGB, while found still
    // names the index attribute.
    EXPECT_EQ(WinQueryPresParam(own, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, &found,
                                sizeof rgb, &rgb, QPF_ID2COLORINDEX), sizeof rgb);
    EXPECT_EQ(found, static_cast<ULONG>(PP_BACKGROUNDCOLORINDEX));
    EXPECT_EQ(rgb, 0xCCCCCCu);

    /* The font's em height grows with the size. */
    FONTMETRICS fmBig{}, fmSmall{};
    // The two presentation spaces differ in the font their windows ask for: the inherited 12 point
    // against the control's own 8 point.
    HPS ps = WinGetPS(inherits);
    EXPECT_TRUE(GpiQueryFontMetrics(ps, sizeof fmBig, &fmBig));
    WinReleasePS(ps);
    ps = WinGetPS(own);
    EXPECT_TRUE(GpiQueryFontMetrics(ps, sizeof fmSmall, &fmSmall));
    WinReleasePS(ps);
    EXPECT_GT(fmSmall.lEmHeight, 0);
    EXPECT_GT(fmBig.lEmHeight, fmSmall.lEmHeight);
    EXPECT_GT(fmSmall.lAveCharWidth, 0);

    g_log.Clear();
    EXPECT_TRUE(WinRemovePresParam(client, PP_FONTNAMESIZE));
    EXPECT_FALSE(WinRemovePresParam(client, PP_FONTNAMESIZE));
    // Two messages from the successful removal, to the client and the inheriting child. The failed
    // second removal announces nothing.
    EXPECT_EQ(g_log.Of(WM_PRESPARAMCHANGED).size(), 2u);
    EXPECT_EQ(WinQueryPresParam(inherits, PP_FONTNAMESIZE, 0, &found, sizeof buf, buf, 0), 0u);
    WinDestroyWindow(frame);
}

TEST_F(FrameTest, ConstantsMatchTheResourceScripts)
{
    struct Named {
        const char *name;
        ULONG value;
    };
    const Named names[] = {
        {"FCF_TITLEBAR", FCF_TITLEBAR}, {"FCF_MENU", FCF_MENU}, {"FCF_MINMAX", FCF_MINMAX},
        {"FCF_ACCELTABLE", FCF_ACCELTABLE}, {"FCF_SHELLPOSITION", FCF_SHELLPOSITION},
        {"FCF_STANDARD", FCF_STANDARD}, {"WS_VISIBLE", WS_VISIBLE}, {"WS_MINIMIZED", WS_MINIMIZED},
        {"WS_MAXIMIZED", WS_MAXIMIZED}, {"WS_TABSTOP", WS_TABSTOP}, {"VK_PAGEDOWN", VK_PAGEDOWN},
        {"VK_TAB", VK_TAB}, {"VK_NEWLINE", VK_NEWLINE}, {"VK_F12", VK_F12}, {"VK_DELETE", VK_DELETE},
    };
    // The resource compiler's built-in names must have the header's values. A name it does not
    // know yields ~0u and so fails the comparison.
    for (const Named &n : names)
        EXPECT_EQ(pm::res::BuiltinValue(n.name).value_or(~0u), n.value) << n.name;
}

} // namespace

/* A frame made from the program's own resource library: its menu bar, a system menu the
 * program can trim, accelerators that become the client's commands before the focused
 * window sees the key, and the system menu's close that asks the client. */
TEST_F(FrameTest, FrameResourcesFromTheLibrary)
{
    CHAR fail[256] = "";
    HMODULE hmod = NULLHANDLE;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod), 0u) << fail;
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_ACCELTABLE;
    HWND client = NULLHANDLE;
    // ID_READER is the window id of the frame and also selects its menu and accelerator table in
    // hmod.
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, kClientClass, "", 0,
                                          hmod, ID_READER, &client);
    ASSERT_NE(frame, NULLHANDLE);
    ASSERT_NE(client, NULLHANDLE);
    const HWND bar = WinWindowFromID(frame, FID_MENU);
    ASSERT_NE(bar, NULLHANDLE);
    EXPECT_TRUE(WinIsWindowVisible(bar)) << "the menu bar shows with its frame";

    const HWND sysmenu = WinWindowFromID(frame, FID_SYSMENU);
    ASSERT_NE(sysmenu, NULLHANDLE);
    // The position is a signed 16 bit number. Without the cast, the negative MIT_NONE of a missing
    // item would read as 65535 and pass this check.
    EXPECT_GE((SHORT)SHORT1FROMMR(WinSendMsg(sysmenu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(SC_SIZE, TRUE),
                                      nullptr)), 0);
    WinSendMsg(sysmenu, MM_DELETEITEM, MPFROM2SHORT(SC_SIZE, TRUE), nullptr);
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(sysmenu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(SC_SIZE, TRUE),
                                      nullptr)),
              MIT_NONE);

    Drain();
    g_log.Clear();
    WinSetFocus(HWND_DESKTOP, client);
    // Goes to the client that has just received the focus, with Ctrl held, so that the accelerator
    // table gets to see the key before ClientProc does.
    ASSERT_TRUE(pm::testkit::InjectKey(client, 0, U'n', KC_CTRL, false));
    ASSERT_TRUE(pm::testkit::InjectKey(client, 0, U'n', KC_CTRL, true));
    Drain();
    const std::vector<Msg> commands = g_log.Of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(SHORT1FROMMP(commands[0].mp1), IDM_NEWMESSAGE);
    EXPECT_EQ(SHORT1FROMMP(commands[0].mp2), CMDSRC_ACCELERATOR);
    /* The press became the command; only the release reaches the window as a key. */
    const std::vector<Msg> chars = g_log.Of(WM_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_TRUE(SHORT1FROMMP(chars[0].mp1) & KC_KEYUP);

    g_log.Clear();
    WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    // The close request reaches the client by way of the frame, so one Drain may come too early.
    // Up to 200 rounds with 5 ms pauses give it at least a second; if it still has not come, the
    // count below fails.
    for (int i = 0; i < 200 && g_log.Of(WM_CLOSE).empty(); ++i) {
        Drain();
        DosSleep(5);
    }
    EXPECT_EQ(g_log.Of(WM_CLOSE).size(), 1u);

    // The frame goes before the module that its menu and accelerators were loaded from.
    WinDestroyWindow(frame);
    DosFreeModule(hmod);
}

/* The shell's place for new frames: every one lies on the screen with room above it for the
 * desktop's title bar, however many frames came before. */
TEST_F(FrameTest, ShellPositionsLeaveRoomForTheTitleBar)
{
    const LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    const LONG cyTitle = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    for (int i = 0; i < 12; ++i) {
        SWP swp{};
        ASSERT_TRUE(WinQueryTaskSizePos(NULLHANDLE, 0, &swp));
        EXPECT_GE(swp.x, 0) << i;
        EXPECT_GE(swp.y, 0) << i;
        // Positions count from the bottom, so y plus height is the frame's upper edge. On a screen
        // 1080 high with a title bar of 24, a frame 600 high may start at y 456 at most.
        EXPECT_LE(swp.y + swp.cy + cyTitle, cyScreen) << i;
    }
}

/* Shift+F10 asks for the window's pop-up menu from the keyboard, once per press; F10 alone and
 * with other keys stays a key. */
TEST_F(FrameTest, ShiftF10AsksForThePopUpMenuFromTheKeyboard)
{
    using pm::testkit::InjectKey;
    const HWND line = pm::CreateDisplayWindow(HWND_DESKTOP, kCtlClass, "", 0, 0, 0, 100, 20,
                                              NULLHANDLE, HWND_TOP, 8, nullptr, nullptr);
    ASSERT_NE(line, NULLHANDLE);
    InjectKey(line, VK_F10, 0, KC_SHIFT, false);
    InjectKey(line, VK_F10, 0, KC_SHIFT, true);
    InjectKey(line, VK_F10, 0, KC_CTRL | KC_SHIFT, false);
    InjectKey(line, VK_F10, 0, 0, false);
    const std::vector<Msg> menus = g_log.Of(WM_CONTEXTMENU);
    // Of the four keys only the Shift+F10 press asks for the menu, and its release vanishes with
    // it. The Ctrl+Shift+F10 press and the plain F10 press remain as the two WM_CHAR messages
    // checked below.
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(SHORT2FROMMP(menus[0].mp2), 0) << "a keyboard request, not the pointer's";
    EXPECT_EQ(g_log.Of(WM_CHAR).size(), 2u) << "the other two stay keys";
    pm::RunOnDisplayThread([line] { WinDestroyWindow(line); });
}
