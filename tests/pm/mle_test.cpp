/* The multi-line edit control: its messages on a real control, lines and offsets with word
 * wrap on and off, import and export in 64 KB pieces, keys through the subclass chain, and
 * the scroll bar's word on whether more text lies below. */
#include "pm/display/display.h"
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/resource.h"
#include "pm/win/win_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pm {
void RegisterMleClass();
}

namespace {

constexpr ULONG kMleId = 1012;
constexpr ULONG kPiece = 65536;

/* WM_CONTROL notes the owner received, on the test thread. */
std::vector<USHORT> g_notes;

MRESULT EXPENTRY OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == kMleId) {
        g_notes.push_back(SHORT2FROMMP(mp1));
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

LONG Send(HWND h, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr)
{
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(h, msg, mp1, mp2)));
}
MPARAM L(LONG v)
{
    return MPFROMLONG(static_cast<ULONG>(v));
}

/* Text in, as the system's ImportMle does it: pieces of at most 64 KB at an advancing
 * offset. */
ULONG Import(HWND mle, const std::string &text, LONG offset = 0)
{
    ULONG total = 0;
    std::vector<char> piece(kPiece);
    while (total < text.size()) {
        const ULONG n = std::min<ULONG>(kPiece, static_cast<ULONG>(text.size()) - total);
        std::memcpy(piece.data(), text.data() + total, n);
        if (!Send(mle, MLM_SETIMPORTEXPORT, MPFROMP(piece.data()), MPFROMLONG(n)))
            break;
        const ULONG got = Send(mle, MLM_IMPORT, MPFROMP(&offset), MPFROMLONG(n));
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

/* Text out, as ExportMle does it: the whole text, piece by piece into one buffer. */
std::string Export(HWND mle)
{
    const ULONG size = Send(mle, MLM_QUERYFORMATTEXTLENGTH, L(0), L(-1));
    std::string out(size, '\0');
    LONG offset = 0;
    ULONG total = 0;
    while (total < size) {
        ULONG n = std::min<ULONG>(kPiece, size - total);
        if (!Send(mle, MLM_SETIMPORTEXPORT, MPFROMP(out.data() + total), MPFROMLONG(n)))
            break;
        const ULONG before = n;
        const ULONG got = Send(mle, MLM_EXPORT, MPFROMP(&offset), MPFROMP(&n));
        EXPECT_EQ(n, before - got); /* *pcb reduced by what was written */
        if (got == 0)
            break;
        total += got;
    }
    out.resize(total);
    return out;
}

/* The reader's scroll check: the topmost child is the scroll bar; more below when its total
 * exceeds the thumb plus the visible part. */
bool MoreBelow(HWND mle)
{
    const HWND sb = WinQueryWindow(mle, QW_TOP);
    if (sb == NULLHANDLE)
        return false;
    SBCDATA d{};
    WNDPARAMS wp{};
    wp.fsStatus = WPM_CTLDATA;
    wp.cbCtlData = sizeof d;
    wp.pCtlData = &d;
    if (!WinSendMsg(sb, WM_QUERYWINDOWPARAMS, MPFROMP(&wp), nullptr))
        return false;
    return d.cTotal > d.posThumb + d.cVisible;
}

std::string Lines(int n, const char *prefix = "line ")
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += prefix + std::to_string(i) + "\n";
    return s;
}

class MleTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "MleOwner", OwnerProc, 0, 0);
        pm::RegisterMleClass();
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    void SetUp() override
    {
        owner_ = WinCreateWindow(HWND_OBJECT, "MleOwner", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                 HWND_TOP, 1, nullptr, nullptr);
        g_notes.clear();
    }
    void TearDown() override
    {
        for (HWND h : made_)
            WinDestroyWindow(h);
        WinDestroyWindow(owner_);
    }

    /* A control on the desktop (shown unless asked otherwise), owned by this thread's
     * window, in NOTRANS format. */
    HWND Make(ULONG style, LONG cx = 300, LONG cy = 200, bool shown = true)
    {
        const ULONG visible = shown ? WS_VISIBLE : 0;
        const HWND h = pm::CreateDisplayWindow(HWND_DESKTOP, WC_MLE, "", style | visible, 50,
                                               50, cx, cy, owner_, HWND_TOP, kMleId, nullptr,
                                               nullptr);
        EXPECT_NE(h, NULLHANDLE);
        made_.push_back(h);
        Send(h, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS));
        return h;
    }

    /* Dispatches what was posted to this thread. */
    void Drain()
    {
        QMSG q;
        while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    HWND owner_ = NULLHANDLE;
    std::vector<HWND> made_;
};

