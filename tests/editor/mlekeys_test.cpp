// The editor's quote-aware keys on a real text control, typed as the user types them, with
// word wrap on and off.
#include "editor/mlekeys.h"

#include "compose/winfunc.h"
#include "pm/os2.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The reply comes back as a signed LONG, so text offsets can be subtracted and compared with other
// LONGs without a cast at each call.
LONG Send(HWND h, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr)
{
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(h, msg, mp1, mp2)));
}
MPARAM L(LONG v)
{
    return MPFROMLONG(static_cast<ULONG>(v));
}

// A window procedure is a plain function without access to the fixture, so what the owner receives
// is collected here. SetUp empties it for each test.
std::vector<ULONG> g_ownerGot;

// Notes the two messages of interest and still passes them on, so the owner otherwise behaves like
// a default window.
MRESULT EXPENTRY OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CONTEXTMENU || msg == WM_CONTROL)
        g_ownerGot.push_back(msg);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The session with its queue and window class lasts for the whole suite, while owner and control
// are new for each test. Put and Marked share one notation, so a test can state text and cursor
// position in a single string.
class MleKeys : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = testkit::TempDir("mlekeys");
        mkdir((dir_ + "/cfg").c_str(), 0700);
        // Set before WinInitialize, so that a configuration directory looked up from then on is
        // the temporary one.
        setenv("TVREDIT_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
        testkit::PrivateRuntimeDir();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "MleKeysOwner", OwnerProc, 0, 0);
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(dir_);
    }
    void SetUp() override
    {
        g_ownerGot.clear();
        // The owner exists only to receive messages, hence an object window. It has to come first,
        // because the control is created with its handle.
        owner_ = WinCreateWindow(HWND_OBJECT, "MleKeysOwner", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                 HWND_TOP, 1, nullptr, nullptr);
        mle_ = WinCreateWindow(HWND_DESKTOP, WC_MLE, "",
                               WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL, 10, 10, 600,
                               300, owner_, HWND_TOP, 1012, nullptr, nullptr);
        ASSERT_NE(mle_, NULLHANDLE);
        // With MLFIE_NOTRANS a line end is one LF in import and export. Put, Text and Marked rely
        // on this when they use an index into a std::string as an offset in the control.
        Send(mle_, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS));
        // From here on keys reach the editor's handling first. Without this call the tests would
        // only exercise the plain control.
        ASSERT_TRUE(SubclassMLE(mle_));
    }
    void TearDown() override
    {
        WinDestroyWindow(mle_);
        WinDestroyWindow(owner_);
    }

    // The text with '|' where the cursor goes.
    void Put(const std::string &marked)
    {
        // Only the first '|' is a mark and is taken out of the text. Without one the cursor goes
        // to offset 0.
        const size_t at = marked.find('|');
        std::string text = marked;
        if (at != std::string::npos)
            text.erase(at, 1);
        // Selects from 0 to the text's length and deletes it, so nothing from an earlier case
        // remains.
        Send(mle_, MLM_SETSEL, L(0), L(Send(mle_, MLM_QUERYTEXTLENGTH)));
        Send(mle_, MLM_CLEAR);
        std::vector<char> buf(text.begin(), text.end());
        LONG offset = 0;
        if (!buf.empty()) {
            // A failed ASSERT leaves only Put, not the calling test, which runs on with whatever
            // text the control then holds.
            ASSERT_EQ(ImportMle(mle_, buf.data(), ULONG(buf.size()), &offset), ULONG(buf.size()));
        }
        // The mark's index is the cursor's offset: "a|bc" is imported as "abc" with the cursor at
        // 1.
        const LONG cursor = at == std::string::npos ? 0 : LONG(at);
        Send(mle_, MLM_SETSEL, L(cursor), L(cursor));
    }

    std::string Text()
    {
        PVOID p = nullptr;
        ULONG cb = 0;
        LONG offset = 0;
        // The buffer comes from ExportMle and is the caller's to free. The string is built from
        // the returned byte count, not up to a terminator, and a null buffer gives an empty
        // string.
        const ULONG got = ExportMle(mle_, &p, &cb, &offset, FALSE);
        std::string s = p ? std::string(static_cast<char *>(p), got) : std::string();
        std::free(p);
        return s;
    }

    // The text with '|' at the cursor; empty selection expected.
    std::string Marked()
    {
        std::string s = Text();
        // Both ends are read because a leftover selection would otherwise go unseen. It turns into
        // a text like "selection 3..7", which matches no expected string and shows up in the
        // failure message.
        const LONG anchor = Send(mle_, MLM_QUERYSEL, MPFROMLONG(MLFQS_ANCHORSEL));
        const LONG cursor = Send(mle_, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL));
        if (anchor != cursor)
            return "selection " + std::to_string(anchor) + ".." + std::to_string(cursor);
        s.insert(size_t(cursor), "|");
        return s;
    }

    static inline std::string dir_;
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    HWND owner_ = NULLHANDLE;
    HWND mle_ = NULLHANDLE;
};

