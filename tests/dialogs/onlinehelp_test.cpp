// Online help of the program: set up for the reader frame and offered to the other frames,
// so F1 in each frame opens that frame's panel; the help menu's commands; help that could not
// be set up staying silent; the tutorial box with and without help; the product information.
#include "dialogs/help.h"

#include "app/globals.h"
#include "pm/os2.h"
#include "pm/win/help_internal.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace std::chrono_literals;

// Runs the help functions against a real reader frame and reads back which panel the help window
// shows. SetUp creates the frame and fills the globals that the help code works with; each test
// that needs help calls InitHelp itself, so that one of them can do so with the library out of
// reach. Message boxes are modal on the test thread, so their answers are queued before the call
// that opens them, and the product information is closed from a second thread.
constexpr const char *kClient = "HelpTestClient";

// The help manager asks the application for its keys panel with this message. The answer is what
// lets HelpKeys end at panel 2950.
MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == HM_QUERY_KEYS_HELP)
        return MRFROMLONG(PANEL_KEYS);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Help : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        CHAR szFail[64];
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
    }
    static void TearDownTestSuite()
    {
        DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
    }
    void SetUp() override
    {
        // The help code and Message use the global anchor block; the member keeps the same one for
        // TearDown.
        hab = hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, kClient, ClientProc, 0, CB_READERWORDS);
        hwndMainFrame = Frame(ID_READER, &hwndMain);
    }
    // The help instance is destroyed first, while the reader frame it was set up for still exists.
    void TearDown() override
    {
        DestroyHelpInstance();
        WinDestroyWindow(hwndMainFrame);
        hwndMainFrame = hwndMain = NULLHANDLE;
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    // The window id given to the frame is what decides its help panel. The frame has no
    // accelerator table, so the tests send WM_HELP themselves, and the client gets the focus as it
    // would have in the program.
    static HWND Frame(ULONG id, HWND *client)
    {
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kClient, "Frame", 0,
                                              NULLHANDLE, id, client);
        WinSetWindowPos(frame, HWND_TOP, 10, 10, 300, 200,
                        SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
        WinSetFocus(HWND_DESKTOP, *client);
        return frame;
    }
    // Loads the expected text from the same module as the program, so the tests do not depend on
    // its wording.
    static std::string Message(ULONG id)
    {
        CHAR sz[256] = {};
        WinLoadMessage(hab, hmodString, id, sizeof sz, sz);
        return sz;
    }
    static std::string Shown() { return pm::testkit::HelpWindowOf(hwndHelpInstance).panel; }

    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    testkit::Watchdog watchdog_{std::chrono::seconds(120)};
};

TEST_F(Help, EveryFrameOfTheProgramOpensItsOwnPanel)
{
    testkit::MessageBoxes boxes;
    InitHelp();
    ASSERT_TRUE(fHelpEnabled);
    ASSERT_NE(hwndHelpInstance, NULLHANDLE);
    EXPECT_TRUE(boxes.Records().empty());
    const struct {
        ULONG id;
        const char *panel;
    } frames[] = {
        {ID_READER, "2000"}, {ID_EDITOR, "2100"}, {ID_AREALIST, "2200"}, {ID_MESSAGELIST, "2300"},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE(f.id);
        HWND client = NULLHANDLE;
        // InitHelp has already tied the reader frame to the help instance. The other frames are
        // created here and need AssociateHelp before WM_HELP can find their panels.
        const HWND frame = f.id == ID_READER ? hwndMainFrame : Frame(f.id, &client);
        if (f.id == ID_READER)
            client = hwndMain;
        else
            AssociateHelp(frame);
        /* F1 as the frames' accelerator tables give it. */
        WinSetFocus(HWND_DESKTOP, client);
        WinSendMsg(client, WM_HELP, MPFROMLONG(0), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        EXPECT_TRUE(testkit::WaitUntil([&] { return Shown() == f.panel; })) << Shown();
        if (frame != hwndMainFrame)
            WinDestroyWindow(frame);
    }
}

TEST_F(Help, TheHelpMenuCommandsShowTheirPanels)
{
    InitHelp();
    ASSERT_TRUE(fHelpEnabled);
    testkit::MessageBoxes boxes;
    const struct {
        void (*command)();
        const char *panel;
    } commands[] = {
        {HelpUsingHelp, "using"},
        {HelpIndex, "index"},
        {HelpKeys, "2950"},
        {HelpGeneral, "2000"},
        {[] { DisplayHelpPanel(PANEL_FILEDLG); }, "4210"},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.panel);
        // Returns the focus to the client before every command, since the panel opened by the
        // previous one may have taken it.
        WinSetFocus(HWND_DESKTOP, hwndMain);
        c.command();
        EXPECT_TRUE(testkit::WaitUntil([&] { return Shown() == c.panel; })) << Shown();
    }
    EXPECT_TRUE(boxes.Records().empty());

    /* A panel the library lacks: message 13, with the alarm, owned by the reader frame. */
    testkit::Alarms alarms;
    // The answer must be waiting before DisplayHelpPanel is called, as the call does not return
    // until the box is closed.
    boxes.AnswerNext({MBID_OK});
    DisplayHelpPanel(4711);
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].text, Message(IDMSG_HELPFAILED));
    EXPECT_EQ(boxes.Records()[0].owner, hwndMainFrame);
    EXPECT_EQ(alarms.Log().size(), 1u);
}