TEST_F(MleTest, StylesHaveTheResourceScriptsValues)
{
    const std::pair<const char *, ULONG> styles[] = {
        {"MLS_WORDWRAP", MLS_WORDWRAP}, {"MLS_BORDER", MLS_BORDER},
        {"MLS_VSCROLL", MLS_VSCROLL},   {"MLS_HSCROLL", MLS_HSCROLL},
        {"MLS_READONLY", MLS_READONLY}, {"MLS_IGNORETAB", MLS_IGNORETAB},
        {"MLS_DISABLEUNDO", MLS_DISABLEUNDO},
    };
    for (const auto &[name, value] : styles)
        EXPECT_EQ(pm::res::BuiltinValue(name), value) << name;
    EXPECT_EQ(sizeof(SBCDATA), 14u);
}

TEST_F(MleTest, EditingSelectionAndChangeMessages)
{
    const HWND mle = Make(MLS_BORDER);
    EXPECT_EQ(Send(mle, MLM_QUERYCHANGED), FALSE);

    /* Insert replaces the selection and leaves the cursor behind it; the change note is
     * sent, so it is here when the message returns. */
    EXPECT_EQ(Send(mle, MLM_INSERT, MPFROMP("Hello\nworld")), 11);
    EXPECT_EQ(g_notes, std::vector<USHORT>{MLN_CHANGE});
    EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), 11);
    EXPECT_EQ(Send(mle, MLM_QUERYCHANGED), TRUE);

    Send(mle, MLM_SETSEL, L(8), L(2)); /* anchor 8, cursor 2 */
    const std::pair<ULONG, LONG> sel[] = {
        {MLFQS_ANCHORSEL, 8}, {MLFQS_CURSORSEL, 2}, {MLFQS_MINSEL, 2}, {MLFQS_MAXSEL, 8}};
    for (const auto &[which, at] : sel)
        EXPECT_EQ(Send(mle, MLM_QUERYSEL, MPFROMLONG(which)), at) << which;
    char buf[32];
    EXPECT_EQ(Send(mle, MLM_QUERYSELTEXT, MPFROMP(buf)), 6);
    EXPECT_STREQ(buf, "llo\nwo");

    EXPECT_EQ(Send(mle, MLM_CLEAR), 6);
    EXPECT_EQ(Export(mle), "Herld");
    EXPECT_EQ(Send(mle, MLM_DELETE, L(0), L(2)), 2);
    EXPECT_EQ(Send(mle, MLM_DELETE, L(2), L(100)), 1); /* only what is there */
    EXPECT_EQ(Export(mle), "rl");
    EXPECT_EQ(Send(mle, MLM_SETSEL, L(0), L(-1 + 0x7FFFFFFF)), TRUE); /* beyond: the end */
    EXPECT_EQ(Send(mle, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL)), 2);

    /* ClearMLE's steps leave an empty, unchanged control. */
    g_notes.clear();
    Send(mle, MLM_DISABLEREFRESH);
    Send(mle, MLM_SETSEL, L(0), L(Send(mle, MLM_QUERYTEXTLENGTH)));
    Send(mle, MLM_CLEAR);
    EXPECT_EQ(Send(mle, MLM_SETCHANGED, MPFROMLONG(FALSE)), TRUE);
    Send(mle, MLM_ENABLEREFRESH);
    EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), 0);
    EXPECT_EQ(Send(mle, MLM_QUERYCHANGED), FALSE);
    EXPECT_EQ(g_notes, std::vector<USHORT>{MLN_CHANGE});

    /* The window text is the whole text, with the control's own line ends. */
    Send(mle, MLM_FORMAT, MPFROMLONG(MLFIE_CFTEXT));
    WinSetWindowText(mle, "one\r\ntwo");
    char text[16];
    EXPECT_EQ(WinQueryWindowText(mle, sizeof text, text), 7);
    EXPECT_STREQ(text, "one\ntwo");

    /* Asked for on another thread, the control is still made on the display thread, where
     * its widget lives. */
    const HWND other = WinCreateWindow(owner_, WC_MLE, "", 0, 0, 0, 10, 10, owner_, HWND_TOP, 5,
                                       nullptr, nullptr);
    ASSERT_NE(other, NULLHANDLE);
    EXPECT_EQ(pm::WindowThread(other), pm::DisplayTid());
    WinDestroyWindow(other);

    Send(mle, MLM_RESETUNDO);
    EXPECT_EQ(Send(mle, MLM_QUERYUNDO), FALSE);
}

