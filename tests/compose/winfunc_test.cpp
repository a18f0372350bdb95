// The control functions on real controls: text into and out of a multi-line edit control in
// 64 KB pieces (every piece boundary, the selection, the offsets), emptying it, the texts of
// entry fields and combination boxes, emptying the reader window and the menu item switch.
#include "compose/winfunc.h"
#include "compose/message.h"

#include "app/globals.h"
#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr ULONG kMleId = 1002;

LONG Send(HWND h, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr)
{
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(h, msg, mp1, mp2)));
}
MPARAM L(LONG v)
{
    return MPFROMLONG(static_cast<ULONG>(v));
}

// A text of n bytes in lines of 72 with characters of code page 850 beyond ASCII, so that
// a piece that goes missing, comes twice or is converted wrongly shows.
std::string Text(size_t n)
{
    static const char kWords[] = "Gr\x81\xE1" "e aus M\x81nchen und K\x94ln, ";
    std::string s;
    s.reserve(n);
    for (size_t i = 0; s.size() < n; ++i)
        s += (s.size() + 1) % 72 == 0 ? '\n' : kWords[i % (sizeof kWords - 1)];
    return s;
}

// What ExportMle gives, as a string; the buffer is released.
struct Exported {
    ULONG got = 0, cbBuf = 0;
    LONG offset = 0;
    bool buffer = false;
    std::string text;
};
Exported ExportOf(HWND mle, BOOL selection, LONG offset = 0)
{
    Exported e;
    PVOID p = reinterpret_cast<PVOID>(1);
    e.cbBuf = 99;
    e.offset = offset;
    e.got = ExportMle(mle, &p, &e.cbBuf, &e.offset, selection);
    e.buffer = p != nullptr;
    if (p != nullptr) {
        e.text.assign(static_cast<char *>(p), e.got);
        EXPECT_EQ(static_cast<char *>(p)[e.got], '\0') << "zero byte behind the text";
        std::free(p);
    }
    return e;
}

ULONG ImportText(HWND mle, const std::string &text, LONG *offset)
{
    std::vector<char> buf(text.begin(), text.end());
    return ImportMle(mle, buf.data(), static_cast<ULONG>(buf.size()), offset);
}

std::string WindowText(HWND h)
{
    CHAR buf[256];
    WinQueryWindowText(h, sizeof buf, buf);
    return buf;
}

class WinFunc : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = testkit::TempDir("winfunc");
        mkdir((dir_ + "/cfg").c_str(), 0700);
        mkdir((dir_ + "/run").c_str(), 0700);
        setenv("TVREDIT_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "WinFuncOwner", WinDefWindowProc, 0, CB_READERWORDS);
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(dir_);
    }
    void SetUp() override
    {
        owner_ = WinCreateWindow(HWND_OBJECT, "WinFuncOwner", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                 HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(owner_, NULLHANDLE);
    }
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            WinDestroyWindow(*it);
        WinDestroyWindow(owner_);
    }

    // A control made from this window thread, as the reader makes its controls (the layer
    // gives it to the display thread); a multi-line edit control exchanges its text with
    // line feeds.
    HWND Make(PCSZ cls, ULONG style, ULONG id, HWND parent = HWND_DESKTOP, HWND owner = 0)
    {
        const HWND h = WinCreateWindow(parent, cls, "", style, 10, 10, 400, 200,
                                       owner ? owner : owner_, HWND_TOP, id, nullptr, nullptr);
        EXPECT_NE(h, NULLHANDLE);
        made_.push_back(h);
        if (std::strcmp(cls, WC_MLE) == 0)
            Send(h, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS));
        return h;
    }

    static inline std::string dir_;
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    HWND owner_ = NULLHANDLE;
    std::vector<HWND> made_;
};

// ---- multi-line edit controls -----------------------------------------------------------

