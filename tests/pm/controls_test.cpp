/* The simple controls: their messages, their text, and whether what they raise is posted (the
 * user's input) or sent (a message from a thread). */
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/resource.h"
#include "pm/win/win_internal.h"
#include "tests/kit/faces.h"
#include "resources/ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace pm {
// Declared by hand here; the mnemonics test calls it before it creates a WC_MLE window.
void RegisterMleClass();
}

namespace {

using namespace std::chrono_literals;

// One WM_CONTROL as HostProc saw it: the low half of mp1 is the control's id, the high half the
// notification code.
struct Note {
    USHORT id, code;
};
// Filled in HostProc, so on the thread that dispatches for the dialog. Neither vector has a lock,
// which is why a second thread reads g_clicks instead.
std::vector<Note> g_notes;
std::vector<USHORT> g_commands;
std::atomic<int> g_clicks{0}; /* BN_CLICKED seen, readable from any thread */

// The window procedure of every dialog loaded here. It records notifications and commands and
// keeps both from WinDefDlgProc, whose usual answer to a command is to dismiss the dialog; the
// rest goes there unchanged. A test tells sent from posted by looking at the records before and
// after Pump.
MRESULT EXPENTRY HostProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CONTROL) {
        // Counts clicks of whichever control raised them, and no test sets it back to zero; a
        // reader takes the count beforehand and compares the difference.
        if (SHORT2FROMMP(mp1) == BN_CLICKED)
            ++g_clicks;
        g_notes.push_back({SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
        return nullptr;
    }
    if (msg == WM_COMMAND) {
        g_commands.push_back(SHORT1FROMMP(mp1));
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Looks through what has gathered since g_notes was last cleared, without regard to order or
// number. A note left from an earlier step would satisfy it too, so tests clear the list before
// the step they mean to check.
bool Noted(USHORT id, USHORT code)
{
    for (const Note &n : g_notes)
        if (n.id == id && n.code == code)
            return true;
    return false;
}

// Holds one PM session and resource module for the suite and loads a fresh dialog for each test.
// Controls a test adds are children of that dialog and go when it goes.
class ControlsTest : public testing::Test {
protected:
    // The queue needs the anchor block, and the windows made later need the queue, hence this
    // order. ComboTest inherits this function and is a suite of its own, so it runs for that suite
    // as well and sets the same static handles again.
    static void SetUpTestSuite()
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        CHAR fail[32];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod_), NO_ERROR);
    }
    // Undoes the setup in reverse: the module first, then the queue, and the anchor block that the
    // queue was made with last.
    static void TearDownTestSuite()
    {
        DosFreeModule(hmod_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    void SetUp() override
    {
        /* The settings page: spin buttons, an entry field and a check box, shown. */
        dlg_ = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, HostProc, hmod_, IDD_SETTINGSPAGE, nullptr);
        ASSERT_NE(dlg_, NULLHANDLE);
        // Whatever loading the dialog posted is dispatched before the lists are cleared, so a test
        // starts with empty records and none of those messages turns up in its first Pump.
        Pump();
        g_notes.clear();
        g_commands.clear();
    }
    // Takes the child windows along, so what Make created needs no cleanup, even when an ASSERT
    // left the test early.
    void TearDown() override { WinDestroyWindow(dlg_); }

    /* Dispatches what was posted to this thread so far, waiting a little for stragglers. */
    static void Pump(std::chrono::milliseconds settle = 50ms)
    {
        // The full time is always spent, even when the queue is empty at first, because a message
        // may still be on its way from another thread. A negative check after Pump is thus only as
        // strong as this interval.
        const auto until = std::chrono::steady_clock::now() + settle;
        QMSG q;
        while (std::chrono::steady_clock::now() < until) {
            // Empties the queue before each sleep. Peeking also lets messages sent by other
            // threads run on this one, which the thread click test depends on.
            while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab_, &q);
            std::this_thread::sleep_for(2ms);
        }
    }

    // Makes a visible control that is both child and owned window of the dialog: as a child it is
    // found by id through Text, and as an owned window it notifies HostProc. All of them get the
    // same place and size, so several made in one test lie on top of each other.
    HWND Make(PCSZ cls, ULONG style, USHORT id, PCSZ text = "")
    {
        return pm::CreateDisplayWindow(dlg_, cls, text, style | WS_VISIBLE, 5, 5, 120, 24, dlg_,
                                       HWND_TOP, id, nullptr, nullptr);
    }

    // Runs on the thread that owns the windows, so the answer and any notification sent on the way
    // are there when it returns.
    static MRESULT Send(HWND h, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr)
    {
        return WinSendMsg(h, msg, mp1, mp2);
    }

    // The text in code page bytes, cut at 299 characters and the closing zero; the longest limit
    // set in these tests is 259, so nothing is lost.
    static std::string Text(HWND dlg, ULONG id)
    {
        CHAR buf[300];
        WinQueryDlgItemText(dlg, id, sizeof buf, buf);
        return buf;
    }

    // Static because the suite functions and Pump use them without a test object; inline lets them
    // be defined here in the class.
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    static inline HMODULE hmod_ = NULLHANDLE;
    HWND dlg_ = NULLHANDLE;
};

