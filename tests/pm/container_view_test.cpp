/* The container's face: the message list's columns as the user sees them, updates in place,
 * removed and freed records, the split bar's panes, the views, and the user's clicks and keys
 * turned into emphasis, Enter and context menu notifications.
 *
 * Setting TVREDIT_CONTAINER_SHOTS to a directory saves a picture of a container of 1,000
 * messages in each view there (docs/container-*.png are made that way, under Xvfb). */
#include "pm/dos/dosmem.h"
#include "pm/display/display.h"
#include "tests/kit/grab.h"
#include "pm/win/ctl/container_model.h"
#include "tests/kit/cnrview.h"
#include "pm/win/pmcnr.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmptr.h"
#include "pm/win/win_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pm::cnr::testkit;

/* The message list's record, as far as its columns read it. */
struct MREC {
    // Has to stay the first member: the container hands out MINIRECORDCORE pointers, and M() turns
    // such a pointer into an MREC pointer without moving it.
    MINIRECORDCORE core;
    ULONG num;
    ULONG vnum;
    PSZ from;
    PSZ to;
    CDATE cdate;
    CTIME ctime;
};
// The bytes a record needs behind its core. CM_ALLOCRECORD takes this extra size, so a record
// allocated without it has no room for the fields that M() reaches.
constexpr ULONG kExtra = sizeof(MREC) - sizeof(MINIRECORDCORE);
MREC *M(PMINIRECORDCORE r) { return reinterpret_cast<MREC *>(r); }

constexpr LONG kWidth = 480;
constexpr LONG kHeight = 200;

// One notification cut down to values that can be compared. Fields that a code doesn't use stay
// null or zero, so a whole expected sequence can be written out and checked with ==.
struct Heard {
    USHORT code;
    PMINIRECORDCORE record;
    ULONG mask;
    ULONG fKey;
    bool operator==(const Heard &) const = default;
};
// Global because a window procedure gets no pointer to the fixture. It grows when the owner's
// messages are dispatched, and SetUp empties it between tests.
std::vector<Heard> g_heard;

MRESULT EXPENTRY OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_CONTROL)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // WM_CONTROL packs two shorts into mp1: the control's id in the low one, the notification code
    // in the high one.
    Heard h{SHORT2FROMMP(mp1), nullptr, 0, 0};
    if (h.code == CN_EMPHASIS) {
        // What mp2 means depends on the code. Here it points to a structure, from which the values
        // are copied during the call; the structure's own address isn't kept.
        auto *n = static_cast<PNOTIFYRECORDEMPHASIS>(PVOIDFROMMP(mp2));
        h.record = n->pRecord;
        h.mask = n->fEmphasisMask;
    } else if (h.code == CN_ENTER) {
        auto *n = static_cast<PNOTIFYRECORDENTER>(PVOIDFROMMP(mp2));
        h.record = n->pRecord;
        h.fKey = n->fKey;
    } else {
        // CN_CONTEXTMENU passes the record itself in mp2, and null when the pointer was over empty
        // space.
        h.record = static_cast<PMINIRECORDCORE>(PVOIDFROMMP(mp2));
    }
    g_heard.push_back(h);
    return nullptr;
}

char *Dup(const char *s)
{
    // Uses malloc because the copies are released with std::free, in TearDown or by the test that
    // plays the system freeing a record's strings. The extra byte is for the terminator.
    char *p = static_cast<char *>(std::malloc(std::strlen(s) + 1));
    std::strcpy(p, s);
    return p;
}

