// Quoting and forwarding on the controls: the reader's text (or its selection) quoted into
// the editor at its cursor from the editor's own thread, a forward defused and inserted,
// and a message of the writer shown with kludges and SEEN-BY hidden, quoted and forwarded.
#include "compose/quote.h"

#include "app/globals.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "msgbase/readwrite.h"
#include "pm/os2.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// WinSendMsg returns only when the window has handled the message, also when the window belongs to
// another thread.
LONG Send(HWND h, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr)
{
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(h, msg, mp1, mp2)));
}
// The macro takes an unsigned value, so a signed text offset is cast explicitly.
MPARAM L(LONG v)
{
    return MPFROMLONG(static_cast<ULONG>(v));
}

// Builds the string from the returned length and not from a terminator. A null buffer gives an
// empty string, and std::free accepts null too.
std::string TextOf(HWND mle)
{
    PVOID p = nullptr;
    ULONG cb = 0;
    LONG offset = 0;
    const ULONG got = ExportMle(mle, &p, &cb, &offset, FALSE);
    std::string s = p ? std::string(static_cast<char *>(p), got) : std::string();
    std::free(p);
    return s;
}

// The buffer has no terminator; the length alone limits the import. A failed ASSERT leaves only
// this helper, and the calling test runs on.
void Put(HWND mle, const std::string &text, LONG offset = 0)
{
    std::vector<char> buf(text.begin(), text.end());
    ASSERT_EQ(ImportMle(mle, buf.data(), ULONG(buf.size()), &offset), ULONG(buf.size()));
}

std::string WindowText(HWND h)
{
    // A window text of more than 255 characters would come back cut off.
    CHAR buf[256];
    WinQueryWindowText(h, sizeof buf, buf);
    return buf;
}

HWND MakeMle(HWND owner, ULONG style, ULONG id)
{
    const HWND h = WinCreateWindow(HWND_DESKTOP, WC_MLE, "", style, 10, 10, 500, 300, owner,
                                   HWND_TOP, id, nullptr, nullptr);
    EXPECT_NE(h, NULLHANDLE);
    // With MLFIE_NOTRANS a line break is a single '\n' on import and export. Offsets in the
    // control therefore equal indexes in the test strings, which the selections and kMark rely on.
    Send(h, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS));
    return h;
}

// The editor window's thread: a queue of its own, the editor's text control owned by a
// window of that thread, and the work done there, as the editor does it. The calling
// thread, the reader's, waits serving what is sent to it meanwhile.
void OnEditorThread(std::function<void(HWND hwndMLEEdit)> work)
{
    HEV hevDone = NULLHANDLE;
    // The semaphore starts unposted. If it can't be created, the function returns before a thread
    // exists that would have to be joined.
    ASSERT_EQ(DosCreateEventSem(nullptr, &hevDone, 0, FALSE), NO_ERROR);
    std::thread editor([&] {
        HAB habEdit = WinInitialize(0);
        // Presentation Manager windows belong to the thread that creates them, and that thread
        // needs its message queue first.
        HMQ hmqEdit = WinCreateMsgQueue(habEdit, 0);
        WinRegisterClass(habEdit, "QuoteEditor", WinDefWindowProc, 0, 0);
        HWND client = WinCreateWindow(HWND_OBJECT, "QuoteEditor", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                      HWND_TOP, 2, nullptr, nullptr);
        HWND edit = MakeMle(client, MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | WS_VISIBLE, 1001);
        // The work runs on the new thread, so a fatal assertion in it ends only the work, and the
        // teardown below still follows.
        work(edit);
        // Taken down in the reverse order of creation: control, owner, queue, anchor block.
        WinDestroyWindow(edit);
        WinDestroyWindow(client);
        WinDestroyMsgQueue(hmqEdit);
        WinTerminate(habEdit);
        // Posted last, so the reader's thread goes on serving sent messages until the editor's
        // windows and queue are gone.
        DosPostEventSem(hevDone);
    });
    // The work sends messages to the reader's text control, which belongs to the waiting thread. A
    // wait that did not serve them would leave both threads waiting for each other. The limit is
    // one minute.
    EXPECT_EQ(WinWaitEventSem(hevDone, 60000), NO_ERROR);
    // The thread uses hevDone and the captured references, so it must have ended before the
    // semaphore is closed and the function returns.
    editor.join();
    DosCloseEventSem(hevDone);
}