TEST_F(MleTest, LinesAndOffsetsWithoutWrap)
{
    for (ULONG style : {0u, unsigned(MLS_WORDWRAP)}) {
        /* Short lines: with wrap on a wide control the shown lines are the hard lines. */
        SCOPED_TRACE(style);
        const HWND mle = Make(style);
        Import(mle, "ab\n\ncde\nf");
        EXPECT_EQ(Send(mle, MLM_QUERYWRAP), style ? TRUE : FALSE);
        EXPECT_EQ(Send(mle, MLM_QUERYLINECOUNT), 4);
        struct Case {
            LONG ipt, line, lineStart, lineLength;
        };
        const Case cases[] = {
            {0, 0, 0, 3}, {2, 0, 0, 3}, /* the line end belongs to its line */
            {3, 1, 3, 1},               /* an empty line is its line end */
            {4, 2, 4, 4}, {7, 2, 4, 4},
            {8, 3, 8, 1}, {9, 3, 8, 1}, /* the last line has no line end */
            {500, 3, 8, 1},             /* beyond the end: the end */
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.ipt);
            EXPECT_EQ(Send(mle, MLM_LINEFROMCHAR, L(c.ipt)), c.line);
            EXPECT_EQ(Send(mle, MLM_CHARFROMLINE, L(c.line)), c.lineStart);
            EXPECT_EQ(Send(mle, MLM_QUERYLINELENGTH, L(c.ipt)), c.lineLength);
        }
        EXPECT_EQ(Send(mle, MLM_CHARFROMLINE, L(4)), 9); /* no such line: the end */
        Send(mle, MLM_SETSEL, L(5), L(5));
        EXPECT_EQ(Send(mle, MLM_LINEFROMCHAR, L(-1)), 2); /* -1: the cursor's */
        EXPECT_EQ(Send(mle, MLM_CHARFROMLINE, L(-1)), 4);
    }
}

TEST_F(MleTest, WrappedLinesAreTheShownLines)
{
    const HWND mle = Make(MLS_WORDWRAP | MLS_VSCROLL, 160, 200);
    std::string para;
    for (int i = 0; i < 40; ++i)
        para += "word" + std::to_string(i % 10) + " ";
    const std::string text = "first\n" + para + "\nlast";
    Import(mle, text);

    const LONG count = Send(mle, MLM_QUERYLINECOUNT);
    ASSERT_GT(count, 4) << "the long paragraph wraps";
    /* Every shown line starts where the previous one ends; lengths add up to the text, and
     * only the last line of a paragraph counts a line end. */
    LONG expectStart = 0;
    for (LONG line = 0; line < count; ++line) {
        SCOPED_TRACE(line);
        const LONG start = Send(mle, MLM_CHARFROMLINE, L(line));
        const LONG length = Send(mle, MLM_QUERYLINELENGTH, L(start));
        EXPECT_EQ(start, expectStart);
        EXPECT_GT(length, 0);
        EXPECT_EQ(Send(mle, MLM_LINEFROMCHAR, L(start)), line);
        EXPECT_EQ(Send(mle, MLM_LINEFROMCHAR, L(start + length - 1)), line);
        /* Only the ends of the first line and of the paragraph's last are line ends. */
        const bool paragraphEnd = line == 0 || line == count - 2;
        if (line < count - 1) {
            EXPECT_EQ(text[start + length - 1] == '\n', paragraphEnd);
        }
        expectStart = start + length;
    }
    EXPECT_EQ(expectStart, static_cast<LONG>(text.size()));

    /* Off, the paragraph is one line again. */
    Send(mle, MLM_SETWRAP, MPFROMLONG(FALSE));
    EXPECT_EQ(Send(mle, MLM_QUERYLINECOUNT), 3);
    EXPECT_EQ(Send(mle, MLM_LINEFROMCHAR, L(6 + 100)), 1);
    EXPECT_EQ(Send(mle, MLM_QUERYLINELENGTH, L(6)), static_cast<LONG>(para.size()) + 1);
}

