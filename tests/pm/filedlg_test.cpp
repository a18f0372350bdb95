/* The file dialog: the caller's texts and initial name, the chosen name back in code page 850,
 * cancel, the help button, and the caller's thread serving while the dialog is open. */
#include "pm/os2.h"
#include "tests/kit/filedialogs.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using pm::testkit::FileDialogRecord;

constexpr char kObjectClass[] = "FileDlgTestObject";
// Private to ObjectProc; the answer is the sent number plus one, so a reply shows that the
// procedure really ran and is not a default zero.
constexpr ULONG kPing = WM_USER + 3;

MRESULT EXPENTRY ObjectProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kPing)
        return MRFROMLONG(LONGFROMMP(mp1) + 1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Filled by CallerDlgProc and read by the tests. The members it writes are atomic because the
// helper thread of the help test polls them while the dialog runs; expected is a plain pointer,
// set before the dialog and that thread start.
struct Seen {
    std::atomic<int> initdlg{0};
    std::atomic<int> help{0};
    std::atomic<ULONG> helpId{0};
    std::atomic<bool> userIsFiledlg{false};
    PFILEDLG expected = nullptr;
} g_seen;

/* The system's own procedure: help on the help button, the rest to the default. */
MRESULT EXPENTRY CallerDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG)
        g_seen.initdlg++;
    if (msg == WM_HELP) {
        g_seen.helpId = SHORT1FROMMP(mp1);
        g_seen.userIsFiledlg = WinQueryWindowPtr(hwnd, QWL_USER) == g_seen.expected;
        // Counted last: whoever sees help above zero also finds helpId and userIsFiledlg already
        // stored.
        g_seen.help++;
        return MRFROMLONG(FALSE);
    }
    return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

class FileDlgTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, kObjectClass, ObjectProc, 0, 0);
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    void SetUp() override
    {
        dir_ = testkit::TempDir("filedlg");
        config_ = testkit::TempDir("filedlg-config");
        // The last argument replaces the value of the previous test, whose directory TearDown has
        // removed.
        setenv("TVREDIT_CONFIG_DIR", config_.c_str(), 1);
        pm::testkit::ClearFileDialogs();
        // g_seen outlives each test, so the counts start again here.
        g_seen.initdlg = 0;
        g_seen.help = 0;
        g_seen.userIsFiledlg = false;
    }
    void TearDown() override
    {
        testkit::RemoveTree(dir_);
        testkit::RemoveTree(config_);
    }

    void Touch(const std::string &utf8Name) { std::ofstream(dir_ + "/" + utf8Name) << "x"; }

    // The texts are in code page 850, where 0x84 is a-umlaut, and the tilde marks the mnemonic.
    // The memset leaves every member not set below at zero or null. A longer initial name would be
    // cut to fit szFullFile.
    static FILEDLG Dialog(const std::string &initial)
    {
        FILEDLG fd;
        std::memset(&fd, 0, sizeof fd);
        fd.cbSize = sizeof fd;
        fd.fl = FDS_OPEN_DIALOG | FDS_CENTER | FDS_HELPBUTTON;
        fd.pszTitle = const_cast<PSZ>("Datei anh\x84ngen");
        fd.pszOKButton = const_cast<PSZ>("~Anh\x84ngen");
        fd.pfnDlgProc = CallerDlgProc;
        std::snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", initial.c_str());
        return fd;
    }

    std::string dir_, config_;
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
};

