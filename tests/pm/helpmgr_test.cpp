/* The help manager: instances and frames, the library by locale, the requests and the panels
 * the help window shows. */
#include "pm/os2.h"
#include "pm/win/help_internal.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char kClient[] = "HelpTestClient";
// Atomic because ClientProc also runs on the editor thread of the keys help test while the main
// thread holds the same variables.
std::atomic<int> g_keysAsked{0};
std::atomic<ULONG> g_keysPanel{PANEL_KEYS};

// Answers the help manager's question with the panel to show, where 0 stands for a window without
// keys help. Everything else, WM_HELP included, takes the default way that the tests examine.
MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == HM_QUERY_KEYS_HELP) {
        g_keysAsked++;
        return MRFROMLONG(g_keysPanel.load());
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* The <title> of a panel of the build tree's library. */
std::string PanelTitle(const std::string &lang, const std::string &panel)
{
    // TVREDIT_HELP_PATH must be set, since the result of getenv goes straight into a string. A
    // file that cannot be opened leaves the text empty and the function returns an empty title.
    std::ifstream in(std::string(getenv("TVREDIT_HELP_PATH")) + "/" + lang + "/" + panel + ".html");
    std::stringstream s;
    s << in.rdbuf();
    std::smatch m;
    // Kept in a named variable because the match results point into it.
    const std::string text = s.str();
    return std::regex_search(text, m, std::regex("<title>([^<]*)</title>")) ? m[1].str() : "";
}

// Sets or removes an environment variable for one scope and puts the former state back, telling a
// variable that was unset from one that was empty.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        if (const char *old = getenv(name)) {
            had_ = true;
            // Copied, because the pointer from getenv may no longer be valid after setenv.
            old_ = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    // Not a copy: the name must outlive the object, which the string literals used here do.
    const char *name_;
    bool had_ = false;
    std::string old_;
};

class HelpTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Fixes the locale for the suite, so that the language of the panels does not depend on
        // the machine. A test that wants another one overrides it with ScopedEnv.
        setenv("LC_ALL", "C", 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        CHAR fail[32];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod_), NO_ERROR);
        WinRegisterClass(hab_, kClient, ClientProc, 0, 0);
    }
    static void TearDownTestSuite()
    {
        DosFreeModule(hmod_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    void SetUp() override
    {
        // The keys help test changes both values, so each test starts from the defaults.
        g_keysAsked = 0;
        g_keysPanel = PANEL_KEYS;
    }

    static HELPINIT Init(const char *library = "TVREDIT.HLP")
    {
        HELPINIT hi{};
        hi.cb = sizeof hi;
        // Neither success nor an expected error, so a test can tell that WinCreateHelpInstance
        // really wrote its result.
        hi.ulReturnCode = 0xDEAD;
        // A resource id packed into the pointer, not the address of a table. The table is looked
        // up in hmodHelpTableModule.
        hi.phtHelpTable = MAKEHELPTABLEID(IDH_HELPTABLE);
        hi.hmodHelpTableModule = hmod_;
        hi.hmodAccelActionBarModule = hmod_;
        // Written in code page 850, where 0x81 is the u-umlaut. The help window reports the same
        // title in UTF-8.
        hi.pszHelpWindowTitle = const_cast<PSZ>("Hilfe f\x81r TavraED");
        hi.fShowPanelId = CMIC_SHOW_PANEL_ID;
        hi.pszHelpLibraryName = const_cast<PSZ>(library);
        return hi;
    }

    // Makes a frame on the calling thread, activates it and puts the focus on its client, because
    // help requests go by the active window and the focus.
    static HWND Frame(ULONG id, HWND *client = nullptr)
    {
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        HWND c = NULLHANDLE;
        const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kClient, "Frame", 0,
                                              NULLHANDLE, id, &c);
        WinSetWindowPos(frame, HWND_TOP, 10, 10, 300, 200,
                        SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
        WinSetFocus(HWND_DESKTOP, c);
        if (client)
            *client = c;
        return frame;
    }

    // Returns 0 on success or an HMERR code. HM_RESOURCEID marks mp1 as a panel number.
    static ULONG Send(HWND inst, ULONG msg, ULONG mp1 = 0)
    {
        return LONGFROMMR(WinSendMsg(inst, msg, MPFROMLONG(mp1), MPFROMLONG(HM_RESOURCEID)));
    }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    static inline HMODULE hmod_ = NULLHANDLE;
};

TEST_F(HelpTest, InstanceServesTheFramesItIsAssociatedWith)
{
    HELPINIT hi = Init();
    const HWND inst = WinCreateHelpInstance(hab_, &hi);
    ASSERT_NE(inst, NULLHANDLE);
    EXPECT_EQ(hi.ulReturnCode, 0u);
    EXPECT_FALSE(pm::testkit::HelpWindowOf(inst).open); /* nothing shown before asked */

    HWND client = NULLHANDLE;
    const HWND frame = Frame(ID_READER, &client);
    EXPECT_EQ(WinQueryHelpInstance(frame), NULLHANDLE);
    // The client is refused, yet further down it reports the instance of its frame: the query
    // looks upwards from the window it is given.
    EXPECT_FALSE(WinAssociateHelpInstance(inst, client)); /* only frames */
    ASSERT_TRUE(WinAssociateHelpInstance(inst, frame));
    EXPECT_EQ(WinQueryHelpInstance(frame), inst);
    EXPECT_EQ(WinQueryHelpInstance(client), inst);
    ASSERT_TRUE(WinAssociateHelpInstance(NULLHANDLE, frame));
    EXPECT_EQ(WinQueryHelpInstance(client), NULLHANDLE);
    ASSERT_TRUE(WinAssociateHelpInstance(inst, frame));

    ASSERT_EQ(Send(inst, HM_HELP_INDEX), 0u);
    EXPECT_TRUE(pm::testkit::HelpWindowOf(inst).open);
    EXPECT_TRUE(WinDestroyHelpInstance(inst));
    // Destroying the instance also dissolves the association, while the frame itself lives on.
    EXPECT_EQ(WinQueryHelpInstance(frame), NULLHANDLE);
    EXPECT_FALSE(WinIsWindow(hab_, inst));
    EXPECT_FALSE(WinDestroyHelpInstance(inst));
    WinDestroyWindow(frame);

    /* The table id as 32-bit code writes it, (PHELPTABLE)MAKELONG(id, 0xFFFF), also when the
     * value was sign-extended on its way into the pointer. */
    HELPINIT signExtended = Init();
    // Going through the signed LONG fills the upper half of a 64 bit pointer with ones: id 1000
    // gives 0xFFFF03E8 and then 0xFFFFFFFFFFFF03E8. The id must still be recognised.
    signExtended.phtHelpTable =
        reinterpret_cast<PHELPTABLE>(static_cast<intptr_t>(static_cast<LONG>(0xFFFF0000u | IDH_HELPTABLE)));
    const HWND again = WinCreateHelpInstance(hab_, &signExtended);
    EXPECT_NE(again, NULLHANDLE);
    EXPECT_TRUE(WinDestroyHelpInstance(again));
}


TEST_F(HelpTest, MissingLibraryOrTableFailsTheInstance)
{
    const std::string empty = testkit::TempDir("help-empty");
    // Each row breaks one thing: the search path, the library name in two ways, or the table id,
    // which has an error code of its own.
    struct Case {
        const char *path;    /* TVREDIT_HELP_PATH, null: the build tree's */
        const char *library;
        USHORT table;
        ULONG rc;
    } cases[] = {
        {empty.c_str(), "TVREDIT.HLP", IDH_HELPTABLE, HMERR_OPEN_LIB_FILE},
        {nullptr, "../en/TVREDIT.HLP", IDH_HELPTABLE, HMERR_OPEN_LIB_FILE},
        {nullptr, "", IDH_HELPTABLE, HMERR_OPEN_LIB_FILE},
        {nullptr, "TVREDIT.HLP", 4711, HMERR_HELPTABLE_UNDEFINE},
    };
    for (const Case &c : cases) {
        // Rows with a path replace TVREDIT_HELP_PATH until the end of their round; the others keep
        // the value from the environment.
        std::unique_ptr<ScopedEnv> env;
        if (c.path)
            env = std::make_unique<ScopedEnv>("TVREDIT_HELP_PATH", c.path);
        HELPINIT hi = Init(c.library);
        hi.phtHelpTable = MAKEHELPTABLEID(c.table);
        EXPECT_EQ(WinCreateHelpInstance(hab_, &hi), NULLHANDLE) << c.library;
        EXPECT_EQ(hi.ulReturnCode, c.rc) << c.library;
    }
    testkit::RemoveTree(empty);
}

TEST_F(HelpTest, PanelsComeFromTheLibraryOfTheLocale)
{
    struct Case {
        // There is no French library, so that locale falls back to English.
        const char *locale, *lang;
    } cases[] = {{"C", "en"}, {"de_DE.UTF-8", "de"}, {"fr_FR.UTF-8", "en"}};
    for (const Case &c : cases) {
        ScopedEnv env("LC_ALL", c.locale);
        HELPINIT hi = Init();
        const HWND inst = WinCreateHelpInstance(hab_, &hi);
        ASSERT_NE(inst, NULLHANDLE) << c.locale;

        ASSERT_EQ(Send(inst, HM_DISPLAY_HELP, PANEL_FILEDLG), 0u);
        pm::testkit::HelpWindowState s = pm::testkit::HelpWindowOf(inst);
        EXPECT_TRUE(s.open);
        EXPECT_EQ(s.language, c.lang);
        EXPECT_EQ(s.panel, "4210");
        EXPECT_EQ(s.title, "Hilfe f\u00fcr TavraED");
        /* CMIC_SHOW_PANEL_ID: the id stands before the panel's own title. */
        const std::string title = PanelTitle(c.lang, "4210");
        ASSERT_FALSE(title.empty());
        EXPECT_EQ(s.topic, "4210  " + title) << c.locale;

        // Panel 0 shows the page "using". Its topic carries no id in front, although the instance
        // asked for panel ids.
        EXPECT_EQ(Send(inst, HM_DISPLAY_HELP, 0), 0u);
        EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, "using");
        EXPECT_EQ(pm::testkit::HelpWindowOf(inst).topic, PanelTitle(c.lang, "using"));
        EXPECT_EQ(Send(inst, HM_HELP_INDEX), 0u);
        EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, "index");

        /* A panel the library lacks is an error, and the window keeps what it shows. */
        EXPECT_EQ(Send(inst, HM_DISPLAY_HELP, 9999), HMERR_PANEL_NOT_FOUND);
        EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, "index");
        WinDestroyHelpInstance(inst);
    }
}

