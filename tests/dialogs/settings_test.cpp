// The settings and templates dialog on its real template: what the pages show, OK taking
// every field over into Settings and the profiles, Cancel changing nothing after edits, the
// directory's stored form and its field's length, the quote margin's range, an emptied
// template keeping the stored one, templates beyond one transfer buffer, the turn past the
// templates' empty page in both directions, the area list told of a new directory, and the
// directory read whole while it is replaced.
#include "dialogs/settings.h"

#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/syspath.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/grab.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Guards g_dialog and the result_ of the dialog object, both written on the dialog's thread and
// read on the test's.
std::mutex g_mu;
HWND g_dialog = NULLHANDLE;

/* The dialog, known once its notebook is built. */
MRESULT EXPENTRY RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The real procedure runs first, so by the time the handle is published WM_INITDLG has been
    // dealt with and the pages can be asked for.
    MRESULT mr = SettingsDlgProc(hwnd, msg, mp1, mp2);
    if (msg == WM_INITDLG) {
        std::lock_guard lk(g_mu);
        g_dialog = hwnd;
    }
    return mr;
}

/* Dialog 1010 run modally on a thread of its own, as start-up and the reader run it. */
class SettingsDialog {
public:
    // Returns when the dialog is visible, so a test can click and type at once. The old handle is
    // cleared before the work is posted; otherwise the wait could end with the handle of the
    // dialog before.
    SettingsDialog()
    {
        {
            std::lock_guard lk(g_mu);
            g_dialog = NULLHANDLE;
        }
        // Posted and not called, because WinDlgBox comes back only when the dialog is dismissed,
        // and the test has to operate it meanwhile.
        thread_.Post([this] {
            const ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingProc, hmodString,
                                      IDD_SETTINGS, nullptr);
            std::lock_guard lk(g_mu);
            result_ = r;
        });
        // The condition also stores the handle it finds in dlg_. Being known is not enough, since
        // WM_INITDLG comes before the window is shown.
        testkit::WaitUntil([&] { return (dlg_ = Recorded()) != NULLHANDLE && WinIsWindowVisible(dlg_); });
        book_ = WinWindowFromID(dlg_, IDC_NOTEBOOK);
    }
    // Cancels a dialog that is still open, for example when a failed assertion has left the test
    // early, so that the thread's modal loop ends. Then it waits for the result and reports a
    // dialog that does not close.
    ~SettingsDialog()
    {
        if (!Result(0ms))
            WinPostMsg(dlg_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), nullptr);
        EXPECT_TRUE(Result().has_value());
    }
    static HWND Recorded()
    {
        std::lock_guard lk(g_mu);
        return g_dialog;
    }
    HWND Dlg() const { return dlg_; }
    HWND Book() const { return book_; }

    /* Page ids in the notebook's order. */
    std::vector<ULONG> Pages() const
    {
        std::vector<ULONG> v;
        ULONG id = LONGFROMMR(WinSendMsg(book_, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_FIRST, 0)));
        for (; id != 0; id = LONGFROMMR(WinSendMsg(book_, BKM_QUERYPAGEID, MPFROMLONG(id),
                                                   MPFROM2SHORT(BKA_NEXT, 0))))
            v.push_back(id);
        return v;
    }
    ULONG Top() const
    {
        return LONGFROMMR(WinSendMsg(book_, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0)));
    }
    // Gives NULLHANDLE for a page without a window, which is the case for the Templates page.
    HWND PageWindow(ULONG page) const
    {
        return HWNDFROMMP(WinSendMsg(book_, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(page), nullptr));
    }
    // Page 0 is General and page 1 the empty Templates page, so editor i sits on page 2 + i and
    // the last one, Forward, on page 5. Access through at() throws when the notebook has fewer
    // pages, instead of reading past the end.
    HWND General() const { return PageWindow(Pages().at(0)); }
    /* The template editors: New, Reply, Quote, Forward. */
    HWND Editor(int i) const { return PageWindow(Pages().at(2 + i)); }
    // The message chooses the text, that of the tab or that of the status line; both take the same
    // BOOKTEXT with buffer and size.
    std::string PageText(ULONG page, ULONG msg) const
    {
        CHAR sz[128] = {};
        BOOKTEXT bt{sz, sizeof sz};
        WinSendMsg(book_, msg, MPFROMLONG(page), MPFROMP(&bt));
        return sz;
    }
    // Asks for a page. The dialog may put another one on top, so a test that depends on the page
    // compares Top() afterwards.
    void Turn(ULONG page) { WinSendMsg(book_, BKM_TURNTOPAGE, MPFROMLONG(page), nullptr); }
    void Press(USHORT id) { ASSERT_TRUE(testkit::Mouse::Click(WinWindowFromID(dlg_, id))); }
    // Polls under the lock until the dialog's thread has stored its result. An empty optional
    // means that the dialog is still open after the given time, which keeps it apart from a dialog
    // that ended with FALSE.
    std::optional<ULONG> Result(std::chrono::milliseconds wait = 10s)
    {
        std::optional<ULONG> r;
        testkit::WaitUntil(
            [&] {
                std::lock_guard lk(g_mu);
                r = result_;
                return r.has_value();
            },
            wait);
        return r;
    }