// The suite shares one anchor block, one message queue and one window class; each test gets its
// own owner window and, through Make or by itself, its container. A test usually runs Make,
// MessageListColumns, Fill, then waits for the view before it looks at or touches anything.
class ContainerView : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = testkit::TempDir("cnrview");
        // Both variables are set before WinInitialize, so that the system starts with the
        // temporary directory in place of the user's own.
        setenv("TVREDIT_CONFIG_DIR", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "CnrViewOwner", OwnerProc, 0, 0);
    }
    static void TearDownTestSuite()
    {
        // Undone in the reverse order of SetUpTestSuite: the queue belongs to the anchor block,
        // and the directory goes last.
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(dir_);
    }
    void SetUp() override
    {
        // A child of HWND_OBJECT never appears on the screen; this window exists to receive
        // WM_CONTROL. It must be there before the container, which names it as owner at creation.
        owner_ = WinCreateWindow(HWND_OBJECT, "CnrViewOwner", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                 HWND_TOP, 1, nullptr, nullptr);
        g_heard.clear();
    }
    void TearDown() override
    {
        // Null when the test was skipped before making a container, or has already destroyed it
        // itself.
        if (cnr_ != NULLHANDLE)
            WinDestroyWindow(cnr_);
        // Freed after the container is gone, because its records point into these strings.
        for (char *s : strings_)
            std::free(s);
        WinDestroyWindow(owner_);
        // The queue outlives the test, so what is still posted is taken out here instead of
        // turning up in the next one.
        Drain();
    }

    // Creates the container and then gives it its view. A failed ASSERT in this and the other
    // helpers leaves the helper, not the test that called it.
    void Make(ULONG style, ULONG view)
    {
        cnr_ = WinCreateWindow(HWND_DESKTOP, WC_CONTAINER, "", WS_VISIBLE | style, 40, 40,
                               kWidth, kHeight, owner_, HWND_TOP, 1020, nullptr, nullptr);
        ASSERT_NE(cnr_, NULLHANDLE);
        CNRINFO ci{};
        ci.cb = sizeof ci;
        // CM_SETCNRINFO takes over the fields named in its mask, here the attribute word; the rest
        // of the zeroed structure doesn't count.
        ci.flWindowAttr = view;
        ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_SETCNRINFO, MPFROMP(&ci),
                                          MPFROMLONG(CMA_FLWINDOWATTR))));
    }

    /* The eight columns of the message list, split after the subject, the icon the object. */
    void MessageListColumns()
    {
        struct Def {
            const char *title;
            ULONG flData;
            ULONG off;
        };
        // The order matters: the tests address columns by their index here, and cols[0] and
        // cols[3] below become the object column and the last left one. In the German title, \x84
        // is the PC code page's a-umlaut, and the escape ends there because n is no hex digit.
        const Def defs[] = {
            {"", CFA_BITMAPORICON, FIELDOFFSET(MINIRECORDCORE, hptrIcon)},
            {"NUM", CFA_ULONG | CFA_INVISIBLE | CFA_VCENTER | CFA_LEFT, FIELDOFFSET(MREC, num)},
            {"VNUM", CFA_ULONG | CFA_INVISIBLE | CFA_VCENTER | CFA_LEFT, FIELDOFFSET(MREC, vnum)},
            {"Thema", CFA_STRING | CFA_VCENTER | CFA_LEFT, FIELDOFFSET(MINIRECORDCORE, pszIcon)},
            {"Absender", CFA_STRING | CFA_VCENTER | CFA_LEFT, FIELDOFFSET(MREC, from)},
            {"Empf\x84nger", CFA_STRING | CFA_VCENTER | CFA_LEFT, FIELDOFFSET(MREC, to)},
            {"Datum", CFA_DATE | CFA_VCENTER | CFA_RIGHT, FIELDOFFSET(MREC, cdate)},
            {"Uhrzeit", CFA_TIME | CFA_VCENTER | CFA_RIGHT, FIELDOFFSET(MREC, ctime)},
        };
        // The container allocates the column structures and links them through pNextFieldInfo. The
        // count of 8 must match defs, since the loop below steps along the chain once per entry
        // and would run off its end with more.
        auto first = static_cast<PFIELDINFO>(
            PVOIDFROMMR(WinSendMsg(cnr_, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(8), nullptr)));
        ASSERT_NE(first, nullptr);
        PFIELDINFO f = first;
        std::vector<PFIELDINFO> cols;
        for (const Def &d : defs) {
            f->flData = d.flData;
            f->flTitle = CFA_CENTER;
            f->pTitleData = const_cast<char *>(d.title);
            f->offStruct = d.off;
            // The icon column gets a fixed 15 pixels, a number the row geometry test computes
            // with. Zero leaves the width of the others to the container.
            f->cxWidth = cols.empty() ? 15 : 0;
            cols.push_back(f);
            f = f->pNextFieldInfo;
        }
        // Puts the whole chain in at the front with one message. The answer is the container's
        // column count, which is 8 as it had none before.
        FIELDINFOINSERT fi{sizeof fi, reinterpret_cast<PFIELDINFO>(CMA_FIRST), TRUE, 8};
        ASSERT_EQ(LONGFROMMR(WinSendMsg(cnr_, CM_INSERTDETAILFIELDINFO, MPFROMP(first),
                                        MPFROMP(&fi))),
                  8);
        // The split refers to columns by pointer, so it is set after they have been inserted.
        CNRINFO ci{};
        ci.cb = sizeof ci;
        ci.pFieldInfoLast = cols[3];
        ci.pFieldInfoObject = cols[0];
        ci.xVertSplitbar = 200;
        ASSERT_TRUE(LONGFROMMR(WinSendMsg(
            cnr_, CM_SETCNRINFO, MPFROMP(&ci),
            MPFROMLONG(CMA_PFIELDINFOLAST | CMA_PFIELDINFOOBJECT | CMA_XVERTSPLITBAR))));
    }

    // Allocates n linked records, fills them and appends them with a single message, returning
    // them in row order. Record i is predictable: record 1 reads "Subject 1", "From 1", number 2
    // and time 23:59:01. The callers start from an empty container, so index and row agree.
    std::vector<PMINIRECORDCORE> Fill(ULONG n)
    {
        auto r = static_cast<PMINIRECORDCORE>(
            PVOIDFROMMR(WinSendMsg(cnr_, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMLONG(n))));
        std::vector<PMINIRECORDCORE> v;
        for (PMINIRECORDCORE p = r; p != nullptr; p = p->preccNextRecord) {
            // Taken before push_back, so the first record is number 0.
            const int i = static_cast<int>(v.size());
            MREC *m = M(p);
            m->core.pszIcon = Keep(("Subject " + std::to_string(i)).c_str());
            m->from = Keep(("From " + std::to_string(i)).c_str());
            m->to = Keep("All");
            m->num = static_cast<ULONG>(i + 1);
            m->cdate = CDATE{5, 1, 96};
            // The remainder keeps the seconds valid in long lists: record 59 has 59, record 60
            // starts again at 0.
            m->ctime = CTIME{23, 59, static_cast<UCHAR>(i % 60), 0};
            v.push_back(p);
        }
        RECORDINSERT ri{};
        ri.cb = sizeof ri;
        ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
        ri.zOrder = CMA_TOP;
        ri.cRecordsInsert = n;
        ri.fInvalidateRecord = TRUE;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr_, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&ri))),
                  static_cast<LONG>(n));
        return v;
    }
    // Hands the copy to the fixture and returns its address. The vector holds pointers, so the
    // text stays where it is when the vector grows.
    char *Keep(const char *s)
    {
        strings_.push_back(Dup(s));
        return strings_.back();
    }

    static void Drain()
    {
        // The null window and the zero range let any message through, and the loop ends when the
        // queue is empty. Dispatching is what calls OwnerProc, so g_heard fills here. It must run
        // on the thread that created hmq_.
        QMSG q;
        while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }
    void Key(USHORT vk)
    {
        // A full stroke, press and then release. Keys with Shift held are injected directly by the
        // tests, since this passes no modifier.
        ASSERT_TRUE(pm::testkit::InjectKey(cnr_, vk, 0, 0, false));
        ASSERT_TRUE(pm::testkit::InjectKey(cnr_, vk, 0, 0, true));
    }
    // Clicks the middle of a cell. Rows count from 0; column -1 means the record's name rather
    // than a details column, which is what the other views need.
    void ClickRow(int row, int column, bool twice = false)
    {
        // The position comes from what the view shows, so it has to have caught up with the
        // container first.
        ASSERT_TRUE(WaitForView(cnr_));
        LONG x = 0, y = 0;
        ASSERT_TRUE(CellCenter(cnr_, row, column, x, y)) << row;
        ASSERT_TRUE(pm::testkit::InjectClick(cnr_, 1, x, y, twice));
    }
    /* What the owner heard; posted, so only once its queue was served. */
    std::vector<Heard> HeardAfterDrain()
    {
        // Checked before draining, because a sent notification would already have called
        // OwnerProc. It also means that a test which drains by itself must clear g_heard before it
        // calls this.
        EXPECT_TRUE(g_heard.empty()) << "the user's notifications are posted, not sent";
        Drain();
        std::vector<Heard> h;
        // Leaves g_heard empty, ready for the next step of the same test.
        h.swap(g_heard);
        return h;
    }

    // Static because SetUpTestSuite runs without a fixture object; the members below these three
    // are fresh for each test.
    static inline std::string dir_;
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    HWND owner_ = NULLHANDLE;
    HWND cnr_ = NULLHANDLE;
    // Owns the record texts made by Keep. A test that frees one itself must take it out of here
    // first.
    std::vector<char *> strings_;
};