TEST_F(MleTest, MoreThan64KBInPiecesRoundTripsEveryTextByte)
{
    /* Every byte but the zero and the carriage return (a line end on import), over 200 KB,
     * with lines of varying length so that line ends fall on both sides of piece ends. */
    std::string text;
    for (int n = 0; text.size() < 200000; ++n) {
        for (int b = 1; b < 256; ++b)
            if (b != '\r' && b != '\n' && (b + n) % 7 != 0)
                text += static_cast<char>(b);
        text += '\n';
    }
    const HWND mle = Make(MLS_WORDWRAP | MLS_VSCROLL);
    EXPECT_EQ(Import(mle, text), text.size());
    EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), static_cast<LONG>(text.size()));
    EXPECT_EQ(Send(mle, MLM_QUERYFORMATTEXTLENGTH, L(0), L(-1)), static_cast<LONG>(text.size()));
    /* A count beyond the end is the rest of the text, however large. */
    EXPECT_EQ(Send(mle, MLM_QUERYFORMATTEXTLENGTH, L(1), L(0x7FFFFFFF)),
              static_cast<LONG>(text.size()) - 1);
    EXPECT_TRUE(Export(mle) == text);
    /* Read again from the widget, once a change made the text read out before old. */
    Send(mle, MLM_SETSEL, L(0), L(0));
    Send(mle, MLM_INSERT, MPFROMP("x"));
    Send(mle, MLM_DELETE, L(0), L(1));
    EXPECT_TRUE(Export(mle) == text);

    /* The same in CF_TEXT: line ends become two bytes out, and a "\r\n" cut between two
     * import pieces is still one line end. */
    Send(mle, MLM_FORMAT, MPFROMLONG(MLFIE_CFTEXT));
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Send(mle, MLM_QUERYFORMATTEXTLENGTH, L(0), L(-1)), static_cast<LONG>(crlf.size()));
    EXPECT_TRUE(Export(mle) == crlf);

    const HWND other = Make(0);
    std::string cut(kPiece - 1, 'x');
    cut += "\r\nnext\rold mac\r\n";
    EXPECT_EQ(Import(other, cut), cut.size());
    Send(other, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS));
    EXPECT_EQ(Export(other), std::string(kPiece - 1, 'x') + "\nnext\nold mac\n");
    EXPECT_EQ(Send(other, MLM_QUERYLINECOUNT), 4);

    /* Import at an offset advances it past the inserted text. */
    LONG at = 3;
    char piece[] = "AB\r\nC";
    Send(other, MLM_SETIMPORTEXPORT, MPFROMP(piece), MPFROMLONG(5));
    EXPECT_EQ(Send(other, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(5)), 5);
    EXPECT_EQ(at, 3 + 4);
    EXPECT_FALSE(Send(other, MLM_SETIMPORTEXPORT, MPFROMP(piece), MPFROMLONG(kPiece + 1)));
}

/* Imports in any order of places, each seen at once by what follows it: the next import, a
 * query, the user's key, the change note the owner gets. */
