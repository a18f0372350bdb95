/* The area list window on its own thread, filled by the real background worker from a BBS
 * that tools/mkbbs writes, with a stand-in reader and a message list that records what it
 * is told: entering areas and their neighbours, the order of the list, the views, the
 * context menus and what they apply to, refreshes and counter updates, and the area
 * selection container that another window borrows meanwhile. */
#include "arealist/MainAreaList.h"

#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "arealist/arealist.h"
#include "compose/winfunc.h"
#include "pm/os2.h"
#include "tests/kit/cnrview.h"
#include "pm/win/pmdlg.h"
#include "resources/ids.h"
#include "tests/kit/containers.h"
#include "tests/kit/readerclient.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pm::cnr::testkit::CellCenter;
using pm::cnr::testkit::CellText;
using pm::cnr::testkit::QueryView;
using pm::cnr::testkit::WaitForView;

// Counts the refresh commands the stub below gets. They are counted on the message list's thread
// and polled from the test's, hence the atomic. Tests compare it with exact totals, so it has to
// start from zero.
std::atomic<int> g_msgListRefreshes{0};

/* The message list as far as the area list talks to it. */
MRESULT EXPENTRY MsgListStubProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The refresh is counted and answered here; other messages take the default handling, so the
    // stub window can be created and destroyed like a normal one.
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == IDM_REFRESH) {
        ++g_msgListRefreshes;
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Writes the .LMR file beside a message base: two 4-byte values, 1 and then lmr, replacing what
// the file held. The new messages of an area are those above lmr: with 10 messages and lmr 4 the
// list must show 6.
void SetLastRead(const std::string &stem, ULONG lmr)
{
    std::ofstream f(stem + ".LMR", std::ios::binary | std::ios::trunc);
    const ULONG head = 1;
    f.write(reinterpret_cast<const char *>(&head), 4);
    f.write(reinterpret_cast<const char *>(&lmr), 4);
}

/* A block that lives as long as the posts that carry it. */
NOTIFYRECORDENTER g_enter;

/* A comparison that holds the background worker until released: what is asked of it
 * meanwhile waits. */
HEV g_hevRelease = NULLHANDLE;
// Tells the test that the comparison has been entered. Only from then on is the worker known to be
// held, and what is posted next has to wait behind it.
std::atomic<bool> g_holding{false};
SHORT EXPENTRY HoldingCompare(PMINIRECORDCORE, PMINIRECORDCORE, PVOID)
{
    // Set before the wait: the test releases the semaphore some time after it has seen this flag,
    // so the other order would leave both sides waiting until the timeout.
    g_holding = true;
    // The wait gives up after 20 seconds, so a test that fails before it releases the semaphore
    // does not hold the worker for good. Once posted, the semaphore stays posted and further
    // comparisons of the same sort pass at once.
    DosWaitEventSem(g_hevRelease, 20000);
    return 0;
}

// The BBS, the loaded strings and the background worker are shared by the whole suite; the queue,
// the reader, the message list and the list window are made for each test. Start comes first in a
// test, since it sets frame_ and cnr_, which most helpers use. What a test leaves in Settings or
// in the globals is seen by the next one unless SetUp puts it back.
class AreaListWindow : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        config_ = new std::string(testkit::TempDir("arealistwnd-config"));
        // Changing the environment while other threads read it is not allowed, so this comes
        // before the worker is started.
        setenv("TVREDIT_CONFIG_DIR", config_->c_str(), 1);
        testkit::BbsOptions o;
        // These counts are what the tests calculate with. The lower-case abc.lower is there for
        // the sort by name: it must come before LOCAL, while a plain byte comparison would put it
        // last.
        o.areaMessages = {{"LOCAL", 10}, {"NETMAIL", 3}, {"OS2.DEUTSCH", 5}, {"abc.lower", 2}};
        bbs_ = new testkit::Bbs(testkit::MakeBbs(o));
        ASSERT_TRUE(bbs_->ok) << bbs_->error;
        // Leaves 10 - 4 = 6 new messages in LOCAL and 3 - 3 = 0 in NETMAIL. This is written before
        // the first fill, whose counter pass works with it.
        SetLastRead(bbs_->dir + "/Message_Bases/LOCAL", 4);
        SetLastRead(bbs_->dir + "/Netmail/NETMAIL", 3);
        CHAR szFail[64];
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
        // These are the program's own global texts, among them the titles the refresh test
        // compares with. WinLoadString returns the length, so a missing text stops the suite here
        // and not later as an empty title.
        for (auto [id, sz] : {std::pair{IDS_AREALISTNAME, szAreaListName},
                              std::pair{IDS_REFRESHLIST, szRefreshList},
                              std::pair{IDS_REFRESHEDLIST, szRefreshedList},
                              std::pair{IDS_SORTLIST, szSortList}})
            ASSERT_GT(WinLoadString(NULLHANDLE, hmodString, id, CCHSTRING_GLOBAL, sz), 0);
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs_->dir.c_str());
        // Created unposted, so the first wait in HoldingCompare really blocks.
        ASSERT_EQ(DosCreateEventSem(nullptr, &g_hevRelease, 0, FALSE), NO_ERROR);
        // Started last: the path of the BBS and the semaphore that the holding comparison waits on
        // are in place by then.
        ASSERT_TRUE(CreateBackgroundThread());
    }
    static void TearDownTestSuite()
    {
        // The worker goes before the BBS tree is removed, since a fill reads its files from there.
        DestroyBackgroundThread();
        DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
        testkit::RemoveTree(bbs_->dir);
        delete bbs_;
        delete config_;
    }
    void SetUp() override
    {
        hab_ = WinInitialize(0);
        // In PM a thread needs a message queue of its own to send messages to windows of other
        // threads, which nearly every helper here does.
        hmq_ = WinCreateMsgQueue(hab_, 0);
        reader_ = std::make_unique<testkit::ReaderClient>();
        ASSERT_TRUE(reader_->ok());
        // A window's messages are handled on the thread that created it. On a thread of its own
        // the message list can take refreshes while the test thread blocks in a wait. The
        // assertion below relies on the constructor returning after the function has run.
        msgList_ = std::make_unique<testkit::WindowThread>([] {
            WinRegisterClass(NULLHANDLE, "AreaTestMsgList", MsgListStubProc, 0, 0);
            hwndMessageList = WinCreateWindow(HWND_OBJECT, "AreaTestMsgList", "", 0, 0, 0, 0, 0,
                                              NULLHANDLE, HWND_TOP, 4, nullptr, nullptr);
        });
        ASSERT_NE(hwndMessageList, NULLHANDLE);
        g_msgListRefreshes = 0;
        // Earlier tests leave another order behind, chosen from the menu or set directly. The row
        // numbers and neighbours the tests expect belong to the defined order.
        Settings.AreaSort = AREASORT_DEFINED;
    }
    void TearDown() override
    {
        // The list goes first, while the message list and the reader it talks to still exist.
        DestroyThread(hwndAreaList, &tidAreaList);
        /* The last pass's thread is given back, so none outlives the test. */
        StopUpdateThread();
        EXPECT_TRUE(WaitUpdateThread(20000));
        // PM lets a window be destroyed only by the thread that created it, so this runs on the
        // message list's thread, and before that thread is given back.
        msgList_->Run([] { WinDestroyWindow(hwndMessageList); });
        hwndMessageList = NULLHANDLE;
        msgList_.reset();
        reader_.reset();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    /* Starts the list with Settings.Area = area and waits until its first fill has been
     * entered (or has told the reader there is nothing to enter) and its counters are in. */
    void Start(testkit::TraceCapture &trace, USHORT area)
    {
        // Set before the list is shown, because the first fill takes the area to enter from here.
        Settings.Area = area;
        frame_ = ShowAreaList();
        ASSERT_NE(frame_, NULLHANDLE);
        cnr_ = WinWindowFromID(hwndAreaList, ID_AREALISTCNR);
        ASSERT_NE(cnr_, NULLHANDLE);
        // A counter pass writes this trace line at its end. The capture must exist before the list
        // is started, and a test that waits for a later pass clears it beforehand, or the old line
        // would satisfy the wait.
        ASSERT_TRUE(trace.WaitFor("Zaehler aktualisiert"));
        ASSERT_TRUE(WaitForView(cnr_));
    }

    // The records in the container's order, including those a filter hides: the tests look up
    // hidden areas through it. The pointers belong to one fill; after a refresh the list holds
    // other records, and they have to be fetched again.
    std::vector<PUSERRECORD> Records() { return testkit::ContainerRecords<USERRECORD>(cnr_); }
    PUSERRECORD ByName(const char *name)
    {
        for (PUSERRECORD r : Records())
            if (std::strcmp(r->areadef.Name, name) == 0)
                return r;
        return nullptr;
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> v;
        for (PUSERRECORD r : Records())
            v.push_back(r->areadef.Name);
        return v;
    }
    /* The names in the defined order, stably ordered by their new messages, most first. */
    std::vector<std::string> ByNew()
    {
        // Starts from the order the container has at the time of the call. A caller either takes
        // the result before the sort it wants to check, or compares it with a list already sorted,
        // which a stable sort leaves as it is.
        std::vector<PUSERRECORD> recs = Records();
        std::stable_sort(recs.begin(), recs.end(), [](PUSERRECORD a, PUSERRECORD b) {
            return QueryAreaNew(a) > QueryAreaNew(b);
        });
        std::vector<std::string> v;
        for (PUSERRECORD r : recs)
            v.push_back(r->areadef.Name);
        return v;
    }
    std::vector<PUSERRECORD> WithEmphasis(USHORT fs)
    {
        std::vector<PUSERRECORD> v;
        // The query returns the next record after the one given, so each hit is the start of the
        // next step. Null means there are no more and -1 reports an error; both end the loop. The
        // result is in container order.
        for (auto p = PVOIDFROMMR(WinSendMsg(cnr_, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST),
                                             MPFROMSHORT(fs)));
             p != nullptr && p != reinterpret_cast<PVOID>(-1);
             p = PVOIDFROMMR(WinSendMsg(cnr_, CM_QUERYRECORDEMPHASIS, MPFROMP(p), MPFROMSHORT(fs))))
            v.push_back(static_cast<PUSERRECORD>(p));
        return v;
    }
    std::string Title()
    {
        CNRINFO ci{};
        WinSendMsg(cnr_, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
        // Copied into a string, because the container owns the text and replaces it when the title
        // changes. No title counts as an empty one.
        return ci.pszCnrTitle != nullptr ? ci.pszCnrTitle : "";
    }
    ULONG ViewAttr()
    {
        CNRINFO ci{};
        WinSendMsg(cnr_, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
        return ci.flWindowAttr;
    }
    /* The record the reader was told is its area, once the message list heard of it. */
    bool WaitEntered(PUSERRECORD rec, int refreshes)
    {
        // Both conditions are needed, because the reader and the message list hear of the area
        // separately. refreshes is the total since the counter was last set to zero: the third
        // area entered in a test waits for 3. The comparison is exact, so a surplus refresh is not
        // accepted.
        return testkit::WaitUntil([&] {
            return g_msgListRefreshes == refreshes && reader_->Ptr(QWP_READERAREA) == rec;
        });
    }
    /* The row of a record in the view, and a point of it in the container. */
    bool RowPoint(PUSERRECORD rec, LONG &x, LONG &y)
    {
        // Takes the index among all records as the row of the view. That holds only while no
        // filter hides a record above it, so the tests call this with the whole list shown. False
        // if the record is not in the container.
        std::vector<PUSERRECORD> recs = Records();
        for (size_t i = 0; i < recs.size(); i++)
            if (recs[i] == rec)
                return CellCenter(cnr_, int(i), 1, x, y);
        return false;
    }
    /* The context menu the list opens at (x, y) of the container. */
    HWND OpenContextMenu(LONG x, LONG y)
    {
        HWND before = NULLHANDLE;
        if (!testkit::Mouse::ContextMenu(cnr_, x, y))
            return NULLHANDLE;
        HWND menu = NULLHANDLE;
        // The menu is opened by the list's own thread, so it is polled for. An earlier menu has
        // the same id and, if still open, would be taken for the new one; callers therefore wait
        // until the old window is gone before they open the next.
        testkit::WaitUntil([&] {
            menu = WinWindowFromID(hwndAreaList, FID_MENU);
            return menu != before && menu != NULLHANDLE && testkit::Menus::IsOpen(menu);
        });
        return menu;
    }
    /* A point of empty space below the last row. */
    void EmptyPoint(LONG &x, LONG &y)
    {
        SWP swp{};
        WinQueryWindowPos(cnr_, &swp);
        // Coordinates in PM start at the bottom left, so 4 is just above the lower edge. This is
        // empty space as long as the seven rows do not reach that far down.
        x = swp.cx / 2;
        y = 4;
    }

    static testkit::Bbs *bbs_;
    static std::string *config_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    std::unique_ptr<testkit::ReaderClient> reader_;
    std::unique_ptr<testkit::WindowThread> msgList_;
    HWND frame_ = NULLHANDLE, cnr_ = NULLHANDLE;
    // GoogleTest builds a new fixture for each test, so the 120 seconds start anew every time.
    testkit::Watchdog watchdog_{std::chrono::seconds(120)};
};

testkit::Bbs *AreaListWindow::bbs_;
std::string *AreaListWindow::config_;

TEST_F(AreaListWindow, FirstFillEntersTheStoredAreaAndCountsEveryAreaOnce)
{
    struct Case {
        USHORT area;
        const char *entered; /* null: none, and the reader hears that there is none */
    };
    // 11 is the area number of OS2.DEUTSCH. No area has the number 4711, so that fill finds
    // nothing to enter.
    for (const Case c : {Case{11, "OS2.DEUTSCH"}, Case{4711, nullptr}}) {
        SCOPED_TRACE(c.area);
        testkit::TraceCapture trace;
        // Both cases run in one fixture, so what the first one left with the reader and in the
        // counter is cleared before the second list starts.
        reader_->Clear();
        reader_->SetPtr(QWP_READERAREA, nullptr);
        g_msgListRefreshes = 0;
        Start(trace, c.area);
        EXPECT_EQ(QueryView(cnr_).mode, "details");
        std::vector<PUSERRECORD> recs = Records();
        ASSERT_EQ(recs.size(), 7u);
        // num is the position in the list, counted from 1, and not the area number: with seven
        // records it ends at 7, while OS2.DEUTSCH has the number 11.
        for (ULONG i = 0; i < recs.size(); i++)
            EXPECT_EQ(recs[i]->num, i + 1);
        if (c.entered != nullptr) {
            PUSERRECORD rec = ByName(c.entered);
            ASSERT_TRUE(WaitEntered(rec, 1));
            EXPECT_EQ(WithEmphasis(CRA_INUSE), std::vector<PUSERRECORD>{rec});
            EXPECT_EQ(WithEmphasis(CRA_CURSORED), std::vector<PUSERRECORD>{rec});
            EXPECT_EQ(Settings.Area, c.area);
            EXPECT_EQ(Settings.Message, 0u);
            EXPECT_EQ(Title(), c.entered);
            EXPECT_EQ(reader_->Count(IDM_MESSAGE), 0u);
        } else {
            // With no area entered there is no refresh to wait for. The message to the reader is
            // the one sign that the fill is through, and the checks for nothing having happened
            // come after it.
            ASSERT_TRUE(reader_->WaitForCount(IDM_MESSAGE, 1));
            EXPECT_TRUE(WithEmphasis(CRA_INUSE).empty());
            EXPECT_EQ(reader_->Ptr(QWP_READERAREA), nullptr);
            EXPECT_EQ(g_msgListRefreshes, 0);
        }
        /* One pass over every area. */
        EXPECT_TRUE(trace.Contains("Zaehler aktualisiert: 7"));
        // 10 messages with 4 read leave 6 new, while the highest number stays 10 whatever was
        // read. NETMAIL is read to its end: 3 - 3 = 0.
        EXPECT_EQ(QueryAreaNew(ByName("LOCAL")), 6u);
        EXPECT_EQ(QueryAreaHigh(ByName("LOCAL")), 10u);
        EXPECT_EQ(QueryAreaNew(ByName("NETMAIL")), 0u);
        EXPECT_EQ(QueryAreaHigh(ByName("OS2.DEUTSCH")), 5u);
        // Without this the next round would merely show the existing list again, and showing does
        // not refill it.
        DestroyThread(hwndAreaList, &tidAreaList);
    }
}

TEST_F(AreaListWindow, EnteringMovesTheCursorToTheAreaAndItsNeighboursSkipFilteredOnes)
{
    testkit::TraceCapture trace;
    Start(trace, 1);
    ASSERT_TRUE(WaitEntered(ByName("LOCAL"), 1));
    /* Entered here, where the user works: the reader comes up. */
    EXPECT_EQ(ShowAreaList(), frame_);
    ASSERT_TRUE(testkit::WaitUntil([&] { return WinQueryActiveWindow(HWND_DESKTOP) == frame_; }));
    LONG x = 0, y = 0;
    ASSERT_TRUE(RowPoint(ByName("NETMAIL"), x, y));
    ASSERT_TRUE(testkit::Mouse::DoubleClick(cnr_, x, y));
    ASSERT_TRUE(WaitEntered(ByName("NETMAIL"), 2));
    ASSERT_TRUE(reader_->WaitForCount(IDM_SHOWREADER, 1));
    EXPECT_EQ(Settings.Area, 2u);
    EXPECT_EQ(WithEmphasis(CRA_INUSE), std::vector<PUSERRECORD>{ByName("NETMAIL")});

    /* The arrow keys walk the list. */
    ASSERT_TRUE(testkit::Keys::Stroke(cnr_, VK_RIGHT));
    ASSERT_TRUE(WaitEntered(ByName("PRIVATE"), 3));
    ASSERT_TRUE(testkit::Keys::Stroke(cnr_, VK_LEFT));
    ASSERT_TRUE(WaitEntered(ByName("NETMAIL"), 4));

    /* Hidden areas: the next shown one is entered instead; at the end the previous one;
     * with none shown the reader hears that there is nothing. */
    static std::vector<std::string> g_hidden;
    // CM_FILTER takes a plain function, so the lambda cannot capture and reads the names from a
    // static vector. WinSendMsg returns after the filter has run, so the vector is not replaced
    // while it is being read. Each call sets a new filter: names hidden earlier and not given
    // again are shown.
    auto hide = [&](std::vector<std::string> names) {
        g_hidden = std::move(names);
        WinSendMsg(cnr_, CM_FILTER, MPFROMP(+[](PMINIRECORDCORE p, PVOID) -> BOOL {
                       const std::string name = reinterpret_cast<PUSERRECORD>(p)->areadef.Name;
                       for (const std::string &h : g_hidden)
                           if (h == name)
                               return FALSE;
                       return TRUE;
                   }),
                   nullptr);
    };
    // Two hidden areas in a row: a search that skips just one record would stop at TAVRA.SUPPORT.
    hide({"PRIVATE", "TAVRA.SUPPORT"});
    ASSERT_TRUE(testkit::Keys::Stroke(cnr_, VK_RIGHT)); /* NETMAIL's next was PRIVATE */
    ASSERT_TRUE(WaitEntered(ByName("OS2.DEUTSCH"), 5));
    EXPECT_TRUE(trace.Contains("naechster Record gewaehlt"));

    // A hidden record has no row to click, so the container's notification is posted by hand. The
    // block is shared by the posts, so one entry must have been handled before the next call; the
    // waits in between see to that.
    auto enter = [&](PUSERRECORD rec) {
        g_enter = NOTIFYRECORDENTER{cnr_, FALSE, reinterpret_cast<PRECORDCORE>(rec)};
        WinPostMsg(hwndAreaList, WM_CONTROL, MPFROM2SHORT(ID_AREALISTCNR, CN_ENTER),
                   MPFROMP(&g_enter));
    };
    // abc.lower is the last area and hidden, so there is no next one and the search turns back to
    // NEW.AREA.
    hide({"abc.lower"});
    enter(ByName("abc.lower"));
    ASSERT_TRUE(WaitEntered(ByName("NEW.AREA"), 6));
    EXPECT_TRUE(trace.Contains("vorheriger Record gewaehlt"));

    hide(Names());
    reader_->Clear();
    enter(ByName("LOCAL"));
    ASSERT_TRUE(reader_->WaitForCount(IDM_MESSAGE, 1));
    // Still the count of the last entry: no area was entered. The area that was in use before has
    // lost its mark as well.
    EXPECT_EQ(g_msgListRefreshes, 6);
    EXPECT_TRUE(WithEmphasis(CRA_INUSE).empty());
    WinSendMsg(cnr_, CM_FILTER, nullptr, nullptr);
}

/* The orders of Settings.AreaSort on records of their own. */
TEST(AreaSort, EveryCodeOrdersByItsKeyAndEqualKeysCompareEqual)
{
    // Records outside any container, for calling the comparison directly. Fields not given are
    // zero. Names and descriptions point at string literals, so deleting the record is enough.
    auto rec = [](ULONG num, USHORT number, const char *name, const char *desc, ULONG fresh) {
        auto *r = new USERRECORD{};
        r->num = num;
        r->areadef.Number = number;
        r->areadef.Name = const_cast<PSZ>(name);
        r->areadef.Description = const_cast<PSZ>(desc);
        r->New = fresh;
        return r;
    };
    // The hex escape ends at the p, which is no hex digit, so the text begins with the single byte
    // 0x84. The four records share some keys on purpose: a and c the name apart from its case, b
    // and c the number 10, b and d the count 3.
    std::unique_ptr<USERRECORD> a(rec(1, 20, "abc", "\x84pfel", 10));
    std::unique_ptr<USERRECORD> b(rec(2, 10, "ABD", "Zebra", 3));
    std::unique_ptr<USERRECORD> c(rec(3, 10, "Abc", nullptr, 70000));
    std::unique_ptr<USERRECORD> d(rec(4, 30, "ab_", "zebra", 3));
    struct Case {
        BYTE code;
        USERRECORD *p1, *p2;
        int sign;
    };
    const Case cases[] = {
        {AREASORT_DEFINED, a.get(), b.get(), -1},
        {2, b.get(), a.get(), 1},                    /* unknown codes order as defined */
        {99, a.get(), a.get(), 0},
        {AREASORT_NAME, a.get(), b.get(), -1},       /* ABC < ABD whatever the case */
        {AREASORT_NAME, a.get(), c.get(), 0},
        {AREASORT_NAME, d.get(), a.get(), 1},        /* '_' folds to nothing: after 'C' */
        {AREASORT_DESCRIPTION, b.get(), d.get(), 0},
        {AREASORT_DESCRIPTION, c.get(), b.get(), -1}, /* none orders as empty */
        {AREASORT_DESCRIPTION, b.get(), a.get(), -1}, /* bytes above 127 after the letters */
        {AREASORT_NEW, a.get(), b.get(), -1},        /* 10 new before 3 */
        {AREASORT_NEW, b.get(), d.get(), 0},
        {AREASORT_NEW, c.get(), b.get(), -1},        /* 70,000 is more than 3 */
        {AREASORT_NUMBER, b.get(), a.get(), -1},
        {AREASORT_NUMBER, b.get(), c.get(), 0},
    };
    // pfnAreaSort takes the order from this global at each call. The old value is put back at the
    // end because the other tests run in the same process.
    const BYTE saved = Settings.AreaSort;
    for (const Case &t : cases) {
        Settings.AreaSort = t.code;
        const SHORT r = pfnAreaSort(reinterpret_cast<PRECORDCORE>(t.p1),
                                    reinterpret_cast<PRECORDCORE>(t.p2), nullptr);
        // Reduces the result to its sign, so a wrong order and a wrong size are reported apart.
        // The check after it demands -1, 0 or 1 itself: a plain difference such as 70000 - 3 would
        // not fit into a SHORT.
        EXPECT_EQ((r > 0) - (r < 0), t.sign) << "code " << int(t.code) << ": "
                                             << t.p1->areadef.Name << " / " << t.p2->areadef.Name;
        EXPECT_TRUE(r >= -1 && r <= 1);
    }
    Settings.AreaSort = saved;
}

TEST_F(AreaListWindow, ASortFromTheMenuReordersAtOnceAndMovesTheCheckMark)
{
    testkit::TraceCapture trace;
    Start(trace, 1);
    LONG x = 0, y = 0;
    EmptyPoint(x, y);
    struct Case {
        USHORT idm;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {IDM_SORTAREANAME,
         {"abc.lower", "LOCAL", "NETMAIL", "NEW.AREA", "OS2.DEUTSCH", "PRIVATE", "TAVRA.SUPPORT"}},
        {IDM_SORTNEW, {}}, /* stable: equal counts keep the order they have */
        {IDM_SORTNUMBER,
         {"LOCAL", "NETMAIL", "PRIVATE", "TAVRA.SUPPORT", "OS2.DEUTSCH", "NEW.AREA", "abc.lower"}},
    };
    ASSERT_EQ(QueryAreaNew(ByName("LOCAL")), 6u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.idm);
        HWND menu = OpenContextMenu(x, y);
        ASSERT_NE(menu, NULLHANDLE);
        // Worked out before the choice, because equal counts must keep the order the list has now,
        // which is the order by name from the first case.
        const std::vector<std::string> order = c.order.empty() ? ByNew() : c.order;
        ASSERT_TRUE(testkit::Menus::Choose(menu, c.idm));
        ASSERT_TRUE(testkit::WaitUntil([&] { return Names() == order; }))
            << testing::PrintToString(Names());
        /* The next menu shows the order chosen. */
        ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, menu); }));
        menu = OpenContextMenu(x, y);
        ASSERT_NE(menu, NULLHANDLE);
        ASSERT_TRUE(testkit::Menus::Click(menu, IDM_SORTSUBMENU));
        ASSERT_TRUE(testkit::WaitUntil([&] { return testkit::Menus::Item(menu, c.idm).menuOpen; }));
        // Compares all five marks, so a mark left on the previous order fails just like a missing
        // one.
        for (USHORT id : {IDM_SORTNUMBER, IDM_SORTAREANAME, IDM_SORTDESCRIPTION, IDM_SORTNEW,
                          IDM_SORTVISIBLE})
            EXPECT_EQ(testkit::Menus::Item(menu, id).checked, id == c.idm) << id;
        testkit::Menus::Dismiss(menu);
        ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, menu); }));
    }
}