private:
    HWND dlg_ = NULLHANDLE, book_ = NULLHANDLE;
    std::optional<ULONG> result_;
    // Declared last and therefore destroyed first, while result_, which the posted work writes,
    // still exists.
    testkit::WindowThread thread_;
};

// ExportMle hands back a buffer that is freed here. The text is built from the pointer and the
// length, and a null pointer counts as empty text.
std::string EditorText(HWND mle)
{
    PVOID p = nullptr;
    ULONG cb = 0;
    LONG off = 0;
    ExportMle(mle, &p, &cb, &off, FALSE);
    std::string s = p ? std::string(static_cast<char *>(p), cb) : std::string();
    free(p);
    return s;
}

// Selects the whole text and presses Delete, so the editor is emptied the way a user does it. The
// key may be handled after Stroke returns, so the length is waited for.
void ClearEditor(HWND mle)
{
    const LONG len = LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
    WinSendMsg(mle, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(len));
    ASSERT_TRUE(testkit::Keys::Stroke(mle, VK_DELETE));
    ASSERT_TRUE(testkit::WaitUntil(
        [&] { return LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, nullptr, nullptr)) == 0; }));
}

std::string FieldText(HWND dlg, ULONG id)
{
    CHAR sz[512] = {};
    WinQueryDlgItemText(dlg, id, sizeof sz, sz);
    return sz;
}

/* Replaces the entry field's text by typing, as the user does. */
void TypeField(HWND dlg, ULONG id, const std::string &text)
{
    HWND field = WinWindowFromID(dlg, id);
    // The end 0x7FFF lies beyond the longest path, so the selection covers the whole field. The
    // deletion is waited for before typing starts, otherwise the end of the old text could not be
    // told from the new.
    WinSendMsg(field, EM_SETSEL, MPFROM2SHORT(0, 0x7FFF), nullptr);
    ASSERT_TRUE(testkit::Keys::Stroke(field, VK_DELETE));
    ASSERT_TRUE(testkit::WaitUntil([&] { return FieldText(dlg, id).empty(); }));
    ASSERT_TRUE(testkit::Keys::Type(field, text));
    // The field takes at most SETTINGS_CCHPATHFIELD characters. For a text of 305 characters the
    // wait must end at that limit, because the full length is not reached.
    ASSERT_TRUE(testkit::WaitUntil([&] { return FieldText(dlg, id).size() >= std::min<size_t>(text.size(), SETTINGS_CCHPATHFIELD); }));
}