// A link may lead to another panel of the same library. The part after '#' does not become part of
// the panel name.
TEST_F(HelpTest, LinksStayInsideTheLibrary)
{
    HELPINIT hi = Init();
    const HWND inst = WinCreateHelpInstance(hab_, &hi);
    ASSERT_NE(inst, NULLHANDLE);
    ASSERT_EQ(Send(inst, HM_DISPLAY_HELP, PANEL_READER), 0u);
    EXPECT_TRUE(pm::testkit::FollowHelpLink(inst, "2950.html"));
    EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, "2950");
    EXPECT_TRUE(pm::testkit::FollowHelpLink(inst, "2710.html#macros"));
    EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, "2710");
    // A sibling language, a web address, an absolute path and a file URL: each is refused, and the
    // window stays on the panel it had.
    for (const char *outside : {"../de/2000.html", "http://example.org/x.html", "/etc/passwd",
                                "file:///etc/hostname"}) {
        EXPECT_FALSE(pm::testkit::FollowHelpLink(inst, outside)) << outside;
        EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, "2710") << outside;
    }
    WinDestroyHelpInstance(inst);
}

TEST_F(HelpTest, ExtendedAndItemHelpFollowTheHelpTable)
{
    HELPINIT hi = Init();
    const HWND inst = WinCreateHelpInstance(hab_, &hi);
    ASSERT_NE(inst, NULLHANDLE);
    struct Case {
        ULONG id;
        const char *panel;
    } cases[] = {{ID_READER, "2000"}, {ID_EDITOR, "2100"}, {ID_AREALIST, "2200"}};
    for (const Case &c : cases) {
        HWND client = NULLHANDLE;
        const HWND frame = Frame(c.id, &client);
        ASSERT_TRUE(WinAssociateHelpInstance(inst, frame));
        // HM_EXT_HELP names no window. The instance picks the panel from the id of the active
        // frame, so the frame has to be active first.
        ASSERT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
        EXPECT_EQ(Send(inst, HM_EXT_HELP), 0u);
        EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, c.panel) << c.id;
        WinDestroyWindow(frame);
    }

    /* F1 and highlighted menu items, as the default processing of WM_HELP hands them on. */
    HWND client = NULLHANDLE;
    const HWND reader = Frame(ID_READER, &client);
    ASSERT_TRUE(WinAssociateHelpInstance(inst, reader));
    struct Request {
        ULONG id;
        USHORT source;
        const char *panel;
    } requests[] = {
        {IDM_REPLYQUOTE, CMDSRC_MENU, "3012"},
        {4711, CMDSRC_MENU, "2000"},          /* not in the subtable: the window's panel */
        {0, CMDSRC_ACCELERATOR, "2000"},      /* focus on the client, which has no entry */
    };
    for (const Request &r : requests) {
        EXPECT_TRUE(pm::HelpRequested(client, MPFROMLONG(r.id), MPFROM2SHORT(r.source, FALSE)));
        EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, r.panel) << r.id;
    }
    /* Left to the default window procedure, WM_HELP takes the same way. */
    WinSendMsg(client, WM_HELP, MPFROMLONG(IDM_REPLYQUOTE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    // The last request above left panel 2000 in the window, so 3012 can only come from this
    // message.
    EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, "3012");

    /* A window owned by the associated frame, with the focus on one of its controls: the
     * control's panel from the window's own subtable, the window's panel for the others. */
    HWND settingsClient = NULLHANDLE;
    const HWND settings = Frame(IDD_SETTINGS, &settingsClient);
    // The settings window is not associated itself; its instance is found through the owner.
    ASSERT_TRUE(WinSetOwner(settings, reader));
    for (ULONG id : {ULONG{IDC_QUOTEMARGIN}, ULONG{4711}}) {
        const HWND control = WinCreateWindow(settingsClient, kClient, "", WS_VISIBLE, 5, 5, 40,
                                             20, settingsClient, HWND_TOP, id, nullptr, nullptr);
        ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, control));
        ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), control);
        // The id 0 from the keyboard names no item, so the control with the focus decides: 2701
        // for the one listed in the subtable, the window's own 2700 for 4711.
        EXPECT_TRUE(pm::HelpRequested(control, MPFROMLONG(0), MPFROM2SHORT(CMDSRC_ACCELERATOR, 0)));
        EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, id == IDC_QUOTEMARGIN ? "2701" : "2700");
        WinDestroyWindow(control);
    }
    WinDestroyWindow(settings);

    WinDestroyHelpInstance(inst);
    // With the instance gone nobody can serve the request, and the caller is told so.
    EXPECT_FALSE(pm::HelpRequested(client, MPFROMLONG(IDM_REPLYQUOTE), MPFROM2SHORT(CMDSRC_MENU, 0)));
    WinDestroyWindow(reader);
}