// Follows one set of records through a first display, a change in place and the removal of the
// split, checking titles, panes, texts and alignment as the view reports them.
TEST_F(ContainerView, MessageListColumnsShowTheirTextsInTheirPanes)
{
    Make(CCS_MINIRECORDCORE | CCS_SINGLESEL,
         CV_DETAIL | CA_DETAILSVIEWTITLES | CA_CONTAINERTITLE | CA_TITLESEPARATOR);
    MessageListColumns();
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.pszCnrTitle = const_cast<PSZ>("Nachrichten");
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_CNRTITLE))));
    std::vector<PMINIRECORDCORE> recs = Fill(3);
    ASSERT_TRUE(WaitForView(cnr_));

    const ViewState v = QueryView(cnr_);
    EXPECT_EQ(v.mode, "details");
    EXPECT_EQ(v.rows, 3);
    EXPECT_EQ(v.title, "Nachrichten");
    EXPECT_TRUE(v.titleSeparator);
    // The headers include the two invisible columns, which keeps their indices equal to those in
    // the column table. The umlaut arrives as Unicode although it was set as a code page byte.
    EXPECT_EQ(v.headers, (std::vector<std::string>{"", "NUM", "VNUM", "Thema", "Absender",
                                                   "Empf\u00e4nger", "Datum", "Uhrzeit"}));
    /* The left pane ends with the last left column; invisible columns show in neither. */
    EXPECT_EQ(v.leftColumns, (std::vector<int>{0, 3}));
    EXPECT_EQ(v.rightColumns, (std::vector<int>{4, 5, 6, 7}));
    EXPECT_TRUE(v.rightPane);
    EXPECT_EQ(v.splitPos, 200);

    struct Cell {
        int column;
        std::string text;
        ULONG align;
    };
    // Expected for row 1, the second record: its number is 1 + 1 = 2 and its seconds are 1 % 60.
    // Column 1 is invisible, but its text can still be asked for. Column -1 gives the record's
    // name.
    const Cell cells[] = {
        {1, "2", CFA_LEFT},        {3, "Subject 1", CFA_LEFT}, {4, "From 1", CFA_LEFT},
        {5, "All", CFA_LEFT},      {6, "05.01.96", CFA_RIGHT}, {7, "23:59:01", CFA_RIGHT},
        {-1, "Subject 1", CFA_LEFT},
    };
    for (const Cell &c : cells) {
        ULONG align = 0;
        EXPECT_EQ(CellText(cnr_, 1, c.column, &align), c.text) << c.column;
        EXPECT_EQ(align, c.align) << c.column;
    }
    EXPECT_EQ(CellText(cnr_, 3, 3), "") << "no fourth row";

    /* A worker changes a record in place and says so. */
    M(recs[1])->core.pszIcon = Keep("Re: Subject 1");
    // Both fields are written before the container is told; the message below is what makes the
    // view take them up.
    M(recs[1])->cdate = CDATE{31, 12, 0};
    // The message expects an array of record pointers. The address of one vector element, with a
    // count of 1, serves as an array of one.
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_INVALIDATERECORD, MPFROMP(&recs[1]),
                                      MPFROM2SHORT(1, CMA_TEXTCHANGED))));
    ASSERT_TRUE(WaitForView(cnr_));
    EXPECT_EQ(CellText(cnr_, 1, 3), "Re: Subject 1");
    EXPECT_EQ(CellText(cnr_, 1, 6), "31.12.00") << "a two-digit year stays as written";

    /* Without a last left column everything is in one pane. */
    ci.pFieldInfoLast = nullptr;
    // ci still carries the title set earlier, but the mask names just the last left column, so
    // nothing else changes.
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_PFIELDINFOLAST))));
    ASSERT_TRUE(WaitForView(cnr_));
    const ViewState one = QueryView(cnr_);
    EXPECT_FALSE(one.rightPane);
    EXPECT_EQ(one.leftColumns, (std::vector<int>{0, 3, 4, 5, 6, 7}));
}

