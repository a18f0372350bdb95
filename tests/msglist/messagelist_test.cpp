/* The message list window on its own thread, with the background worker, a stand-in reader
 * and a BBS that tools/mkbbs writes: what the reader is told when entries are entered, the
 * read marker and the last-read pointer on disk, navigation at the ends and over filtered
 * entries, the order and the filter as tables, context menus on selected and unselected
 * entries, filter items inside the open menu, borrowing the area selection container, and
 * a refill in progress. */
#include "msglist/MainMessageList.h"

#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "msgbase/readwrite.h"
#include "msglist/bulk.h"
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "resources/ids.h"
#include "tests/kit/containers.h"
#include "tests/kit/grab.h"
#include "tests/kit/readerclient.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<XMSG> Headers(const std::string &stem)
{
    const std::string b = ReadFile(stem + ".DATA");
    std::vector<XMSG> v(b.size() / sizeof(XMSG));
    std::memcpy(v.data(), b.data(), v.size() * sizeof(XMSG));
    return v;
}

void WriteHeaders(const std::string &stem, const std::vector<XMSG> &v)
{
    std::ofstream f(stem + ".DATA", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(v.data()), std::streamsize(v.size() * sizeof(XMSG)));
}

ULONG LastRead(const std::string &stem)
{
    const std::string b = ReadFile(stem + ".LMR");
    ULONG lmr = 0;
    if (b.size() >= 8)
        std::memcpy(&lmr, b.data() + 4, 4);
    return lmr;
}

void SetLastRead(const std::string &stem, ULONG lmr)
{
    std::ofstream f(stem + ".LMR", std::ios::binary | std::ios::trunc);
    const ULONG head = 1;
    f.write(reinterpret_cast<const char *>(&head), 4);
    f.write(reinterpret_cast<const char *>(&lmr), 4);
}

/* The bulk dialog the list thread opened, once it shows. */
HWND DialogOwnedBy(HWND owner)
{
    const HWND h = WinWindowFromID(HWND_DESKTOP, IDD_PROCESS);
    return h != NULLHANDLE && WinQueryWindow(h, QW_OWNER) == owner && WinIsWindowVisible(h)
               ? h
               : NULLHANDLE;
}

/* The worker has done what was posted to it so far: a filter pass of a container of its
 * own, queued behind everything else, says so. */
std::atomic<bool> g_drained{false};
BOOL EXPENTRY DrainMark(PMINIRECORDCORE, PVOID)
{
    g_drained = true;
    return TRUE;
}