/* The editor's case: its own thread asks the instance of the main thread for keys help, and
 * the instance asks the editor's client back for the panel. */
TEST_F(HelpTest, KeysHelpAsksTheActiveWindowAcrossThreads)
{
    HELPINIT hi = Init();
    const HWND inst = WinCreateHelpInstance(hab_, &hi);
    ASSERT_NE(inst, NULLHANDLE);
    HEV done = NULLHANDLE;
    ASSERT_EQ(DosCreateEventSem(nullptr, &done, 0, FALSE), NO_ERROR);
    // Starts with a value other than 0, so the first answer reads as success only if the editor
    // thread stored it.
    std::atomic<ULONG> answers[2] = {0xFFFF, 0xFFFF};
    std::thread editor([&] {
        const HAB hab = WinInitialize(0);
        const HMQ hmq = WinCreateMsgQueue(hab, 0);
        const HWND frame = Frame(ID_EDITOR);
        WinAssociateHelpInstance(inst, frame);
        answers[0] = LONGFROMMR(WinSendMsg(inst, HM_KEYS_HELP, MPVOID, MPVOID));
        // Changed between the two requests, since ClientProc reads it when the instance asks. The
        // second request must then report an error.
        g_keysPanel = 0; /* a window without keys help */
        answers[1] = LONGFROMMR(WinSendMsg(inst, HM_KEYS_HELP, MPVOID, MPVOID));
        WinDestroyWindow(frame);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        // Posted last, so that the main thread goes on serving messages until the editor's window
        // and queue are gone.
        DosPostEventSem(done);
    });
    // Waits while still handling messages sent to this thread. The editor's WinSendMsg goes to an
    // instance that lives here, so a plain join at this point would leave both threads waiting for
    // each other.
    EXPECT_EQ(WinWaitEventSem(done, 30000), NO_ERROR);
    editor.join();
    DosCloseEventSem(done);
    EXPECT_EQ(answers[0].load(), 0u);
    EXPECT_NE(answers[1].load(), 0u);
    EXPECT_GE(g_keysAsked.load(), 2);
    // The failed second request left the panel of the first one in the window.
    EXPECT_EQ(pm::testkit::HelpWindowOf(inst).panel, "2950");
    WinDestroyHelpInstance(inst);
}

} // namespace