TEST_F(AreaListWindow, ViewsFromTheMenuAndTheDetailsViewAfterARestore)
{
    testkit::TraceCapture trace;
    Start(trace, 1);
    LONG x = 0, y = 0;
    EmptyPoint(x, y);
    struct Case {
        USHORT idm;
        ULONG view;
        const char *mode;
    };
    for (const Case c : {Case{IDM_VIEWICON, CV_ICON, "icon"}, Case{IDM_VIEWNAME, CV_NAME, "name"},
                         Case{IDM_VIEWTEXT, CV_TEXT, "text"},
                         Case{IDM_VIEWDETAIL, CV_DETAIL, "details"}}) {
        SCOPED_TRACE(c.mode);
        HWND menu = OpenContextMenu(x, y);
        ASSERT_NE(menu, NULLHANDLE);
        ASSERT_TRUE(testkit::Menus::Choose(menu, c.idm));
        ASSERT_TRUE(testkit::WaitUntil([&] { return (ViewAttr() & c.view) != 0; }));
        // Compares the whole attribute word: the bit of the previous view must be gone, and the
        // title, its separator and the flow must have survived the change.
        EXPECT_EQ(ViewAttr(), c.view | CV_FLOW | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DRAWICON);
        ASSERT_TRUE(WaitForView(cnr_));
        EXPECT_EQ(QueryView(cnr_).mode, c.mode);
        ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, menu); }));
        menu = OpenContextMenu(x, y);
        ASSERT_NE(menu, NULLHANDLE);
        ASSERT_TRUE(testkit::Menus::Click(menu, IDM_VIEWSUBMENU));
        ASSERT_TRUE(testkit::WaitUntil([&] { return testkit::Menus::Item(menu, c.idm).menuOpen; }));
        for (USHORT id : {IDM_VIEWICON, IDM_VIEWNAME, IDM_VIEWTEXT, IDM_VIEWDETAIL})
            EXPECT_EQ(testkit::Menus::Item(menu, id).checked, id == c.idm) << id;
        testkit::Menus::Dismiss(menu);
        ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, menu); }));
    }

    /* Minimized in the text view, restored: the details view again. */
    HWND menu = OpenContextMenu(x, y);
    // The loop ended in the details view. The list has to be in another one first, or the restore
    // would have nothing to change.
    ASSERT_TRUE(testkit::Menus::Choose(menu, IDM_VIEWTEXT));
    ASSERT_TRUE(testkit::WaitUntil([&] { return (ViewAttr() & CV_TEXT) != 0; }));
    ASSERT_TRUE(WinSetWindowPos(frame_, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE));
    EXPECT_EQ(ShowAreaList(), frame_);
    ASSERT_TRUE(testkit::WaitUntil([&] { return (ViewAttr() & CV_DETAIL) != 0; }));
    EXPECT_FALSE(WinQueryWindowULong(frame_, QWL_STYLE) & WS_MINIMIZED);
}