class MessageListWindow : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("LC_ALL", "C", 1);
        testkit::PrivateRuntimeDir();
        CHAR szFail[64];
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
        for (auto [id, sz] : {std::pair{IDS_MESSAGELISTNAME, szMessageListName},
                              std::pair{IDS_REFRESHLIST, szRefreshList},
                              std::pair{IDS_REFRESHEDLIST, szRefreshedList},
                              std::pair{IDS_SORTLIST, szSortList},
                              std::pair{IDS_FILTERLIST, szFilterList},
                              std::pair{IDS_RENUMBERLIST, szRenumberList}})
            ASSERT_GT(WinLoadString(NULLHANDLE, hmodString, id, CCHSTRING_GLOBAL, sz), 0);
        ASSERT_TRUE(CreateBackgroundThread());
    }
    static void TearDownTestSuite()
    {
        DestroyBackgroundThread();
        DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
    }

    void SetUp() override
    {
        testkit::BbsOptions o;
        o.areaMessages = {{"LOCAL", 8}, {"TARGET", 2}};
        bbs_ = testkit::MakeBbs(o);
        ASSERT_TRUE(bbs_.ok) << bbs_.error;
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs_.dir.c_str());
        /* Every test starts from unread, undeleted messages and a last-read pointer of 2. */
        for (const char *area : {"LOCAL", "TARGET"}) {
            std::vector<XMSG> h = Headers(Stem(area));
            for (XMSG &x : h) {
                x.xflags &= ~XF_DELETED;
                x.Extra3 = 0;
            }
            WriteHeaders(Stem(area), h);
            SetLastRead(Stem(area), 2);
        }
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE), NO_ERROR);
        Settings.Area = 0;
        Settings.Message = 0;
        Settings.MsgShow = 0;
        Settings.MsgSort = MSGSORT_NUM;
        reader_ = std::make_unique<testkit::ReaderClient>();
        ASSERT_TRUE(reader_->ok());
        areas_ = testkit::ObjectContainer(1021, CCS_SINGLESEL | CCS_MINIRECORDCORE);
        drain_ = testkit::ObjectContainer(1022);
        auto p = PVOIDFROMMR(WinSendMsg(drain_, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMLONG(1)));
        RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, FALSE, CMA_TOP, 1};
        WinSendMsg(drain_, CM_INSERTRECORD, p, &ri);
        PopulateAreaList(areas_);
        ASSERT_NE(ShowMessageList(), NULLHANDLE);
        ASSERT_TRUE(testkit::WaitUntil([] { return WinIsWindowVisible(hwndMessageListFrame); }));
        Enter("LOCAL");
    }
    void TearDown() override
    {
        DestroyThread(hwndMessageList, &tidMessageList);
        reader_.reset();
        WinDestroyWindow(areas_);
        WinDestroyWindow(drain_);
        DosCloseMutexSem(hmtxpMsg);
        hmtxpMsg = NULLHANDLE;
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(bbs_.dir);
    }

    PUSERRECORD Area(const char *name)
    {
        for (PUSERRECORD r : testkit::ContainerRecords<USERRECORD>(areas_))
            if (std::strcmp(r->areadef.Name, name) == 0)
                return r;
        ADD_FAILURE() << "no area " << name;
        return nullptr;
    }

    /* What the area list does when the user enters an area; waits for the entry the fill
     * selected to reach the reader. */
    void Enter(const char *name)
    {
        const size_t n = reader_->Count(IDM_MESSAGE);
        reader_->SetPtr(QWP_READERAREA, Area(name));
        WinPostMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(IDM_REFRESH), nullptr);
        ASSERT_TRUE(reader_->WaitForCount(IDM_MESSAGE, n + 1));
        ASSERT_TRUE(WaitIdle());
    }

    /* The list thread has done what was posted to it so far: it passes a command for the
     * reader on, and the reader records it. */
    void DrainList()
    {
        const size_t n = reader_->Count(IDM_SHOWEDITOR);
        Command(IDM_SHOWEDITOR);
        EXPECT_TRUE(reader_->WaitForCount(IDM_SHOWEDITOR, n + 1));
    }
    void DrainWorker()
    {
        g_drained = false;
        PostBkThreadMsg(SM_FILTERMSGLIST, MPFROMHWND(drain_), MPFROMP((PVOID)DrainMark));
        EXPECT_TRUE(testkit::WaitUntil([] { return g_drained.load(); }));
    }
    /* The list, the worker, and what the worker's work made the list do. */
    bool WaitIdle()
    {
        DrainList();
        DrainWorker();
        DrainList();
        return !HasFailure();
    }

    void Command(USHORT id)
    {
        WinPostMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(id), nullptr);
    }

    /* Posts a navigation command and answers the record number the reader is told next
     * (0 when it is told that there is no current message). */
    ULONG Told(USHORT id)
    {
        const size_t n = reader_->Count(IDM_MESSAGE);
        Command(id);
        if (!reader_->WaitForCount(IDM_MESSAGE, n + 1))
            return ~0u;
        return reader_->Last(IDM_MESSAGE)->msgNum;
    }

    std::vector<PMSGRECORD> Records() { return testkit::ContainerRecords<MSGRECORD>(hwndMessageListCnr); }
    PMSGRECORD Record(ULONG num)
    {
        for (PMSGRECORD r : Records())
            if (r->num == num)
                return r;
        return nullptr;
    }

    /* The context menu the user asks for on an entry (or on empty space: null). */
    HWND ContextMenuOn(PMSGRECORD p)
    {
        LONG x = 5, y = 5;
        if (p != nullptr) {
            QUERYRECORDRECT q{sizeof q, reinterpret_cast<PRECORDCORE>(p), FALSE, CMA_TEXT};
            RECTL r{};
            EXPECT_TRUE(LONGFROMMR(WinSendMsg(hwndMessageListCnr, CM_QUERYRECORDRECT, &r, &q)));
            x = r.xLeft + 20;
            y = (r.yTop + r.yBottom) / 2;
        }
        menu_ = NULLHANDLE;
        EXPECT_TRUE(testkit::Mouse::ContextMenu(hwndMessageListCnr, x, y));
        EXPECT_TRUE(testkit::WaitUntil([&] {
            menu_ = MenuOpenFor(hwndMessageList);
            return menu_ != NULLHANDLE;
        }));
        return menu_;
    }

    /* The pop-up menu the window opened: loaded without a parent, the topmost of them. */
    static HWND MenuOpenFor(HWND owner)
    {
        const HWND h = WinWindowFromID(HWND_OBJECT, FID_MENU);
        return h != NULLHANDLE && WinQueryWindow(h, QW_OWNER) == owner && testkit::Menus::IsOpen(h)
                   ? h
                   : NULLHANDLE;
    }

    void Select(std::initializer_list<ULONG> nums)
    {
        for (ULONG n : nums)
            WinSendMsg(hwndMessageListCnr, CM_SETRECORDEMPHASIS, Record(n),
                       MPFROM2SHORT(TRUE, CRA_SELECTED));
        WaitIdle();
    }

    /* Chooses id in the open menu, waits for the bulk dialog and answers it with OK. */
    void ChooseAndConfirm(USHORT id)
    {
        testkit::TraceCapture trace;
        ASSERT_TRUE(testkit::Menus::Choose(menu_, id));
        HWND dlg = NULLHANDLE;
        ASSERT_TRUE(testkit::WaitUntil([&] { return (dlg = DialogOwnedBy(hwndMessageList)) != NULLHANDLE; }))
            << testing::PrintToString(trace.Lines());
        question_.assign(256, '\0');
        WinQueryDlgItemText(dlg, IDC_QUESTION, 256, question_.data());
        question_.resize(std::strlen(question_.c_str()));
        ASSERT_TRUE(testkit::Mouse::Click(WinWindowFromID(dlg, DID_OK)));
        ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, dlg); }));
        WaitIdle();
    }

    std::string Stem(const char *name) { return bbs_.dir + "/Message_Bases/" + name; }

    testkit::Bbs bbs_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND areas_ = NULLHANDLE;
    HWND drain_ = NULLHANDLE;
    HWND menu_ = NULLHANDLE;
    std::string question_;
    std::unique_ptr<testkit::ReaderClient> reader_;
};