TEST_F(FileDlgTest, CallerTextsArriveAndTheChosenNameComesBack)
{
    Touch("Bericht.txt");
    Touch("Gr\u00fc\u00dfe.zip");
    Touch("Preis\u20ac.txt"); /* a name code page 850 cannot hold */
    // In code page 850 u-umlaut is 0x81 and sharp s is 0xE1; the expected literal is split before
    // "e.zip" because the hex escape would otherwise take in the e. A bare name comes back with
    // the directory in front. After a cancel or a name that cannot be converted, szFullFile keeps
    // the initial text, backslash included.
    struct Case {
        std::string answer;  /* UTF-8 name picked, "" cancels */
        LONG lReturn;
        LONG lSRC;
        std::string result;  /* szFullFile afterwards (code page 850) */
    } cases[] = {
        {dir_ + "/Gr\u00fc\u00dfe.zip", DID_OK, FDS_SUCCESSFUL, dir_ + "/Gr\x81\xe1" "e.zip"},
        {"Bericht.txt", DID_OK, FDS_SUCCESSFUL, dir_ + "/Bericht.txt"},
        {"", DID_CANCEL, FDS_SUCCESSFUL, dir_ + "\\Bericht.txt"},
        {dir_ + "/Preis\u20ac.txt", DID_CANCEL, FDS_ERR_INVALID_PATHFILE, dir_ + "\\Bericht.txt"},
    };
    for (const Case &c : cases) {
        pm::testkit::ClearFileDialogs();
        /* The initial name as the system writes paths. */
        FILEDLG fd = Dialog(dir_ + "\\Bericht.txt");
        g_seen.expected = &fd;
        // Queued beforehand, because WinFileDlg returns only when the dialog has ended.
        pm::testkit::AnswerNextFileDialog(c.answer);
        // The handle is non-null even for a cancel or an unusable name; lReturn and lSRC tell
        // these apart.
        EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), NULLHANDLE);
        EXPECT_EQ(fd.lReturn, c.lReturn) << c.answer;
        EXPECT_EQ(fd.lSRC, c.lSRC) << c.answer;
        EXPECT_EQ(std::string(fd.szFullFile), c.result) << c.answer;

        const std::vector<FileDialogRecord> log = pm::testkit::FileDialogLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].title, "Datei anh\u00e4ngen");
        // The tilde has become the toolkit's ampersand and the text UTF-8.
        EXPECT_EQ(log[0].okText, "&Anh\u00e4ngen");
        EXPECT_EQ(log[0].directory, dir_);
        EXPECT_EQ(log[0].selection, dir_ + "/Bericht.txt");
        EXPECT_TRUE(log[0].helpButton);
        EXPECT_FALSE(log[0].open);
        EXPECT_EQ(g_seen.initdlg.load(), 1);
        // SetUp runs once for the whole table, so without this the second case would count 2.
        g_seen.initdlg = 0;
    }
}

TEST_F(FileDlgTest, RequestsTheDialogCannotServeFail)
{
    FILEDLG small = Dialog("");
    small.cbSize = sizeof small - 4;
    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &small), NULLHANDLE);
    EXPECT_EQ(small.lSRC, FDS_ERR_BAD_PARAMETER);
    FILEDLG modeless = Dialog("");
    modeless.fl |= FDS_MODELESS;
    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &modeless), NULLHANDLE);
    EXPECT_EQ(modeless.lSRC, FDS_ERR_NOT_SUPPORTED);
    // Both requests are refused before a dialog is opened.
    EXPECT_TRUE(pm::testkit::FileDialogLog().empty());
}

/* While the dialog is open its thread answers sends, the help button reaches the caller's
 * procedure as WM_HELP, and the dialog still ends normally afterwards. */
TEST_F(FileDlgTest, HelpButtonReachesTheCallerWhileItsThreadServes)
{
    Touch("Bericht.txt");
    // The window belongs to this thread, so a send from the other thread is answered only if
    // WinFileDlg keeps serving messages.
    const HWND object = WinCreateWindow(HWND_OBJECT, kObjectClass, "", 0, 0, 0, 0, 0,
                                        NULLHANDLE, NULLHANDLE, 0, nullptr, nullptr);
    ASSERT_NE(object, NULLHANDLE);
    FILEDLG fd = Dialog(dir_);
    g_seen.expected = &fd;
    std::atomic<ULONG> ping{0};
    std::atomic<bool> pressed{false};
    std::thread other([&] {
        const HAB hab = WinInitialize(0);
        const HMQ hmq = WinCreateMsgQueue(hab, 0);
        if (pm::testkit::PressFileDialogHelp(30s)) {
            ping = LONGFROMMR(WinSendMsg(object, kPing, MPFROMLONG(41), MPVOID));
            pressed = true;
            // Up to 3000 times 10 ms, 30 seconds: the dialog must not be answered before the help
            // message has arrived.
            for (int i = 0; i < 3000 && g_seen.help.load() == 0; i++)
                std::this_thread::sleep_for(10ms);
        }
        // Outside the condition, so that the dialog ends and the join below is reached even if the
        // help button was never pressed.
        pm::testkit::AnswerOpenFileDialog("Bericht.txt", 30s);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), NULLHANDLE);
    // The thread uses fd's neighbours on this stack by reference, so it must finish before they
    // are checked or go away.
    other.join();
    EXPECT_TRUE(pressed.load());
    EXPECT_EQ(ping.load(), 42u);
    EXPECT_EQ(g_seen.help.load(), 1);
    EXPECT_EQ(g_seen.helpId.load(), ULONG{DID_HELP_PB});
    EXPECT_TRUE(g_seen.userIsFiledlg.load());
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_EQ(std::string(fd.szFullFile), dir_ + "/Bericht.txt");
    const std::vector<FileDialogRecord> log = pm::testkit::FileDialogLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].directory, dir_);
    // The initial name was a directory alone, so nothing is preselected.
    EXPECT_EQ(log[0].selection, "");
    WinDestroyWindow(object);
}

} // namespace