TEST_F(AreaListWindow, AMenuOnARecordAppliesToItOrToTheWholeSelection)
{
    testkit::TraceCapture trace;
    Start(trace, 1);
    PUSERRECORD local = ByName("LOCAL"), netmail = ByName("NETMAIL"), os2 = ByName("OS2.DEUTSCH");
    /* Counters that only a pass over the record puts right. */
    auto spoil = [&] {
        // 12345 is a highest number no area here has, so a record that still holds it was not
        // visited by a pass. The store is atomic because counters are shared with the update
        // thread; relaxed is enough, as nothing else depends on the order.
        for (PUSERRECORD r : Records())
            std::atomic_ref<ULONG>(r->high).store(12345, std::memory_order_relaxed);
    };
    auto updated = [&] {
        std::vector<std::string> v;
        for (PUSERRECORD r : Records())
            if (QueryAreaHigh(r) != 12345)
                v.push_back(r->areadef.Name);
        return v;
    };
    struct Case {
        const char *what;
        std::vector<PUSERRECORD> selected;
        PUSERRECORD under;
        std::vector<std::string> applies;
    };
    const Case cases[] = {
        {"an unselected record", {netmail, os2}, local, {"LOCAL"}},
        {"a selected record", {netmail, os2}, os2, {"NETMAIL", "OS2.DEUTSCH"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the selection of every record first, so a case does not inherit that of the one
        // before.
        for (PUSERRECORD r : Records())
            WinSendMsg(cnr_, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(FALSE, CRA_SELECTED));
        for (PUSERRECORD r : c.selected)
            WinSendMsg(cnr_, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(TRUE, CRA_SELECTED));
        LONG x = 0, y = 0;
        ASSERT_TRUE(WaitForView(cnr_));
        ASSERT_TRUE(RowPoint(c.under, x, y));
        HWND menu = OpenContextMenu(x, y);
        ASSERT_NE(menu, NULLHANDLE);
        /* The menu for a record, with the keys its commands have. */
        const auto refresh = testkit::Menus::Item(menu, IDM_REFRESH);
        EXPECT_TRUE(refresh.enabled);
        EXPECT_NE(refresh.text.find("F5"), std::string::npos);
        EXPECT_NE(testkit::Menus::Item(menu, IDM_UPDATECOUNTERS).text.find("Ctrl+F5"),
                  std::string::npos);
        std::vector<std::string> sources;
        // The source emphasis marks what an open menu applies to. The query goes in container
        // order, so the expected names are listed in that order too.
        for (PUSERRECORD r : WithEmphasis(CRA_SOURCE))
            sources.push_back(r->areadef.Name);
        EXPECT_EQ(sources, c.applies);

        spoil();
        // Cleared after the counters are spoiled and before the command, so the line waited for
        // can only come from this pass.
        trace.Clear();
        ASSERT_TRUE(testkit::Menus::Choose(menu, IDM_UPDATECOUNTERS));
        ASSERT_TRUE(trace.WaitFor("Zaehler aktualisiert"));
        EXPECT_EQ(updated(), c.applies);
        EXPECT_TRUE(WithEmphasis(CRA_SOURCE).empty());
        EXPECT_FALSE(WinIsWindow(NULLHANDLE, menu));
    }

    /* Empty space: the list's own menu, for no record. */
    LONG x = 0, y = 0;
    EmptyPoint(x, y);
    HWND menu = OpenContextMenu(x, y);
    ASSERT_NE(menu, NULLHANDLE);
    EXPECT_TRUE(testkit::Menus::Item(menu, IDM_EXIT).found);
    EXPECT_FALSE(testkit::Menus::Item(menu, IDM_UPDATECOUNTERS).found);
    EXPECT_TRUE(WithEmphasis(CRA_SOURCE).empty());
    testkit::Menus::Dismiss(menu);
    ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, menu); }));
}

