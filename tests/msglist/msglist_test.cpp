/* The message list's fill on a BBS that tools/mkbbs writes: which entry is selected, what
 * an entry holds (its texts in its own memory), the columns, icons, dates and the title,
 * the entries added after a save, and a refill while a bulk-style worker holds the records. */
#include "msglist/msglist.h"

#include "app/globals.h"
#include "compose/winfunc.h"
#include "msgbase/readwrite.h"
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "tests/kit/containers.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Writes the area's last-read file as two 4-byte values, a leading 1 and then the pointer.
// Truncating first means a repeated call replaces the old pointer instead of adding to the file.
void SetLastRead(const std::string &stem, ULONG lmr)
{
    std::ofstream f(stem + ".LMR", std::ios::binary | std::ios::trunc);
    const ULONG head = 1;
    f.write(reinterpret_cast<const char *>(&head), 4);
    f.write(reinterpret_cast<const char *>(&lmr), 4);
}

// Container sort callback for highest number first. The cast works only while the record core is
// the first member of MSGRECORD. The numbers are compared, not subtracted, because they are
// unsigned: 1 - 2 would wrap to a huge value and not come out negative.
SHORT EXPENTRY ByNumDown(PMINIRECORDCORE a, PMINIRECORDCORE b, PVOID)
{
    ULONG na = reinterpret_cast<PMSGRECORD>(a)->num, nb = reinterpret_cast<PMSGRECORD>(b)->num;
    return na > nb ? -1 : na < nb ? 1 : 0;
}