TEST_F(MleTest, EveryImportIsTextAtOnceWhereverItGoes)
{
    struct Piece {
        LONG at;          /* -1: the cursor's place */
        const char *text;
        LONG after;       /* the insertion point answered */
    };
    struct Case {
        const char *what;
        std::vector<Piece> pieces;
        const char *want;
    };
    const Case cases[] = {
        {"one after the other", {{0, "ab", 2}, {2, "cd", 4}, {4, "e", 5}}, "abcde"},
        {"back into the middle", {{0, "abc", 3}, {1, "X", 2}, {2, "Y", 3}}, "aXYbc"},
        {"before what came last", {{0, "abc", 3}, {0, "Z", 1}}, "Zabc"},
        {"at the cursor, which keeps its place", {{0, "ab", 2}, {-1, "X", 1}, {-1, "Y", 1}},
         "YXab"},
        {"beyond the end is the end", {{0, "ab", 2}, {99, "c", 3}}, "abc"},
        {"a line end cut between pieces", {{0, "a\r", 2}, {2, "\nb", 3}}, "a\nb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const HWND mle = Make(0);
        g_notes.clear();
        for (const Piece &p : c.pieces) {
            LONG at = p.at;
            std::string piece = p.text;
            const ULONG n = static_cast<ULONG>(piece.size());
            Send(mle, MLM_SETIMPORTEXPORT, MPFROMP(piece.data()), MPFROMLONG(n));
            EXPECT_EQ(Send(mle, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(n)), LONG(n));
            EXPECT_EQ(at, p.after);
        }
        const auto changes = [] {
            return size_t(std::count(g_notes.begin(), g_notes.end(), MLN_CHANGE));
        };
        EXPECT_EQ(changes(), c.pieces.size()) << "one change note each, sent at once";
        EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), LONG(std::strlen(c.want)));
        EXPECT_EQ(Export(mle), c.want);
        /* Nothing more is told later, once the control has long settled. */
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        testkit::WaitUntil([&] { return std::chrono::steady_clock::now() >= until; });
        Drain();
        EXPECT_EQ(changes(), c.pieces.size());
    }

    /* The user types right after an import, before any message: the key goes where the
     * cursor is in the whole text. */
    const HWND mle = Make(0);
    Import(mle, "abc");
    Send(mle, MLM_SETSEL, L(3), L(3));
    Import(mle, "def", 3);
    pm::testkit::InjectKey(mle, 0, U'!', 0, false);
    EXPECT_EQ(Export(mle), "abc!def");
}

TEST_F(MleTest, ExportRespectsTheByteCount)
{
    const HWND mle = Make(0);
    Import(mle, "abc\ndef");
    Send(mle, MLM_FORMAT, MPFROMLONG(MLFIE_CFTEXT));
    char buf[8] = {};
    Send(mle, MLM_SETIMPORTEXPORT, MPFROMP(buf), MPFROMLONG(sizeof buf));
    LONG at = 1;
    ULONG cb = 3; /* "bc" and then a line end that does not fit whole */
    EXPECT_EQ(Send(mle, MLM_EXPORT, MPFROMP(&at), MPFROMP(&cb)), 2);
    EXPECT_EQ(std::string(buf, 2), "bc");
    EXPECT_EQ(at, 3);
    EXPECT_EQ(cb, 1u);
    cb = 8;
    EXPECT_EQ(Send(mle, MLM_EXPORT, MPFROMP(&at), MPFROMP(&cb)), 5);
    EXPECT_EQ(std::string(buf, 5), "\r\ndef");
    EXPECT_EQ(at, 7);
    EXPECT_EQ(Send(mle, MLM_EXPORT, MPFROMP(&at), MPFROMP(&cb)), 0); /* at the end */
}

/* The text read out is the text as it is now, whatever changed it since it was last read
 * out, and whether or not imports are still on their way into the widget. */