TEST_F(ControlsTest, StyleValuesAreTheScriptsValues)
{
    const std::pair<const char *, ULONG> values[] = {
        {"SS_TEXT", SS_TEXT}, {"SS_GROUPBOX", SS_GROUPBOX}, {"DT_CENTER", DT_CENTER},
        {"DT_RIGHT", DT_RIGHT}, {"DT_VCENTER", DT_VCENTER}, {"DT_BOTTOM", DT_BOTTOM},
        {"DT_WORDBREAK", DT_WORDBREAK}, {"DT_MNEMONIC", DT_MNEMONIC},
        {"BS_CHECKBOX", BS_CHECKBOX}, {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
        {"BS_RADIOBUTTON", BS_RADIOBUTTON}, {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
        {"BS_3STATE", BS_3STATE}, {"BS_AUTO3STATE", BS_AUTO3STATE}, {"BS_DEFAULT", BS_DEFAULT},
        {"BS_NOPOINTERFOCUS", BS_NOPOINTERFOCUS}, {"BS_HELP", BS_HELP},
        {"ES_CENTER", ES_CENTER}, {"ES_RIGHT", ES_RIGHT}, {"ES_AUTOSCROLL", ES_AUTOSCROLL},
        {"ES_MARGIN", ES_MARGIN}, {"ES_AUTOTAB", ES_AUTOTAB}, {"ES_READONLY", ES_READONLY},
        {"ES_UNREADABLE", ES_UNREADABLE}, {"SPBS_NUMERICONLY", SPBS_NUMERICONLY},
        {"SPBS_READONLY", SPBS_READONLY}, {"SPBS_JUSTRIGHT", SPBS_JUSTRIGHT},
        {"SPBS_JUSTCENTER", SPBS_JUSTCENTER}, {"SPBS_MASTER", SPBS_MASTER},
        {"SPBS_NOBORDER", SPBS_NOBORDER}, {"SPBS_PADWITHZEROS", SPBS_PADWITHZEROS},
        {"SPBS_FASTSPIN", SPBS_FASTSPIN}, {"CBS_SIMPLE", CBS_SIMPLE},
        {"CBS_DROPDOWN", CBS_DROPDOWN}, {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
        {"WS_GROUP", WS_GROUP}, {"WS_TABSTOP", WS_TABSTOP}, {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED}, {"DID_OK", DID_OK}, {"DID_CANCEL", DID_CANCEL},
    };
    // An empty optional equals no value, so a name that is not found fails even where its constant
    // is zero.
    for (const auto &[name, value] : values)
        EXPECT_EQ(pm::res::BuiltinValue(name), std::optional<ULONG>(value)) << name;
}

// Each kind gets state 2 first, then clicks from state 0. The kinds without AUTO notify the owner
// but leave their state alone, as changing it is the owner's part.
TEST_F(ControlsTest, CheckBoxKindsAndTheirStates)
{
    struct Case {
        ULONG kind;
        // A box with two states takes any nonzero value as checked, so 2 reads back as 1; the
        // three-state kinds keep 2.
        ULONG afterSet2;                  /* BM_QUERYCHECK after BM_SETCHECK 2 */
        // BS_AUTO3STATE goes 0, 1, 2 and back to 0, so four clicks give 1, 2, 0, 1.
        std::vector<ULONG> clicksFromZero; /* the state after each BM_CLICK */
    };
    const Case cases[] = {
        {BS_CHECKBOX, 1, {0, 0}},
        {BS_AUTOCHECKBOX, 1, {1, 0, 1}},
        {BS_3STATE, 2, {0, 0}},
        {BS_AUTO3STATE, 2, {1, 2, 0, 1}},
    };
    // Raised before each use, so the boxes have ids 901 to 904. The earlier boxes live on until
    // TearDown, and a shared id would let Noted take one for another.
    USHORT id = 900;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const HWND b = Make(WC_BUTTON, c.kind, ++id, "~Box");
        ASSERT_NE(b, NULLHANDLE);
        EXPECT_EQ(LONGFROMMR(Send(b, BM_SETCHECK, MPFROMSHORT(2))), 0u) << "answers the old state";
        EXPECT_EQ(LONGFROMMR(Send(b, BM_QUERYCHECK)), c.afterSet2);
        Send(b, BM_SETCHECK, MPFROMSHORT(0));
        for (ULONG expected : c.clicksFromZero) {
            // Cleared for each click, so that every click has to bring its own note.
            g_notes.clear();
            Send(b, BM_CLICK, MPFROMSHORT(FALSE));
            EXPECT_TRUE(Noted(id, BN_CLICKED)) << "sent before BM_CLICK returns";
            EXPECT_EQ(LONGFROMMR(Send(b, BM_QUERYCHECK)), expected);
        }
        // A check box reports through WM_CONTROL; a WM_COMMAND from it would look to the dialog
        // like a pressed push button.
        EXPECT_TRUE(g_commands.empty());
    }
}

// A push button raises WM_COMMAND and no BN_CLICKED. BM_CLICK has it delivered at once, while
// Enter in another control reaches the default button by way of the queue.
TEST_F(ControlsTest, PushButtonCommandsAndTheDefault)
{
    const HWND b = Make(WC_BUTTON, BS_PUSHBUTTON, 950, "~Go & stop");
    EXPECT_EQ(Text(dlg_, 950), "~Go & stop") << "mnemonic and ampersand round trip";
    Send(b, BM_CLICK, MPFROMSHORT(FALSE));
    // No Pump came before this, so the command must have been sent from within BM_CLICK.
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0], 950);
    EXPECT_TRUE(g_notes.empty());
    Send(b, BM_SETDEFAULT, MPFROMSHORT(TRUE));
    // The default state is kept as a style bit, so it can be read back from the window's style.
    EXPECT_TRUE(WinQueryWindowULong(b, QWL_STYLE) & BS_DEFAULT);
    /* Enter on the entry field now presses it (posted: the user's key). */
    g_commands.clear();
    pm::testkit::InjectKey(WinWindowFromID(dlg_, IDC_SYSTEMPATH), VK_ENTER, 0, 0, false);
    // Still empty because the key only posted its command; Pump delivers it.
    EXPECT_TRUE(g_commands.empty());
    Pump();
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0], 950);
}

