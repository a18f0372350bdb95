/* Pop-up menus at the pointer: where the pointer is on the desktop after the user asked for a
 * context menu with it, and a menu loaded for one pop-up that its owner destroys when it
 * ends, whether an item was chosen or the menu was dismissed. */
#include "pm/os2.h"
#include "pm/win/menu_internal.h"
#include "resources/ids.h"

#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Opens a context menu through a real window procedure and checks where it appears and that
// nothing of it remains. The windows belong to a WindowThread, on which ClientProc loads the menu,
// destroys it at its end and records what it heard in the globals. The test thread drives mouse
// and menu and polls those globals with WaitUntil. They must be cleared before each new menu, or a
// wait would be satisfied by the previous one.
constexpr char kClass[] = "PopupClient";

/* What the owner did, as its thread saw it. */
std::mutex g_mu;
POINTL g_at{};                 /* where the pointer was at WM_CONTEXTMENU */
HWND g_menu = NULLHANDLE;      /* the pop-up it loaded */
std::vector<ULONG> g_heard;    /* WM_MENUEND of the pop-up, WM_COMMAND */
// Atomic because ClientProc sets it before taking g_mu, and the tests read it without the lock.
std::atomic<bool> g_menuGone{false};
HMODULE g_hmod = NULLHANDLE;

MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CONTEXTMENU: {
        POINTL ptl{};
        WinQueryPointerPos(HWND_DESKTOP, &ptl);
        HWND menu = WinLoadMenu(hwnd, g_hmod, IDP_STATUS);
        {
            // The lock ends before WinPopupMenu is called. This procedure takes g_mu again for the
            // menu's messages, and a std::mutex cannot be locked twice by one thread.
            std::lock_guard lk(g_mu);
            g_at = ptl;
            g_menu = menu;
        }
        WinPopupMenu(HWND_DESKTOP, hwnd, menu, ptl.x, ptl.y, 0,
                     PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_KEYBOARD);
        return nullptr;
    }
    // mp1 carries the id of the menu that ended, mp2 its window. An end with an id other than
    // FID_MENU is ignored.
    case WM_MENUEND:
        /* The pop-up was loaded for this one showing: it goes when it ends. */
        if (SHORT1FROMMP(mp1) == FID_MENU) {
            WinDestroyWindow(HWNDFROMMP(mp2));
            // Set before WM_MENUEND is recorded, so a test that finds the message in Heard can
            // read this flag at once.
            g_menuGone = !WinIsWindow(NULLHANDLE, HWNDFROMMP(mp2));
            std::lock_guard lk(g_mu);
            g_heard.push_back(WM_MENUEND);
        }
        return nullptr;
    case WM_COMMAND: {
        std::lock_guard lk(g_mu);
        g_heard.push_back(WM_COMMAND);
        return nullptr;
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Module and message queue last for the whole suite; the window and its thread are made anew for
// each test.
class Popup : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("LC_ALL", "C", 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        CHAR fail[32];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &g_hmod), NO_ERROR);
    }
    static void TearDownTestSuite()
    {
        DosFreeModule(g_hmod);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    void SetUp() override
    {
        // In Presentation Manager a window's messages go to the thread that created it. A thread
        // of its own leaves the test free to click and wait meanwhile.
        thread_ = std::make_unique<testkit::WindowThread>([this] {
            WinRegisterClass(NULLHANDLE, kClass, ClientProc, 0, 0);
            ULONG fcf = FCF_TITLEBAR;
            frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kClass, "", 0, NULLHANDLE, 0,
                                        &client_);
            WinSetWindowPos(frame_, HWND_TOP, 100, 150, 300, 200,
                            SWP_MOVE | SWP_SIZE | SWP_SHOW);
        });
        ASSERT_TRUE(thread_->ok());
        ASSERT_NE(client_, NULLHANDLE);
        std::lock_guard lk(g_mu);
        g_heard.clear();
        g_menu = NULLHANDLE;
        g_menuGone = false;
    }
    void TearDown() override
    {
        // The frame is destroyed on the thread that made it, and only then does that thread go.
        thread_->Run([this] { WinDestroyWindow(frame_); });
        thread_.reset();
    }

    /* The client's point (x, y) on the desktop. */
    POINTL OnDesktop(LONG x, LONG y)
    {
        // The client's position is relative to its frame and the frame's to the desktop, so the
        // two are added: with the frame at (100, 150), client point (10, 20) is (110 + client.x,
        // 170 + client.y).
        SWP frame{}, client{};
        WinQueryWindowPos(frame_, &frame);
        WinQueryWindowPos(client_, &client);
        return {frame.x + client.x + x, frame.y + client.y + y};
    }
    HWND Menu()
    {
        std::lock_guard lk(g_mu);
        return g_menu;
    }
    std::vector<ULONG> Heard()
    {
        std::lock_guard lk(g_mu);
        return g_heard;
    }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    std::unique_ptr<testkit::WindowThread> thread_;
    HWND frame_ = NULLHANDLE, client_ = NULLHANDLE;
    testkit::Watchdog watchdog_{std::chrono::seconds(60)};
};