/* The fill's entry reaches the reader unread and leaves the last-read pointer alone; once the
 * user moves, each entry reached is marked read on disk and the pointer follows it. */
TEST_F(MessageListWindow, EnteringTellsTheReaderAndOnlyTheUsersMovesMarkRead)
{
    auto told = reader_->Last(IDM_MESSAGE);
    EXPECT_EQ(told->msgNum, 2u);               /* the last-read message */
    EXPECT_EQ(LONGFROMMP(told->mp2), 2);
    EXPECT_EQ(told->area, Area("LOCAL"));
    EXPECT_EQ(Settings.Message, 2u);
    EXPECT_EQ(Headers(Stem("LOCAL"))[1].Extra3 + 0u, 0u);
    EXPECT_EQ(LastRead(Stem("LOCAL")), 2u);

    EXPECT_EQ(Told(IDM_MESSAGENEXT), 3u);
    EXPECT_EQ(Told(IDM_MESSAGENEXT), 4u);
    EXPECT_EQ(Told(IDM_MESSAGEPREV), 3u);
    const std::vector<XMSG> h = Headers(Stem("LOCAL"));
    EXPECT_EQ(h[1].Extra3 + 0u, 0u) << "the fill's entry was never reached by a move";
    EXPECT_NE(h[2].Extra3 + 0u, 0u);
    EXPECT_NE(h[3].Extra3 + 0u, 0u);
    EXPECT_EQ(h[4].Extra3 + 0u, 0u);
    EXPECT_EQ(LastRead(Stem("LOCAL")), 3u);
    EXPECT_NE(Record(4)->xmsg.Extra3 + 0u, 0u);
    EXPECT_EQ(Record(4)->recordCore.hptrIcon, hIconRead);

    /* A refill of the same area starts over: its own cursor marks nothing. */
    Settings.Message = 6;
    Enter("LOCAL");
    EXPECT_EQ(reader_->Last(IDM_MESSAGE)->msgNum, 6u);
    EXPECT_EQ(Headers(Stem("LOCAL"))[5].Extra3 + 0u, 0u);
    EXPECT_EQ(LastRead(Stem("LOCAL")), 3u);
}