TEST_F(WinFunc, ImportAndExportInPiecesAtEveryBoundary)
{
    for (size_t size : {size_t(65535), size_t(65536), size_t(65537), size_t(200000)}) {
        SCOPED_TRACE(size);
        const HWND mle = Make(WC_MLE, MLS_BORDER | MLS_VSCROLL, kMleId);
        const std::string text = Text(size);

        LONG offset = 0;
        EXPECT_EQ(ImportText(mle, text, &offset), ULONG(size));
        EXPECT_EQ(offset, LONG(size)) << "behind the inserted text";
        EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), LONG(size));

        Exported all = ExportOf(mle, FALSE);
        EXPECT_EQ(all.got, ULONG(size));
        EXPECT_EQ(all.cbBuf, ULONG(size));
        EXPECT_EQ(all.offset, 0);
        EXPECT_TRUE(all.text == text);

        // Nothing selected: the whole text.
        Send(mle, MLM_SETSEL, L(5), L(5));
        Exported none = ExportOf(mle, TRUE, 77);
        EXPECT_EQ(none.got, ULONG(size));
        EXPECT_EQ(none.offset, 0);
        EXPECT_TRUE(none.text == text);

        // A selection made from its end backwards, across the piece boundaries: only it,
        // and where it starts.
        const LONG from = 100, to = LONG(size) - 100;
        Send(mle, MLM_SETSEL, L(to), L(from));
        Exported sel = ExportOf(mle, TRUE);
        EXPECT_EQ(sel.offset, from);
        EXPECT_EQ(sel.got, ULONG(to - from));
        EXPECT_EQ(sel.cbBuf, ULONG(to - from));
        EXPECT_TRUE(sel.text == text.substr(size_t(from), size_t(to - from)));
    }
}

TEST_F(WinFunc, ImportAtTheCursorAndInTheMiddle)
{
    const HWND mle = Make(WC_MLE, MLS_WORDWRAP | MLS_BORDER, kMleId);
    const std::string big = Text(70000);
    LONG offset = 0;
    ASSERT_EQ(ImportText(mle, "HEAD\nTAIL", &offset), 9u);

    // -1: where the cursor stands; the offset comes back behind what went in.
    Send(mle, MLM_SETSEL, L(5), L(5));
    offset = -1;
    EXPECT_EQ(ImportText(mle, big, &offset), ULONG(big.size()));
    EXPECT_EQ(offset, LONG(5 + big.size()));
    EXPECT_TRUE(ExportOf(mle, FALSE).text == "HEAD\n" + big + "TAIL");

    // An explicit offset, whatever the cursor.
    Send(mle, MLM_SETSEL, L(0), L(0));
    offset = 2;
    EXPECT_EQ(ImportText(mle, "--", &offset), 2u);
    EXPECT_EQ(offset, 4);
    EXPECT_TRUE(ExportOf(mle, FALSE).text == "HE--AD\n" + big + "TAIL");
}

// In the control's own format a line end is two bytes, and the control never splits one
// between two pieces: a piece can come back a byte short, and one can end between the two
// bytes of an imported line end.
TEST_F(WinFunc, TwoByteLineEndsAcrossAPieceBoundary)
{
    const HWND mle = Make(WC_MLE, 0, kMleId);
    const std::string a(MLE_CBPIECE - 1, 'a');

    LONG offset = 0;
    EXPECT_EQ(ImportText(mle, a + "\r\ntail\r\n", &offset), ULONG(a.size() + 8));
    EXPECT_EQ(offset, LONG(a.size() + 6)) << "each line end is one character inside";
    EXPECT_TRUE(ExportOf(mle, FALSE).text == a + "\ntail\n");

    Send(mle, MLM_FORMAT, MPFROMLONG(MLFIE_CFTEXT));
    Exported crlf = ExportOf(mle, FALSE);
    EXPECT_EQ(crlf.cbBuf, ULONG(a.size() + 8));
    EXPECT_EQ(crlf.got, ULONG(a.size() + 8));
    EXPECT_TRUE(crlf.text == a + "\r\ntail\r\n");
}

TEST_F(WinFunc, NothingToMove)
{
    const HWND mle = Make(WC_MLE, 0, kMleId);
    char text[] = "abc";
    LONG offset = 0;
    EXPECT_EQ(ImportMle(mle, nullptr, 3, &offset), 0u);
    EXPECT_EQ(ImportMle(mle, text, 0, &offset), 0u);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), 0);

    for (BOOL selection : {FALSE, TRUE}) {
        Exported e = ExportOf(mle, selection);
        EXPECT_EQ(e.got, 0u);
        EXPECT_EQ(e.cbBuf, 0u);
        EXPECT_FALSE(e.buffer) << "no buffer for nothing";
    }
}

