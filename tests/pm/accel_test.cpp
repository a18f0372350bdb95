/* Accelerator tables of the resource library: loading, frames holding them, and the keys they
 * turn into commands. */
#include "pm/os2.h"
#include "pm/win/menu_internal.h"
#include "resources/ids.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Drives accelerator translation over a frame, a client and a control that share one recording
// window procedure. Tables come from a loaded resource module. A key is either translated directly
// through a table handle, with the QMSG changed in place, or handed to pm::TranslateAccelKey,
// whose outcome is read from g_heard after the queue is pumped. Module, queue and window class
// last for the suite, while the windows and the log are fresh for each test.
std::vector<QMSG> g_heard;

MRESULT EXPENTRY RecordProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // These are the three messages an accelerator can become. They are logged and end here; the
    // rest gets default handling.
    if (msg == WM_COMMAND || msg == WM_HELP || msg == WM_SYSCOMMAND) {
        QMSG q{};
        q.hwnd = hwnd;
        q.msg = msg;
        q.mp1 = mp1;
        q.mp2 = mp2;
        g_heard.push_back(q);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class AccelTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("LC_ALL", "C", 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "AccelRecord", RecordProc, 0, 0);
        CHAR fail[32];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod_), NO_ERROR);
    }
    static void TearDownTestSuite()
    {
        DosFreeModule(hmod_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    void SetUp() override
    {
        g_heard.clear();
        /* A frame as the keys see one: a window with a client, and a control in the client. */
        frame_ = Make(HWND_OBJECT, 1);
        client_ = Make(frame_, FID_CLIENT);
        control_ = Make(client_, 1002);
    }
    // client_ and control_ are descendants of the frame and are destroyed along with it.
    void TearDown() override { WinDestroyWindow(frame_); }

    // The parent is passed as the owner too, so from the control up to the frame both chains lead
    // the same way.
    static HWND Make(HWND parent, ULONG id)
    {
        return WinCreateWindow(parent, "AccelRecord", nullptr, 0, 0, 0, 0, 0, parent, HWND_TOP, id,
                               nullptr, nullptr);
    }
    static void Pump()
    {
        // WinPeekMsg returns at once on an empty queue, so this drains what is waiting and does
        // not block as WinGetMsg would.
        QMSG q;
        while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }
    // Packs mp1 of a WM_CHAR: the flags in the low word, then a repeat count of 1 and the scan
    // code in one byte each.
    static MPARAM Flags(USHORT fs, UCHAR scan = 0) { return MPFROMSH2CH(fs, 1, scan); }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    static inline HMODULE hmod_ = NULLHANDLE;
    HWND frame_ = NULLHANDLE, client_ = NULLHANDLE, control_ = NULLHANDLE;
};

TEST_F(AccelTest, KeysOfTheReadersTable)
{
    HACCEL haccel = WinLoadAccelTable(hab_, hmod_, ID_READER);
    ASSERT_NE(haccel, NULLHANDLE);
    struct Case {
        const char *name;
        USHORT fs;
        USHORT ch, vk;
        ULONG msg; /* 0: not translated */
        USHORT cmd;
    } cases[] = {
        {"right", KC_VIRTUALKEY, 0, VK_RIGHT, WM_COMMAND, IDM_MESSAGENEXT},
        {"right held down", KC_VIRTUALKEY | KC_PREVDOWN, 0, VK_RIGHT, WM_COMMAND, IDM_MESSAGENEXT},
        {"right released", KC_VIRTUALKEY | KC_KEYUP, 0, VK_RIGHT, 0, 0},
        {"shift right", KC_VIRTUALKEY | KC_SHIFT, 0, VK_RIGHT, 0, 0},
        {"ctrl page down", KC_VIRTUALKEY | KC_CTRL, 0, VK_PAGEDOWN, WM_COMMAND, IDM_MESSAGELAST},
        {"page down alone", KC_VIRTUALKEY, 0, VK_PAGEDOWN, 0, 0},
        {"space", KC_VIRTUALKEY | KC_CHAR, ' ', VK_SPACE, WM_COMMAND, IDM_READON},
        {"ctrl r", KC_CTRL, 'r', 0, WM_COMMAND, IDM_REPLY},
        {"ctrl r as its control character", KC_CTRL, 0x12, 0, WM_COMMAND, IDM_REPLY},
        {"ctrl shift r", KC_CTRL | KC_SHIFT, 'R', 0, WM_COMMAND, IDM_FOLLOWUP},
        {"ctrl shift r in lower case", KC_CTRL | KC_SHIFT, 'r', 0, WM_COMMAND, IDM_FOLLOWUP},
        {"ctrl alt r", KC_CTRL | KC_ALT, 'r', 0, 0, 0},
        {"r typed", KC_CHAR, 'r', 0, 0, 0},
        {"f1 is help", KC_VIRTUALKEY, 0, VK_F1, WM_HELP, IDM_HELPGENERAL},
    };
    for (const Case &c : cases) {
        QMSG q{};
        q.hwnd = control_;
        q.msg = WM_CHAR;
        q.mp1 = Flags(c.fs);
        q.mp2 = MPFROM2SHORT(c.ch, c.vk);
        // The key is addressed to the control but translated for the frame, so a hit has to
        // rewrite hwnd as well as the message and its parameters.
        const BOOL translated = WinTranslateAccel(hab_, frame_, haccel, &q);
        EXPECT_EQ(translated, c.msg != 0) << c.name;
        if (!translated) {
            EXPECT_EQ(q.msg, ULONG{WM_CHAR}) << c.name << ": left as it was";
            EXPECT_EQ(q.hwnd, control_) << c.name;
            continue;
        }
        EXPECT_EQ(q.hwnd, frame_) << c.name;
        EXPECT_EQ(q.msg, c.msg) << c.name;
        EXPECT_EQ(SHORT1FROMMP(q.mp1), c.cmd) << c.name;
        EXPECT_EQ(q.mp2, MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE)) << c.name;
    }
    // mp2 names VK_RIGHT just as the first case does, so it is the message number that has to rule
    // this one out.
    QMSG other{control_, WM_COMMAND, MPFROMSHORT(VK_RIGHT), MPFROM2SHORT(0, VK_RIGHT), 0, {}, 0};
    EXPECT_FALSE(WinTranslateAccel(hab_, frame_, haccel, &other)) << "only keys";
    EXPECT_TRUE(WinDestroyAccelTable(haccel));
    // The same key was translated in the first case, so the refusal here comes from the handle
    // being gone.
    QMSG key{control_, WM_CHAR, Flags(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_RIGHT), 0, {}, 0};
    EXPECT_FALSE(WinTranslateAccel(hab_, frame_, haccel, &key)) << "destroyed";
}