/* Next on the last entry leaves the reader without a message; first and last land on the
 * nearest entry the filter shows. */
TEST_F(MessageListWindow, NavigationAtTheEndsAndOverFilteredEntries)
{
    testkit::TraceCapture trace;
    EXPECT_EQ(Told(IDM_MESSAGELAST), 8u);
    EXPECT_EQ(Told(IDM_MESSAGENEXT), 0u);
    EXPECT_EQ(reader_->Last(IDM_MESSAGE)->message, nullptr);
    EXPECT_EQ(reader_->Ptr(QWP_READERMSG), nullptr);
    EXPECT_TRUE(trace.Contains("Area Leer ???"));

    /* Only unread messages: 1 and 8 are read, so first and last give way. */
    std::vector<XMSG> h = Headers(Stem("LOCAL"));
    h[0].Extra3 = h[7].Extra3 = 1;
    WriteHeaders(Stem("LOCAL"), h);
    Settings.MsgShow = MSGSHOW_UNREAD;
    Enter("LOCAL");
    /* The fill chose 8, which the filter hides: the list went on to 7 by itself. */
    EXPECT_EQ(reader_->Last(IDM_MESSAGE)->msgNum, 7u);
    EXPECT_EQ(Headers(Stem("LOCAL"))[6].Extra3 + 0u, 0u);
    EXPECT_EQ(Told(IDM_MESSAGEFIRST), 2u);
    EXPECT_EQ(Told(IDM_MESSAGELAST), 7u);
    /* The user moved: entering marks read, and the next filter pass hides the entry. */
    EXPECT_EQ(Told(IDM_MESSAGEPREV), 6u);
    EXPECT_NE(Headers(Stem("LOCAL"))[5].Extra3 + 0u, 0u);
    Command(IDM_FILTERUNREAD);
    Command(IDM_FILTERUNREAD);
    WaitIdle();
    WaitIdle();
    EXPECT_TRUE(Record(6)->recordCore.flRecordAttr & CRA_FILTERED);
    EXPECT_FALSE(Record(5)->recordCore.flRecordAttr & CRA_FILTERED);
}

/* The order of every sort code, the ASCII rule for texts and the two-digit years. */
TEST_F(MessageListWindow, CompareFollowsTheSortCode)
{
    auto rec = [](ULONG num, ULONG vnum, const char *to, const char *from, const char *subj,
                  const char *date) {
        auto p = std::make_unique<MSGRECORD>();
        p->num = num;
        p->vnum = vnum;
        p->to = const_cast<PSZ>(to);
        p->from = const_cast<PSZ>(from);
        p->recordCore.pszIcon = p->subj = const_cast<PSZ>(subj);
        CHAR sz[32];
        std::strcpy(sz, date);
        CdateCtime(sz, &p->cdate, &p->ctime);
        return p;
    };
    auto a = rec(1, 9, "bert", "Zoe", "_x", "31 Dec 99  23:59:59");
    auto b = rec(2, 3, "Anna", "zoe", "a", "01 Jan 00  00:00:00");
    auto c = rec(3, 3, "\x8e" "a", "Zoe", "B", "01 Jan 00  00:00:01");
    struct Case {
        BYTE code;
        MSGRECORD *p1, *p2;
        int sign;
    } cases[] = {
        {MSGSORT_NUM, a.get(), b.get(), -1},
        {MSGSORT_TO, a.get(), b.get(), 1},        /* bert after Anna */
        {MSGSORT_TO, b.get(), c.get(), -1},       /* bytes above 127 are not folded */
        {MSGSORT_FROM, a.get(), b.get(), 0},      /* Zoe and zoe are the same key */
        {MSGSORT_SUBJECT, b.get(), c.get(), -1},  /* a before B */
        {MSGSORT_SUBJECT, a.get(), b.get(), -1},  /* stricmp: '_' before 'a' */
        {MSGSORT_VNUM, a.get(), b.get(), 1},
        {MSGSORT_VNUM, b.get(), c.get(), 0},
        {MSGSORT_DATE, a.get(), b.get(), 1},      /* 99 after 00: no century */
        {MSGSORT_DATE, b.get(), c.get(), -1},     /* the seconds decide */
        {5, c.get(), b.get(), 1},                 /* an unknown code is the file order */
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(t.code) << " " << t.p1->num << "/"
                                        << t.p2->num);
        Settings.MsgSort = t.code;
        const SHORT s = pfnCompare(&t.p1->recordCore, &t.p2->recordCore, nullptr);
        EXPECT_EQ((s > 0) - (s < 0), t.sign);
        const SHORT r = pfnCompare(&t.p2->recordCore, &t.p1->recordCore, nullptr);
        EXPECT_EQ((r > 0) - (r < 0), -t.sign);
    }

    /* The window's sort orders its list and numbers it anew. */
    Settings.MsgSort = MSGSORT_NUM;
    Command(IDM_SORTFROM);
    WaitIdle();
    WaitIdle();
    EXPECT_EQ(Settings.MsgSort, MSGSORT_FROM);
    std::vector<PMSGRECORD> v = Records();
    ASSERT_EQ(v.size(), 8u);
    for (size_t i = 0; i < v.size(); i++) {
        EXPECT_EQ(v[i]->vnum, i + 1);
        if (i > 0) {
            EXPECT_LE(pfnCompare(&v[i - 1]->recordCore, &v[i]->recordCore, nullptr), 0);
        }
    }
}