TEST_F(MleKeys, KeysAroundQuotedLines)
{
    // Six line ends in all: the first closes the line being split, the other five are the empty
    // lines. The repeated prefix follows directly behind them.
    const std::string gap = "\n\n|\n\n\n\n";  // five empty lines, the cursor on the second
    // Splitting keeps the rest's own blank: " CM> Hello| world" leaves " CM>  world" with two
    // blanks, one from the prefix and one from the text. Joining takes the line end and the prefix
    // up to its '>', so the blank behind it stays and separates the words: "first|" and ">>
    // second" become "first| second".
    struct Case {
        const char *what;
        USHORT vk;
        std::string before, after;
    } cases[] = {
        {"Enter splits a quoted line", VK_NEWLINE,
         " CM> Hello| world\nnext\n", " CM> Hello" + gap + " CM>  world\nnext\n"},
        {"the keypad's Enter too", VK_ENTER, " CM> Hello| world\n", " CM> Hello" + gap + " CM>  world\n"},
        {"Enter at the end of a quoted line's text", VK_NEWLINE,
         " CM> Hello|\nnext", " CM> Hello" + gap + " CM> \nnext"},
        {"Enter right behind the prefix", VK_NEWLINE, "CM> |Hello\n", "CM> " + gap + "CM> Hello\n"},
        {"Enter inside the prefix", VK_NEWLINE, " C|M> Hello\n", " C\n|M> Hello\n"},
        {"Enter at the start of a quoted line", VK_NEWLINE, "x\n| CM> Hello\n", "x\n\n| CM> Hello\n"},
        {"Enter in an unquoted line", VK_NEWLINE, "Hello| world\n", "Hello\n| world\n"},
        {"Enter at the end of a last line without line end", VK_NEWLINE, " CM> Hello|", " CM> Hello\n|"},
        {"Enter where the prefix starts too late", VK_NEWLINE,
         "         CM> Hello| x\n", "         CM> Hello\n| x\n"},
        {"Delete joins a quoted line without its prefix", VK_DELETE,
         " CM> first|\n CM> second\n", " CM> first| second\n"},
        {"Delete: a prefix of several marks", VK_DELETE, "first|\n>> second\n", "first| second\n"},
        {"Delete at the end of an empty line", VK_DELETE, "a\n|\n CM> x\n", "a\n| CM> x\n"},
        {"Delete: a line that is no quote", VK_DELETE, "one|\nHello world\n", "one|Hello world\n"},
        {"Delete: a run that does not end in '>'", VK_DELETE, "one|\nCM>text\n", "one|CM>text\n"},
        {"Delete inside a line", VK_DELETE, "a|bc\n CM> x\n", "a|c\n CM> x\n"},
        {"Delete at the end of the text", VK_DELETE, " CM> x|", " CM> x|"},
        {"Backspace joins a quoted line without its prefix", VK_BACKSPACE,
         " CM> first\n| CM> second\n", " CM> first| second\n"},
        {"Backspace below an empty line", VK_BACKSPACE, "a\n\n| CM> x\n", "a\n| CM> x\n"},
        {"Backspace at the start of the text", VK_BACKSPACE, "| CM> x\n", "| CM> x\n"},
        {"Backspace: a line that is no quote", VK_BACKSPACE, "one\n|Hello world\n", "one|Hello world\n"},
        {"Tab types a tab", VK_TAB, " CM> ab|cd\n", " CM> ab\t|cd\n"},
    };
    // The expected results are the same in both passes, since wrapping must not change how these
    // short lines are treated.
    for (BOOL wrap : {TRUE, FALSE}) {
        Send(mle_, MLM_SETWRAP, MPFROMLONG(wrap));
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (wrap ? ", word wrap on" : ", word wrap off"));
            Put(c.before);
            ASSERT_TRUE(testkit::Keys::Stroke(mle_, c.vk));
            EXPECT_EQ(Marked(), c.after);
        }
    }
}