TEST_F(MleTest, TheTextReadOutFollowsEveryChange)
{
    const auto crlf = [](const std::string &text) {
        std::string out;
        for (char c : text)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    struct Case {
        const char *what;
        std::function<void(HWND)> change;
        const char *want;
    };
    const Case cases[] = {
        {"typed", [](HWND h) {
             Send(h, MLM_SETSEL, L(3), L(3));
             pm::testkit::InjectKey(h, 0, U'!', 0, false);
         }, "abc!\ndef"},
        {"inserted", [](HWND h) {
             Send(h, MLM_SETSEL, L(0), L(0));
             Send(h, MLM_INSERT, MPFROMP("x\n"));
         }, "x\nabc\ndef"},
        {"deleted", [](HWND h) { Send(h, MLM_DELETE, L(1), L(3)); }, "adef"},
        {"cleared", [](HWND h) {
             Send(h, MLM_SETSEL, L(4), L(7));
             Send(h, MLM_CLEAR);
         }, "abc\n"},
        {"undone", [](HWND h) { Send(h, MLM_UNDO); }, ""},
        {"imported into the middle", [](HWND h) { Import(h, "X\r\n", 4); }, "abc\nX\ndef"},
        {"imported behind, after the first went in", [](HWND h) {
             Send(h, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL));
             Import(h, "gh", 7);
         }, "abc\ndefgh"},
        {"given as the window text", [](HWND h) { WinSetWindowText(h, "new\r\nlines"); },
         "new\nlines"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const HWND mle = Make(0);
        Send(mle, MLM_FORMAT, MPFROMLONG(MLFIE_CFTEXT));
        Import(mle, "abc\ndef");
        EXPECT_EQ(Export(mle), "abc\r\ndef");
        c.change(mle);
        EXPECT_EQ(Export(mle), crlf(c.want));
        /* The same once everything is in the widget and the user has typed at the end. */
        Send(mle, MLM_SETSEL, L(Send(mle, MLM_QUERYTEXTLENGTH)), L(-1 + 0x7FFFFFFF));
        pm::testkit::InjectKey(mle, 0, U'.', 0, false);
        EXPECT_EQ(Export(mle), crlf(std::string(c.want) + "."));
    }

    /* A piece that comes after the text was read out is in it, also once both went in. */
    const HWND mle = Make(0);
    Import(mle, "abc");
    EXPECT_EQ(Export(mle), "abc");
    Import(mle, "def", 3);
    Send(mle, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL));
    EXPECT_EQ(Export(mle), "abcdef");
}

/* A subclass that swallows the letter x and passes everything else on. */
PFNWP g_oldProc = nullptr;
MRESULT EXPENTRY SwallowX(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP) && (SHORT1FROMMP(mp1) & KC_CHAR) &&
        SHORT1FROMMP(mp2) == 'x')
        return MRFROMLONG(TRUE);
    return g_oldProc(hwnd, msg, mp1, mp2);
}

TEST_F(MleTest, KeysGoThroughTheSubclassBeforeTheWidget)
{
    using pm::testkit::InjectKey;
    const HWND mle = Make(0);
    g_oldProc = WinSubclassWindow(mle, SwallowX);
    ASSERT_NE(g_oldProc, nullptr);
    for (char32_t c : {U'a', U'x', U'b', U'\u00e4'}) {
        InjectKey(mle, 0, c, 0, false);
        InjectKey(mle, 0, c, 0, true);
    }
    const std::string want = "ab\x84"; /* a-umlaut is 0x84 in code page 850 */
    EXPECT_EQ(Export(mle), want);
    EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), 3);
    /* Typing is the user's: its change notes are posted, one for each character taken. The
     * control's focus notes come whenever the window system activates it, before or after
     * the keys: they are not what is counted here. */
    const auto changes = [] { return std::count(g_notes.begin(), g_notes.end(), MLN_CHANGE); };
    EXPECT_EQ(changes(), 0);
    EXPECT_TRUE(testkit::WaitUntil([&] {
        Drain();
        return changes() >= 3;
    }, std::chrono::seconds(10)));
    Drain();
    EXPECT_EQ(changes(), 3);
}

/* The editor's quote keys, as far as they lean on the control: reading a line's first
 * characters without a visible change, Enter splitting a quoted line, Delete joining one. */
PFNWP g_quoteOld = nullptr;

std::string LineHead(HWND h, LONG start)
{
    const LONG anchor = Send(h, MLM_QUERYSEL, MPFROMLONG(MLFQS_ANCHORSEL));
    const LONG cursor = Send(h, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL));
    const LONG first = Send(h, MLM_QUERYFIRSTCHAR);
    Send(h, MLM_DISABLEREFRESH);
    const LONG len = Send(h, MLM_QUERYLINELENGTH, L(start));
    Send(h, MLM_SETSEL, L(start), L(start + std::min(len, LONG(10))));
    char buf[80];
    const LONG n = Send(h, MLM_QUERYSELTEXT, MPFROMP(buf));
    Send(h, MLM_SETSEL, L(anchor), L(cursor));
    Send(h, MLM_SETFIRSTCHAR, L(first));
    Send(h, MLM_ENABLEREFRESH);
    return std::string(buf, n);
}