// The steps build on each other: the text left by one is the start of the next, from the cut path
// through \"DT\" to \"DTz\".
TEST_F(ControlsTest, EntryFieldLimitReadOnlyChangedAndSelection)
{
    const HWND e = WinWindowFromID(dlg_, IDC_SYSTEMPATH);
    // Must be longer than the default limit, or the cut would not show.
    const std::string longPath(40, 'x');
    EXPECT_TRUE(WinSetDlgItemText(dlg_, IDC_SYSTEMPATH, longPath.c_str()));
    EXPECT_EQ(Text(dlg_, IDC_SYSTEMPATH).size(), size_t(pm::ctl::kDefaultTextLimit));
    EXPECT_TRUE(Noted(IDC_SYSTEMPATH, EN_CHANGE)) << "sent while the text was set";
    EXPECT_TRUE(LONGFROMMR(Send(e, EM_QUERYCHANGED)));
    // Reading the flag clears it, so the second query says no although the text is still the new
    // one.
    EXPECT_FALSE(LONGFROMMR(Send(e, EM_QUERYCHANGED))) << "the query forgets";

    // The default limit would stop a longer path, so it is raised first; 0x84 is a-umlaut in code
    // page 850.
    Send(e, EM_SETTEXTLIMIT, MPFROMSHORT(259));
    EXPECT_TRUE(WinSetDlgItemText(dlg_, IDC_SYSTEMPATH, "D:\\Tavra\\\x84"));
    EXPECT_EQ(Text(dlg_, IDC_SYSTEMPATH), "D:\\Tavra\\\x84") << "code page 850 both ways";
    // Lowering the limit acts on text already there: the first four characters of the path, D,
    // colon, backslash and T, remain.
    Send(e, EM_SETTEXTLIMIT, MPFROMSHORT(4));
    EXPECT_EQ(Text(dlg_, IDC_SYSTEMPATH), "D:\\T") << "a lower limit cuts the text";

    // Positions lie between characters and the end is not included: 1 to 3 covers the colon and
    // the backslash, so EM_CLEAR leaves \"DT\".
    Send(e, EM_SETSEL, MPFROM2SHORT(1, 3));
    const MRESULT sel = Send(e, EM_QUERYSEL);
    EXPECT_EQ(SHORT1FROMMR(sel), 1);
    EXPECT_EQ(SHORT2FROMMR(sel), 3);
    Send(e, EM_CLEAR);
    EXPECT_EQ(Text(dlg_, IDC_SYSTEMPATH), "DT");

    EXPECT_FALSE(LONGFROMMR(Send(e, EM_SETREADONLY, MPFROMSHORT(TRUE)))) << "answers the old state";
    EXPECT_TRUE(LONGFROMMR(Send(e, EM_QUERYREADONLY)));
    // Read-only holds off the keyboard; the key is dropped and the text stays as it was.
    pm::testkit::InjectKey(e, 0, U'z', 0, false);
    EXPECT_EQ(Text(dlg_, IDC_SYSTEMPATH), "DT") << "the user cannot type into it";
    Send(e, EM_SETREADONLY, MPFROMSHORT(FALSE));
    g_notes.clear();
    // An empty selection at 2 puts the cursor behind \"DT\", so the typed letter is appended and
    // replaces nothing.
    Send(e, EM_SETSEL, MPFROM2SHORT(2, 2));
    pm::testkit::InjectKey(e, 0, U'z', 0, false);
    EXPECT_EQ(Text(dlg_, IDC_SYSTEMPATH), "DTz");
    EXPECT_FALSE(Noted(IDC_SYSTEMPATH, EN_CHANGE)) << "typing posts, it does not send";
    // The change made by a key was only queued; the same note came without a Pump when the program
    // set the text above.
    Pump();
    EXPECT_TRUE(Noted(IDC_SYSTEMPATH, EN_CHANGE));
}

// The field's text and the spin button's value are two things. A query checks the text against the
// limits 50 to 120, and its update mode decides whether the value follows the text or the text is
// put back.
TEST_F(ControlsTest, SpinButtonRejectsWhatIsNotAValidNumber)
{
    const HWND s = WinWindowFromID(dlg_, IDC_QUOTEMARGIN);
    // The upper limit goes first, the lower second; swapped, the range would be empty.
    Send(s, SPBM_SETLIMITS, MPFROMLONG(120), MPFROMLONG(50));
    Send(s, SPBM_SETCURRENTVALUE, MPFROMLONG(80));
    EXPECT_EQ(Text(dlg_, IDC_QUOTEMARGIN), "80");
    struct Case {
        const char *typed;
        USHORT how;
        // The answer of SPBM_QUERYVALUE: whether the text is a number within the limits, both ends
        // included, as the rows for 50 and 120 show.
        BOOL valid;
        // An invalid text still yields the last good value, 80 here, and not what was typed.
        LONG value;          /* what the query gives */
        // With \"45\" typed, SPBQ_UPDATEIFVALID leaves the bad text standing, while
        // SPBQ_ALWAYSUPDATE writes \"80\" back over it.
        const char *shownAfter;
        // SPBQ_DONOTUPDATE with \"100\" answers 100 but keeps 80 as the value; the two updating
        // modes would take the 100 over.
        LONG valueAfter;     /* the value afterwards */
    };
    const Case cases[] = {
        {"45", SPBQ_UPDATEIFVALID, FALSE, 80, "45", 80},
        {"121", SPBQ_UPDATEIFVALID, FALSE, 80, "121", 80},
        {"7a", SPBQ_UPDATEIFVALID, FALSE, 80, "7a", 80},
        {"", SPBQ_UPDATEIFVALID, FALSE, 80, "", 80},
        {"45", SPBQ_ALWAYSUPDATE, FALSE, 80, "80", 80},
        {"100", SPBQ_DONOTUPDATE, TRUE, 100, "100", 80},
        {"50", SPBQ_UPDATEIFVALID, TRUE, 50, "50", 50},
        {"120", SPBQ_ALWAYSUPDATE, TRUE, 120, "120", 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Back to 80 for each case, since the valid ones change the value.
        Send(s, SPBM_SETCURRENTVALUE, MPFROMLONG(80));
        WinSetDlgItemText(dlg_, IDC_QUOTEMARGIN, c.typed);
        // Outside the limits, so a query that writes nothing is noticed.
        LONG v = -1;
        // The low half of the second parameter is a buffer size; zero asks for the value as a LONG
        // instead of text.
        EXPECT_EQ(LONGFROMMR(Send(s, SPBM_QUERYVALUE, &v, MPFROM2SHORT(0, c.how))), ULONG(c.valid));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(Text(dlg_, IDC_QUOTEMARGIN), c.shownAfter);
        /* The value now, whatever the field shows. */
        WinSetDlgItemText(dlg_, IDC_QUOTEMARGIN, "x");
        // \"x\" can never be valid, so the query falls back to the stored value, and this mode
        // leaves that value as it is.
        Send(s, SPBM_QUERYVALUE, &v, MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
        EXPECT_EQ(v, c.valueAfter);
    }
    // Setting a value beyond the range does not fail; 500 becomes the upper limit, 120.
    Send(s, SPBM_SETCURRENTVALUE, MPFROMLONG(500));
    EXPECT_EQ(Text(dlg_, IDC_QUOTEMARGIN), "120") << "a value is kept within the limits";
    Send(s, SPBM_SPINUP, MPFROMLONG(1));
    EXPECT_EQ(Text(dlg_, IDC_QUOTEMARGIN), "50") << "beyond the upper limit it goes round";
    // Two steps down from 50: the first goes round to 120, the second reaches 119.
    Send(s, SPBM_SPINDOWN, MPFROMLONG(2));
    EXPECT_EQ(Text(dlg_, IDC_QUOTEMARGIN), "119");
    EXPECT_TRUE(Noted(IDC_QUOTEMARGIN, SPBN_CHANGE));
}

// The width is the digit count of the longer limit without its sign. Limits of 100 and -100 give
// three places, so 7 shows as \"007\" and -5 as \"-05\". With -2000 the width is four, and the
// value itself needs five characters and is not cut.
TEST_F(ControlsTest, PaddedSpinButtonShowsAsManyDigitsAsItsWidestLimit)
{
    const HWND s = Make(WC_SPINBUTTON, SPBS_MASTER | SPBS_PADWITHZEROS, 900);
    ASSERT_NE(s, NULLHANDLE);
    const struct {
        LONG upper, lower, value;
        const char *shown;
    } cases[] = {
        {100, 0, 7, "007"},
        {100, -100, -5, "-05"}, /* the sign counts among the digits' places */
        {9, 0, 3, "3"},
        {0, -2000, -2000, "-2000"},
    };
    for (const auto &c : cases) {
        Send(s, SPBM_SETLIMITS, MPFROMLONG(c.upper), MPFROMLONG(c.lower));
        Send(s, SPBM_SETCURRENTVALUE, MPFROMLONG(c.value));
        EXPECT_EQ(Text(dlg_, 900), c.shown);
        LONG v = 0;
        // Padding must not spoil the way back: \"007\" has to be accepted and read as 7.
        EXPECT_TRUE(LONGFROMMR(Send(s, SPBM_QUERYVALUE, &v, MPFROM2SHORT(0, SPBQ_DONOTUPDATE))))
            << c.shown << " reads back as a number";
        EXPECT_EQ(v, c.value);
    }
}

// Adds an editable combo box with four items, whose indexes the tests count on: Anna 0, anna 1,
// Bernd 2, Bernhard 3. The first two differ only in case, and the last two share a prefix.
class ComboTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        box_ = Make(WC_COMBOBOX, CBS_DROPDOWN, 1015);
        ASSERT_NE(box_, NULLHANDLE);
        for (PCSZ item : {"Anna", "anna", "Bernd", "Bernhard"})
            Send(box_, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(const_cast<char *>(item)));
        // Creating and filling the box may have raised notes of its own, which must not count for
        // the test.
        g_notes.clear();
    }
    // The answer is made signed, so that LIT_NONE and LIT_ERROR, which are negative, compare like
    // the indexes.
    LONG Search(USHORT how, SHORT after, PCSZ text)
    {
        return static_cast<LONG>(LONGFROMMR(Send(box_, LM_SEARCHSTRING, MPFROM2SHORT(how, after),
                                                MPFROMP(const_cast<char *>(text)))));
    }
    HWND box_ = NULLHANDLE;
};