TEST_F(AccelTest, TablesHeldByFrames)
{
    EXPECT_EQ(WinLoadAccelTable(hab_, hmod_, 4711), NULLHANDLE);
    EXPECT_EQ(WinLoadAccelTable(hab_, NULLHANDLE, ID_READER), NULLHANDLE);
    HACCEL a = WinLoadAccelTable(hab_, hmod_, ID_EDITOR);
    ASSERT_NE(a, NULLHANDLE);
    EXPECT_FALSE(WinSetAccelTable(hab_, a, HWND(12345))) << "no such frame";
    EXPECT_FALSE(WinSetAccelTable(hab_, HACCEL(12345), frame_)) << "no such table";
    // The two refusals before this leave the handle usable and the frame without a table.
    ASSERT_TRUE(WinSetAccelTable(hab_, a, frame_));
    EXPECT_EQ(WinQueryAccelTable(hab_, frame_), a);
    /* One table, one frame. */
    HWND other = Make(HWND_OBJECT, 2);
    ASSERT_TRUE(WinSetAccelTable(hab_, a, other));
    EXPECT_EQ(WinQueryAccelTable(hab_, frame_), NULLHANDLE);
    EXPECT_TRUE(WinDestroyAccelTable(a));
    EXPECT_EQ(WinQueryAccelTable(hab_, other), NULLHANDLE) << "gone with the table";
    EXPECT_FALSE(WinDestroyAccelTable(a));
    WinDestroyWindow(other);

    ASSERT_TRUE(pm::SetFrameAccel(frame_, hmod_, ID_AREALIST));
    ASSERT_NE(WinQueryAccelTable(hab_, frame_), NULLHANDLE);
    // A null table handle takes the table off the frame; pm::DropFrameAccel below leaves the frame
    // in the same state.
    EXPECT_TRUE(WinSetAccelTable(hab_, NULLHANDLE, frame_));
    EXPECT_EQ(WinQueryAccelTable(hab_, frame_), NULLHANDLE);
    EXPECT_FALSE(pm::SetFrameAccel(frame_, hmod_, 4711));
    ASSERT_TRUE(pm::SetFrameAccel(frame_, hmod_, ID_AREALIST));
    pm::DropFrameAccel(frame_);
    EXPECT_EQ(WinQueryAccelTable(hab_, frame_), NULLHANDLE);
}

TEST_F(AccelTest, AKeyInAControlBecomesTheClientsCommand)
{
    // TranslateAccelKey is given no table. It has to find one from the window the key went to,
    // through the client up to the frame that holds it.
    ASSERT_TRUE(pm::SetFrameAccel(frame_, hmod_, ID_MESSAGELIST));
    /* The press is taken before the control sees it; the release goes on to the control. */
    EXPECT_TRUE(pm::TranslateAccelKey(control_, Flags(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_DELETE)));
    EXPECT_FALSE(pm::TranslateAccelKey(control_, Flags(KC_VIRTUALKEY | KC_KEYUP), MPFROM2SHORT(0, VK_DELETE)));
    EXPECT_FALSE(pm::TranslateAccelKey(control_, Flags(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_TAB)));
    EXPECT_TRUE(pm::TranslateAccelKey(client_, Flags(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_F1)));
    Pump();
    // Four keys went in. The release of Delete and the Tab press made no message, which leaves the
    // command for Delete and the help for F1, in that order.
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0].hwnd, client_);
    EXPECT_EQ(g_heard[0].msg, ULONG{WM_COMMAND});
    EXPECT_EQ(SHORT1FROMMP(g_heard[0].mp1), IDM_DELETE);
    EXPECT_EQ(g_heard[0].mp2, MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    EXPECT_EQ(g_heard[1].msg, ULONG{WM_HELP});
    EXPECT_EQ(g_heard[1].hwnd, client_);

    /* A window outside any frame with a table keeps its keys. */
    HWND lone = Make(HWND_OBJECT, 3);
    EXPECT_FALSE(pm::TranslateAccelKey(lone, Flags(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_DELETE)));
    WinDestroyWindow(lone);
}

} // namespace