/* Which entries each set of filter bits shows, and the numbers the filter gives. */
TEST_F(MessageListWindow, FilterFollowsTheBitsAndNumbersWhatItShows)
{
    MSGRECORD unread{}, read{}, deleted{}, deletedRead{};
    read.xmsg.Extra3 = 1;
    deleted.xmsg.xflags = XF_DELETED;
    deletedRead.xmsg.xflags = XF_DELETED;
    deletedRead.xmsg.Extra3 = 1;
    struct Case {
        BYTE bits;
        bool unread, read, deleted;
    } cases[] = {
        {0, true, true, true},
        {MSGSHOW_DELETED, false, false, true},
        {MSGSHOW_READ, false, true, false},
        {MSGSHOW_UNREAD, true, false, false},
        {MSGSHOW_READ | MSGSHOW_UNREAD, true, true, false},
        {MSGSHOW_ALL, true, true, true},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(int(t.bits));
        Settings.MsgShow = t.bits;
        EXPECT_EQ(pfnFilter(&unread.recordCore, nullptr) != FALSE, t.unread);
        EXPECT_EQ(pfnFilter(&read.recordCore, nullptr) != FALSE, t.read);
        EXPECT_EQ(pfnFilter(&deleted.recordCore, nullptr) != FALSE, t.deleted);
        EXPECT_EQ(pfnFilter(&deletedRead.recordCore, nullptr) != FALSE, t.deleted);
    }

    /* A shown entry without a number gets the next one; a hidden one gives its number up. */
    AngezeigteNachrichten = 5;
    read.vnum = unread.vnum = 0;
    Settings.MsgShow = MSGSHOW_READ;
    pfnFilter(&read.recordCore, nullptr);
    EXPECT_EQ(read.vnum, 6u);
    EXPECT_EQ(AngezeigteNachrichten, 6u);
    pfnFilter(&read.recordCore, nullptr);
    EXPECT_EQ(read.vnum, 6u);
    Settings.MsgShow = MSGSHOW_UNREAD;
    pfnFilter(&read.recordCore, nullptr);
    EXPECT_EQ(read.vnum, 0u);
    EXPECT_EQ(AngezeigteNachrichten, 5u);
    Settings.MsgShow = 0;
}

/* A context menu on one of several selected entries applies to all of them, on an unselected
 * entry to that one alone; a mixed set cannot be deleted, a deleted one is undeleted. */