TEST_F(AreaListWindow, RefreshDoesNothingWhileAPassOrItsFillRunsAndIsDisabledMeanwhile)
{
    testkit::TraceCapture trace;
    Start(trace, 1);
    const std::vector<PUSERRECORD> recs = Records();
    PUSERRECORD local = ByName("LOCAL");
    // Counts the fills since the capture was last cleared, by the trace line that goes with each
    // of them.
    auto fills = [&] {
        size_t n = 0;
        for (const std::string &line : trace.Lines())
            n += line.find("ThreadMessage 4199") != std::string::npos;
        return n;
    };

    /* A counter update of this list that runs until it is stopped. */
    std::vector<PUSERRECORD> endless;
    // Seven records 200,000 times over make 1,400,000 entries, so the pass is still running when
    // the key arrives. The check of QueryUpdateThread below tells if it was not, since the test
    // would then prove nothing.
    for (int i = 0; i < 200000; i++)
        endless.insert(endless.end(), recs.begin(), recs.end());
    ASSERT_TRUE(CreateUpdateThread(hwndAreaList, endless.data(), ULONG(endless.size())));
    trace.Clear();
    ASSERT_TRUE(testkit::Keys::Stroke(cnr_, VK_F5));
    ASSERT_TRUE(trace.WaitFor("kein Refresh"));
    ASSERT_TRUE(QueryUpdateThread()) << "the pass ended before the key came";
    // A pass that is stopped writes its closing line too, so the wait below covers the early end
    // as well.
    StopUpdateThread();
    ASSERT_TRUE(trace.WaitFor("Zaehler aktualisiert"));
    EXPECT_EQ(fills(), 0u);
    // The very same record pointers: the refused refresh has not replaced anything.
    EXPECT_EQ(Records(), recs);

    /* The worker is busy: the refresh's fill waits, and the list with it. */
    HWND marker = testkit::ObjectContainer(1050);
    // Two records, because a sort of fewer never calls the comparison that is to hold the worker.
    auto *two = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(
        WinSendMsg(marker, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMLONG(2))));
    RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 2};
    WinSendMsg(marker, CM_INSERTRECORD, MPFROMP(two), MPFROMP(&ri));
    ULONG ul = 0;
    // An event semaphore stays posted until it is reset. Without this a post from an earlier run
    // would let the comparison through at once.
    DosResetEventSem(g_hevRelease, &ul);
    g_holding = false;
    PostBkThreadMsg(SM_SORTMSGLIST, MPFROMHWND(marker), MPFROMP(HoldingCompare));
    ASSERT_TRUE(testkit::WaitUntil([] { return g_holding.load(); }));
    trace.Clear();
    ASSERT_TRUE(testkit::Keys::Stroke(cnr_, VK_F5));
    ASSERT_TRUE(testkit::WaitUntil([&] { return Title() == szRefreshList; }));
    ASSERT_TRUE(testkit::Keys::Stroke(cnr_, VK_F5));
    ASSERT_TRUE(trace.WaitFor("kein Refresh"));
    LONG x = 0, y = 0;
    // The old records stay in the list while the fill waits; otherwise LOCAL would have no row to
    // click here.
    ASSERT_TRUE(RowPoint(local, x, y));
    HWND menu = OpenContextMenu(x, y);
    ASSERT_NE(menu, NULLHANDLE);
    EXPECT_FALSE(testkit::Menus::Item(menu, IDM_REFRESH).enabled);
    EXPECT_FALSE(testkit::Menus::Item(menu, IDM_UPDATECOUNTERS).enabled);
    testkit::Menus::Dismiss(menu);
    ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, menu); }));
    DosPostEventSem(g_hevRelease);

    /* One fill, one pass over its records; a later fill enters nothing, and what pointed at
     * the old records still points at valid, unchanged areas. */
    ASSERT_TRUE(trace.WaitFor("Zaehler aktualisiert: 7"));
    // The key was pressed twice, but the second press came while the first fill was pending and
    // must not have added another.
    EXPECT_EQ(fills(), 1u);
    const std::vector<PUSERRECORD> fresh = Records();
    ASSERT_EQ(fresh.size(), recs.size());
    // The refill makes new records, so areas are compared by SameArea and not by pointer. The
    // reader still holds the old record of LOCAL, which therefore has to stay readable.
    EXPECT_NE(fresh[0], recs[0]);
    EXPECT_TRUE(SameArea(fresh[0], recs[0]));
    EXPECT_TRUE(CheckPtr(local, sizeof(USERRECORD)));
    EXPECT_EQ(reader_->Ptr(QWP_READERAREA), local);
    EXPECT_STREQ(local->areadef.Name, "LOCAL");
    EXPECT_TRUE(WithEmphasis(CRA_INUSE).empty());
    EXPECT_EQ(Title(), szRefreshedList);
    EXPECT_EQ(g_msgListRefreshes, 1);
    /* The rows show the new records before a click can name one of them. */
    ASSERT_TRUE(WaitForView(cnr_));
    menu = OpenContextMenu(x, y);
    ASSERT_NE(menu, NULLHANDLE);
    EXPECT_TRUE(testkit::Menus::Item(menu, IDM_REFRESH).enabled);
    testkit::Menus::Dismiss(menu);
    ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, menu); }));
    // The worker had finished the sort of this container before it came to the fill, so nothing
    // uses the window any more.
    WinDestroyWindow(marker);
}