// Compares two answers to the same question: the rectangle the container computes for a record,
// and the place where the view has the cell.
TEST_F(ContainerView, DetailsRowsAreWhereTheContainerSaysTheyAre)
{
    Make(CCS_MINIRECORDCORE | CCS_SINGLESEL,
         CV_DETAIL | CA_DETAILSVIEWTITLES | CA_CONTAINERTITLE | CA_TITLESEPARATOR);
    MessageListColumns();
    std::vector<PMINIRECORDCORE> r = Fill(40);
    auto check = [&](int row, const char *when) {
        ASSERT_TRUE(WaitForView(cnr_));
        // TRUE asks for the record's part in the right pane, where column 4, used below, is the
        // first column.
        QUERYRECORDRECT q{sizeof q, r[row], TRUE, CMA_TEXT};
        RECTL rc{};
        ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_QUERYRECORDRECT, MPFROMP(&rc), MPFROMP(&q))));
        LONG x = 0, y = 0;
        ASSERT_TRUE(CellCenter(cnr_, row, 4, x, y)) << when;
        // Window coordinates grow upwards, and a rectangle includes its bottom edge but not its
        // top, hence GE for one and LT for the other.
        EXPECT_GE(y, rc.yBottom) << when;
        EXPECT_LT(y, rc.yTop) << when;
    };
    check(2, "at the start");

    /* Columns are drawn as wide as the container says: the object column 15 pixels, the
     * subject as wide as the rest of the left pane's rows, which end where the record
     * rectangle ends. */
    ASSERT_TRUE(WaitForView(cnr_));
    QUERYRECORDRECT q{sizeof q, r[0], FALSE, CMA_TEXT};
    RECTL left{};
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_QUERYRECORDRECT, MPFROMP(&left), MPFROMP(&q))));
    // Two visible columns make up the left pane, the icon and the subject, so what remains after
    // the icon's 15 pixels is the subject's width.
    const LONG subject = left.xRight - left.xLeft - 15;
    EXPECT_GT(subject, 0);
    LONG x0 = 0, x3 = 0, y = 0;
    ASSERT_TRUE(CellCenter(cnr_, 0, 0, x0, y));
    ASSERT_TRUE(CellCenter(cnr_, 0, 3, x3, y));
    // The centres lie half the icon column plus half the subject apart. Integer halves lose up to
    // a pixel: for a subject of 181 the true distance is 7.5 + 90.5 = 98, while the formula gives
    // 7 + 90 = 97. The tolerance of 1 covers that.
    EXPECT_NEAR(x3 - x0, 15 / 2 + subject / 2, 1);
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_SCROLLWINDOW, MPFROMSHORT(CMA_VERTICAL),
                                      MPFROMLONG(5 * pm::cnr::kRowHeight))));
    // Row 7 now stands where row 2 stood at the start, 7 - 5 = 2, and row 2 has left through the
    // top.
    check(7, "scrolled by five rows");
    LONG x = 0;
    EXPECT_FALSE(CellCenter(cnr_, 2, 4, x, y)) << "scrolled out of sight";
}

// The records go in once and the view is switched around them, so each round also shows that a
// switch loses none of them.
TEST_F(ContainerView, EveryViewShowsTheRecordsNames)
{
    Make(CCS_MINIRECORDCORE | CCS_SINGLESEL, CV_ICON);
    Fill(4);
    // CV_FLOW changes the arrangement, not the mode, so a flowed view reports the same name as the
    // plain one.
    const std::pair<ULONG, const char *> views[] = {
        {CV_ICON, "icon"}, {CV_NAME, "name"}, {CV_NAME | CV_FLOW, "name"}, {CV_TEXT, "text"},
        {CV_TEXT | CV_FLOW, "text"}, {CV_TREE, "tree"}, {CV_DETAIL, "details"},
    };
    for (const auto &[bits, mode] : views) {
        CNRINFO ci{};
        ci.cb = sizeof ci;
        ci.flWindowAttr = bits;
        ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR))));
        ASSERT_TRUE(WaitForView(cnr_));
        const ViewState v = QueryView(cnr_);
        EXPECT_EQ(v.mode, mode) << bits;
        EXPECT_EQ(v.rows, 4) << bits;
        EXPECT_EQ(v.title, "") << "no title without CA_CONTAINERTITLE";
        EXPECT_EQ(CellText(cnr_, 2, -1), "Subject 2") << bits;
    }
}

/* The in-use hatching goes under the text: every pixel of a record's text shows whether the
 * record is in use or not. */