// One BBS on disk serves the whole suite, while the windows, the mutex and the two containers are
// made anew for each test. Whatever a test writes into an area's files therefore stays there for
// the tests after it.
class MsgList : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        testkit::BbsOptions o;
        // The tests depend on these counts: ten entries in LOCAL, none in PRIVATE, and 4 as the
        // next free number in ADDED.
        o.areaMessages = {{"LOCAL", 10}, {"PRIVATE", 0}, {"OS2.DEUTSCH", 6}, {"ADDED", 3}};
        // LOCAL gets texts without a terminating zero, and OS2.DEUTSCH loses part of its index, so
        // that only four of its six messages can be listed.
        o.corruptions = {"names-unterminated:LOCAL", "index-short:OS2.DEUTSCH"};
        bbs_ = new testkit::Bbs(testkit::MakeBbs(o));
        ASSERT_TRUE(bbs_->ok) << bbs_->error;
        CHAR szFail[64];
        // The title test loads its strings from this module, so the handle has to stay open until
        // the suite ends.
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
    }
    static void TearDownTestSuite()
    {
        DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
        testkit::RemoveTree(bbs_->dir);
        delete bbs_;
    }
    void SetUp() override
    {
        ASSERT_TRUE(bbs_->ok);
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs_->dir.c_str());
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        habMessageList = hab_;
        // The extra window bytes hold the pointer to the current area, which Fill stores under
        // QWP_READERAREA. Without them there would be no place for it.
        WinRegisterClass(hab_, "MsgTestReader", WinDefWindowProc, 0, CB_READERWORDS);
        hwndMain = WinCreateWindow(HWND_OBJECT, "MsgTestReader", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                   HWND_TOP, 1, nullptr, nullptr);
        hwndMessageListFrame = WinCreateWindow(HWND_OBJECT, "MsgTestReader", "", 0, 0, 0, 0, 0,
                                               NULLHANDLE, HWND_TOP, 2, nullptr, nullptr);
        // Created unowned, so a fill can take it at once unless a test's worker thread got it
        // first.
        ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE), NO_ERROR);
        areas_ = MakeContainer(1020);
        cnr_ = MakeContainer(1030);
        hwndMainArea = NULLHANDLE;
        Settings.Area = 0;
        // Creates the area records that Area() later searches, so it must run before any Fill.
        PopulateAreaList(areas_);
        Settings.Message = 0;
    }
    // The windows go before the message queue they belong to, and the queue goes before the anchor
    // block. The globals are reset so that no handle of this test reaches the next one.
    void TearDown() override
    {
        WinDestroyWindow(cnr_);
        WinDestroyWindow(areas_);
        WinDestroyWindow(hwndMessageListFrame);
        WinDestroyWindow(hwndMain);
        hwndMessageListFrame = hwndMain = NULLHANDLE;
        DosCloseMutexSem(hmtxpMsg);
        hmtxpMsg = NULLHANDLE;
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    static HWND MakeContainer(ULONG id) { return testkit::ObjectContainer(id); }

    // Walks the area container in item order and returns the container's own record, not a copy.
    // An unknown name is recorded as a non-fatal failure, so the caller carries on with a null
    // pointer.
    PUSERRECORD Area(const char *name)
    {
        auto r = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
            areas_, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        for (; r != nullptr; r = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
                 areas_, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
            if (std::strcmp(r->areadef.Name, name) == 0)
                return r;
        ADD_FAILURE() << "no area " << name;
        return nullptr;
    }

    /* Makes the area the reader's current one and fills the list. */
    PMSGRECORD Fill(const char *name)
    {
        // PopulateMessageList receives only the container; the area reaches it through this window
        // word, which must be set first. The result is the selected entry, or null when there is
        // none or the fill did not take place.
        WinSetWindowPtr(hwndMain, QWP_READERAREA, Area(name));
        return PopulateMessageList(cnr_);
    }

    // The pointers lead to the live records in the container. A successful refill frees them, so a
    // test must fetch them again before it reads an entry.
    static std::vector<PMSGRECORD> Records(HWND cnr)
    {
        return testkit::ContainerRecords<MSGRECORD>(cnr);
    }

    // Path of the area's files without extension; callers append .LMR, .DATA or .INDEX.
    std::string Stem(const char *name) { return bbs_->dir + "/Message_Bases/" + name; }

    static testkit::Bbs *bbs_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND areas_ = NULLHANDLE;
    HWND cnr_ = NULLHANDLE;
};

testkit::Bbs *MsgList::bbs_;

/* The entry to select comes from the position in the file, whatever the sort order. */
TEST_F(MsgList, SelectionFollowsSettingsMessageOrTheLastRead)
{
    // With this sort installed, item order runs from 10 down to 1. A selection made by place in
    // the list instead of by message number would then hit the wrong entry.
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.pSortRecord = reinterpret_cast<PVOID>(ByNumDown);
    WinSendMsg(cnr_, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_PSORTRECORD));

    struct Case {
        ULONG message, lmr;     /* Settings.Message before, the area's last-read pointer */
        ULONG num;              /* the entry selected                                   */
        ULONG messageAfter;     /* Settings.Message after                               */
    };
    // A nonzero setting wins over the last-read pointer: 5 with pointer 2 selects 5. With setting
    // 0 the pointer decides, and 4 is also stored in the setting. If both are 0, entry 1 is
    // selected and the setting stays 0. A setting of 99 selects the last entry, 10, but keeps its
    // value.
    const Case cases[] = {
        {0, 0, 1, 0},
        {0, 4, 4, 4},
        {5, 2, 5, 5},
        {99, 2, 10, 99},
        {1, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SetLastRead(Stem("LOCAL"), c.lmr);
        Settings.Message = c.message;
        PMSGRECORD sel = Fill("LOCAL");
        ASSERT_NE(sel, nullptr) << c.message << "/" << c.lmr;
        EXPECT_EQ(sel->num, c.num) << c.message << "/" << c.lmr;
        EXPECT_EQ(Settings.Message, c.messageAfter) << c.message << "/" << c.lmr;
        std::vector<PMSGRECORD> recs = Records(cnr_);
        ASSERT_EQ(recs.size(), 10u);
        EXPECT_EQ(recs.front()->num, 10u);  /* the sort order put the highest first */
        for (PMSGRECORD r : recs) {
            // Exactly one entry may carry both attributes, and the others must carry neither.
            ULONG want = r == sel ? CRA_SELECTED | CRA_CURSORED : 0;
            EXPECT_EQ(r->recordCore.flRecordAttr & (CRA_SELECTED | CRA_CURSORED), want)
                << c.message << "/" << c.lmr << " num " << r->num;
        }
    }
    EXPECT_EQ(MaxMessage, 10u);
}

TEST_F(MsgList, EntriesCarryTheirRecordsAndTextsInTheirOwnMemory)
{
    PUSERRECORD area = Area("LOCAL");
    PMSGRECORD sel = Fill("LOCAL");
    ASSERT_NE(sel, nullptr);
    std::vector<PMSGRECORD> recs = Records(cnr_);
    ASSERT_EQ(recs.size(), 10u);

    std::ifstream data(Stem("LOCAL") + ".DATA", std::ios::binary);
    std::ifstream index(Stem("LOCAL") + ".INDEX", std::ios::binary);
    // No sort is installed here, so entry i matches the i-th record of both files, and reading
    // them in step is enough to compare.
    for (ULONG i = 0; i < recs.size(); i++) {
        PMSGRECORD r = recs[i];
        XMSG x;
        XIDX xi;
        data.read(reinterpret_cast<char *>(&x), sizeof x);
        index.read(reinterpret_cast<char *>(&xi), sizeof xi);
        EXPECT_EQ(r->num, i + 1);
        EXPECT_EQ(r->vnum, i + 1);              /* shown, numbered in item order */
        EXPECT_EQ(r->pArea, area);
        EXPECT_EQ(std::memcmp(&r->xmsg, &x, sizeof x), 0) << i;
        EXPECT_EQ(std::memcmp(&r->xidx, &xi, sizeof xi), 0) << i;
        // Compares addresses, not text: the container shows the very copy of the subject that the
        // entry owns.
        EXPECT_EQ(r->recordCore.pszIcon, r->subj);
        /* Message 1's texts fill their fields to the last byte. */
        EXPECT_EQ(std::string(r->subj), std::string(x.subj, strnlen(x.subj, XMSG_CCHSUBJ)));
        // The field in the file may have no terminating zero, so strnlen keeps the expected string
        // within it.
        EXPECT_EQ(std::string(r->from), std::string(x.from, strnlen(x.from, XMSG_CCHFROM)));
        EXPECT_EQ(std::string(r->to), std::string(x.to, strnlen(x.to, XMSG_CCHTO)));
        // The texts lie directly behind the fixed part of the record. The strict comparison with
        // hi also leaves room for each terminating zero.
        const char *lo = reinterpret_cast<const char *>(r) + sizeof(MSGRECORD);
        const char *hi = lo + MSGRECORD_CBTEXTS;
        for (const char *p : {r->subj, r->from, r->to})
            EXPECT_TRUE(p >= lo && p + std::strlen(p) < hi) << i;
    }
    // The first subject uses the full field width, so this length comes out only if the copy has
    // one more byte for its zero.
    EXPECT_EQ(std::strlen(recs[0]->subj), size_t(XMSG_CCHSUBJ));
    EXPECT_EQ(AngezeigteNachrichten, 10u);

    CNRINFO ci{};
    WinSendMsg(cnr_, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
    ASSERT_EQ(ci.cFields, ULONG(MSG_CFIELDS));
    EXPECT_EQ(ci.xVertSplitbar, LONG(MSG_XSPLITBAR));
    ASSERT_NE(ci.pFieldInfoLast, nullptr);
    EXPECT_STREQ(static_cast<const char *>(ci.pFieldInfoLast->pTitleData), "Thema");
    ASSERT_NE(ci.pFieldInfoObject, nullptr);
    EXPECT_EQ(ci.pFieldInfoObject->flData, ULONG(CFA_BITMAPORICON));
    EXPECT_EQ(ci.pFieldInfoObject->cxWidth, ULONG(MSG_CXICONCOLUMN));

    /* A refill reuses the columns. */
    Fill("LOCAL");
    // Inserting the columns a second time would double this count.
    WinSendMsg(cnr_, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
    EXPECT_EQ(ci.cFields, ULONG(MSG_CFIELDS));
}

TEST_F(MsgList, EmptyOrDamagedAreasGiveOnlyWhatWasReadWhole)
{
    // Filling LOCAL first gives the empty area ten old entries to clear away.
    Fill("LOCAL");
    ASSERT_EQ(Records(cnr_).size(), 10u);
    EXPECT_EQ(Fill("PRIVATE"), nullptr);
    EXPECT_TRUE(Records(cnr_).empty());
    EXPECT_EQ(AngezeigteNachrichten, 0u);

    /* The last index record is missing and the one before it torn. */
    Settings.Message = 99;
    // Of six messages, the sixth has no index record and the fifth only part of one, which leaves
    // four. The setting of 99 is then held to the last entry that was read, number 4.
    PMSGRECORD sel = Fill("OS2.DEUTSCH");
    std::vector<PMSGRECORD> recs = Records(cnr_);
    ASSERT_EQ(recs.size(), 4u);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->num, 4u);

    /* No valid current area: nothing changes. */
    WinSetWindowPtr(hwndMain, QWP_READERAREA, nullptr);
    // Null here means that no fill took place, unlike the null for the empty area above, where the
    // list was cleared. Comparing the pointers below shows that the old records are still in
    // place.
    EXPECT_EQ(PopulateMessageList(cnr_), nullptr);
    EXPECT_EQ(Records(cnr_), recs);
}

TEST_F(MsgList, DatesIconsAndTitle)
{
    struct Case {
        const char *date;
        CDATE cdate;
        CTIME ctime;
        USHORT xflags;
        ULONG extra3;
        // Holds the address of the global handle, so its value is read at the comparison, after
        // the entries have been inserted.
        HPOINTER *icon;
    };
    // The rows cover one- and two-digit days and hours, any letter case in the month, and an
    // unknown month, which gives 0. The year keeps its two digits. Any nonzero Extra3, 1 as well
    // as 7, selects a read icon, and XF_DELETED selects the deleted variant.
    const Case cases[] = {
        {"05 Jan 96  23:59:10", {5, 1, 96}, {23, 59, 10, 0}, 0, 0, &hIcon},
        {"5 jan 96 1:02:03", {5, 1, 96}, {1, 2, 3, 0}, 0, 1, &hIconRead},
        {"12 Xyz 00  00:00:01", {12, 0, 0}, {0, 0, 1, 0}, XF_DELETED | XF_WASDELETED, 0, &hIconDel},
        {"31 DEC 99  12:00:00", {31, 12, 99}, {12, 0, 0, 0}, XF_DELETED, 7, &hIconDelRead},
    };
    const ULONG n = sizeof cases / sizeof cases[0];
    std::vector<XMSG> data(n);
    std::vector<XIDX> idx(n);
    for (ULONG i = 0; i < n; i++) {
        std::memset(&data[i], 0, sizeof(XMSG));
        std::memset(&idx[i], 0, sizeof(XIDX));
        std::strncpy(data[i].date, cases[i].date, XMSG_CCHDATE);
        data[i].xflags = cases[i].xflags;
        data[i].Extra3 = cases[i].extra3;
    }
    // Hands the records over straight from memory, so the dates and flags need not exist in any
    // file.
    PMSGRECORD sel = InsertMessageItems(cnr_, Area("LOCAL"), data.data(), idx.data(), n, 0);
    ASSERT_NE(sel, nullptr);
    std::vector<PMSGRECORD> recs = Records(cnr_);
    ASSERT_EQ(recs.size(), size_t(n));
    std::vector<HPOINTER> icons = {hIcon, hIconRead, hIconDel, hIconDelRead};
    for (HPOINTER h : icons)
        EXPECT_NE(h, NULLHANDLE);
    EXPECT_EQ(std::count(icons.begin(), icons.end(), icons[0]), 1);
    for (ULONG i = 0; i < n; i++) {
        const Case &c = cases[i];
        EXPECT_EQ(recs[i]->cdate.day, c.cdate.day) << c.date;
        EXPECT_EQ(recs[i]->cdate.month, c.cdate.month) << c.date;
        EXPECT_EQ(recs[i]->cdate.year, c.cdate.year) << c.date;
        EXPECT_EQ(std::memcmp(&recs[i]->ctime, &c.ctime, sizeof(CTIME)), 0) << c.date;
        EXPECT_EQ(recs[i]->recordCore.hptrIcon, *c.icon) << c.date;
    }
    /* Undeleting a deleted, read message shows it read. */
    recs[3]->xmsg.xflags = 0;
    // Only the flags were cleared; Extra3 is still 7, so the icon changes from deleted and read to
    // read. The call both returns the icon and stores it in the record.
    EXPECT_EQ(SetMsgRecordIcon(recs[3]), hIconRead);
    EXPECT_EQ(recs[3]->recordCore.hptrIcon, hIconRead);

    UpdateMsgListTitleText(const_cast<PSZ>("TEST"));
    CHAR szName[60], szSep[4], szTitle[200];
    WinLoadString(hab_, hmodString, 12, sizeof szName, szName);
    WinLoadString(hab_, hmodString, 8, sizeof szSep, szSep);
    // An empty name would let the title comparison pass without showing that the string was
    // loaded.
    ASSERT_GT(std::strlen(szName), 0u);
    WinQueryWindowText(hwndMessageListFrame, sizeof szTitle, szTitle);
    EXPECT_EQ(std::string(szTitle), std::string(szName) + szSep + "TEST");
}

/* The entry added after a save is the message's own record number, usable for a status
 * change at once, and goes only into the list that shows its area. */
TEST_F(MsgList, AddedEntryCarriesTheRecordNumberAndGoesOnlyToItsAreasList)
{
    PUSERRECORD area = Area("ADDED");
    Fill("ADDED");
    ASSERT_EQ(Records(cnr_).size(), 3u);

    MSGRECORD msg;
    std::memset(&msg, 0, sizeof msg);
    // WriteMessage takes the target area from the record, and the number, message and index data
    // used below come back in the same record.
    msg.pArea = area;
    std::string body = "Hello";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("Ann"), const_cast<PSZ>("Bob"),
                   const_cast<PSZ>("24 Dec 26  21:00:00"), const_cast<PSZ>("Added"),
                   const_cast<PSZ>("2:240/5832.0"), const_cast<PSZ>("2:240/5832.0")};
    // The message stays in the ADDED files, so a later test in this suite would find four messages
    // there, not three.
    ASSERT_EQ(WriteMessage(&msg, &f, nullptr), ULONG(WMD_OK));
    ASSERT_EQ(msg.num, 4u);

    /* Another area's list leaves it for that area's next fill. */
    EXPECT_EQ(AddMsgRecords(cnr_, Area("PRIVATE"), &msg.xmsg, &msg.xidx, 1, msg.num), 0u);
    EXPECT_EQ(Records(cnr_).size(), 3u);

    // One entry is passed in and 4 comes back, so the result is not the count of entries added.
    EXPECT_EQ(AddMsgRecords(cnr_, area, &msg.xmsg, &msg.xidx, 1, msg.num), 4u);
    std::vector<PMSGRECORD> recs = Records(cnr_);
    ASSERT_EQ(recs.size(), 4u);
    PMSGRECORD added = recs.back();
    EXPECT_EQ(added->num, 4u);
    EXPECT_STREQ(added->subj, "Added");
    EXPECT_EQ(added->vnum, 4u);
    EXPECT_EQ(AngezeigteNachrichten, 4u);

    // The change is made in a copy and handed over. The entry itself shows the new status only
    // once the write has succeeded.
    XMSG wanted = added->xmsg;
    wanted.Extra3 = XMSG_READ;
    ASSERT_TRUE(WriteMessageStatus(added, &wanted));
    EXPECT_EQ(ULONG(added->xmsg.Extra3), ULONG(XMSG_READ));

    /* The same message after a refill compares equal; its neighbour does not. */
    Settings.Message = 4;
    PMSGRECORD again = Fill("ADDED");
    ASSERT_NE(again, nullptr);
    // msg is the test's own record and outlives the refill, while added must not be used any more.
    // The read mark was set through added and not through msg.
    EXPECT_TRUE(SameMessage(again, &msg));
    EXPECT_FALSE(SameMessage(Records(cnr_)[0], &msg));
}

/* A refill while a bulk-style worker holds the record mutex and writes the records: the
 * fill waits for it, so the worker never writes into freed records (run under the address
 * sanitizer to see it). */
TEST_F(MsgList, RefillWaitsForAWorkerThatHoldsTheRecords)
{
    Fill("LOCAL");
    std::vector<PMSGRECORD> recs = Records(cnr_);
    ASSERT_EQ(recs.size(), 10u);

    std::atomic<bool> holding{false}, done{false};
    std::thread worker([&] {
        // A mutex semaphore belongs to the thread that requested it, so the worker itself must
        // both request and release it.
        ASSERT_EQ(DosRequestMutexSem(hmtxpMsg, 10000), NO_ERROR);
        holding = true;
        // Thirty rounds with a 10 ms pause keep the mutex held for about 300 ms, long enough for
        // the refill to run into it.
        for (int round = 0; round < 30; round++) {
            for (PMSGRECORD r : recs)
                r->xmsg.timesread = round;
            DosSleep(10);
        }
        // Set before the release, so a fill that got the mutex afterwards is certain to see it.
        // The other way round, the fill could return while done was still false.
        done = true;
        DosReleaseMutexSem(hmtxpMsg);
    });
    // Without this wait the fill could get the mutex before the worker does, and nothing would be
    // tested.
    ASSERT_TRUE(testkit::WaitUntil([&] { return holding.load(); }));
    PMSGRECORD sel = Fill("LOCAL");
    EXPECT_TRUE(done.load());
    EXPECT_NE(sel, nullptr);
    EXPECT_FALSE(QueryMsgListFillRefused());
    worker.join();
    // The old records must be gone, which shows that the refill really replaced them and did not
    // just leave the list alone.
    for (PMSGRECORD r : recs)
        EXPECT_FALSE(CheckPtr(r, sizeof(MSGRECORD)));
}

TEST_F(MsgList, RefillLeavesTheListWhenTheRecordsStayBusy)
{
    Fill("LOCAL");
    std::vector<PMSGRECORD> recs = Records(cnr_);
    std::atomic<bool> holding{false}, release{false};
    std::thread worker([&] {
        ASSERT_EQ(DosRequestMutexSem(hmtxpMsg, 10000), NO_ERROR);
        holding = true;
        // The worker lets go only after Fill has returned, so this test can end only if the fill
        // gives up waiting by itself.
        while (!release.load())
            DosSleep(5);
        DosReleaseMutexSem(hmtxpMsg);
    });
    ASSERT_TRUE(testkit::WaitUntil([&] { return holding.load(); }));
    EXPECT_EQ(Fill("OS2.DEUTSCH"), nullptr);
    // Fill also returns null for an empty area; this query tells a refused fill from that case.
    EXPECT_TRUE(QueryMsgListFillRefused());
    // Must come before the join, or the worker would loop for ever and the join would never
    // return.
    release = true;
    worker.join();
    // The same pointers in the same order, each still valid: the refused fill neither freed nor
    // replaced a record.
    EXPECT_EQ(Records(cnr_), recs);
    for (PMSGRECORD r : recs)
        EXPECT_TRUE(CheckPtr(r, sizeof(MSGRECORD)));
}

} // namespace