TEST_F(ComboTest, SearchString)
{
    struct Case {
        USHORT how;
        // The item before the start of the search. LIT_FIRST starts at item 0; after item 1 the
        // order is 2, 3, 0, 1, which finds \"ANNA\" at 0. With four items, 4 and -2 name no item
        // and are errors, not merely a miss.
        SHORT after;
        PCSZ text;
        LONG found;
    };
    const Case cases[] = {
        {LSS_CASESENSITIVE, LIT_FIRST, "anna", 1},
        {LSS_CASESENSITIVE, LIT_FIRST, "ANNA", LIT_NONE},
        {0, LIT_FIRST, "ANNA", 0},
        {0, 0, "ANNA", 1},                      /* starts after the item given */
        {0, 1, "ANNA", 0},                      /* and goes round */
        {LSS_PREFIX, LIT_FIRST, "bern", 2},
        {LSS_PREFIX | LSS_CASESENSITIVE, 2, "Bern", 3},
        {LSS_SUBSTRING, LIT_FIRST, "HARD", 3},
        {LSS_CASESENSITIVE, LIT_FIRST, "Bern", LIT_NONE}, /* whole items only */
        {0, LIT_FIRST, "Zoe", LIT_NONE},
        {0, LIT_FIRST, nullptr, LIT_ERROR},
        {0, 4, "Anna", LIT_ERROR},
        {0, -2, "Anna", LIT_ERROR},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Search(c.how, c.after, c.text), c.found)
            << (c.text ? c.text : "(null)") << " after " << c.after;
}

/* Letters beyond ASCII (code page 850: 0x84 a-umlaut, 0x8E A-umlaut, 0x81 u-umlaut, 0x9A
 * U-umlaut) sort and match without regard to case as the plain ones do. */