TEST_F(Help, WithoutItsLibraryHelpSaysSoOnceAndStaysSilent)
{
    const std::string empty = testkit::TempDir("nohelp");
    // Kept as a string of its own, because the pointer from getenv need not survive the setenv
    // that follows. The variable must already be set when the test starts.
    const std::string old = std::getenv("TVREDIT_HELP_PATH");
    setenv("TVREDIT_HELP_PATH", empty.c_str(), 1);
    testkit::MessageBoxes boxes;
    boxes.AnswerNext({MBID_OK});
    InitHelp();
    // Restored straight after InitHelp, so that an assertion failing further down cannot leave
    // later tests without the library.
    setenv("TVREDIT_HELP_PATH", old.c_str(), 1);
    EXPECT_FALSE(fHelpEnabled);
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].text, Message(IDMSG_NOHELP));
    for (auto command : {HelpUsingHelp, HelpGeneral, HelpKeys, HelpIndex})
        command();
    DisplayHelpPanel(PANEL_KEYS);
    // The count is still the one box from InitHelp, so none of the commands reported the missing
    // help a second time.
    EXPECT_EQ(boxes.Records().size(), 1u);

    /* The tutorial needs no help library. */
    boxes.AnswerNext({MBID_OK});
    HelpTutorial();
    ASSERT_EQ(boxes.Records().size(), 2u);
    EXPECT_EQ(boxes.Records()[1].text, Message(IDMSG_TUTORIAL));
    EXPECT_EQ(boxes.Records()[1].title, "Tutorial");
    EXPECT_EQ(boxes.Records()[1].owner, hwndMain);
    EXPECT_TRUE(boxes.Records()[1].style & MB_INFORMATION);
    testkit::RemoveTree(empty);
}

TEST_F(Help, ProductInformationShowsTheVersionAndClosesWithOk)
{
    CHAR sz[32];
    QueryProductVersion(sz, sizeof sz);
    // German number formatting would turn the point into a comma, so the same text is expected
    // again under that locale.
    EXPECT_STREQ(sz, "v0.60 rev 2");
    /* Whatever the desktop's decimal separator is. */
    setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    QueryProductVersion(sz, sizeof sz);
    EXPECT_STREQ(sz, "v0.60 rev 2");
    unsetenv("LC_NUMERIC");

    testkit::WindowThread closer;
    HWND dlg = NULLHANDLE;
    // HelpProductInfo does not return until its dialog is closed, so the work on the second thread
    // is posted before the call. It waits for the window to appear, checks the text and clicks OK.
    closer.Post([&] {
        testkit::WaitUntil([&] {
            dlg = WinWindowFromID(HWND_DESKTOP, IDD_PRODUCTINFO);
            return dlg != NULLHANDLE && WinIsWindowVisible(dlg);
        });
        CHAR text[32] = {};
        WinQueryDlgItemText(dlg, IDC_VERSION, sizeof text, text);
        EXPECT_STREQ(text, "v0.60 rev 2");
        EXPECT_TRUE(testkit::WaitUntil(
            [&] { return WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(dlg, DID_OK); }));
        testkit::Mouse::Click(WinWindowFromID(dlg, DID_OK));
    });
    HelpProductInfo();
    // By now the closer has stored the handle; the window must be either destroyed or hidden.
    EXPECT_FALSE(WinIsWindow(hab_, dlg) && WinIsWindowVisible(dlg));
}

} // namespace