TEST_F(MessageListWindow, ContextMenuTakesTheSelectionOrTheEntry)
{
    /* The fill selected the entry it entered. */
    ASSERT_TRUE(Record(2)->recordCore.flRecordAttr & CRA_SELECTED);
    WinSendMsg(hwndMessageListCnr, CM_SETRECORDEMPHASIS, Record(2), MPFROM2SHORT(FALSE, CRA_SELECTED));
    Select({3, 4, 6});
    ContextMenuOn(Record(4));
    ASSERT_NE(menu_, NULLHANDLE);
    EXPECT_TRUE(Record(3)->recordCore.flRecordAttr & CRA_SOURCE);
    EXPECT_TRUE(testkit::Menus::Item(menu_, IDM_DELETESELECTED).enabled);
    ChooseAndConfirm(IDM_DELETESELECTED);
    EXPECT_EQ(question_, "Delete these 3 messages?");
    std::vector<XMSG> h = Headers(Stem("LOCAL"));
    for (ULONG n = 1; n <= 8; n++)
        EXPECT_EQ((h[n - 1].xflags & XF_DELETED) != 0, n == 3 || n == 4 || n == 6) << n;
    EXPECT_FALSE(Record(3)->recordCore.flRecordAttr & CRA_SOURCE) << "taken off at the menu's end";

    ContextMenuOn(Record(7));
    ChooseAndConfirm(IDM_DELETESELECTED);
    EXPECT_EQ(question_, "Delete this message?");
    EXPECT_TRUE(Headers(Stem("LOCAL"))[6].xflags & XF_DELETED);
    EXPECT_FALSE(Headers(Stem("LOCAL"))[1].xflags & XF_DELETED);

    /* 3 and 4 deleted, 5 not: no deletion; 3 and 4 alone: the undelete text. */
    Select({5});
    ContextMenuOn(Record(3));
    EXPECT_FALSE(testkit::Menus::Item(menu_, IDM_DELETESELECTED).enabled);
    testkit::Menus::Dismiss(menu_);
    WaitIdle();
    WinSendMsg(hwndMessageListCnr, CM_SETRECORDEMPHASIS, Record(5), MPFROM2SHORT(FALSE, CRA_SELECTED));
    WinSendMsg(hwndMessageListCnr, CM_SETRECORDEMPHASIS, Record(6), MPFROM2SHORT(FALSE, CRA_SELECTED));
    WaitIdle();
    ContextMenuOn(Record(3));
    EXPECT_EQ(testkit::Menus::Item(menu_, IDM_DELETESELECTED).text, "&Undelete");
    ChooseAndConfirm(IDM_DELETESELECTED);
    EXPECT_EQ(question_, "Undelete these 2 messages?");
    h = Headers(Stem("LOCAL"));
    EXPECT_FALSE(h[2].xflags & XF_DELETED);
    EXPECT_FALSE(h[3].xflags & XF_DELETED);
}

/* The filter items toggle inside the open menu; clearing the last bit checks "all". */
TEST_F(MessageListWindow, FilterItemsToggleInsideTheOpenMenu)
{
    ContextMenuOn(nullptr);
    ASSERT_NE(menu_, NULLHANDLE);
    EXPECT_TRUE(testkit::Menus::Choose(menu_, IDM_FILTERUNREAD));
    ASSERT_TRUE(testkit::WaitUntil([&] { return testkit::Menus::Item(menu_, IDM_FILTERUNREAD).checked; }));
    EXPECT_TRUE(testkit::Menus::IsOpen(menu_));
    EXPECT_FALSE(testkit::Menus::Item(menu_, IDM_FILTERALL).checked);
    EXPECT_EQ(Settings.MsgShow, MSGSHOW_UNREAD);
    EXPECT_TRUE(testkit::Menus::Choose(menu_, IDM_FILTERDELETED));
    EXPECT_TRUE(testkit::Menus::Choose(menu_, IDM_FILTERUNREAD));
    EXPECT_TRUE(testkit::Menus::Choose(menu_, IDM_FILTERDELETED));
    ASSERT_TRUE(testkit::WaitUntil([&] { return testkit::Menus::Item(menu_, IDM_FILTERALL).checked; }));
    EXPECT_FALSE(testkit::Menus::Item(menu_, IDM_FILTERUNREAD).checked);
    EXPECT_EQ(Settings.MsgShow, 0);
    EXPECT_TRUE(testkit::Menus::IsOpen(menu_));
    testkit::Menus::Dismiss(menu_);
}

/* Copy and move borrow the area selection container over the list; Cancel gives it back, an
 * area chosen there starts the copy. */