TEST_F(ContainerView, InUseHatchingLeavesTheTextReadable)
{
    Make(CCS_MINIRECORDCORE | CCS_SINGLESEL, CV_TEXT);
    std::vector<PMINIRECORDCORE> r = Fill(2);
    // Both rows get the same text, so their pixels can be compared one to one; row 0 stays without
    // emphasis as the reference.
    r[0]->pszIcon = r[1]->pszIcon = Keep("WMWMWMWM");
    WinSendMsg(cnr_, CM_SETRECORDEMPHASIS, MPFROMP(r[1]), MPFROM2SHORT(TRUE, CRA_INUSE));
    ASSERT_TRUE(WaitForView(cnr_));
    /* The text's dark pixels, row by row around the middle of each item; the text starts
     * at the item's left. */
    auto dark = [&](int row) {
        // The positions are kept relative to the row's middle, which makes the lists of two
        // different rows comparable.
        std::vector<std::pair<LONG, LONG>> at;
        LONG cx = 0, cy = 0;
        EXPECT_TRUE(CellCenter(cnr_, row, -1, cx, cy));
        for (LONG dy = -4; dy <= 4; ++dy)
            for (LONG dx = 0; dx <= 100; ++dx) {
                const LONG c = pm::testkit::FacePixel(cnr_, dx, cy + dy);
                // Dark means that the three channels add up to less than 240, an average below 80
                // of 255. Grey 0x40 gives 192 and counts, grey 0x60 gives 288 and doesn't.
                if (((c >> 16 & 0xff) + (c >> 8 & 0xff) + (c & 0xff)) < 3 * 80)
                    at.emplace_back(dx, dy);
            }
        // The pixels were gathered line by line, but pairs compare by dx first. std::includes
        // needs both lists sorted by that same order.
        std::sort(at.begin(), at.end());
        return at;
    };
    const auto plain = dark(0);
    // Without this the check below could pass for nothing, because an empty list is included in
    // any other.
    ASSERT_GT(plain.size(), 20u) << "the text is drawn";
    /* Where the hatching crosses a letter's soft edge that pixel may come out darker; what
     * matters is that no pixel of the text is lost under it. */
    const auto inUse = dark(1);
    EXPECT_TRUE(std::includes(inUse.begin(), inUse.end(), plain.begin(), plain.end()));
}

TEST_F(ContainerView, RecordsRemovedAndFreedAreNeverReadAgain)
{
    /* The system frees a record's strings as soon as the container has let go of it; the view
     * may still hold a snapshot with the record then, and must not read through it. */
    Make(CCS_MINIRECORDCORE | CCS_SINGLESEL, CV_DETAIL | CA_DETAILSVIEWTITLES);
    MessageListColumns();
    for (int round = 0; round < 20; ++round) {
        std::vector<PMINIRECORDCORE> recs = Fill(10);
        // The addresses are noted while the records still exist; after CMA_FREE the records can't
        // be asked for them.
        std::vector<PSZ> texts;
        for (PMINIRECORDCORE r : recs) {
            texts.push_back(r->pszIcon);
            texts.push_back(M(r)->from);
            texts.push_back(M(r)->to);
        }
        // Even rounds let the view take the full list before it is removed. Odd rounds remove it
        // at once, while the view may still be behind.
        if (round % 2 == 0) {
            ASSERT_TRUE(WaitForView(cnr_));
        }
        // No array and a count of 0 stand for all records; the answer is the number left.
        ASSERT_EQ(LONGFROMMR(WinSendMsg(cnr_, CM_REMOVERECORD, nullptr,
                                        MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE))),
                  0);
        for (PSZ s : texts) {
            // Taken out of the fixture's list before it is freed, or TearDown would free it a
            // second time.
            std::erase(strings_, s);
            std::free(s);
        }
        /* Paint and read at once, before the view may have taken the empty snapshot. */
        for (int row = 0; row < 10; ++row)
            EXPECT_EQ(CellText(cnr_, row, 3).find("Subject"), std::string::npos) << row;
        // An empty job makes a round trip through the display thread. The two calls after it are
        // made for their reads alone, so their results are dropped.
        pm::RunOnDisplayThread([] {});
        LONG x = 0, y = 0;
        (void)CellCenter(cnr_, 0, 3, x, y);
        (void)pm::testkit::FacePixel(cnr_, 10, kHeight - 20);
    }
    ASSERT_TRUE(WaitForView(cnr_));
    EXPECT_EQ(QueryView(cnr_).rows, 0);
}

