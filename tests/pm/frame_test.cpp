/* Windows with a face: key, mouse and close events reaching window procedures, standard frame
 * windows with their clients and frame controls, window texts and the save request. */
#include "pm/display/display.h"
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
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

/* A deadlock fails the program instead of hanging the run. */
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              for (int i = 0; i < 6000 && !done_; i++)
                  std::this_thread::sleep_for(10ms);
              if (!done_) {
                  fprintf(stderr, "watchdog: no answer after 60 s\n");
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct Msg {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
};

/* What the test windows received, from whichever thread they run on. */
class Log {
public:
    void Add(HWND h, ULONG m, MPARAM a, MPARAM b)
    {
        std::lock_guard lk(mu_);
        msgs_.push_back({h, m, a, b});
    }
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

Log g_log;
constexpr char kCtlClass[] = "FrameTestLine";
constexpr char kClientClass[] = "FrameTestClient";

/* A control on the display thread: consumes 'x', passes everything else on to its widget. */
MRESULT EXPENTRY LineProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    g_log.Add(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CREATE:
        pm::BindFace(hwnd, pm::NewPlainFace(pm::ParentFaceOf(hwnd)), pm::FaceOptions{});
        return nullptr;
    case WM_CHAR:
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

class FrameTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, kClientClass, ClientProc, 0, 12);
        pm::RunOnDisplayThread([] { WinRegisterClass(NULLHANDLE, kCtlClass, LineProc, 0, 4); });
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    void SetUp() override { g_log.Clear(); }

    /* Every message posted to this thread so far, dispatched. */
    void Drain()
    {
        QMSG q;
        while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    Watchdog watchdog_;
};

TEST_F(FrameTest, KeysReachTheControlBeforeItsWidget)
{
    using pm::testkit::InjectKey;
    const HWND line = pm::CreateDisplayWindow(HWND_DESKTOP, kCtlClass, "", 0, 0, 0, 100, 20,
                                              NULLHANDLE, HWND_TOP, 7, nullptr, nullptr);
    ASSERT_NE(line, NULLHANDLE);
    ASSERT_TRUE(pm::HasFace(line));

    InjectKey(line, 0, U'a', 0, false);
    InjectKey(line, 0, U'a', 0, true);
    InjectKey(line, 0, U'x', 0, false); /* consumed by the procedure */
    InjectKey(line, VK_PAGEDOWN, 0, KC_SHIFT, false);
    InjectKey(line, 0, U'\u00e4', KC_CTRL | KC_ALT, false);
    EXPECT_EQ(pm::testkit::KeysPassedToWidget(line), 4);

    const std::vector<Msg> chars = g_log.Of(WM_CHAR);
    ASSERT_EQ(chars.size(), 5u);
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
        const USHORT fs = SHORT1FROMMP(chars[i].mp1);
        EXPECT_EQ(fs & want[i].set, want[i].set);
        EXPECT_EQ(fs & want[i].clear, 0);
        EXPECT_EQ(CHAR3FROMMP(chars[i].mp1), 1); /* repeat count */
        EXPECT_EQ(SHORT1FROMMP(chars[i].mp2), want[i].ch);
        EXPECT_EQ(SHORT2FROMMP(chars[i].mp2), want[i].vk);
    }

    /* A key a thread sends goes through the procedure and on to the widget, once. */
    g_log.Clear();
    WinSendMsg(line, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, VK_PAGEDOWN));
    EXPECT_EQ(pm::testkit::KeysPassedToWidget(line), 5);
    EXPECT_EQ(g_log.Of(WM_CHAR).size(), 1u);
    WinSendMsg(line, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0), MPFROM2SHORT('x', 0));
    EXPECT_EQ(pm::testkit::KeysPassedToWidget(line), 5);

    WinDestroyWindow(line);
    EXPECT_FALSE(pm::HasFace(line));
}

TEST_F(FrameTest, InputForAWindowOfAnotherThreadIsPosted)
{
    const HWND client = WinCreateWindow(HWND_DESKTOP, kClientClass, "", WS_VISIBLE, 10, 10, 200,
                                        100, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_TRUE(pm::CreateFace(client, pm::NewPlainFace, Painted()));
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
    EXPECT_EQ(SHORT1FROMMP(chars[0].mp1) & (KC_VIRTUALKEY | KC_KEYUP), KC_VIRTUALKEY);
    EXPECT_EQ(SHORT1FROMMP(chars[1].mp1) & (KC_VIRTUALKEY | KC_KEYUP), KC_VIRTUALKEY | KC_KEYUP);
    EXPECT_EQ(SHORT2FROMMP(chars[1].mp2), VK_F1);
    EXPECT_EQ(pm::testkit::KeysPassedToWidget(client), 0);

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
    EXPECT_EQ(SHORT2FROMMP(menu[0].mp2), TRUE);

    EXPECT_EQ(g_log.Of(WM_CLOSE).size(), 1u);
    EXPECT_TRUE(pm::testkit::FaceShown(client)) << "a close request leaves the decision to the window";
    WinDestroyWindow(client);
    EXPECT_FALSE(pm::HasFace(client));
}

} // namespace