TEST_F(MessageListWindow, CopyBorrowsTheAreaSelectionAndGivesItBack)
{
    ASSERT_NE(hwndMainArea, NULLHANDLE);
    Select({2, 5});
    ContextMenuOn(Record(5));
    ASSERT_TRUE(testkit::Menus::Choose(menu_, IDM_COPYSELECTED));
    EXPECT_TRUE(testkit::WaitUntil([] {
        return WinQueryWindow(hwndMainArea, QW_PARENT) == hwndMessageList
               && WinIsWindowVisible(hwndMainArea) && !WinIsWindowVisible(hwndMessageListCnr);
    }));
    Command(IDM_EXIT);
    EXPECT_TRUE(testkit::WaitUntil([] {
        return WinIsWindowVisible(hwndMessageListCnr)
               && WinQueryWindow(hwndMainArea, QW_PARENT) != hwndMessageList;
    }));
    EXPECT_TRUE(WinIsWindowVisible(hwndMessageListFrame)) << "the command gave the area back, it did not close";

    ContextMenuOn(Record(5));
    ASSERT_TRUE(testkit::Menus::Choose(menu_, IDM_COPYSELECTED));
    ASSERT_TRUE(testkit::WaitUntil([] { return WinQueryWindow(hwndMainArea, QW_PARENT) == hwndMessageList; }));
    const size_t before = Headers(Stem("TARGET")).size();
    WinPostMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(IDM_TAKEAREA), MPFROMP(Area("TARGET")));
    HWND dlg = NULLHANDLE;
    ASSERT_TRUE(testkit::WaitUntil([&] { return (dlg = DialogOwnedBy(hwndMessageList)) != NULLHANDLE; }));
    EXPECT_TRUE(WinIsWindowVisible(hwndMessageListCnr));
    ASSERT_TRUE(testkit::Mouse::Click(WinWindowFromID(dlg, DID_OK)));
    ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, dlg); }));
    EXPECT_EQ(Headers(Stem("TARGET")).size(), before + 2);
}

/* The flags dialog of the context menu is for the entry under the pointer; what the user
 * changed reaches that header on disk and nothing else. */
TEST_F(MessageListWindow, FlagsDialogForTheEntryOfTheMenu)
{
    const std::vector<XMSG> before = Headers(Stem("LOCAL"));
    ContextMenuOn(Record(5));
    ASSERT_TRUE(testkit::Menus::Choose(menu_, IDM_SETTINGS));
    HWND dlg = NULLHANDLE;
    ASSERT_TRUE(testkit::WaitUntil([&] {
        dlg = WinWindowFromID(HWND_DESKTOP, IDD_MSGFLAGS);
        return dlg != NULLHANDLE && WinIsWindowVisible(dlg);
    }));
    EXPECT_EQ(WinQueryWindow(dlg, QW_OWNER), hwndMessageList);
    const USHORT was = SHORT1FROMMR(WinSendDlgItemMsg(dlg, IDC_FFLAG0002, BM_QUERYCHECK, nullptr, nullptr));
    EXPECT_EQ(was != 0, (before[4].fflags & 0x0002) != 0);
    HWND box = WinWindowFromID(dlg, IDC_FFLAG0002);
    SWP swp{};
    WinQueryWindowPos(box, &swp);
    ASSERT_TRUE(testkit::Mouse::Click(box, 4, swp.cy / 2));
    ASSERT_TRUE(testkit::WaitUntil([&] {
        return SHORT1FROMMR(WinSendDlgItemMsg(dlg, IDC_FFLAG0002, BM_QUERYCHECK, nullptr, nullptr)) != was;
    }));
    ASSERT_TRUE(testkit::Mouse::Click(WinWindowFromID(dlg, IDC_APPLYFLAGS)));
    ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, dlg); }));
    WaitIdle();
    const std::vector<XMSG> after = Headers(Stem("LOCAL"));
    for (size_t i = 0; i < after.size(); i++)
        EXPECT_EQ(USHORT(after[i].fflags), i == 4 ? USHORT(before[i].fflags ^ 0x0002) : USHORT(before[i].fflags)) << i + 1;
    EXPECT_EQ(USHORT(Record(5)->xmsg.fflags), USHORT(after[4].fflags));
}