TEST_F(WinFunc, ClearMLEEmptiesAndMarksUnchanged)
{
    // The reader's text is read-only; it is emptied all the same.
    const HWND mle = Make(WC_MLE, MLS_WORDWRAP | MLS_READONLY | MLS_VSCROLL, kMleId);
    LONG offset = 0;
    ImportText(mle, Text(100000), &offset);
    Send(mle, MLM_SETSEL, L(10), L(20));
    ASSERT_TRUE(Send(mle, MLM_QUERYCHANGED));

    ClearMLE(mle);
    EXPECT_EQ(Send(mle, MLM_QUERYTEXTLENGTH), 0);
    EXPECT_FALSE(Send(mle, MLM_QUERYCHANGED));
    EXPECT_EQ(WindowText(mle), "");

    // Shown again afterwards: the repainting is back on and the text goes in whole.
    offset = 0;
    EXPECT_EQ(ImportText(mle, "again\n", &offset), 6u);
    EXPECT_EQ(ExportOf(mle, FALSE).text, "again\n");
}

// ---- entry fields --------------------------------------------------------------------------

TEST_F(WinFunc, SetWindowTextAndClearFieldOnEntryFieldsAndComboBoxes)
{
    struct {
        const char *what;
        PCSZ cls;
        ULONG style;
    } cases[] = {
        {"entry field", WC_ENTRYFIELD, ES_AUTOSCROLL | ES_MARGIN | ES_AUTOTAB},
        {"read-only entry field", WC_ENTRYFIELD, ES_READONLY | ES_AUTOSCROLL | ES_RIGHT},
        {"combination box", WC_COMBOBOX, CBS_DROPDOWN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const HWND h = Make(c.cls, c.style | WS_VISIBLE, 1003);
        Send(h, EM_SETTEXTLIMIT, MPFROMSHORT(60));
        if (std::strcmp(c.cls, WC_COMBOBOX) == 0) {
            Send(h, LM_INSERTITEM, L(LIT_END), MPFROMP("Carla Mertens"));
            Send(h, LM_INSERTITEM, L(LIT_END), MPFROMP("Hans Peter Meier"));
        }

        char first[] = "Hans Peter Meier", second[] = "J\x81rgen";
        EXPECT_TRUE(SetWindowText(h, first));
        EXPECT_EQ(WindowText(h), first);
        EXPECT_TRUE(SetWindowText(h, second));
        EXPECT_EQ(WindowText(h), second) << "replaced whole, code page 850 kept";

        ClearField(h);
        EXPECT_EQ(WindowText(h), "");
        EXPECT_TRUE(SetWindowText(h, first));
        EXPECT_TRUE(SetWindowText(h, nullptr));
        EXPECT_EQ(WindowText(h), "");
        if (std::strcmp(c.cls, WC_COMBOBOX) == 0) {
            EXPECT_EQ(Send(h, LM_QUERYITEMCOUNT), 2) << "the list stays";
        }
    }
}

// ---- the reader window ----------------------------------------------------------------------

TEST_F(WinFunc, ClearWindowEmptiesTheReader)
{
    ULONG fl = FCF_TITLEBAR | FCF_SIZEBORDER;
    HWND client = NULLHANDLE;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "WinFuncOwner", "", 0,
                                          NULLHANDLE, ID_READER, &client);
    ASSERT_NE(frame, NULLHANDLE);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 640, 480, SWP_SIZE | SWP_MOVE | SWP_SHOW);

    const ULONG es = ES_AUTOSCROLL | ES_MARGIN | ES_AUTOTAB | WS_VISIBLE;
    hwndMLE = Make(WC_MLE, MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY | WS_VISIBLE,
                   1002, client, client);
    hwndENFrom = Make(WC_ENTRYFIELD, es | WS_GROUP | WS_TABSTOP, 1003, client, client);
    hwndENFromAddr = Make(WC_ENTRYFIELD, es | WS_TABSTOP, 1004, client, client);
    hwndENTo = Make(WC_ENTRYFIELD, es | WS_TABSTOP, 1005, client, client);
    hwndENToAddr = Make(WC_ENTRYFIELD, es | WS_TABSTOP, 1006, client, client);
    hwndENSubj = Make(WC_ENTRYFIELD, es | WS_TABSTOP, 1007, client, client);
    hwndENDate = Make(WC_ENTRYFIELD, ES_READONLY | ES_AUTOSCROLL | ES_RIGHT | WS_VISIBLE, 1008,
                      client, client);
    const HWND fields[] = {hwndENFrom, hwndENFromAddr, hwndENTo, hwndENToAddr, hwndENSubj,
                           hwndENDate};
    for (HWND h : fields) {
        char text[] = "something";
        SetWindowText(h, text);
        ASSERT_EQ(WindowText(h), "something");
    }
    LONG offset = 0;
    ImportText(hwndMLE, Text(70000), &offset);

    ClearWindow();
    for (HWND h : fields)
        EXPECT_EQ(WindowText(h), "") << WinQueryWindowUShort(h, QWS_ID);
    EXPECT_EQ(Send(hwndMLE, MLM_QUERYTEXTLENGTH), 0);
    EXPECT_FALSE(Send(hwndMLE, MLM_QUERYCHANGED));

    for (HWND *g : {&hwndMLE, &hwndENFrom, &hwndENFromAddr, &hwndENTo, &hwndENToAddr,
                    &hwndENSubj, &hwndENDate})
        *g = NULLHANDLE;
    for (HWND h : made_)
        WinDestroyWindow(h);
    made_.clear();
    WinDestroyWindow(frame);
}