// Directory, anchor block and queue are made once for the whole suite, while each test gets a new
// reader window and text control. The tests thus start with an empty reader text, and one of them
// depends on that.
class QuoteCtl : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = testkit::TempDir("quotectl");
        mkdir((dir_ + "/cfg").c_str(), 0700);
        mkdir((dir_ + "/run").c_str(), 0700);
        mkdir((dir_ + "/Message_Bases").c_str(), 0700);
        setenv("TVREDIT_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "QuoteReader", WinDefWindowProc, 0, CB_READERWORDS);
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(dir_);
    }
    // Owner first, then the text control. The control is read-only for the user, but the tests can
    // still import text into it. Its handle goes into the global hwndMLE.
    void SetUp() override
    {
        reader_ = WinCreateWindow(HWND_OBJECT, "QuoteReader", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                  HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(reader_, NULLHANDLE);
        // The reader's text, as the reader window makes it.
        hwndMLE = MakeMle(reader_, MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY |
                                       WS_VISIBLE, 1002);
    }
    void TearDown() override
    {
        WinDestroyWindow(hwndMLE);
        // Resetting the global keeps a later test from using the handle of a destroyed window.
        hwndMLE = NULLHANDLE;
        WinDestroyWindow(reader_);
    }

    static inline std::string dir_;
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    HWND reader_ = NULLHANDLE;
};

// The template the editor holds when the quote comes: the cursor at its insertion mark.
const std::string kTemplate = "Hi Carla,\n\nBye\n";
// "Hi Carla," has nine characters and its line break is the tenth, so offset 10 is the empty line
// between greeting and "Bye".
constexpr LONG kMark = 10;