/* Printing a set is not offered yet, and says so. */
TEST_F(MessageListWindow, PrintSaysItIsNotThereYet)
{
    testkit::MessageBoxes boxes;
    boxes.AnswerNext(MBID_OK);
    Command(IDM_PRINTSELECTED);
    ASSERT_TRUE(boxes.WaitForAnswered(1));
    CHAR sz[256] = "";
    WinLoadMessage(hab_, hmodString, IDMSG_NOTIMPLEMENTED, sizeof sz, sz);
    EXPECT_EQ(boxes.Records()[0].text, sz);
    EXPECT_EQ(boxes.Records()[0].owner, hwndMessageList);
}

/* Between a refill request and its notification nothing takes or uses a set, and a cursor
 * move marks nothing read. The worker is held on another container meanwhile. */
std::atomic<bool> g_hold{false};
SHORT EXPENTRY HoldingCompare(PMINIRECORDCORE, PMINIRECORDCORE, PVOID)
{
    while (g_hold.load())
        DosSleep(5);
    return 0;
}

TEST_F(MessageListWindow, NothingTakesASetWhileTheListIsRefilled)
{
    testkit::MessageBoxes boxes;
    Command(IDM_MESSAGENEXT);                  /* the user has moved */
    WaitIdle();
    Select({5, 6});
    const ULONG lmr = LastRead(Stem("LOCAL"));
    ASSERT_EQ(lmr, 3u);
    HWND other = testkit::ObjectContainer(1031);
    ULONG cb = MSGRECORD_CBEXTRA;
    auto pRecs = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(WinSendMsg(other, CM_ALLOCRECORD, MPFROMLONG(cb), MPFROMLONG(2))));
    RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, FALSE, CMA_TOP, 2};
    WinSendMsg(other, CM_INSERTRECORD, pRecs, &ri);
    g_hold = true;
    PostBkThreadMsg(SM_SORTMSGLIST, MPFROMHWND(other), MPFROMP((PVOID)HoldingCompare));
    const size_t told = reader_->Count(IDM_MESSAGE);
    Command(IDM_REFRESH);
    DrainList();

    WinSendMsg(hwndMessageListCnr, CM_SETRECORDEMPHASIS, Record(7), MPFROM2SHORT(TRUE, CRA_CURSORED));
    Command(IDM_DELETESELECTED);
    Command(IDM_SETTINGS);
    Command(IDM_MESSAGENEXT);
    DrainList();
    EXPECT_EQ(DialogOwnedBy(hwndMessageList), NULLHANDLE);
    EXPECT_EQ(WinWindowFromID(HWND_DESKTOP, IDD_MSGFLAGS), NULLHANDLE);
    EXPECT_EQ(reader_->Count(IDM_MESSAGE), told);
    EXPECT_EQ(Headers(Stem("LOCAL"))[6].Extra3 + 0u, 0u);
    EXPECT_EQ(LastRead(Stem("LOCAL")), lmr);

    g_hold = false;
    ASSERT_TRUE(reader_->WaitForCount(IDM_MESSAGE, told + 1));
    WaitIdle();
    EXPECT_EQ(boxes.Count(), 0u);
    for (PMSGRECORD r : Records())
        EXPECT_EQ(r->xmsg.xflags & XF_DELETED, 0);
    WinDestroyWindow(other);
}

} // namespace

namespace {

/* A picture of the list with a deleted and a read entry and the context menu of a selection
 * open, when TVREDIT_SCREENSHOT names the file. */
TEST_F(MessageListWindow, Picture)
{
    const char *out = std::getenv("TVREDIT_SCREENSHOT");
    if (out == nullptr || *out == '\0')
        GTEST_SKIP() << "TVREDIT_SCREENSHOT names no file";
    std::vector<XMSG> h = Headers(Stem("LOCAL"));
    h[2].xflags |= XF_DELETED;
    h[4].Extra3 = 1;
    WriteHeaders(Stem("LOCAL"), h);
    Enter("LOCAL");
    WinSetWindowPos(hwndMessageListFrame, HWND_TOP, 20, 200, 760, 380, SWP_MOVE | SWP_SIZE | SWP_ZORDER);
    Select({4, 6});
    ContextMenuOn(Record(6));
    const auto until = std::chrono::steady_clock::now() + 1s;
    testkit::WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
    EXPECT_TRUE(pm::testkit::GrabScreen(out)) << out;
    testkit::Menus::Dismiss(menu_);
}

} // namespace