// Starts at -1, outside the ranges of both spin buttons, so a query that gives nothing back is not
// taken for a setting. SPBQ_DONOTUPDATE keeps the reading from changing the field.
LONG SpinValue(HWND dlg, ULONG id)
{
    LONG v = -1;
    WinSendDlgItemMsg(dlg, id, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    return v;
}

// Returns "<absent>" for a key that does not exist, so that a missing template differs from an
// empty one. The stored terminating zero is removed, which allows a comparison with plain text.
std::string ProfileString(HINI hini, const char *app, const char *key)
{
    ULONG cb = 0;
    if (!PrfQueryProfileSize(hini, app, key, &cb))
        return "<absent>";
    std::string s(cb, '\0');
    PrfQueryProfileData(hini, app, key, s.data(), &cb);
    if (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

std::string CurrentPath()
{
    CHAR sz[CCHMAXPATH_SYSTEM];
    QuerySystemPath(sz, sizeof sz);
    return sz;
}

class SettingsDlg : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        CHAR szFail[64];
        // The dialog template comes out of this module; WinDlgBox gets its handle through
        // hmodString, which stays loaded for the whole suite.
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
    }
    static void TearDownTestSuite()
    {
        DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
    }
    void SetUp() override
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        dir_ = testkit::TempDir("settings");
        hiniSys = PrfOpenProfile(hab_, (dir_ + "/TVREDSYS.INI").c_str());
        hiniUser = PrfOpenProfile(hab_, (dir_ + "/TVREDIT.INI").c_str());
        ASSERT_NE(hiniSys, NULLHANDLE);
        ASSERT_NE(hiniUser, NULLHANDLE);
        // Clears the padding between the fields too, so the byte comparison by SettingsBytes does
        // not depend on what was there before.
        std::memset(&Settings, 0, sizeof Settings);
        // Area, Message and Wrap have no control in the dialog. They get values other than zero,
        // so that a record written anew instead of field by field would be noticed.
        Settings.Area = 3;
        Settings.Message = 17;
        Settings.Wrap = 1;
        Settings.QuoteID = 0;
        Settings.QuoteMargin = 72;
        Settings.UserOffset = 1;
        // The current directory outlives a single test, so it is put back to a known one here.
        // Tests that need it in the profile too write it there themselves.
        ASSERT_TRUE(SetSystemPath("D:\\OLD\\"));
        hwndAreaList = NULLHANDLE;
    }
    void TearDown() override
    {
        PrfCloseProfile(hiniSys);
        PrfCloseProfile(hiniUser);
        hiniSys = hiniUser = NULLHANDLE;
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(dir_);
    }
    // The whole record as bytes, so that Cancel is checked against a change in any field, not just
    // in those the dialog shows.
    static std::string SettingsBytes()
    {
        return std::string(reinterpret_cast<const char *>(&Settings), sizeof Settings);
    }

    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    std::string dir_;
    testkit::Watchdog watchdog_{std::chrono::seconds(120)};
};

TEST_F(SettingsDlg, PagesShowTheSettingsTheDirectoryAndTheStoredTemplates)
{
    // Only New and Forward are stored; Reply and Quote have no key and must come up as empty
    // editors.
    ASSERT_TRUE(PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_NEW, "Hello %v!\n\n%%"));
    ASSERT_TRUE(PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_FORWARD, "FWD %S\n%>"));
    // Set before the dialog is made, since the pages are filled from Settings while it starts.
    Settings.QuoteID = 1;
    SettingsDialog d;

    const std::vector<ULONG> pages = d.Pages();
    ASSERT_EQ(pages.size(), 6u);
    const struct {
        const char *tab, *status;
        USHORT style;
    } expected[] = {
        {"~General", "Defaults", BKA_MAJOR},   {"~Templates", "Templates", BKA_MAJOR},
        {"~New", "Template for new messages", BKA_MINOR}, {"~Reply", "Reply template", BKA_MINOR},
        {"~Quote", "Quote template", BKA_MINOR}, {"~Forward", "Forward template", BKA_MINOR},
    };
    for (size_t i = 0; i < pages.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.PageText(pages[i], BKM_QUERYTABTEXT), expected[i].tab);
        EXPECT_EQ(d.PageText(pages[i], BKM_QUERYSTATUSLINETEXT), expected[i].status);
        // The page style may hold other bits too, so just the bit for major or minor is looked at.
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(d.Book(), BKM_QUERYPAGESTYLE, MPFROMLONG(pages[i]),
                                          nullptr)) & expected[i].style);
    }
    // This page is a mere tab over the four templates, with no window to show, which is why
    // turning to it has to lead elsewhere.
    EXPECT_EQ(d.PageWindow(pages[1]), NULLHANDLE);

    const HWND g = d.General();
    EXPECT_EQ(WinQueryWindowUShort(g, QWS_ID), IDD_SETTINGSPAGE);
    EXPECT_EQ(SpinValue(g, IDC_QUOTEMARGIN), 72);
    EXPECT_EQ(SpinValue(g, IDC_USEROFFSET), 1);
    EXPECT_EQ(FieldText(g, IDC_SYSTEMPATH), "D:\\OLD\\");
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(g, IDC_QUOTEID, BM_QUERYCHECK, nullptr, nullptr)), 1);

    EXPECT_EQ(EditorText(d.Editor(0)), "Hello %v!\n\n%%");
    EXPECT_EQ(EditorText(d.Editor(1)), "");
    EXPECT_EQ(EditorText(d.Editor(2)), "");
    EXPECT_EQ(EditorText(d.Editor(3)), "FWD %S\n%>");
    /* A template just loaded is nothing to undo. */
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(d.Editor(0), MLM_QUERYUNDO, nullptr, nullptr)));
    /* The focus starts on Cancel. */
    EXPECT_TRUE(testkit::WaitUntil(
        [&] { return WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(d.Dlg(), DID_CANCEL); }));
}