TEST_F(ComboTest, AccentedLettersSortAndMatchInEitherCase)
{
    // Answers the index at which the item landed, which shows where the sort order put it.
    auto insert = [&](SHORT where, PCSZ text) {
        return static_cast<LONG>(LONGFROMMR(
            Send(box_, LM_INSERTITEM, MPFROMSHORT(where), MPFROMP(const_cast<char *>(text)))));
    };
    EXPECT_EQ(insert(LIT_SORTASCENDING, "\x84pfel"), 4) << "after every plain letter";
    // The literal is split because a hex escape takes as many hex digits as follow, and b and e
    // would be read as part of the number.
    EXPECT_EQ(insert(LIT_SORTASCENDING, "\x9A""ber"), 5);
    // Descending insertion stops before the first item that sorts lower, which is Anna at once.
    // That moves the others up by one, so the searches below expect the a-umlaut item at 5 and the
    // u-umlaut item at 6.
    EXPECT_EQ(insert(LIT_SORTDESCENDING, "\x8E""RGER"), 0) << "descending: before Anna";
    const struct {
        USHORT how;
        PCSZ text;
        LONG found;
    } cases[] = {
        {0, "\x8EPFEL", 5},
        {LSS_CASESENSITIVE, "\x8EPFEL", LIT_NONE},
        {LSS_PREFIX, "\x81", 6},
        {LSS_SUBSTRING, "\x84rg", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Search(c.how, LIT_FIRST, c.text), c.found) << c.how;
}

TEST_F(ComboTest, ItemsSelectionAndTheField)
{
    EXPECT_EQ(LONGFROMMR(Send(box_, LM_QUERYITEMCOUNT)), 4u);
    EXPECT_EQ(static_cast<LONG>(LONGFROMMR(Send(box_, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)))),
              LIT_NONE) << "inserting selects nothing";
    EXPECT_EQ(Text(dlg_, 1015), "");
    // Bernhard sorts before Bert, as n comes before t, so the new item goes to the end at index 4.
    EXPECT_EQ(static_cast<LONG>(LONGFROMMR(Send(box_, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING),
                                                 MPFROMP(const_cast<char *>("Bert"))))), 4);
    EXPECT_EQ(static_cast<LONG>(LONGFROMMR(Send(box_, LM_INSERTITEM, MPFROMSHORT(LIT_END), nullptr))),
              LIT_ERROR);
    CHAR buf[8];
    // Eight bytes hold seven characters and the closing zero; the answer counts the characters
    // copied, not the length of the item.
    EXPECT_EQ(LONGFROMMR(Send(box_, LM_QUERYITEMTEXT, MPFROM2SHORT(3, sizeof buf), buf)), 7u);
    EXPECT_STREQ(buf, "Bernhar") << "cut to the buffer";

    WinSetDlgItemText(dlg_, 1015, "typed");
    EXPECT_TRUE(Noted(1015, CBN_EFCHANGE));
    g_notes.clear();
    // Choosing an item also fills the field, so one message brings two notes: the selection in the
    // list and the change of the field.
    EXPECT_TRUE(LONGFROMMR(Send(box_, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE))));
    EXPECT_EQ(Text(dlg_, 1015), "Bernd");
    EXPECT_TRUE(Noted(1015, CBN_LBSELECT)) << "sent before LM_SELECTITEM returns";
    EXPECT_TRUE(Noted(1015, CBN_EFCHANGE));
    EXPECT_EQ(LONGFROMMR(Send(box_, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST))), 2u);

    g_notes.clear();
    WinSetDlgItemText(dlg_, 1015, "Bernd");
    EXPECT_FALSE(Noted(1015, CBN_EFCHANGE)) << "the same text is no change";
    // The field of this style is text of its own and outlives the list; in a CBS_DROPDOWNLIST box
    // the shown text goes with the items.
    Send(box_, LM_DELETEALL);
    EXPECT_EQ(LONGFROMMR(Send(box_, LM_QUERYITEMCOUNT)), 0u);
    EXPECT_EQ(Text(dlg_, 1015), "Bernd") << "the field keeps its text";
    EXPECT_EQ(Search(0, LIT_FIRST, "Bernd"), LIT_NONE);
}

/* The text the widget itself holds, asked of the face and not of the window's copy. */
std::string WidgetText(HWND h)
{
    std::string text;
    // The text is captured by reference and returned right after, so this relies on the work being
    // done when ApplyToFaces returns.
    pm::ApplyToFaces([&] { pm::QueryFaceText(h, text); });
    return text;
}

// The window keeps a copy of the text the widget holds, and every way of changing the widget has
// to reach that copy. Each case makes one change to a control that starts with \"abc\", then
// compares the widget's own text with what the window calls answer.
TEST_F(ControlsTest, ALineTextReadFollowsEveryChange)
{
    const auto sel = [](HWND h, int first, int last) {
        Send(h, EM_SETSEL, MPFROM2SHORT(first, last));
    };
    // Press and release, as a real key gives them; the last argument marks the release.
    const auto key = [](HWND h, USHORT vk, char32_t ch, ULONG modifiers = 0) {
        pm::testkit::InjectKey(h, vk, ch, modifiers, false);
        pm::testkit::InjectKey(h, vk, ch, modifiers, true);
    };
    const auto select = [](HWND h, SHORT i) {
        Send(h, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(TRUE));
    };
    struct Case {
        const char *what;
        PCSZ cls;
        ULONG style;
        // Runs on the new control; a combo box has Anna at 0 and Bernd at 1 by then.
        std::function<void(HWND)> change;
        std::string want;
    };
    const Case cases[] = {
        {"entry: set", WC_ENTRYFIELD, 0, [](HWND h) { WinSetWindowText(h, "D:\\Tavra\\\x84"); },
         "D:\\Tavra\\\x84"},
        {"entry: set beyond the limit", WC_ENTRYFIELD, 0,
         [](HWND h) { WinSetWindowText(h, std::string(40, 'x').c_str()); },
         std::string(pm::ctl::kDefaultTextLimit, 'x')},
        {"entry: typed", WC_ENTRYFIELD, 0, [&](HWND h) { sel(h, 3, 3); key(h, 0, U'x'); },
         "abcx"},
        {"entry: rubbed out", WC_ENTRYFIELD, 0,
         [&](HWND h) { sel(h, 3, 3); key(h, VK_BACKSPACE, 0); }, "ab"},
        {"entry: undone", WC_ENTRYFIELD, 0,
         [&](HWND h) { sel(h, 3, 3); key(h, 0, U'x'); key(h, 0, U'z', KC_CTRL); }, "abc"},
        {"entry: cut", WC_ENTRYFIELD, 0, [&](HWND h) { sel(h, 0, 1); Send(h, EM_CUT); }, "bc"},
        {"entry: cleared", WC_ENTRYFIELD, 0, [&](HWND h) { sel(h, 1, 2); Send(h, EM_CLEAR); },
         "ac"},
        {"entry: pasted", WC_ENTRYFIELD, 0, [&](HWND h) {
             sel(h, 0, 3);
             // Copying first puts \"abc\" on the clipboard, so the case does not depend on what
             // was there before; pasted at the end it gives \"abcabc\".
             Send(h, EM_COPY);
             sel(h, 3, 3);
             Send(h, EM_PASTE);
         }, "abcabc"},
        {"entry: cut by a lower limit", WC_ENTRYFIELD, 0,
         [](HWND h) { Send(h, EM_SETTEXTLIMIT, MPFROMSHORT(2)); }, "ab"},
        {"field: set", WC_COMBOBOX, CBS_DROPDOWN, [](HWND h) { WinSetWindowText(h, "neu"); },
         "neu"},
        {"field: typed", WC_COMBOBOX, CBS_DROPDOWN,
         [&](HWND h) { sel(h, 3, 3); key(h, 0, U'x'); }, "abcx"},
        {"field: filled by the chosen item", WC_COMBOBOX, CBS_DROPDOWN,
         [&](HWND h) { select(h, 1); }, "Bernd"},
        {"field: cut by a lower limit", WC_COMBOBOX, CBS_DROPDOWN,
         [](HWND h) { Send(h, EM_SETTEXTLIMIT, MPFROMSHORT(1)); }, "a"},
        {"fixed: set", WC_COMBOBOX, CBS_DROPDOWNLIST, [](HWND h) { WinSetWindowText(h, "Bernd"); },
         "Bernd"},
        {"fixed: chosen", WC_COMBOBOX, CBS_DROPDOWNLIST, [&](HWND h) { select(h, 0); }, "Anna"},
        {"fixed: the chosen item renamed", WC_COMBOBOX, CBS_DROPDOWNLIST, [&](HWND h) {
             select(h, 1);
             // The selection stays on the renamed item, so the shown text has to follow although
             // nothing was chosen anew.
             Send(h, LM_SETITEMTEXT, MPFROMSHORT(1), MPFROMP(const_cast<char *>("Berta")));
         }, "Berta"},
        {"fixed: the chosen item deleted", WC_COMBOBOX, CBS_DROPDOWNLIST, [&](HWND h) {
             select(h, 1);
             Send(h, LM_DELETEITEM, MPFROMSHORT(1));
         }, "Anna"}, /* the toolkit moves the selection to the item before */
        {"fixed: the items cleared", WC_COMBOBOX, CBS_DROPDOWNLIST, [&](HWND h) {
             select(h, 0);
             // A fixed field can show only an item, so without items it is empty.
             Send(h, LM_DELETEALL);
         }, ""},
    };
    USHORT id = 1300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const HWND h = Make(c.cls, c.style, ++id, "abc");
        ASSERT_NE(h, NULLHANDLE);
        for (PCSZ item : {"Anna", "Bernd"})
            if (c.cls == WC_COMBOBOX)
                Send(h, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(const_cast<char *>(item)));
        c.change(h);
        // Checked first and fatal, so that a change that did not happen is not mistaken for an
        // outdated copy.
        ASSERT_EQ(WidgetText(h), c.want) << "the change itself";
        CHAR buf[64];
        // The answer is the number of characters without the closing zero, the same as the length
        // query gives below.
        EXPECT_EQ(WinQueryWindowText(h, sizeof buf, buf), LONG(c.want.size()));
        EXPECT_EQ(std::string(buf), c.want);
        EXPECT_EQ(WinQueryWindowTextLength(h), LONG(c.want.size()));
        EXPECT_EQ(Text(dlg_, id), c.want);
        WinDestroyWindow(h);
    }
}