// Where word wrap breaks a line, text at the break is the line's middle, never a prefix.
TEST_F(MleKeys, WrappedLinesKeepTheirPrefixAndTheirText)
{
    // 240 characters in which each word looks like a quote prefix, so a shown line starting with a
    // word can be mistaken for a quoted one.
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "ab> ";
    Send(mle_, MLM_SETWRAP, MPFROMLONG(TRUE));

    // A paragraph without prefix whose shown lines start like quotes.
    Put("Hello " + words + "\n");
    // Lines are counted as shown, from 0, so this is the offset at which the second shown line
    // begins. It depends on font and width and is therefore asked for, not assumed.
    LONG second = Send(mle_, MLM_CHARFROMLINE, MPFROMLONG(1));
    ASSERT_GT(second, 6) << "the paragraph must wrap";
    const std::string text = Text();
    Send(mle_, MLM_SETSEL, L(second), L(second));
    ASSERT_TRUE(testkit::Keys::Stroke(mle_, VK_BACKSPACE));
    // Exactly the character before the break is gone. Had "ab>" been taken for a prefix, more
    // would be missing.
    EXPECT_EQ(Text(), text.substr(0, size_t(second) - 1) + text.substr(size_t(second)))
        << "the control's own backspace, one character";

    Put("Hello " + words + "\n");
    second = Send(mle_, MLM_CHARFROMLINE, MPFROMLONG(1));
    // Five characters into the shown line, so that something like a prefix stands to the left of
    // the cursor. Enter must still insert a single line end and repeat nothing.
    Send(mle_, MLM_SETSEL, L(second + 5), L(second + 5));
    ASSERT_TRUE(testkit::Keys::Stroke(mle_, VK_NEWLINE));
    EXPECT_EQ(Text(), text.substr(0, size_t(second) + 5) + "\n" + text.substr(size_t(second) + 5));

    // A quoted paragraph: Enter on a later shown line repeats the paragraph's prefix.
    const std::string quoted = " CM> " + words + "\n";
    Put(quoted);
    const LONG third = Send(mle_, MLM_CHARFROMLINE, MPFROMLONG(2));
    ASSERT_GT(third, 5);
    // One character into the third shown line. The prefix to repeat is " CM> " from the
    // paragraph's start, not the "ab> " near the cursor.
    Send(mle_, MLM_SETSEL, L(third + 1), L(third + 1));
    ASSERT_TRUE(testkit::Keys::Stroke(mle_, VK_NEWLINE));
    EXPECT_EQ(Text(), quoted.substr(0, size_t(third) + 1) + "\n\n\n\n\n\n CM> " +
                          quoted.substr(size_t(third) + 1));
}

// The prefix is read by borrowing the selection: the user's view and selection come back.
TEST_F(MleKeys, TheViewStaysWhereTheUserHadIt)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += " CM> line " + std::to_string(i) + "\n";
    Put(text);
    Send(mle_, MLM_SETWRAP, MPFROMLONG(FALSE));
    const LONG line = Send(mle_, MLM_CHARFROMLINE, MPFROMLONG(150));
    Send(mle_, MLM_SETFIRSTCHAR, L(line));
    // Read back from the control, so the later comparison is with the position it really took. The
    // check for more than 0 makes sure the view has scrolled at all.
    const LONG first = Send(mle_, MLM_QUERYFIRSTCHAR);
    ASSERT_GT(first, 0);
    // The cursor at the end of the view's first line, whose next line has a prefix.
    const LONG end = Send(mle_, MLM_CHARFROMLINE, MPFROMLONG(151)) - 1;
    Send(mle_, MLM_SETSEL, L(end), L(end));
    // Setting the selection can scroll the view, so the first character is set again before the
    // key is typed.
    Send(mle_, MLM_SETFIRSTCHAR, L(line));
    ASSERT_TRUE(testkit::Keys::Stroke(mle_, VK_DELETE));
    EXPECT_EQ(Send(mle_, MLM_QUERYFIRSTCHAR), first);
    // Delete removes only what lies behind the cursor, so its offset is unchanged after the join.
    EXPECT_EQ(Send(mle_, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL)), end);
    EXPECT_NE(Text().find(" CM> line 150 line 151\n"), std::string::npos);
}

TEST_F(MleKeys, ReadOnlyTextAndModifiedKeysAreTheControlsOwn)
{
    Put(" CM> first|\n CM> second\n");
    // Made read-only after Put, which has to change the text itself, and writable again before the
    // next Put.
    Send(mle_, MLM_SETREADONLY, MPFROMLONG(TRUE));
    for (USHORT vk : {VK_DELETE, VK_TAB, VK_NEWLINE}) {
        ASSERT_TRUE(testkit::Keys::Stroke(mle_, vk));
        EXPECT_EQ(Marked(), " CM> first|\n CM> second\n") << vk;
    }
    Send(mle_, MLM_SETREADONLY, MPFROMLONG(FALSE));

    // Shift and Enter is a plain line end.
    Put(" CM> Hello| world\n");
    ASSERT_TRUE(testkit::Keys::Stroke(mle_, VK_NEWLINE, KC_SHIFT));
    // The quote split would leave empty lines, that is, two line ends in a row. Their absence
    // shows that it did not happen.
    EXPECT_EQ(Text().find("\n\n"), std::string::npos) << Text();
}

// The context menu is the editor client's: posted to the owner, never waited for.
TEST_F(MleKeys, ContextMenuGoesToTheOwner)
{
    ASSERT_TRUE(testkit::Mouse::ContextMenu(mle_, 20, 20));
    // A posted message reaches OwnerProc only when the queue is dispatched, so the condition
    // empties the queue each time before it looks. The lambda needs no capture, as it uses only
    // static and global data.
    EXPECT_TRUE(testkit::WaitUntil([] {
        QMSG qmsg;
        while (WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &qmsg);
        for (ULONG m : g_ownerGot)
            if (m == WM_CONTEXTMENU)
                return true;
        return false;
    }));
}

} // namespace