TEST_F(SettingsDlg, OkTakesEveryFieldOverAndLeavesTheRestOfTheRecordAlone)
{
    ASSERT_TRUE(PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_NEW, "old new"));
    ASSERT_TRUE(PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_FORWARD, "old forward"));
    /* A template bigger than one transfer buffer goes in and out whole. */
    std::string big;
    // Grows to at least one and a half times MLE_CBPIECE, so the text needs a second piece in both
    // directions. The lines are numbered by their offset, so a lost, doubled or swapped piece
    // changes the text.
    while (big.size() < 3 * MLE_CBPIECE / 2)
        big += "Line " + std::to_string(big.size()) + " of the long quote template\n";
    ASSERT_TRUE(PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_QUOTE, big.c_str()));
    const SETTINGS before = Settings;
    {
        SettingsDialog d;
        const HWND g = d.General();
        // The text is put into the field as if typed, and OK must take the number from there.
        WinSetDlgItemText(g, IDC_QUOTEMARGIN, "80");
        WinSetDlgItemText(g, IDC_USEROFFSET, "7");
        // Typed without the closing backslash; the stored and the current directory must have it.
        TypeField(g, IDC_SYSTEMPATH, "D:\\BBS");
        ASSERT_TRUE(testkit::Mouse::Click(WinWindowFromID(g, IDC_QUOTEID), 4, 4));
        ASSERT_TRUE(testkit::WaitUntil([&] {
            return SHORT1FROMMR(WinSendDlgItemMsg(g, IDC_QUOTEID, BM_QUERYCHECK, nullptr, nullptr)) == 1;
        }));
        // Page 3 holds editor 1. It is turned to the top first, because keys go to an editor that
        // is on show.
        d.Turn(d.Pages()[3]);
        ASSERT_TRUE(testkit::Keys::Type(d.Editor(1), "Dear %n,\n"));
        ASSERT_TRUE(testkit::WaitUntil([&] { return EditorText(d.Editor(1)) == "Dear %n,\n"; }));
        d.Turn(d.Pages()[5]);
        ClearEditor(d.Editor(3));
        // The quote page has not been turned to, yet its editor must already hold the complete
        // text.
        EXPECT_EQ(EditorText(d.Editor(2)), big);
        d.Press(DID_OK);
        EXPECT_EQ(d.Result(), ULONG{TRUE});
    }
    EXPECT_EQ(Settings.QuoteMargin, 80);
    EXPECT_EQ(Settings.UserOffset, 7);
    EXPECT_EQ(Settings.QuoteID, 1);
    EXPECT_EQ(Settings.Area, before.Area);
    EXPECT_EQ(Settings.Message, before.Message);
    EXPECT_EQ(Settings.Wrap, before.Wrap);
    EXPECT_EQ(CurrentPath(), "D:\\BBS\\");
    EXPECT_EQ(ProfileString(hiniSys, "Settings", "SystemPath"), "D:\\BBS\\");
    // New was not edited and still has its text after OK, so saving the pages does not harm an
    // unchanged template.
    EXPECT_EQ(ProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_NEW), "old new");
    EXPECT_EQ(ProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_REPLY), "Dear %n,\n");
    EXPECT_EQ(ProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_QUOTE), big);
    /* An emptied page keeps the template stored before. */
    EXPECT_EQ(ProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_FORWARD), "old forward");
}