/* A thread reads a field's text while the display is busy: it has its answer at once. */
TEST_F(ControlsTest, ALineTextIsReadWithoutTheDisplay)
{
    const HWND entry = Make(WC_ENTRYFIELD, 0, 1401, "Anna");
    const HWND box = Make(WC_COMBOBOX, CBS_DROPDOWN, 1402, "Bernd");
    // Fulfilled once the reads are done; the display thread waits for it and so stays busy
    // throughout.
    std::promise<void> read;
    std::atomic<bool> busy{false}, released{false};
    // A helper thread hands over the job, because the call does not come back until the job ends
    // and this thread has to do the reading meanwhile.
    std::thread display([&] {
        pm::RunOnDisplayThread([&] {
            busy = true;
            // A read that needed the display would be stuck until this wait gives up after 30
            // seconds; released is then false and the test fails instead of hanging for good.
            released = read.get_future().wait_for(30s) == std::future_status::ready;
        });
    });
    // Reading before the display is really occupied would prove nothing.
    while (!busy)
        std::this_thread::sleep_for(1ms);
    CHAR buf[16];
    WinQueryWindowText(entry, sizeof buf, buf);
    EXPECT_STREQ(buf, "Anna");
    WinQueryDlgItemText(dlg_, 1402, sizeof buf, buf);
    EXPECT_STREQ(buf, "Bernd");
    EXPECT_EQ(WinQueryWindowTextLength(box), 5);
    // Has to come before the join, which otherwise would sit out the 30 seconds.
    read.set_value();
    display.join();
    EXPECT_TRUE(released) << "the reads waited for the display";
}

TEST_F(ControlsTest, UserClickIsPostedThreadClickIsSent)
{
    const HWND box = WinWindowFromID(dlg_, IDC_QUOTEID);
    ASSERT_TRUE(pm::testkit::InjectClick(box, 1, 5, 5, false));
    EXPECT_FALSE(Noted(IDC_QUOTEID, BN_CLICKED)) << "posted, not yet dispatched";
    // The state changes with the click itself; only the word to the owner waits in the queue.
    EXPECT_EQ(LONGFROMMR(Send(box, BM_QUERYCHECK)), 1u) << "the automatic box checked itself";
    Pump();
    EXPECT_TRUE(Noted(IDC_QUOTEID, BN_CLICKED));

    /* The same from another thread: the owner has it before that thread's send returns. */
    const int before = g_clicks;
    // -1 means that the other thread's send has not returned yet; the loop below waits on it.
    std::atomic<int> seenOnReturn{-1};
    std::thread other([&] {
        WinSendMsg(box, BM_CLICK, MPFROMSHORT(FALSE), nullptr);
        // Read on the sending thread right after the send, so a count of 1 shows that the owner
        // was told before the send came back. This is why the counter is atomic.
        seenOnReturn = g_clicks - before;
    });
    // The send is carried out on this thread when it looks for messages; merely joining here would
    // leave both threads waiting for each other.
    while (seenOnReturn < 0)
        Pump(5ms); /* serves the send meanwhile */
    other.join();
    EXPECT_EQ(seenOnReturn, 1);
    // The user's click had set the box to 1, and the second click takes it back to 0.
    EXPECT_EQ(LONGFROMMR(Send(box, BM_QUERYCHECK)), 0u);
}

