/* Dialogs from the real resource library: every template's controls, and a modal dialog run
 * on a window thread with its owner disabled while the display goes on serving. */
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/win_internal.h"
#include "resources/ids.h"

#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Calls cond on the calling thread up to 2000 times with 5 ms between, so it gives up after
// roughly 10 s, well inside the 60 s watchdog. Whatever cond reads from another thread has to be
// atomic.
template <class F> bool WaitFor(F cond)
{
    for (int i = 0; i < 2000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// The anchor block, queue and module are made once and shared by the tests here, while the
// watchdog is a plain member, so each test gets its own 60 seconds.
class DialogTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The queue belongs to the thread running the tests. Tests that load a dialog in their own
        // body depend on it; those that start a thread make another one there.
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        CHAR fail[32];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod_), NO_ERROR);
    }
    static void TearDownTestSuite()
    {
        // Taken down in the reverse of the order in which it was set up.
        DosFreeModule(hmod_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    static inline HMODULE hmod_ = NULLHANDLE;
    /* A deadlock fails the program instead of hanging the run. */
    testkit::Watchdog watchdog_{std::chrono::seconds(60)};
};

TEST_F(DialogTest, EveryTemplateControlIsAWindowOfItsClass)
{
    // The parsed template supplies the expected values, and the dialog loaded from the same module
    // and id supplies the actual ones.
    auto lib = pm::LoadedLibrary(hmod_);
    ASSERT_TRUE(lib);
    for (ULONG id : {IDD_PRODUCTINFO, IDD_MSGFLAGS, IDD_PROCESS, IDD_SETTINGS, IDD_SETTINGSPAGE}) {
        SCOPED_TRACE(id);
        const pm::res::Dialog *tpl = lib->Dialog(USHORT(id));
        ASSERT_NE(tpl, nullptr);
        const HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, nullptr, hmod_, id, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
        /* The system menu the template's frame flags ask for is the dialog's, no control. */
        EXPECT_EQ(WinWindowFromID(dlg, FID_SYSMENU) != NULLHANDLE,
                  (tpl->frameFlags & FCF_SYSMENU) != 0);
        // Counts the siblings from the top down. The system menu is left out because it comes from
        // the frame flags and would make the count one more than the template's controls.
        size_t children = 0;
        for (HWND c = WinQueryWindow(dlg, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT))
            if (WinQueryWindowUShort(c, QWS_ID) != FID_SYSMENU)
                ++children;
        EXPECT_EQ(children, tpl->controls.size());
        for (const pm::res::Control &c : tpl->controls) {
            if (c.id == 0xFFFF)
                continue; /* labels share the id */
            const HWND h = WinWindowFromID(dlg, c.id);
            ASSERT_NE(h, NULLHANDLE) << c.id;
            const std::string cls = pm::ctl::ClassOfTemplate(c.className);
            const std::string made = pm::WindowClass(h);
            /* A class without a widget yet stands in as the placeholder, id and all. */
            EXPECT_TRUE(made == cls || made == pm::ctl::kUnsupportedClass) << c.className;
            // These four classes must have their real widget; the placeholder accepted above does
            // not do for them.
            if (cls == WC_BUTTON || cls == WC_STATIC || cls == WC_ENTRYFIELD || cls == WC_SPINBUTTON) {
                EXPECT_EQ(made, cls);
            }
            EXPECT_EQ(WinQueryWindowULong(h, QWL_STYLE), c.style);
        }
        EXPECT_TRUE(WinDestroyWindow(dlg));
        EXPECT_FALSE(WinIsWindow(hab_, dlg));
    }
}

TEST_F(DialogTest, TemplateTextsAndPositionsReachTheWidgets)
{
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, nullptr, hmod_, IDD_MSGFLAGS, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    CHAR buf[64];
    // The answer is the text length without the terminator: the mark, "Keep", a space and
    // "unchanged" are 1 + 4 + 1 + 9 = 15.
    EXPECT_EQ(WinQueryDlgItemText(dlg, DID_OK, sizeof buf, buf), 15u);
    EXPECT_STREQ(buf, "~Keep unchanged") << "the mnemonic mark comes back as written";
    /* Check box 210 sits above 211 (PM counts from the bottom), both left of 224. */
    LONG x1, y1, cx1, cy1, x2, y2, cx2, cy2, x3, y3, cx3, cy3;
    bool ok = false;
    // The rectangles and ok are locals filled in by the display thread and read right after, so
    // this relies on the call returning once the lambda has run.
    pm::RunOnDisplayThread([&] {
        ok = pm::QueryFaceRect(WinWindowFromID(dlg, IDC_XFLAG0001), x1, y1, cx1, cy1) &&
             pm::QueryFaceRect(WinWindowFromID(dlg, IDC_XFLAG0002), x2, y2, cx2, cy2) &&
             pm::QueryFaceRect(WinWindowFromID(dlg, IDC_FFLAG0001), x3, y3, cx3, cy3);
    });
    ASSERT_TRUE(ok);
    // y grows upwards, so the higher box has the larger y. The two in one column share x, and the
    // two in one row share y.
    EXPECT_GT(y1, y2);
    EXPECT_EQ(x1, x2);
    EXPECT_LT(x1 + cx1, x3);
    EXPECT_EQ(y1, y3);
    WinDestroyWindow(dlg);
}

TEST_F(DialogTest, DialogUnitsAreQuartersAndEighthsOfTheFont)
{
    const pm::ctl::FontMeasures m{8, 16};
    // A horizontal unit is a quarter of the width and a vertical one an eighth of the height: 10 *
    // 8 / 4 = 20, 8 * 16 / 8 = 16, 40 * 8 / 4 = 80, 12 * 16 / 8 = 24.
    const pm::ctl::PixelRect r = pm::ctl::DialogUnitsToPixels(10, 8, 40, 12, m);
    EXPECT_EQ(r.x, 20);
    EXPECT_EQ(r.y, 16);
    EXPECT_EQ(r.cx, 80);
    EXPECT_EQ(r.cy, 24);
    /* Neighbours that touch in units touch in pixels, whatever the rounding. */
    const pm::ctl::FontMeasures odd{7, 13};
    // Converting sizes by themselves would leave gaps: with height 13, 5 units are 8.125 and 3 are
    // 4.875, cut to 8 + 4 = 12, yet the neighbour at 8 units starts at 13.
    const auto a = pm::ctl::DialogUnitsToPixels(3, 5, 7, 3, odd);
    const auto b = pm::ctl::DialogUnitsToPixels(10, 8, 5, 5, odd);
    EXPECT_EQ(a.x + a.cx, b.x);
    EXPECT_EQ(a.y + a.cy, b.y);
}

/* ---- a modal dialog on a window thread ------------------------------------------------- */

struct ModalRun {
    // Turns non-null once the modal loop is handling messages; the test thread waits for that. The
    // fields are atomic because the window thread writes them while the test thread reads.
    std::atomic<HWND> dialog{NULLHANDLE};
    std::atomic<HWND> owner{NULLHANDLE};
    std::atomic<PVOID> param{nullptr};
    std::atomic<bool> ownerDisabledInLoop{false};
    // 0xFFFF stands until a WM_COMMAND arrives.
    std::atomic<USHORT> commandSource{0xFFFF};
    std::atomic<ULONG> pings{0};
    // Not atomic: it is set before the dialog's thread starts.
    bool dismissInInit = false;
};
// The window procedure finds its run here, so it must be set before the dialog is created, and
// just one run can be active at a time.
ModalRun *g_run = nullptr;

constexpr ULONG kLooking = WM_USER + 1;
constexpr ULONG kPing = WM_USER + 2;

MRESULT EXPENTRY ModalProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        g_run->param = mp2;
        if (g_run->dismissInInit) {
            // Ends the dialog before its loop starts; 77 is what WinDlgBox must then return.
            WinDismissDlg(hwnd, 77);
            return MRFROMLONG(TRUE);
        }
        // Posted, not sent, so that it is handled from the modal loop, when the owner should
        // already be disabled.
        WinPostMsg(hwnd, kLooking, nullptr, nullptr);
        return MRFROMLONG(FALSE);
    case kLooking:
        // Stored before the dialog handle, because the waiting test reads this flag as soon as it
        // sees the handle.
        g_run->ownerDisabledInLoop =
            (WinQueryWindowULong(g_run->owner, QWL_STYLE) & WS_DISABLED) != 0;
        g_run->dialog = hwnd;
        return nullptr;
    case kPing:
        ++g_run->pings;
        return MRFROMLONG(42);
    case WM_COMMAND:
        // Notes whether a button or something else gave the command, then lets the default
        // procedure close the dialog with the command's id.
        g_run->commandSource = SHORT1FROMMP(mp2);
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* Runs dialog 1004 modally on a thread of its own and answers its result. */
ULONG RunModal(HMODULE hmod, ModalRun &run, const std::function<void()> &meanwhile)
{
    g_run = &run;
    std::atomic<ULONG> result{0};
    std::atomic<ULONG> ownerStyleAfter{0};
    // Its address alone matters: WM_INITDLG must hand over this very pointer.
    int param = 0;
    std::thread t([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "DlgTestOwner", OwnerProc, 0, 0);
        run.owner = WinCreateWindow(HWND_DESKTOP, "DlgTestOwner", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                    HWND_TOP, 1, nullptr, nullptr);
        result = WinDlgBox(HWND_DESKTOP, run.owner, ModalProc, hmod, IDD_PROCESS, &param);
        // Read while the thread's queue, and with it the owner window, still exists.
        ownerStyleAfter = WinQueryWindowULong(run.owner, QWL_STYLE);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    // Runs on the calling thread while the dialog is up. It has to end the dialog unless the
    // procedure dismisses it itself, or the join below keeps waiting.
    meanwhile();
    t.join();
    EXPECT_EQ(run.param.load(), &param);
    EXPECT_EQ(ownerStyleAfter & WS_DISABLED, 0u) << "the owner is enabled again";
    return result;
}

TEST_F(DialogTest, ModalLoopOnItsThreadKeysEndIt)
{
    struct Case {
        const char *what;
        USHORT vk;
        ULONG control; /* where the key is typed */
        ULONG result;
        USHORT source;
    };
    // Both Enter keys arrive as a button's command, so the result is that button's id. Esc presses
    // no button, hence the other source.
    const Case cases[] = {
        {"Enter on a text presses the default button", VK_ENTER, IDC_QUESTION, DID_OK,
         CMDSRC_PUSHBUTTON},
        {"Enter on a push button presses that one", VK_NEWLINE, DID_CANCEL, DID_CANCEL,
         CMDSRC_PUSHBUTTON},
        {"Esc cancels", VK_ESC, IDC_QUESTION, DID_CANCEL, CMDSRC_OTHER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ModalRun run;
        const ULONG result = RunModal(hmod_, run, [&] {
            // A failed ASSERT leaves just this lambda, not the test.
            ASSERT_TRUE(WaitFor([&] { return run.dialog.load() != NULLHANDLE; }));
            EXPECT_TRUE(run.ownerDisabledInLoop);
            const HWND dlg = run.dialog;
            /* The display thread serves another window meanwhile, and the dialog's thread
             * serves its sends. */
            const HWND check = WinWindowFromID(dlg, IDC_PROGRESS);
            EXPECT_TRUE(WinSetDlgItemText(dlg, IDC_PROGRESS, "17"));
            CHAR buf[8];
            EXPECT_EQ(WinQueryDlgItemText(dlg, IDC_PROGRESS, sizeof buf, buf), 2u);
            EXPECT_NE(check, NULLHANDLE);
            // The send crosses threads and waits for the answer, so 42 shows that ModalProc ran,
            // and the ping is counted before the key is typed.
            EXPECT_EQ(LONGFROMMR(WinSendMsg(dlg, kPing, nullptr, nullptr)), 42u);
            EXPECT_TRUE(pm::testkit::FaceShown(dlg));
            // Comes last, since the key ends the dialog and its handles with it.
            EXPECT_TRUE(pm::testkit::InjectKey(WinWindowFromID(dlg, c.control), c.vk, 0, 0, false));
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(run.commandSource.load(), c.source);
        EXPECT_EQ(run.pings.load(), 1u);
    }
}

TEST_F(DialogTest, DismissedWhileStartingEndsAtOnce)
{
    ModalRun run;
    run.dismissInInit = true;
    EXPECT_EQ(RunModal(hmod_, run, [] {}), 77u);
    EXPECT_EQ(run.dialog.load(), NULLHANDLE) << "its loop never ran";
}

TEST_F(DialogTest, QuitDuringTheLoopEndsItAndReachesTheLoopOutside)
{
    ULONG result = 0;
    bool quitSeen = false;
    // ModalProc still gets WM_INITDLG here and writes to the run, even though the quit message is
    // already waiting.
    g_run = new ModalRun;
    std::thread t([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        // Queued before the dialog exists, so the modal loop meets it without any outside help.
        WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
        result = WinDlgBox(HWND_DESKTOP, NULLHANDLE, ModalProc, hmod_, IDD_PRODUCTINFO, nullptr);
        QMSG q;
        // Peeking takes out everything left, whatever its kind, so other leftovers cannot hide the
        // quit message that the modal loop must pass on.
        while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE))
            quitSeen = quitSeen || q.msg == WM_QUIT;
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    t.join();
    delete g_run;
    EXPECT_EQ(result, ULONG(DID_ERROR));
    EXPECT_TRUE(quitSeen);
}

TEST_F(DialogTest, LoadingFailsPlainly)
{
    EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, NULLHANDLE, nullptr, hmod_, 4711, nullptr), NULLHANDLE);
    // Here the module handle is null, while the id is one that exists in the library.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, NULLHANDLE, nullptr, NULLHANDLE, IDD_PRODUCTINFO, nullptr),
              ULONG(DID_ERROR));
    ULONG r = 0;
    // This thread has neither an anchor block nor a queue. The immediate join makes r final before
    // it is checked.
    std::thread([&] { r = WinDlgBox(HWND_DESKTOP, NULLHANDLE, nullptr, hmod_, IDD_PRODUCTINFO, nullptr); }).join();
    EXPECT_EQ(r, ULONG(DID_ERROR)) << "a thread without a queue";
}

TEST_F(DialogTest, SubstitutesPlaceholdersFromTheDialog)
{
    // Indexed by the placeholder's digit: %1 gives "3", %2 "delete", %3 a null answer and %4
    // "Netmail". Static, so that the local class may use it and the pointers stay valid after the
    // procedure returns.
    static const char *const kTexts[] = {"", "3", "delete", nullptr, "Netmail"};
    struct Local {
        static MRESULT EXPENTRY Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
        {
            if (msg == WM_SUBSTITUTESTRING) {
                const USHORT n = SHORT1FROMMP(mp1);
                // %9 is past the table and gets null, just like %3.
                return n < 5 ? MRFROMP(const_cast<char *>(kTexts[n])) : nullptr;
            }
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
        }
    };
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, Local::Proc, hmod_, IDD_PROCESS, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    CHAR out[64];
    // %3 and %9 both vanish, leaving two spaces between "of" and "to", and the lone percent sign
    // at the end is kept.
    const LONG n = WinSubstituteStrings(dlg, "%2 %1 of %3%9 to %4, 100%", sizeof out, out);
    EXPECT_STREQ(out, "delete 3 of  to Netmail, 100%") << "a missing answer leaves nothing";
    EXPECT_EQ(n, LONG(std::strlen(out)));
    // Eight bytes hold the first "Netmail" and its terminator; the second is dropped, and the
    // count of 7 leaves the terminator out.
    EXPECT_EQ(WinSubstituteStrings(dlg, "%4%4", 8, out), 7) << "cut to fit";
    EXPECT_STREQ(out, "Netmail");
    WinDestroyWindow(dlg);
}

} // namespace