TEST_F(SettingsDlg, CancelChangesNothingAfterEveryPageWasEdited)
{
    // Written so that the profile has an entry which Cancel could wrongly replace; SetUp sets just
    // the current directory.
    ASSERT_TRUE(PrfWriteProfileString(hiniSys, "Settings", "SystemPath", "D:\\OLD\\"));
    const std::string settings = SettingsBytes();
    {
        SettingsDialog d;
        /* No templates stored: four empty pages. */
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(EditorText(d.Editor(i)), "") << i;
        const HWND g = d.General();
        WinSetDlgItemText(g, IDC_QUOTEMARGIN, "99");
        WinSetDlgItemText(g, IDC_USEROFFSET, "9");
        TypeField(g, IDC_SYSTEMPATH, "/srv/elsewhere");
        WinSendDlgItemMsg(g, IDC_QUOTEID, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        for (int i = 0; i < 4; i++) {
            d.Turn(d.Pages()[2 + i]);
            ASSERT_TRUE(testkit::Keys::Type(d.Editor(i), "edited"));
        }
        ASSERT_TRUE(testkit::WaitUntil([&] { return EditorText(d.Editor(3)) == "edited"; }));
        d.Press(DID_CANCEL);
        EXPECT_EQ(d.Result(), ULONG{FALSE});
    }
    EXPECT_EQ(SettingsBytes(), settings);
    EXPECT_EQ(CurrentPath(), "D:\\OLD\\");
    EXPECT_EQ(ProfileString(hiniSys, "Settings", "SystemPath"), "D:\\OLD\\");
    // The profile had no template at the start. Cancel must not even create empty keys, which
    // ProfileString would report as "" instead of "<absent>".
    for (const char *key : {TEMPLATE_NEW, TEMPLATE_REPLY, TEMPLATE_QUOTE, TEMPLATE_FORWARD})
        EXPECT_EQ(ProfileString(hiniUser, TEMPLATE_APP, key), "<absent>") << key;
}

TEST(SettingsPath, StoredFormOfATypedDirectory)
{
    const std::string s258(SETTINGS_CCHPATHFIELD, 'x');
    // The longest text that fits a buffer of CCHMAXPATH_SYSTEM with its zero. Without a closing
    // backslash it is refused, since one more character is needed; with its last character being
    // the backslash, the same length is accepted as it stands.
    const std::string s259(CCHMAXPATH_SYSTEM - 1, 'x');
    const struct {
        std::string typed;
        bool ok;
        std::string stored;
    } cases[] = {
        {"", true, "\\Tavra\\"},
        {"D:\\BBS", true, "D:\\BBS\\"},
        {"D:\\BBS\\", true, "D:\\BBS\\"},
        {"/srv/tavra", true, "/srv/tavra\\"},
        {"rm -rf ~; echo", true, "rm -rf ~; echo\\"},   /* a name, nothing more */
        {s258, true, s258 + "\\"},
        {s259, false, ""},                                /* no room for the backslash */
        {s259.substr(1) + "\\", true, s259.substr(1) + "\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        CHAR out[CCHMAXPATH_SYSTEM];
        // Filled with a visible character, so that a refused path must really write an empty
        // string and a result without its zero would show.
        std::memset(out, '?', sizeof out);
        EXPECT_EQ(MakeSystemPath(c.typed.c_str(), out, sizeof out), c.ok ? TRUE : FALSE);
        EXPECT_EQ(std::string(out), c.stored);
    }
}

TEST_F(SettingsDlg, DirectoryFieldTakesWhatFitsWithItsBackslashAndAnEmptyOneIsTheDefault)
{
    // 305 characters, more than the field takes.
    const std::string longPath = "/srv/" + std::string(300, 'p');
    {
        SettingsDialog d;
        TypeField(d.General(), IDC_SYSTEMPATH, longPath);
        // The field itself stops at the limit, so the backslash added on OK still fits and the
        // path is not refused.
        EXPECT_EQ(FieldText(d.General(), IDC_SYSTEMPATH), longPath.substr(0, SETTINGS_CCHPATHFIELD));
        d.Press(DID_OK);
        EXPECT_EQ(d.Result(), ULONG{TRUE});
    }
    const std::string stored = longPath.substr(0, SETTINGS_CCHPATHFIELD) + "\\";
    EXPECT_EQ(ProfileString(hiniSys, "Settings", "SystemPath"), stored);
    EXPECT_EQ(CurrentPath(), stored);
    {
        // A second dialog starts from the long directory just stored and empties the field. OK
        // then stores the default directory and not an empty string.
        SettingsDialog d;
        const HWND field = WinWindowFromID(d.General(), IDC_SYSTEMPATH);
        WinSendMsg(field, EM_SETSEL, MPFROM2SHORT(0, 0x7FFF), nullptr);
        ASSERT_TRUE(testkit::Keys::Stroke(field, VK_DELETE));
        ASSERT_TRUE(testkit::WaitUntil([&] { return FieldText(d.General(), IDC_SYSTEMPATH).empty(); }));
        d.Press(DID_OK);
        EXPECT_EQ(d.Result(), ULONG{TRUE});
    }
    EXPECT_EQ(ProfileString(hiniSys, "Settings", "SystemPath"), "\\Tavra\\");
    EXPECT_EQ(CurrentPath(), "\\Tavra\\");
}

TEST_F(SettingsDlg, SpinButtonEntriesOutsideTheirRangeAreNotTakenOver)
{
    // The margin may be 50 to 120 and the offset 1 to 10. An entry outside its range or one that
    // is no number leaves the old value in place, and OK still closes the dialog with TRUE.
    const struct {
        const char *margin, *offset;
        LONG wantMargin, wantOffset;
    } cases[] = {
        {"45", "0", 72, 1},      /* below the ranges */
        {"121", "11", 72, 1},    /* above */
        {"7a", "", 72, 1},       /* not numbers */
        {"50", "10", 50, 10},    /* the limits themselves */
        {"120", "1", 120, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.margin);
        // Set again in each pass, because a value accepted earlier, such as 50, would otherwise be
        // the one kept by a refused entry.
        Settings.QuoteMargin = 72;
        Settings.UserOffset = 1;
        SettingsDialog d;
        WinSetDlgItemText(d.General(), IDC_QUOTEMARGIN, c.margin);
        WinSetDlgItemText(d.General(), IDC_USEROFFSET, c.offset);
        d.Press(DID_OK);
        EXPECT_EQ(d.Result(), ULONG{TRUE});
        EXPECT_EQ(Settings.QuoteMargin, c.wantMargin);
        EXPECT_EQ(Settings.UserOffset, c.wantOffset);
    }
}

TEST_F(SettingsDlg, TheTemplatesEmptyPageIsNeverShownAndPagingBackReachesGeneral)
{
    SettingsDialog d;
    const std::vector<ULONG> p = d.Pages();
    ASSERT_EQ(p.size(), 6u);
    ASSERT_EQ(d.Top(), p[0]);
    // Where a turn to the empty page leads depends on the page it starts from: from the first
    // template it goes back to General, from the other two starting pages tested it goes to the
    // first template.
    const struct {
        ULONG from, to, lands;
    } cases[] = {
        {p[0], p[1], p[2]},   /* forward from General: the first template      */
        {p[2], p[1], p[0]},   /* back from the first template: General          */
        {p[4], p[1], p[2]},   /* the Templates tab from a later template        */
        {p[2], p[3], p[3]},   /* turns between pages with windows stay as asked */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        d.Turn(c.from);
        // The starting pages have windows and must stay on top, or the second turn would start
        // from the wrong place.
        ASSERT_EQ(d.Top(), c.from);
        d.Turn(c.to);
        EXPECT_EQ(d.Top(), c.lands);
    }
    /* The page that comes on top brings the focus: the directory, or the editor itself. */
    d.Turn(p[0]);
    // The focus may move after the turn has returned, so it is waited for.
    EXPECT_TRUE(testkit::WaitUntil([&] {
        return WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(d.General(), IDC_SYSTEMPATH);
    }));
    d.Turn(p[4]);
    EXPECT_TRUE(testkit::WaitUntil([&] { return WinQueryFocus(HWND_DESKTOP) == d.Editor(2); }));
}

/* Pictures of every page with something on it, on demand: TVREDIT_SCREENSHOT_DIR names the
 * directory for settings-page1.png ... (run under a real X server to see the look). */
TEST_F(SettingsDlg, Pictures)
{
    const char *dir = std::getenv("TVREDIT_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        GTEST_SKIP() << "TVREDIT_SCREENSHOT_DIR names no directory";
    ASSERT_TRUE(PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_QUOTE,
                                      "Hello %v!\n\nOn %D %n wrote to %N:\n%%%>\nRegards\n%u\n"));
    SettingsDialog d;
    const std::vector<ULONG> p = d.Pages();
    /* The general page last: the first picture may come before the window's first paint. */
    for (size_t i : {2, 3, 4, 5, 0}) {
        // Index 1 is left out of the list, since the Templates page has nothing of its own to
        // show.
        d.Turn(p[i]);
        // Gives the page 700 ms to be painted. The condition looks at the clock alone, and the
        // limit of 5 seconds lies well above it, so the wait ends by the condition.
        const auto until = std::chrono::steady_clock::now() + 700ms;
        testkit::WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
        // Files count from 1: index 0 becomes settings-page1.png and index 5 settings-page6.png,
        // with no file for page 2.
        const std::string file = std::string(dir) + "/settings-page" + std::to_string(i + 1) + ".png";
        EXPECT_TRUE(pm::testkit::GrabScreen(file.c_str())) << file;
    }
}

/* Stands in for the area list: records what it is told. */
std::atomic<int> g_pathChanged{0};
MRESULT EXPENTRY AreaListStandIn(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == SM_SYSTEMPATHCHANGED)
        g_pathChanged++;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(SettingsDlg, TheAreaListIsToldOnlyWhenOkChangedTheDirectory)
{
    HWND client = NULLHANDLE;
    // The window is made on a thread of its own, which also handles its messages. An object window
    // is enough, as it only has to receive and is not shown.
    testkit::WindowThread areaList([&] {
        WinRegisterClass(WinQueryAnchorBlock(HWND_DESKTOP), "SettingsTestAreaList", AreaListStandIn, 0, 0);
        client = WinCreateWindow(HWND_OBJECT, "SettingsTestAreaList", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                 HWND_TOP, 1, nullptr, nullptr);
    });
    ASSERT_TRUE(areaList.ok());
    ASSERT_NE(client, NULLHANDLE);
    hwndAreaList = client;
    g_pathChanged = 0;
    const struct {
        const char *typed;
        USHORT button;
        // The count since the start of the test, not of one pass: the counter is not reset in the
        // loop, so a late or doubled message would also be noticed in the last case.
        int told;
    } cases[] = {
        {"D:\\OLD", DID_OK, 0},        /* the same directory, typed without its backslash */
        {"D:\\NEW", DID_CANCEL, 0},
        {"D:\\NEW", DID_OK, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        {
            SettingsDialog d;
            TypeField(d.General(), IDC_SYSTEMPATH, c.typed);
            d.Press(c.button);
            ASSERT_TRUE(d.Result().has_value());
        }
        /* A message posted to the stand-in has arrived once this call is served. */
        areaList.Call([] { return 0; });
        EXPECT_EQ(g_pathChanged.load(), c.told);
    }
    // Cleared before areaList goes out of scope, so that the global does not name a window that is
    // gone.
    hwndAreaList = NULLHANDLE;
}

TEST(SystemPath, ReadersGetOneWholeDirectoryWhileItIsReplaced)
{
    // The two directories differ in length and in their characters, 206 against 5, so a mixture of
    // both or a cut one equals neither.
    const std::string a = "/srv/" + std::string(200, 'a') + "\\";
    const std::string b = "D:\\B\\";
    ASSERT_TRUE(SetSystemPath(a.c_str()));
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0}, reads{0};
    std::thread reader([&] {
        CHAR sz[CCHMAXPATH_SYSTEM];
        // Reads into a buffer of its own without a pause; what comes back must be one of the two
        // directories from beginning to end.
        while (!stop) {
            QuerySystemPath(sz, sizeof sz);
            if (sz != a && sz != b)
                torn++;
            reads++;
        }
    });
    // Makes at least 20000 replacements, and goes on until the reader has read 1000 times. Without
    // the second condition a reader that starts late could miss the replacements altogether and
    // the test would pass without having tried anything.
    for (int i = 0; i < 20000 || reads < 1000; i++)
        SetSystemPath((i & 1) ? a.c_str() : b.c_str());
    stop = true;
    reader.join();
    // The loop may end on either directory, so the long one is set again for the size checks that
    // follow.
    SetSystemPath(a.c_str());
    EXPECT_EQ(torn.load(), 0);

    /* A buffer too small for the whole directory gets nothing, never a cut path. */
    CHAR small[8];
    // Eight bytes cannot hold 206 characters and a zero. The answer is length 0 and an empty
    // string.
    EXPECT_EQ(QuerySystemPath(small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
    // This many characters leave no room for the terminating zero. The refusal must keep the
    // directory set before, which the last check confirms by its length.
    EXPECT_FALSE(SetSystemPath(std::string(CCHMAXPATH_SYSTEM, 'x').c_str()));
    CHAR sz[CCHMAXPATH_SYSTEM];
    EXPECT_EQ(QuerySystemPath(sz, sizeof sz), a.size());
}

} // namespace