TEST_F(AreaListWindow, ClosingHidesTheListAndShowingItAgainKeepsItWithoutARefill)
{
    testkit::TraceCapture trace;
    Start(trace, 1);
    std::vector<PUSERRECORD> recs = Records();
    ASSERT_TRUE(testkit::WaitUntil([&] { return WinIsWindowVisible(frame_); }));
    // Drops the trace of the first fill, so that the check at the end would see only a new one.
    trace.Clear();
    reader_->Clear();
    ASSERT_TRUE(testkit::Mouse::Close(frame_));
    ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindowVisible(frame_); }));
    ASSERT_TRUE(reader_->WaitForCount(IDM_SHOWREADER, 1));
    EXPECT_TRUE(WinIsWindow(NULLHANDLE, frame_));
    EXPECT_EQ(ShowAreaList(), frame_);
    EXPECT_TRUE(WinIsWindowVisible(frame_));
    EXPECT_EQ(Records(), recs);
    EXPECT_FALSE(trace.Contains("ThreadMessage 4199"));
}

TEST_F(AreaListWindow, ARefreshFillsTheBorrowedSelectionContainerWhichGoesBackWhole)
{
    testkit::TraceCapture trace;
    Start(trace, 1);
    /* Another window takes the area selection container, as a copy or move does. */
    HWND borrower = NULLHANDLE;
    // The borrowing window lives on a thread of its own, so the refill has to reach a container
    // whose parent and owner belong to a foreign thread.
    testkit::WindowThread other([&] {
        WinRegisterClass(NULLHANDLE, "AreaTestBorrower", WinDefWindowProc, 0, 0);
        ULONG fcf = FCF_TITLEBAR;
        HWND client = NULLHANDLE;
        WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "AreaTestBorrower", "", 0, NULLHANDLE, 0,
                           &client);
        borrower = client;
        WinSetParent(hwndMainArea, client, FALSE);
        WinSetOwner(hwndMainArea, client);
    });
    ASSERT_NE(borrower, NULLHANDLE);
    ASSERT_EQ(WinQueryWindow(hwndMainArea, QW_PARENT), borrower);

    trace.Clear();
    ASSERT_TRUE(WinPostMsg(hwndAreaList, WM_COMMAND, MPFROMSHORT(IDM_REFRESH), nullptr));
    ASSERT_TRUE(trace.WaitFor("Zaehler aktualisiert: 7"));
    const std::vector<PUSERRECORD> fresh = Records();
    // Equal pointers, not just equal names: both containers hold the same records, so a refill has
    // to replace them in both, even while one is lent out.
    EXPECT_EQ(testkit::ContainerRecords<USERRECORD>(hwndMainArea), fresh);

    // Given back before the borrower is destroyed at the end, because PM destroys the children of
    // a window along with it.
    other.Run([] {
        WinSetParent(hwndMainArea, HWND_OBJECT, FALSE);
        WinSetOwner(hwndMainArea, HWND_OBJECT);
    });
    EXPECT_EQ(WinQueryWindow(hwndMainArea, QW_PARENT), HWND_OBJECT);
    EXPECT_EQ(testkit::ContainerRecords<USERRECORD>(hwndMainArea), fresh);
    /* The list itself goes on as before. */
    g_enter = NOTIFYRECORDENTER{cnr_, FALSE, reinterpret_cast<PRECORDCORE>(fresh[2])};
    WinPostMsg(hwndAreaList, WM_CONTROL, MPFROM2SHORT(ID_AREALISTCNR, CN_ENTER), MPFROMP(&g_enter));
    // The second refresh in all: the first came from LOCAL at the start, and the refill in between
    // entered nothing.
    ASSERT_TRUE(WaitEntered(fresh[2], 2));
    other.Run([&] { WinDestroyWindow(WinQueryWindow(borrower, QW_PARENT)); });
}