/* Blanks, a run of non-blanks ending in '>', and the blanks behind it; 0 for none. */
LONG PrefixLength(const std::string &head)
{
    size_t i = head.find_first_not_of(' ');
    const size_t end = head.find(' ', i);
    const size_t runEnd = end == std::string::npos ? head.size() : end;
    if (i == std::string::npos || runEnd == i || head[runEnd - 1] != '>')
        return 0;
    i = head.find_first_not_of(' ', runEnd);
    return static_cast<LONG>(i == std::string::npos ? head.size() : i);
}

MRESULT EXPENTRY QuoteKeys(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
    if (msg != WM_CHAR || (fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY))
        return g_quoteOld(h, msg, mp1, mp2);
    const LONG cursor = Send(h, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL));
    const LONG line = Send(h, MLM_LINEFROMCHAR, L(cursor));
    if (vk == VK_NEWLINE || vk == VK_ENTER) {
        const LONG start = Send(h, MLM_CHARFROMLINE, L(line));
        const LONG len = Send(h, MLM_QUERYLINELENGTH, L(start));
        const std::string head = LineHead(h, start);
        const LONG p = PrefixLength(head);
        if (start < cursor && cursor < start + len && p > 0 && p <= cursor - start) {
            Send(h, MLM_INSERT, MPFROMP(("\n\n\n\n\n" + head.substr(0, p)).c_str()));
            Send(h, MLM_SETSEL, L(cursor + 1), L(cursor + 1));
        }
    } else if (vk == VK_DELETE && Send(h, MLM_LINEFROMCHAR, L(cursor + 1)) > line &&
               Send(h, MLM_QUERYLINELENGTH, L(cursor)) > 1) {
        const LONG next = Send(h, MLM_CHARFROMLINE, L(line + 1));
        const LONG p = PrefixLength(LineHead(h, next));
        if (p > 1)
            Send(h, MLM_DELETE, L(next), L(p - 1));
    }
    return g_quoteOld(h, msg, mp1, mp2);
}

TEST_F(MleTest, QuoteKeysFindWhatTheyNeed)
{
    using pm::testkit::InjectKey;
    for (ULONG style : {0u, unsigned(MLS_WORDWRAP)}) {
        SCOPED_TRACE(style);
        const HWND mle = Make(style | MLS_VSCROLL);
        g_quoteOld = WinSubclassWindow(mle, QuoteKeys);
        Import(mle, " CM> Hello world\n CM> first\n CM> second\nplain");
        Send(mle, MLM_SETSEL, L(10), L(10));
        InjectKey(mle, VK_NEWLINE, 0, 0, false);
        EXPECT_EQ(Send(mle, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL)), 12);
        EXPECT_EQ(Send(mle, MLM_LINEFROMCHAR, L(-1)), 2); /* the second empty line */

        const LONG endOfFirst = Send(mle, MLM_CHARFROMLINE, L(8)) - 1;
        Send(mle, MLM_SETSEL, L(endOfFirst), L(endOfFirst));
        InjectKey(mle, VK_DELETE, 0, 0, false);
        EXPECT_EQ(Export(mle), " CM> Hello\n\n\n\n\n\n CM>  world\n CM> first second\nplain");

        /* Enter inside the prefix, or on a line without one, is a plain line end. */
        Send(mle, MLM_SETSEL, L(2), L(2));
        InjectKey(mle, VK_NEWLINE, 0, 0, false);
        const LONG plain = Send(mle, MLM_CHARFROMLINE, L(9)) + 2;
        Send(mle, MLM_SETSEL, L(plain), L(plain));
        InjectKey(mle, VK_NEWLINE, 0, 0, false);
        EXPECT_EQ(Export(mle), " C\nM> Hello\n\n\n\n\n\n CM>  world\n CM> first second\npl\nain");
    }
}