TEST_F(ControlsTest, TabMovesThroughTabStopsAndArrowsStayInTheGroup)
{
    const auto at = [&](ULONG id) { return WinWindowFromID(dlg_, id); };
    EXPECT_EQ(pm::ctl::FocusInDialog(dlg_), at(IDC_SYSTEMPATH)) << "the first tab stop gets the focus";
    struct Step {
        ULONG from;
        USHORT vk;
        ULONG modifiers;
        ULONG to;
    };
    const Step steps[] = {
        {IDC_SYSTEMPATH, VK_TAB, 0, IDC_QUOTEMARGIN},  /* the labels are no tab stops */
        {IDC_QUOTEMARGIN, VK_TAB, 0, IDC_USEROFFSET},
        {IDC_QUOTEID, VK_TAB, 0, IDC_SYSTEMPATH},      /* round from the last */
        {IDC_SYSTEMPATH, VK_BACKTAB, 0, IDC_QUOTEID},
        {IDC_USEROFFSET, VK_TAB, KC_SHIFT, IDC_QUOTEMARGIN},
    };
    // Every key names the control it goes to, so the steps need not chain: the third starts at
    // IDC_QUOTEID although the second ended at IDC_USEROFFSET.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.from);
        pm::testkit::InjectKey(at(s.from), s.vk, 0, s.modifiers, false);
        EXPECT_EQ(pm::ctl::FocusInDialog(dlg_), at(s.to));
    }

    const HWND flags = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, HostProc, hmod_, IDD_MSGFLAGS, nullptr);
    ASSERT_NE(flags, NULLHANDLE);
    pm::testkit::InjectKey(WinWindowFromID(flags, IDC_XFLAG0001), VK_DOWN, 0, 0, false);
    EXPECT_EQ(pm::ctl::FocusInDialog(flags), WinWindowFromID(flags, IDC_XFLAG0002));
    pm::testkit::InjectKey(WinWindowFromID(flags, IDC_XFLAG0001), VK_UP, 0, 0, false);
    EXPECT_EQ(pm::ctl::FocusInDialog(flags), WinWindowFromID(flags, IDC_XFLAG8000)) << "round within the group";
    // The arrow keys go by group and not by kind of control: from the last box the next member is
    // a push button.
    pm::testkit::InjectKey(WinWindowFromID(flags, IDC_FFLAG8000), VK_DOWN, 0, 0, false);
    EXPECT_EQ(pm::ctl::FocusInDialog(flags), WinWindowFromID(flags, IDC_APPLYFLAGS))
        << "the push buttons behind the boxes start no group of their own";
    pm::testkit::InjectKey(WinWindowFromID(flags, IDC_FFLAG0001), VK_RIGHT, 0, 0, false);
    EXPECT_EQ(pm::ctl::FocusInDialog(flags), WinWindowFromID(flags, IDC_FFLAG0002));
    // TearDown destroys only dlg_, and this dialog is not a child of it.
    WinDestroyWindow(flags);
}

/* The rows of a face that hold text: dark pixels in the given columns, counted from the
 * bottom. Empty when there are none. */
struct Ink {
    LONG bottom = -1, top = -1;
    // Both end rows count: a bottom of 3 and a top of 9 make 7 rows. Empty rows between them are
    // counted as well.
    LONG Height() const { return top < 0 ? 0 : top - bottom + 1; }
    bool operator==(const Ink &) const = default;
};

// Scans upwards from the bottom row, so the first row with ink is the bottom and each later one
// moves the top.
Ink InkOf(HWND h, LONG cx, LONG cy)
{
    Ink ink;
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x) {
            const LONG rgb = pm::testkit::FacePixel(h, x, y);
            const int sum = int((rgb >> 16) & 0xFF) + int((rgb >> 8) & 0xFF) + int(rgb & 0xFF);
            // Dark means that red, green and blue add up to less than 300, an average below 100: a
            // grey of 80 gives 240 and counts, one of 128 gives 384 and does not. A negative
            // answer is no colour and is skipped.
            if (rgb >= 0 && sum < 3 * 100) {
                if (ink.bottom < 0)
                    ink.bottom = y;
                ink.top = y;
                // One dark pixel settles the row.
                break;
            }
        }
    return ink;
}

TEST_F(ControlsTest, EntryFieldTextFitsTheLineTheDialogGivesIt)
{
    const HWND e = WinWindowFromID(dlg_, IDC_SYSTEMPATH);
    LONG x = 0, y = 0, cx = 0, cy = 0, lx = 0, ly = 0, lcx = 0, lcy = 0;
    /* Something to compare with: the same text on a static text of ample height. */
    const HWND label = Make(WC_STATIC, SS_TEXT | DT_VCENTER, 970, "Sgjpqy");
    ASSERT_NE(label, NULLHANDLE);
    // Both rectangles are asked for on the display thread, in one call; the plain locals are read
    // after it has returned.
    pm::RunOnDisplayThread([&] {
        pm::QueryFaceRect(e, x, y, cx, cy);
        pm::QueryFaceRect(label, lx, ly, lcx, lcy);
    });
    ASSERT_GT(cy, 0);
    // The label must be clearly taller than the field, or it might cut the letters as well and the
    // comparison would mean nothing.
    ASSERT_GT(lcy, cy + 4);
    /* The cursor would count as text: the focus goes on to the next field. */
    pm::testkit::InjectKey(e, VK_TAB, 0, 0, false);
    ASSERT_NE(pm::ctl::FocusInDialog(dlg_), e);
    ASSERT_TRUE(WinSetDlgItemText(dlg_, IDC_SYSTEMPATH, "Sgjpqy"));

    const Ink field = InkOf(e, 60, cy);
    const Ink shown = InkOf(label, 60, lcy);
    ASSERT_GT(shown.Height(), 0);
    // The sample has a capital and several letters with descenders; a line that is too low would
    // cut rows off and make the field's height smaller.
    EXPECT_EQ(field.Height(), shown.Height()) << "capitals and descenders whole";

    /* The border of ES_MARGIN lies around the field, where the dialog shows its background
     * otherwise. */
    const LONG background = pm::testkit::FacePixel(dlg_, 1, 1);
    // Just outside the field's rectangle, in the dialog's coordinates: left of it, then the row
    // beneath, then the row above, as y counts from the bottom.
    EXPECT_NE(pm::testkit::FacePixel(dlg_, x - 1, y + cy / 2), background);
    EXPECT_NE(pm::testkit::FacePixel(dlg_, x + cx / 2, y - 1), background);
    EXPECT_NE(pm::testkit::FacePixel(dlg_, x + cx / 2, y + cy), background);
}