TEST_F(AreaListWindow, ACounterBeyondSixteenBitsShowsWhole)
{
    testkit::TraceCapture trace;
    Start(trace, 1);
    PUSERRECORD local = ByName("LOCAL");
    std::atomic_ref<ULONG>(local->New).store(70000, std::memory_order_relaxed);
    std::atomic_ref<ULONG>(local->high).store(123456, std::memory_order_relaxed);
    // Writing to the record does not redraw it. The message takes an array of record pointers, so
    // the address of the pointer is passed with a count of 1.
    WinSendMsg(cnr_, CM_INVALIDATERECORD, MPFROMP(&local), MPFROM2SHORT(1, CMA_TEXTCHANGED));
    ASSERT_TRUE(WaitForView(cnr_));
    // Row 0 is LOCAL in the defined order. Cut to 16 bits the two values would read 4464 and
    // 57920.
    EXPECT_EQ(CellText(cnr_, 0, 7), "70000");
    EXPECT_EQ(CellText(cnr_, 0, 8), "123456");
}

TEST_F(AreaListWindow, AnOrderByNewMessagesHoldsOnceTheCountersAreIn)
{
    testkit::TraceCapture trace;
    // Set after SetUp has chosen the defined order and before Start, so that the first fill
    // already uses it.
    Settings.AreaSort = AREASORT_NEW;
    Start(trace, 1);
    ASSERT_EQ(QueryAreaNew(ByName("LOCAL")), 6u);
    /* The fill inserted them before any counter was known. */
    EXPECT_TRUE(testkit::WaitUntil([&] { return Names() == ByNew() && Names()[0] == "LOCAL"; }))
        << testing::PrintToString(Names());
}