TEST_F(QuoteCtl, QuoteSelectionOrWholeTextIntoTheEditorAtItsCursor)
{
    // The lines take 12, 18, 12 and 11 characters with their breaks. Offset 12 + 18 + 7 = 37 is
    // the start of "line" in the second line of plain text, and 12 + 18 + 12 + 5 = 47 lies right
    // behind "third".
    Put(hwndMLE, "Hello world\n HM> earlier text\nsecond line\nthird line\n");
    struct {
        const char *what;
        LONG anchor, cursor;    // the reader's selection
        std::string want;       // what comes in at the mark
    } cases[] = {
        {"nothing selected", 0, 0,
         " CM> Hello world\n HM>> earlier text\n CM> second line\n CM> third line\n"},
        {"a selection", 12 + 18 + 7, 12 + 18 + 12 + 5, " CM> line\n CM> third\n"},
        {"a selection made backwards", 12 + 18 + 12 + 5, 12 + 18 + 7, " CM> line\n CM> third\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The first offset is the anchor and the second the cursor; with the cursor in front, the
        // same characters are selected.
        Send(hwndMLE, MLM_SETSEL, L(c.anchor), L(c.cursor));
        std::string got;
        OnEditorThread([&](HWND edit) {
            Put(edit, kTemplate);
            Send(edit, MLM_SETSEL, L(kMark), L(kMark));
            char name[] = "Carla Mertens";
            QuoteMessage(hwndMLE, edit, 70, name);
            got = TextOf(edit);
        });
        // got was written on the other thread and is read here only after the join. The quote must
        // stand between the two halves of the template, with neither half changed.
        EXPECT_EQ(got, kTemplate.substr(0, kMark) + c.want + kTemplate.substr(kMark));
    }

    // The reader's selection is left as it was.
    EXPECT_EQ(Send(hwndMLE, MLM_QUERYSEL, MPFROMLONG(MLFQS_MINSEL)), 12 + 18 + 7);
}

TEST_F(QuoteCtl, AnEmptySourceInsertsNothing)
{
    std::string got;
    OnEditorThread([&](HWND edit) {
        Put(edit, kTemplate);
        // Importing the template may mark the text as changed, so the flag is cleared first. It
        // then shows whether QuoteMessage touched the control, even if the text looked the same.
        Send(edit, MLM_SETCHANGED, MPFROMLONG(FALSE));
        QuoteMessage(hwndMLE, edit, 70, nullptr);
        EXPECT_FALSE(Send(edit, MLM_QUERYCHANGED));
        got = TextOf(edit);
    });
    EXPECT_EQ(got, kTemplate);
}

// A quote longer than one piece goes in whole, exactly as the quoting core made it.
TEST_F(QuoteCtl, AQuoteOfMoreThanOnePiece)
{
    std::string text;
    // Every seventh line is empty, so paragraph breaks also occur throughout the long quote.
    for (int i = 0; text.size() < 100000; ++i)
        text += (i % 7 == 6) ? "\n" : "a line of the source number " + std::to_string(i) + "\n";
    Put(hwndMLE, text);
    // QuoteText takes a writable, terminated text, so it gets its own copy; its result is the
    // yardstick for what arrives in the editor.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    ULONG cbWant = 0;
    PCHAR want = QuoteText(copy.data(), 70, nullptr, &cbWant);
    ASSERT_NE(want, nullptr);
    // Should the piece size ever exceed this quote, the test would no longer cover several pieces;
    // the assertion reports that.
    ASSERT_GT(cbWant, ULONG(MLE_CBPIECE));

    std::string got;
    OnEditorThread([&](HWND edit) {
        QuoteMessage(hwndMLE, edit, 70, nullptr);
        got = TextOf(edit);
    });
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts of more than 100,000
    // characters.
    EXPECT_TRUE(got == std::string(want, cbWant));
    EXPECT_EQ(got.rfind(" > a line of the source number 0\n", 0), 0u);
    std::free(want);
}

TEST_F(QuoteCtl, ForwardDefusesTheControlLinesAndInsertsAtTheCursor)
{
    std::string text = "\x01MSGID: 1:11/33.0 12345678\nHello\n--- T 1\n * Origin: O (1:11/33)\n"
                       "SEEN-BY: 11/33\n";
    std::vector<char> buf(text.begin(), text.end());
    // ForwardMessage gets no length, so the text must end with a terminator.
    buf.push_back('\0');
    const std::string defused =
        "@MSGID: 1:11/33.0 12345678\nHello\n-+- T 1\n + Origin: O (1:11/33)\nSEEN+BY: 11/33\n";
    std::string got, untouched;
    OnEditorThread([&](HWND edit) {
        Put(edit, kTemplate);
        Send(edit, MLM_SETSEL, L(kMark), L(kMark));
        ForwardMessage(buf.data(), edit);
        got = TextOf(edit);
        // A null text must leave the editor as the first forward left it.
        ForwardMessage(nullptr, edit);
        untouched = TextOf(edit);
    });
    // The caller's own buffer is changed as well, so whoever needs the original text must copy it
    // before forwarding.
    EXPECT_EQ(std::string(buf.data()), defused) << "defused in place";
    EXPECT_EQ(got, kTemplate.substr(0, kMark) + defused + kTemplate.substr(kMark));
    EXPECT_EQ(untouched, got);
}

// ---- a message of the writer, shown, quoted and forwarded --------------------------------

TEST_F(QuoteCtl, WrittenMessageShownQuotedAndForwarded)
{
    std::snprintf(SystemPath, sizeof SystemPath, "%s\\", dir_.c_str());
    std::memset(&tvcfg, 0, sizeof tvcfg);
    char aka[] = "1:11/22.3";
    tvcfg.aka[0] = aka;
    tvcfg.akacount = 1;
    char name[] = "ECHO", origin[] = "My BBS";
    USERRECORD area;
    std::memset(&area, 0, sizeof area);
    area.areadef.Name = name;
    area.areadef.Origin = origin;
    MSGRECORD msg;
    std::memset(&msg, 0, sizeof msg);
    msg.pArea = &area;
    msg.xmsg.fflags = MSGF_LOCAL;
    msg.xidx.msgidserialno = 0x12345678;
    std::string body = "Hi Bob,\n\nthe answer is 42.\n\nAnn";
    std::string answered = "\x01MSGID: 1:11/33.0 12345678\nHello\n";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("Ann Sender"), const_cast<PSZ>("Bob Recipient"),
                   const_cast<PSZ>("05 Jan 03  09:07:03"), const_cast<PSZ>("Subject"),
                   const_cast<PSZ>("1:11/22.3"), const_cast<PSZ>("1:11/33.0")};
    ASSERT_EQ(WriteMessage(&msg, &f, reinterpret_cast<PBYTE>(answered.data())), ULONG(WMD_OK));
    PBYTE text = ReadMessageText(&area, &msg, nullptr);
    ASSERT_NE(text, nullptr);
    // The SEEN-BY lines the BBS adds behind the Origin line when it passes the message on.
    const std::string raw = reinterpret_cast<char *>(text) + std::string("SEEN-BY: 11/22 33\nSEEN-BY: 11/44\n");
    // The text has been copied into raw, with the SEEN-BY lines added, so the library's buffer can
    // go.
    FreeMessageText(text);

    // Shown as the reader shows it: header fields, and the text with kludges and SEEN-BY
    // lines hidden.
    ULONG fl = 0;
    HWND client = NULLHANDLE;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "QuoteReader", "", 0,
                                          NULLHANDLE, 1, &client);
    ASSERT_NE(frame, NULLHANDLE);
    // ClearWindow takes no argument and finds its controls through global handles, so the fields
    // are created straight into those globals.
    HWND *fields[] = {&hwndENFrom, &hwndENFromAddr, &hwndENTo, &hwndENToAddr, &hwndENSubj,
                      &hwndENDate};
    ULONG id = 1003;
    for (HWND *g : fields) {
        *g = WinCreateWindow(client, WC_ENTRYFIELD, "", ES_AUTOSCROLL | WS_VISIBLE, 0, 0, 200,
                             20, client, HWND_TOP, id++, nullptr, nullptr);
        ASSERT_NE(*g, NULLHANDLE);
        Send(*g, EM_SETTEXTLIMIT, MPFROMSHORT(70));
    }
    // Text from an earlier message must be gone after ClearWindow; any rest of it would spoil the
    // exact comparison below.
    Put(hwndMLE, "the message shown before\n");
    Settings.CtrlA = 0;
    Settings.SeenBy = 0;
    MSGVIEW v;
    // The view is taken from the unfiltered text, because the kludges it reads are hidden in the
    // filtered copy.
    GetMessageView(&area.areadef, &msg.xmsg, raw.c_str(), &v);
    ClearWindow();
    SetWindowText(hwndENFrom, v.szFrom);
    SetWindowText(hwndENFromAddr, v.szFromAddr);
    SetWindowText(hwndENTo, v.szTo);
    SetWindowText(hwndENToAddr, v.szToAddr);
    SetWindowText(hwndENSubj, v.szSubj);
    SetWindowText(hwndENDate, v.szDate);
    LONG cb = 0;
    PCHAR shown = FilterCopy(raw.c_str(), &cb);
    ASSERT_NE(shown, nullptr);
    LONG offset = 0;
    EXPECT_EQ(ImportMle(hwndMLE, shown, ULONG(cb), &offset), ULONG(cb));
    std::free(shown);

    const std::string trailer = "\n--- TavraED/v0.60/\n * Origin: My BBS (1:11/22.3)\n";
    // The text ends with the Origin line: the kludges in front and both SEEN-BY lines behind it
    // are missing.
    EXPECT_EQ(TextOf(hwndMLE), body + trailer);
    EXPECT_EQ(WindowText(hwndENFrom), "Ann Sender");
    EXPECT_EQ(WindowText(hwndENFromAddr), "1:11/22.3");
    EXPECT_EQ(WindowText(hwndENTo), "Bob Recipient");
    EXPECT_EQ(WindowText(hwndENToAddr), "1:11/33.0");
    EXPECT_EQ(WindowText(hwndENSubj), "Subject");
    EXPECT_EQ(WindowText(hwndENDate), "05 Jan 03  09:07:03");

    // Quoted from the reader's text into the editor, then forwarded as stored.
    std::string quoted, forwarded;
    // ForwardMessage changes its source, so it works on a copy and raw stays as the basis of the
    // expected text.
    std::vector<char> source(raw.begin(), raw.end());
    source.push_back('\0');
    OnEditorThread([&](HWND edit) {
        QuoteMessage(hwndMLE, edit, 70, v.szFrom);
        quoted = TextOf(edit);
        // Without this the forwarded text would join the quote already in the editor.
        ClearMLE(edit);
        ForwardMessage(source.data(), edit);
        forwarded = TextOf(edit);
    });
    // No line reaches the width, so each source line stays on its own. The tear and Origin lines
    // are defused in the quote too.
    EXPECT_EQ(quoted, " AS> Hi Bob,\n\n AS> the answer is 42.\n\n AS> Ann\n"
                      " AS> -+- TavraED/v0.60/\n AS> + Origin: My BBS (1:11/22.3)\n");
    std::string want = raw;
    for (size_t at; (at = want.find('\x01')) != std::string::npos;)
        want[at] = '@';
    want[want.find("\n--- ") + 2] = '+';
    want[want.find("\n * Origin: ") + 2] = '+';
    // Offset 5 from the line break is the '-' of "SEEN-BY". Once it is replaced, the search from
    // the same position no longer matches there and moves on to the next line.
    for (size_t at = 0; (at = want.find("\nSEEN-BY:", at)) != std::string::npos;)
        want[at + 5] = '+';
    EXPECT_EQ(forwarded, want);
    EXPECT_NE(forwarded.find("@REPLY: 1:11/33.0 12345678\n@PID: TavraED/v0.60/\nHi Bob,"),
              std::string::npos);
    EXPECT_NE(forwarded.find("\nSEEN+BY: 11/22 33\nSEEN+BY: 11/44\n"), std::string::npos);

    // The fields go before the frame that holds them, and their globals are reset so that no stale
    // handles remain.
    for (HWND *g : fields) {
        WinDestroyWindow(*g);
        *g = NULLHANDLE;
    }
    WinDestroyWindow(frame);
    // tvcfg still points to the local aka, so it is cleared before the test returns.
    std::memset(&tvcfg, 0, sizeof tvcfg);
}

} // namespace