TEST_F(ContainerView, ClicksAndKeysMoveTheEmphasisAndEnterTheRecord)
{
    Make(CCS_MINIRECORDCORE | CCS_SINGLESEL, CV_DETAIL | CA_DETAILSVIEWTITLES);
    MessageListColumns();
    std::vector<PMINIRECORDCORE> r = Fill(5);

    ClickRow(1, 3);
    // A click gives the record selection and cursor together, reported as one notification with
    // both bits. No record had either before, so there is nothing to report as lost.
    EXPECT_EQ(HeardAfterDrain(), (std::vector<Heard>{{CN_EMPHASIS, r[1], CRA_SELECTED | CRA_CURSORED, 0}}));
    EXPECT_EQ(r[1]->flRecordAttr & (CRA_SELECTED | CRA_CURSORED), CRA_SELECTED | CRA_CURSORED);

    /* The cursor follows the keyboard, and with single selection the selection goes along. */
    ASSERT_TRUE(WaitForView(cnr_));
    Key(VK_DOWN);
    // The mask says which states changed, not what they became: r[1] losing both and r[2] gaining
    // both carry the same mask. The loss comes first.
    EXPECT_EQ(HeardAfterDrain(),
              (std::vector<Heard>{{CN_EMPHASIS, r[1], CRA_SELECTED | CRA_CURSORED, 0},
                                  {CN_EMPHASIS, r[2], CRA_SELECTED | CRA_CURSORED, 0}}));
    ASSERT_TRUE(WaitForView(cnr_));
    Key(VK_END);
    Drain();
    // How the jump to the end is reported isn't checked, but it has to be cleared, since
    // HeardAfterDrain expects to start with nothing heard.
    g_heard.clear();
    EXPECT_EQ(r[4]->flRecordAttr & CRA_CURSORED, CRA_CURSORED);
    ASSERT_TRUE(WaitForView(cnr_));
    Key(VK_DOWN);
    EXPECT_EQ(HeardAfterDrain(), std::vector<Heard>{}) << "nothing below the last record";

    Key(VK_NEWLINE);
    // The last value is fKey: TRUE for the Enter key, FALSE for the double click further down.
    EXPECT_EQ(HeardAfterDrain(), (std::vector<Heard>{{CN_ENTER, r[4], 0, TRUE}}));

    /* A double click enters the record under the pointer (its first click selects it). */
    ClickRow(0, 4, true);
    std::vector<Heard> h = HeardAfterDrain();
    ASSERT_FALSE(h.empty());
    // Just the last notification is compared, because the first click reports emphasis moving from
    // r[4] to r[0] before it.
    EXPECT_EQ(h.back(), (Heard{CN_ENTER, r[0], 0, FALSE}));

    /* The context menu names the record under the pointer, or none on empty space. */
    ASSERT_TRUE(WaitForView(cnr_));
    LONG x = 0, y = 0;
    ASSERT_TRUE(CellCenter(cnr_, 2, 3, x, y));
    ASSERT_TRUE(pm::testkit::InjectContextMenu(cnr_, x, y, true, false));
    // 5 pixels above the bottom edge, below the last of the five rows.
    ASSERT_TRUE(pm::testkit::InjectContextMenu(cnr_, x, 5, true, false));
    EXPECT_EQ(HeardAfterDrain(), (std::vector<Heard>{{CN_CONTEXTMENU, r[2], 0, 0},
                                                     {CN_CONTEXTMENU, nullptr, 0, 0}}));
}

// Here cursor and selection are separate: a click or Space changes the selection of one record,
// and an arrow key moves the cursor without selecting.
TEST_F(ContainerView, MultipleSelectionTogglesWithoutMovingOthers)
{
    Make(CCS_MINIRECORDCORE | CCS_MULTIPLESEL, CV_NAME);
    std::vector<PMINIRECORDCORE> r = Fill(4);
    ClickRow(0, -1);
    ClickRow(2, -1);
    Drain();
    g_heard.clear();
    EXPECT_EQ(r[0]->flRecordAttr & CRA_SELECTED, CRA_SELECTED);
    // The second click took the cursor to r[2] but left r[0] selected, which single selection
    // would not do.
    EXPECT_EQ(r[2]->flRecordAttr & (CRA_SELECTED | CRA_CURSORED), CRA_SELECTED | CRA_CURSORED);
    ASSERT_TRUE(WaitForView(cnr_));
    Key(VK_UP); /* the cursor alone */
    ASSERT_TRUE(WaitForView(cnr_));
    Key(VK_SPACE);
    Drain();
    // The cursor went up from r[2] to r[1], and Space selected it there. The checks after this
    // show r[0] and r[2] still selected, r[2] without the cursor.
    EXPECT_EQ(r[1]->flRecordAttr & (CRA_SELECTED | CRA_CURSORED), CRA_SELECTED | CRA_CURSORED);
    EXPECT_EQ(r[0]->flRecordAttr & CRA_SELECTED, CRA_SELECTED);
    EXPECT_EQ(r[2]->flRecordAttr & (CRA_SELECTED | CRA_CURSORED), CRA_SELECTED);
}

/* A click and keys while a worker holds the container (a long sort): the display goes on at
 * once, and the input takes effect, in its order, when the sort is done. */