TEST_F(AreaListWindow, ANewBbsDirectoryRefillsOnceThePassHasStoppedAndEntersTheStoredArea)
{
    testkit::TraceCapture trace;
    Start(trace, 1);
    // Waits for the first entry, so that the total of 2 further down can only come from the area
    // entered after the change.
    ASSERT_TRUE(WaitEntered(ByName("LOCAL"), 1));
    const std::vector<PUSERRECORD> recs = Records();
    std::vector<PUSERRECORD> endless;
    for (int i = 0; i < 200000; i++)
        endless.insert(endless.end(), recs.begin(), recs.end());
    ASSERT_TRUE(CreateUpdateThread(hwndAreaList, endless.data(), ULONG(endless.size())));
    trace.Clear();
    // Set before the message is posted, since the fill it causes looks here for the area to enter.
    // 11 is OS2.DEUTSCH.
    Settings.Area = 11;
    ASSERT_TRUE(WinPostMsg(hwndAreaList, SM_SYSTEMPATHCHANGED, nullptr, nullptr));
    ASSERT_TRUE(trace.WaitFor("Zaehler aktualisiert: 7"));
    EXPECT_TRUE(trace.Contains("Semaphore reset oder nicht vorhanden!"));
    // Unlike a plain refresh, this fill does enter an area: one refresh for LOCAL at the start and
    // one now make 2.
    ASSERT_TRUE(testkit::WaitUntil([&] {
        return g_msgListRefreshes == 2 && reader_->Ptr(QWP_READERAREA) == ByName("OS2.DEUTSCH");
    }));
    EXPECT_NE(Records()[0], recs[0]);
    EXPECT_TRUE(trace.WaitFor("Zaehler aktualisiert: 7"));
}

} // namespace