// ---- menus -----------------------------------------------------------------------------------

TEST_F(WinFunc, EnableMenuItemSearchesSubmenus)
{
    HMODULE hmod = NULLHANDLE;
    CHAR fail[32];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod), NO_ERROR);
    const HWND menu = WinLoadMenu(owner_, hmod, ID_READER);
    ASSERT_NE(menu, NULLHANDLE);

    // Items of the menu bar's sub-menus, named from the bar.
    for (USHORT id : {USHORT(IDM_COPY), USHORT(IDM_REPLY)}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(WinIsMenuItemEnabled(menu, id));
        EXPECT_TRUE(EnableMenuItem(menu, id, FALSE));
        EXPECT_FALSE(WinIsMenuItemEnabled(menu, id));
        EXPECT_TRUE(EnableMenuItem(menu, id, TRUE));
        EXPECT_TRUE(WinIsMenuItemEnabled(menu, id));
    }
    EXPECT_TRUE(WinIsMenuItemEnabled(menu, IDM_MOVE)) << "its neighbour untouched";
    EXPECT_FALSE(EnableMenuItem(menu, 4711, FALSE));

    WinDestroyWindow(menu);
    DosFreeModule(hmod);
}

} // namespace

// ---- the template in the editor ---------------------------------------------------------

// The user's template expanded with the reader's fields as they show and the editor's name
// as it was prefilled: the text goes into the empty editor, the cursor to the insertion
// mark, and the cursor mark's offset comes back.
TEST_F(WinFunc, InsertMessageTemplateFillsTheEmptyEditor)
{
    hiniUser = PrfOpenProfile(hab_, "TVREDIT.INI");
    ASSERT_NE(hiniUser, NULLHANDLE);
    ASSERT_TRUE(PrfWriteProfileString(hiniUser, "Templates", "Quote",
                                      "Hallo %v,\n%>\nGr\x81\xE1" "e aus %F, %u%%\n"));
    hwndENFrom = Make(WC_ENTRYFIELD, 0, 1003);
    hwndENEditFrom = Make(WC_COMBOBOX, CBS_DROPDOWN, 1013);
    SetWindowText(hwndENFrom, const_cast<PSZ>("Hans M\x81ller"));
    SetWindowText(hwndENEditFrom, const_cast<PSZ>("Sysop Tavra"));
    const HWND editor = Make(WC_MLE, MLS_BORDER | MLS_VSCROLL, 3001);

    USERRECORD area;
    std::memset(&area, 0, sizeof area);
    area.areadef.Name = const_cast<PSZ>("TAVRA.SUPPORT");
    MSGRECORD msg;
    std::memset(&msg, 0, sizeof msg);
    msg.pArea = &area;

    const IPT cursor = InsertMessageTemplate(editor, TRUE, TRUE, FALSE, FALSE, &msg);
    const std::string head = "Hallo Hans,\n";
    const std::string tail = "Gr\x81\xE1" "e aus TAVRA.SUPPORT, Sysop";
    EXPECT_EQ(ExportOf(editor, FALSE).text, head + "\n" + tail + "\n");
    EXPECT_EQ(cursor, static_cast<IPT>(head.size() + 1 + tail.size()));
    EXPECT_EQ(Send(editor, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL)),
              static_cast<LONG>(head.size()));

    // Without a template for the kind of message nothing is inserted.
    const HWND empty = Make(WC_MLE, MLS_BORDER, 3002);
    EXPECT_EQ(InsertMessageTemplate(empty, FALSE, FALSE, FALSE, TRUE, &msg), 0);
    EXPECT_EQ(ExportOf(empty, FALSE).text, "");

    PrfCloseProfile(hiniUser);
    hiniUser = NULLHANDLE;
    hwndENFrom = hwndENEditFrom = NULLHANDLE;
}