TEST_F(ControlsTest, StaticTextUnderlinesItsMnemonicWithDtMnemonic)
{
    // Three labels that differ in one thing at a time: marked against unmarked shows what the
    // tilde does, unmarked against plain shows what the style alone does.
    const HWND marked = Make(WC_STATIC, SS_TEXT | DT_MNEMONIC, 971, "~Wv");
    const HWND unmarked = Make(WC_STATIC, SS_TEXT | DT_MNEMONIC, 972, "Wv");
    const HWND plain = Make(WC_STATIC, SS_TEXT, 973, "Wv");
    ASSERT_NE(plain, NULLHANDLE);
    EXPECT_EQ(Text(dlg_, 971), "~Wv") << "the text comes back as it was set";
    int underline = 0, otherwise = 0;
    // The 24 rows are the full height Make gives; the 40 columns cover the start of the line,
    // where the text stands.
    for (LONG y = 0; y < 24; ++y)
        for (LONG x = 0; x < 40; ++x) {
            const LONG m = pm::testkit::FacePixel(marked, x, y);
            const LONG u = pm::testkit::FacePixel(unmarked, x, y);
            underline += m != u;
            otherwise += u != pm::testkit::FacePixel(plain, x, y);
        }
    EXPECT_GT(underline, 3) << "the W is underlined, and no tilde shows";
    EXPECT_EQ(otherwise, 0) << "a text without a mark shows as a plain text does";
}

TEST_F(ControlsTest, AltAndALetterRunTheDialogsMnemonics)
{
    const auto at = [&](ULONG id) { return WinWindowFromID(dlg_, id); };
    // The class has to be registered before a window of it can be created.
    pm::RegisterMleClass();
    // Created directly because Make puts its controls on top; at the bottom it comes after the
    // dialog's own controls.
    const HWND mle = pm::CreateDisplayWindow(dlg_, WC_MLE, "", WS_VISIBLE | WS_TABSTOP, 5, 40,
                                             120, 40, dlg_, HWND_BOTTOM, 975, nullptr, nullptr);
    ASSERT_NE(mle, NULLHANDLE);
    struct Step {
        const char *what;
        HWND from;
        char32_t ch;
        ULONG modifiers;
        HWND to;
    };
    const Step steps[] = {
        {"a label hands the focus on", at(IDC_SYSTEMPATH), U'm', KC_ALT, at(IDC_QUOTEMARGIN)},
        {"in either case", at(IDC_QUOTEMARGIN), U'O', KC_ALT | KC_SHIFT, at(IDC_USEROFFSET)},
        {"the search goes round", at(IDC_USEROFFSET), U'd', KC_ALT, at(IDC_SYSTEMPATH)},
        {"no control has it", at(IDC_SYSTEMPATH), U'z', KC_ALT, at(IDC_SYSTEMPATH)},
        {"from a multi-line edit too", mle, U'm', KC_ALT, at(IDC_QUOTEMARGIN)},
        {"a check box takes the focus", at(IDC_SYSTEMPATH), U'i', KC_ALT, at(IDC_QUOTEID)},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Both press and release are given, so that a letter slipping through as text on either
        // would show in the checks after the loop.
        pm::testkit::InjectKey(s.from, 0, s.ch, s.modifiers, false);
        pm::testkit::InjectKey(s.from, 0, s.ch, s.modifiers, true);
        EXPECT_EQ(pm::ctl::FocusInDialog(dlg_), s.to);
    }
    EXPECT_EQ(Text(dlg_, IDC_SYSTEMPATH), "") << "a mnemonic is never text";
    EXPECT_EQ(LONGFROMMR(Send(mle, MLM_QUERYTEXTLENGTH)), 0u);
    EXPECT_EQ(LONGFROMMR(Send(at(IDC_QUOTEID), BM_QUERYCHECK)), 1u) << "and is clicked";
    EXPECT_FALSE(Noted(IDC_QUOTEID, BN_CLICKED)) << "the user's key: posted";
    Pump();
    EXPECT_TRUE(Noted(IDC_QUOTEID, BN_CLICKED));

    /* A disabled box does nothing; Ctrl+Alt is a character of the keyboard, not a mnemonic. */
    WinEnableWindow(at(IDC_QUOTEID), FALSE);
    WinSetFocus(HWND_DESKTOP, at(IDC_SYSTEMPATH));
    ASSERT_EQ(pm::ctl::FocusInDialog(dlg_), at(IDC_SYSTEMPATH));
    pm::testkit::InjectKey(at(IDC_SYSTEMPATH), 0, U'i', KC_ALT, false);
    EXPECT_EQ(pm::ctl::FocusInDialog(dlg_), at(IDC_SYSTEMPATH));
    // Still 1 from before: a click on the disabled box would have turned it to 0.
    EXPECT_EQ(LONGFROMMR(Send(at(IDC_QUOTEID), BM_QUERYCHECK)), 1u);
    pm::testkit::InjectKey(at(IDC_SYSTEMPATH), 0, U'm', KC_ALT | KC_CTRL, false);
    // With Alt alone this letter moved the focus to IDC_QUOTEMARGIN; with Ctrl added it is typed
    // into the field.
    EXPECT_EQ(Text(dlg_, IDC_SYSTEMPATH), "m");
}

TEST_F(ControlsTest, MnemonicsOfTheDialogAroundAPageDialog)
{
    /* A page dialog inside this one, as a notebook page lies in the settings dialog: its own
     * mnemonics first, then those of the dialog around it. */
    const HWND page = WinLoadDlg(dlg_, dlg_, HostProc, hmod_, IDD_SETTINGSPAGE, nullptr);
    ASSERT_NE(page, NULLHANDLE);
    // Belongs to the outer dialog, so a key pressed in the page reaches it only when the search
    // goes beyond the page.
    const HWND next = Make(WC_BUTTON, BS_PUSHBUTTON, 976, "~Next page");
    ASSERT_NE(next, NULLHANDLE);
    const HWND field = WinWindowFromID(page, IDC_SYSTEMPATH);
    // Both dialogs come from the same template and so both have this mnemonic; the focus inside
    // the page shows that its own one was taken.
    pm::testkit::InjectKey(field, 0, U'm', KC_ALT, false);
    EXPECT_EQ(pm::ctl::FocusInDialog(page), WinWindowFromID(page, IDC_QUOTEMARGIN));
    pm::testkit::InjectKey(field, 0, U'n', KC_ALT, false);
    Pump();
    // Exactly one command, from the outer dialog's button, and it came through the queue as the
    // user's keys do.
    EXPECT_EQ(g_commands, std::vector<USHORT>{976});
    CHAR buf[8];
    // Neither letter was typed into the page's field on its way to a mnemonic.
    EXPECT_EQ(WinQueryDlgItemText(page, IDC_SYSTEMPATH, sizeof buf, buf), 0u);
    WinDestroyWindow(page);
}

} // namespace