TEST_F(ContainerView, InputWhileAWorkerSortsNeverHoldsUpTheDisplay)
{
    Make(CCS_MINIRECORDCORE | CCS_EXTENDSEL, CV_DETAIL | CA_DETAILSVIEWTITLES);
    MessageListColumns();
    std::vector<PMINIRECORDCORE> r = Fill(6);
    ASSERT_TRUE(WaitForView(cnr_));
    LONG x = 0, y = 0;
    // Looked up while nothing holds the container, so that the click during the sort needs no
    // question to the view.
    ASSERT_TRUE(CellCenter(cnr_, 1, 3, x, y));
    // Static because a lambda must capture nothing to become a PFNCNRSORT, and so can reach only
    // such variables. They keep their values if the test is repeated in one process, hence the
    // reset below.
    static std::atomic<bool> sorting, release;
    sorting = false;
    release = false;
    // The first comparison reports that the sort is running and then blocks inside it until the
    // test sets release. Later comparisons find release set and return at once. The records are
    // already in the order of num, so the rows keep their places.
    PFNCNRSORT held = [](PMINIRECORDCORE a, PMINIRECORDCORE b, PVOID) -> SHORT {
        sorting = true;
        for (int i = 0; i < 10000 && !release; ++i) /* at most 10 s, once */
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Also set when the 10 seconds run out. That is how a display stuck behind the sort is
        // noticed: by the time it answers, release is already true and the check for false fails.
        release = true;
        return M(a)->num < M(b)->num ? -1 : M(a)->num > M(b)->num;
    };
    std::thread worker([&] {
        // A thread needs an anchor block and a message queue of its own before it can send window
        // messages.
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinSendMsg(cnr_, CM_SORTRECORD, MPFROMP((PVOID)held), nullptr);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    // The input must not be injected before the sort really holds the container, or the test would
    // prove nothing.
    while (!sorting)
        std::this_thread::yield();
    ASSERT_TRUE(pm::testkit::InjectClick(cnr_, 1, x, y, false));
    Key(VK_DOWN);
    // With the click on row 1 and the Down before it, this should leave the cursor on r[3] and the
    // selection on r[2] and r[3].
    ASSERT_TRUE(pm::testkit::InjectKey(cnr_, VK_DOWN, 0, KC_SHIFT, false));
    // Queued behind the injected input, so it can return only when the display thread isn't
    // waiting for the container.
    ASSERT_TRUE(pm::RunOnDisplayThread([] {}));
    EXPECT_FALSE(release) << "the display waited for the sort";
    EXPECT_EQ(r[1]->flRecordAttr & CRA_SELECTED, 0u) << "applied inside the sort";
    // Set after the two checks, which depend on the sort still being held.
    release = true;
    worker.join();
    /* Applied once the sort let go, on another thread: asked of the container, which reads
     * the records under its lock. What the owner hears comes in order. */
    auto cursored = [&] {
        return static_cast<PMINIRECORDCORE>(PVOIDFROMMR(WinSendMsg(
            cnr_, CM_QUERYRECORDEMPHASIS, MPFROMP((PVOID)CMA_FIRST), MPFROMSHORT(CRA_CURSORED))));
    };
    // Waits at most about 10 seconds, 2000 times 5 ms. r[3] having the cursor is the sign that the
    // last of the three inputs was applied.
    for (int i = 0; i < 2000 && cursored() != r[3]; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(WaitForView(cnr_));
    std::vector<Heard> h = HeardAfterDrain();
    ASSERT_FALSE(h.empty());
    // The first and the last notification fix the order; those between them are left open.
    EXPECT_EQ(h.front(), (Heard{CN_EMPHASIS, r[1], CRA_SELECTED | CRA_CURSORED, 0}));
    EXPECT_EQ(h.back(), (Heard{CN_EMPHASIS, r[3], CRA_SELECTED | CRA_CURSORED, 0}));
    // Down moved the selection from r[1] to r[2], and Shift with Down extended it to r[3], so
    // exactly these two are selected.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r[i]->flRecordAttr & CRA_SELECTED, i == 2 || i == 3 ? CRA_SELECTED : 0u) << i;
}

/* On a long list a click walks every record to take the selection from the others, so the
 * face hands the input on instead of applying it on the display thread: it still takes
 * effect in its order, and the owner hears of it in that order. */
TEST_F(ContainerView, InputOnALongListTakesEffectInItsOrder)
{
    Make(CCS_MINIRECORDCORE | CCS_EXTENDSEL, CV_DETAIL | CA_DETAILSVIEWTITLES);
    MessageListColumns();
    std::vector<PMINIRECORDCORE> r = Fill(5000);
    ClickRow(1, 3);
    Key(VK_DOWN);
    ASSERT_TRUE(pm::testkit::InjectKey(cnr_, VK_DOWN, 0, KC_SHIFT, false));
    auto cursored = [&] {
        return static_cast<PMINIRECORDCORE>(PVOIDFROMMR(WinSendMsg(
            cnr_, CM_QUERYRECORDEMPHASIS, MPFROMP((PVOID)CMA_FIRST), MPFROMSHORT(CRA_CURSORED))));
    };
    for (int i = 0; i < 2000 && cursored() != r[3]; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop also ends when its time is up, so the result is asked for once more.
    ASSERT_EQ(cursored(), r[3]);
    ASSERT_TRUE(WaitForView(cnr_));
    const std::vector<Heard> h = HeardAfterDrain();
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.front(), (Heard{CN_EMPHASIS, r[1], CRA_SELECTED | CRA_CURSORED, 0}));
    EXPECT_EQ(h.back(), (Heard{CN_EMPHASIS, r[3], CRA_SELECTED | CRA_CURSORED, 0}));
    std::vector<PMINIRECORDCORE> selected;
    // Walks the selected records: CMA_FIRST starts at the top, passing the last find continues
    // after it, and null ends the walk. This goes through the container instead of reading 5000
    // records directly.
    for (auto p = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(WinSendMsg(
             cnr_, CM_QUERYRECORDEMPHASIS, MPFROMP((PVOID)CMA_FIRST), MPFROMSHORT(CRA_SELECTED))));
         p != nullptr; p = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(WinSendMsg(
                           cnr_, CM_QUERYRECORDEMPHASIS, MPFROMP(p), MPFROMSHORT(CRA_SELECTED)))))
        selected.push_back(p);
    EXPECT_EQ(selected, (std::vector<PMINIRECORDCORE>{r[2], r[3]}));
}

// One thread fills the container while this one keeps asking the display for small jobs and times
// the answers.
TEST_F(ContainerView, DisplayAnswersAndShowsAHundredThousandRecordsFilledByAWorker)
{
    Make(CCS_MINIRECORDCORE | CCS_EXTENDSEL, CV_DETAIL | CA_DETAILSVIEWTITLES);
    MessageListColumns();
    constexpr ULONG kTotal = 100000;
    constexpr ULONG kChunk = 1; /* record by record, as the message list is filled */
    std::atomic<bool> done{false};
    std::thread worker([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        // One static text serves all the records, because they still point to it when the worker
        // has ended and the last row is read.
        static char subject[] = "A subject of a message";
        for (ULONG at = 0; at < kTotal; at += kChunk) {
            auto r = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(
                WinSendMsg(cnr_, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMLONG(kChunk))));
            for (PMINIRECORDCORE p = r; p != nullptr; p = p->preccNextRecord)
                p->pszIcon = subject;
            // In order: size, position at the end, no parent, redraw, z-order and count. Each
            // insertion asks for a redraw, which is the load the display has to bear.
            RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE,
                            CMA_TOP, kChunk};
            WinSendMsg(cnr_, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&ri));
        }
        done = true;
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    /* How long the display takes to run a small job, at most, while the fill goes on. */
    std::chrono::steady_clock::duration longest{};
    int pings = 0;
    while (!done) {
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(pm::RunOnDisplayThread([] {}));
        // Measures from handing the job over until its return, so waiting for the display thread
        // is included; the pause below isn't.
        longest = std::max(longest, std::chrono::steady_clock::now() - t0);
        ++pings;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    // Puts the figure into the test's result file, besides the line printed for the reader.
    RecordProperty("longest_display_stall_ms", static_cast<int>(ms));
    std::printf("longest display stall during the fill: %lld ms over %d pings\n",
                static_cast<long long>(ms), pings);
    /* The figure is a measurement for the notes, not a pass mark: speed is the benchmarks'
     * business. What the test holds is that the display kept answering and shows the fill. */
    ASSERT_TRUE(WaitForView(cnr_));
    EXPECT_EQ(QueryView(cnr_).rows, static_cast<int>(kTotal));
    // Row 99,999 is far outside the window and nothing was scrolled: a cell's text can be read
    // whether or not it is in sight.
    EXPECT_EQ(CellText(cnr_, kTotal - 1, 3), "A subject of a message");
}

TEST_F(ContainerView, PicturesOfEveryView)
{
    const char *dir = std::getenv("TVREDIT_CONTAINER_SHOTS");
    // Leaves before a container exists, which TearDown allows for.
    if (dir == nullptr)
        GTEST_SKIP() << "only when making the documentation's pictures";
    // Not made with Make, because the pictures need a larger window and the loop below sets the
    // view anyway.
    cnr_ = WinCreateWindow(HWND_DESKTOP, WC_CONTAINER, "", WS_VISIBLE | CCS_MINIRECORDCORE |
                           CCS_EXTENDSEL, 40, 40, 640, 360, owner_, HWND_TOP, 1020, nullptr,
                           nullptr);
    ASSERT_NE(cnr_, NULLHANDLE);
    MessageListColumns();
    HPOINTER icons[4];
    const ULONG ids[4] = {5, 6, 9, 10};
    for (int i = 0; i < 4; ++i)
        icons[i] = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ids[i]);
    std::vector<PMINIRECORDCORE> r = Fill(1000);
    // The test by 7 comes first: record 3 fits both rules and gets icons[2], record 0 gets
    // icons[0] and record 1 gets icons[1].
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i]->hptrIcon = icons[i % 7 == 3 ? 2 : i % 3 == 0 ? 0 : 1];
    // Gives the first rows one example each of selected, selected with cursor, in use and source,
    // so that the pictures show the emphasis styles.
    WinSendMsg(cnr_, CM_SETRECORDEMPHASIS, MPFROMP(r[1]), MPFROM2SHORT(TRUE, CRA_SELECTED));
    WinSendMsg(cnr_, CM_SETRECORDEMPHASIS, MPFROMP(r[2]),
               MPFROM2SHORT(TRUE, CRA_SELECTED | CRA_CURSORED));
    WinSendMsg(cnr_, CM_SETRECORDEMPHASIS, MPFROMP(r[4]), MPFROM2SHORT(TRUE, CRA_INUSE));
    WinSendMsg(cnr_, CM_SETRECORDEMPHASIS, MPFROMP(r[6]), MPFROM2SHORT(TRUE, CRA_SOURCE));
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.pszCnrTitle = const_cast<PSZ>("Nachrichten - TEST");
    ci.xVertSplitbar = 300;
    // The name becomes part of the file name, so "icon" is saved as container-icon.png.
    const std::pair<ULONG, const char *> views[] = {
        {CV_ICON, "icon"},
        {CV_NAME | CV_FLOW, "name"},
        {CV_TEXT | CV_FLOW, "text-flowed"},
        {CV_TEXT, "text"},
        {CV_DETAIL | CA_DETAILSVIEWTITLES, "details"},
        {CV_TREE | CA_TREELINE, "tree"},
    };
    for (const auto &[bits, name] : views) {
        ci.flWindowAttr = bits | CA_CONTAINERTITLE | CA_TITLESEPARATOR;
        ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr_, CM_SETCNRINFO, MPFROMP(&ci),
                                          MPFROMLONG(CMA_FLWINDOWATTR | CMA_CNRTITLE |
                                                     CMA_XVERTSPLITBAR))));
        ASSERT_TRUE(WaitForView(cnr_));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pm::RunOnDisplayThread([] {});
        EXPECT_TRUE(SaveViewPicture(cnr_, std::string(dir) + "/container-" + name + ".png"))
            << name;
    }
    // Destroyed here and not in TearDown, because the records refer to the icons that are released
    // next. Clearing cnr_ keeps TearDown from destroying the window again.
    WinDestroyWindow(cnr_);
    cnr_ = NULLHANDLE;
    for (HPOINTER p : icons)
        WinDestroyPointer(p);
}

} // namespace