TEST_F(Popup, ThePointerIsWhereTheUserAskedForTheMenu)
{
    for (POINTL p : {POINTL{10, 20}, POINTL{250, 5}, POINTL{0, 199}}) {
        ASSERT_TRUE(testkit::Mouse::ContextMenu(client_, p.x, p.y));
        ASSERT_TRUE(testkit::WaitUntil([&] { return Menu() != NULLHANDLE; }));
        testkit::Menus::WaitForOpen(Menu());
        testkit::Menus::Dismiss(Menu());
        ASSERT_TRUE(testkit::WaitUntil([&] { return g_menuGone.load(); }));
        {
            // Reset only after the old menu is gone; a late WM_MENUEND would otherwise set
            // g_menuGone again and end the next round's wait too soon.
            std::lock_guard lk(g_mu);
            g_menu = NULLHANDLE;
            g_menuGone = false;
        }
        POINTL at{};
        ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &at));
        const POINTL want = OnDesktop(p.x, p.y);
        EXPECT_EQ(at.x, want.x) << p.x << "," << p.y;
        EXPECT_EQ(at.y, want.y) << p.x << "," << p.y;
    }
    POINTL at{};
    // A null result pointer and a window other than the desktop are both refused.
    EXPECT_FALSE(WinQueryPointerPos(HWND_DESKTOP, nullptr));
    EXPECT_FALSE(WinQueryPointerPos(client_, &at));
}

TEST_F(Popup, APopupAtThePointerIsGoneOnceItEnds)
{
    struct Case {
        const char *what;
        bool choose;
    };
    for (const Case c : {Case{"an item chosen", true}, Case{"dismissed", false}}) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lk(g_mu);
            g_heard.clear();
            g_menu = NULLHANDLE;
            g_menuGone = false;
        }
        ASSERT_TRUE(testkit::Mouse::ContextMenu(client_, 40, 60));
        ASSERT_TRUE(testkit::WaitUntil([&] { return Menu() != NULLHANDLE; }));
        const HWND menu = Menu();
        ASSERT_TRUE(testkit::Menus::WaitForOpen(menu));
        {
            std::lock_guard lk(g_mu);
            const POINTL want = OnDesktop(40, 60);
            EXPECT_EQ(g_at.x, want.x);
            EXPECT_EQ(g_at.y, want.y);
        }
        /* The menu's first item hangs from the pointer. */
        const auto first = testkit::Menus::Item(menu, IDM_DELETEDSUBMENU);
        ASSERT_TRUE(first.found);
        EXPECT_NEAR(first.x, OnDesktop(40, 60).x, 8);
        // Coordinates grow upwards, so y + cy is the item's top edge. The 8 pixels on each axis
        // leave room for the menu's border.
        EXPECT_NEAR(first.y + first.cy, OnDesktop(40, 60).y, 8);

        if (c.choose)
            ASSERT_TRUE(testkit::Menus::Choose(menu, IDM_FILEREQUEST));
        else
            testkit::Menus::Dismiss(menu);
        // The order counts: the menu has ended and been destroyed by the time WM_COMMAND arrives,
        // so a handler cannot use its window any more.
        const std::vector<ULONG> want =
            c.choose ? std::vector<ULONG>{WM_MENUEND, WM_COMMAND} : std::vector<ULONG>{WM_MENUEND};
        ASSERT_TRUE(testkit::WaitUntil([&] { return Heard() == want; })) << Heard().size();
        EXPECT_TRUE(g_menuGone);
        EXPECT_FALSE(WinIsWindow(NULLHANDLE, menu));
        EXPECT_FALSE(testkit::Menus::IsOpen(menu));
        /* Nothing of it is left under its owner. */
        EXPECT_EQ(thread_->Call([&] { return WinWindowFromID(client_, FID_MENU); }), NULLHANDLE);
    }
}

} // namespace