TEST_F(MleTest, ReadOnlyRefusesTypingButTakesTheProgramsText)
{
    using pm::testkit::InjectKey;
    const HWND mle = Make(MLS_READONLY);
    EXPECT_EQ(Send(mle, MLM_QUERYREADONLY), TRUE);
    InjectKey(mle, 0, U'q', 0, false);
    EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), 0);
    EXPECT_EQ(Send(mle, MLM_INSERT, MPFROMP("text")), 4);
    EXPECT_EQ(Import(mle, "\nmore", 4), 5u);
    EXPECT_EQ(Export(mle), "text\nmore");
    EXPECT_EQ(Send(mle, MLM_QUERYUNDO), FALSE) << "the texts shown are not kept for undo";
    EXPECT_EQ(Send(mle, MLM_SETREADONLY, MPFROMLONG(FALSE)), TRUE);
    InjectKey(mle, 0, U'!', 0, false);
    EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), 10);
    EXPECT_EQ(Send(mle, MLM_QUERYUNDO), TRUE);
    Send(mle, MLM_UNDO);
    EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), 9);
}

TEST_F(MleTest, PageDownAndTheScrollBarsWordOnMoreText)
{
    /* The reader's control: read-only, wrapped, with a scroll bar. Long paragraphs make
     * the widget's unlaid-out estimate (one line each) too small to need scrolling. */
    const HWND mle = Make(MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY, 200, 120);
    std::string para;
    for (int i = 0; i < 30; ++i)
        para += "quoted text ";
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += para + "\n";
    Import(mle, text);
    Send(mle, MLM_SETSEL, L(0), L(0));

    EXPECT_TRUE(MoreBelow(mle));
    EXPECT_EQ(Send(mle, MLM_QUERYFIRSTCHAR), 0);
    int pages = 0;
    while (MoreBelow(mle) && pages < 500) {
        WinSendMsg(mle, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, VK_PAGEDOWN));
        ++pages;
        if (pages == 1) {
            EXPECT_GT(Send(mle, MLM_QUERYFIRSTCHAR), 0) << "a page down scrolls";
        }
    }
    EXPECT_GT(pages, 1);
    EXPECT_LT(pages, 500) << "paging reaches the end";
    /* At the end: the last line is visible. */
    const LONG first = Send(mle, MLM_QUERYFIRSTCHAR);
    EXPECT_GT(first, 0);
    WinSendMsg(mle, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, VK_PAGEDOWN));
    EXPECT_EQ(Send(mle, MLM_QUERYFIRSTCHAR), first);
    EXPECT_FALSE(MoreBelow(mle));

    /* Back to the top with the first character; a short text has nothing below. */
    Send(mle, MLM_SETFIRSTCHAR, L(0));
    EXPECT_EQ(Send(mle, MLM_QUERYFIRSTCHAR), 0);
    EXPECT_TRUE(MoreBelow(mle));
    const LONG third = Send(mle, MLM_CHARFROMLINE, L(2));
    Send(mle, MLM_SETFIRSTCHAR, L(third + 1));
    EXPECT_EQ(Send(mle, MLM_QUERYFIRSTCHAR), third);

    /* Hidden (the reader hides it while the area list covers it), it tells the same. */
    const HWND hidden = Make(MLS_WORDWRAP | MLS_VSCROLL | MLS_READONLY, 200, 120, false);
    Import(hidden, text);
    EXPECT_TRUE(MoreBelow(hidden));
    EXPECT_GT(Send(hidden, MLM_QUERYLINECOUNT), 8) << "wrapped at the control's width";

    const HWND shortOne = Make(MLS_WORDWRAP | MLS_VSCROLL | MLS_READONLY, 200, 120);
    Import(shortOne, "one line");
    EXPECT_FALSE(MoreBelow(shortOne));
    /* Without MLS_VSCROLL there is no scroll bar child at all. */
    EXPECT_EQ(WinQueryWindow(Make(MLS_WORDWRAP), QW_TOP), NULLHANDLE);
}

TEST_F(MleTest, ALongTextStillTellsWhetherMoreLiesBelow)
{
    /* More lines than the scroll bar's 16-bit counts hold. */
    const HWND mle = Make(MLS_VSCROLL | MLS_READONLY, 200, 120);
    Import(mle, Lines(40000, ""));
    EXPECT_TRUE(MoreBelow(mle));
    Send(mle, MLM_SETFIRSTCHAR, L(Send(mle, MLM_QUERYTEXTLENGTH)));
    EXPECT_FALSE(MoreBelow(mle));
    Send(mle, MLM_SETFIRSTCHAR, L(Send(mle, MLM_CHARFROMLINE, L(39900))));
    EXPECT_TRUE(MoreBelow(mle));
}

} // namespace
