/* The area list's fill and its statistics pass, on a BBS that tools/mkbbs writes: which
 * area is selected, what a refill does with the records of the last one (in both
 * containers), the counters of a pass, and the pass's stop request and its hand-over. */
#include "arealist/arealist.h"

#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "compose/winfunc.h"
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
#include <vector>

using namespace std::chrono_literals;

namespace {

// Counts the passes that have reported their end since SetUp, so a test waiting for its second
// pass asks for 2.
std::atomic<int> cWorkDone;

// The window belongs to the test thread, so a posted report is counted only when that thread
// serves its queue in WaitForWorkDone.
MRESULT EXPENTRY NotifyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == SM_WORKDONE) {
        cWorkDone.fetch_add(1);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* Writes the last-read record number of an area. */
void SetLastRead(const std::string &stem, ULONG lmr)
{
    // Truncating leaves a file of exactly eight bytes: the leading value, then the last-read
    // number.
    std::ofstream f(stem + ".LMR", std::ios::binary | std::ios::trunc);
    const ULONG head = 1;
    f.write(reinterpret_cast<const char *>(&head), 4);
    f.write(reinterpret_cast<const char *>(&lmr), 4);
}

class AreaList : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        testkit::BbsOptions o;
        o.areaMessages = {{"LOCAL", 10}, {"PRIVATE", 0}, {"OS2.DEUTSCH", 5}};
        bbs_ = new testkit::Bbs(testkit::MakeBbs(o));
        ASSERT_TRUE(bbs_->ok) << bbs_->error;
        // LOCAL holds 10 messages of which 4 are read, the ordinary case with 6 new ones.
        SetLastRead(bbs_->dir + "/Message_Bases/LOCAL", 4);
        SetLastRead(bbs_->dir + "/Message_Bases/PRIVATE", 0);
        // Set beyond the 5 messages of the area on purpose, to check that the count of new
        // messages does not wrap below zero.
        SetLastRead(bbs_->dir + "/Message_Bases/OS2.DEUTSCH", 9);
    }
    static void TearDownTestSuite()
    {
        testkit::RemoveTree(bbs_->dir);
        delete bbs_;
    }
    void SetUp() override
    {
        ASSERT_TRUE(bbs_->ok);
        // Set again for each test, because the path is global and one of the tests points it at
        // another directory.
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs_->dir.c_str());
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, "AreaTestNotify", NotifyProc, 0, 0);
        notify_ = WinCreateWindow(HWND_OBJECT, "AreaTestNotify", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                  HWND_TOP, 1, nullptr, nullptr);
        cnr_ = MakeContainer(1020);
        // The fill also writes to this global container, so a test needs a real window here as
        // well as its own list.
        hwndMainArea = MakeContainer(1009);
        cWorkDone = 0;
        Settings.Area = 0;
    }
    void TearDown() override
    {
        /* A pass that is still running must not outlive the windows it writes to. */
        StopUpdateThread();
        // This also runs after a failed assertion, when a pass may still be busy. With no pass
        // running it has to return TRUE as well.
        EXPECT_TRUE(WaitUpdateThread(20000));
        WinDestroyWindow(cnr_);
        WinDestroyWindow(hwndMainArea);
        hwndMainArea = NULLHANDLE;
        WinDestroyWindow(notify_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    static HWND MakeContainer(ULONG id)
    {
        // The records begin with a MINIRECORDCORE, so the container has to be told so. Single
        // selection means that selecting one record deselects the last.
        return testkit::ObjectContainer(id, CCS_SINGLESEL | CCS_MINIRECORDCORE);
    }

    static std::vector<PUSERRECORD> Records(HWND cnr)
    {
        return testkit::ContainerRecords<USERRECORD>(cnr);
    }

    // Returns null when no area has exactly this name, so callers check the result before using
    // it.
    static PUSERRECORD ByName(HWND cnr, const char *name)
    {
        for (PUSERRECORD r : Records(cnr))
            if (std::strcmp(r->areadef.Name, name) == 0)
                return r;
        return nullptr;
    }

    static CNRINFO Info(HWND cnr)
    {
        CNRINFO ci{};
        WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
        // The structure is a copy, but its column pointers still refer to the container's own data
        // and are good only while that window exists.
        return ci;
    }

    /* Serves this thread's queue until n passes have reported their end. */
    bool WaitForWorkDone(int n, std::chrono::milliseconds timeout = 20s)
    {
        auto end = std::chrono::steady_clock::now() + timeout;
        QMSG q;
        // Has to run on the thread that created notify_. The total n includes earlier passes of
        // the same test.
        while (cWorkDone.load() < n) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // Peeking does not block, so the time limit above is still checked when no message
            // arrives.
            if (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab_, &q);
            else
                DosSleep(2);
        }
        return true;
    }

    static testkit::Bbs *bbs_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND notify_ = NULLHANDLE;
    HWND cnr_ = NULLHANDLE;
};

testkit::Bbs *AreaList::bbs_;

TEST_F(AreaList, FillNumbersTheAreasAndSelectsTheRememberedOne)
{
    PopulateAreaList(cnr_);
    std::vector<PUSERRECORD> first = Records(cnr_);
    ASSERT_GE(first.size(), 3u);

    // The second area is taken so that a fill which simply selected the first record would fail.
    Settings.Area = first[1]->areadef.Number;
    PUSERRECORD sel = PopulateAreaList(cnr_);
    std::vector<PUSERRECORD> recs = Records(cnr_);
    ASSERT_EQ(recs.size(), first.size());
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel, recs[1]);
    // num is the position counted from 1, so index 1 gives 2.
    EXPECT_EQ(sel->num, 2u);
    for (size_t i = 0; i < recs.size(); i++) {
        EXPECT_EQ(recs[i]->num, i + 1);
        // Compares addresses, not text: the icon text points at the name inside the same record.
        // It therefore stays good exactly as long as the record does.
        EXPECT_EQ(recs[i]->recordCore.pszIcon, recs[i]->areadef.Name);
        EXPECT_EQ(recs[i]->recordCore.cb, sizeof(MINIRECORDCORE));
        // A fill leaves both counters at zero; they get their values from the statistics pass.
        EXPECT_EQ(recs[i]->New, 0u);
        EXPECT_EQ(recs[i]->high, 0u);
        // Exactly one record is both selected and cursored, and the others have neither mark.
        ULONG want = i == 1 ? CRA_SELECTED | CRA_CURSORED : 0;
        EXPECT_EQ(recs[i]->recordCore.flRecordAttr & (CRA_SELECTED | CRA_CURSORED), want) << i;
    }
    /* The reader's selection container holds the same records. */
    EXPECT_EQ(Records(hwndMainArea), recs);

    /* No area of that number: nothing selected. */
    Settings.Area = 65535;
    EXPECT_EQ(PopulateAreaList(cnr_), nullptr);
    auto selected = PVOIDFROMMR(WinSendMsg(cnr_, CM_QUERYRECORDEMPHASIS, MPFROMP(CMA_FIRST),
                                           MPFROMSHORT(CRA_SELECTED)));
    EXPECT_EQ(selected, nullptr);
}

TEST_F(AreaList, ColumnsAreMadeOnceWithTheSplitAfterTheName)
{
    PopulateAreaList(cnr_);
    // The second fill is the point here: it has to find the columns in place and not add another
    // set.
    PopulateAreaList(cnr_);
    CNRINFO ci = Info(cnr_);
    ASSERT_EQ(ci.cFields, ULONG(AREA_CFIELDS));

    struct Col {
        const char *title;
        ULONG offset;
        ULONG flData;
    };
    // The order matters, since the loop below steps through this table and the container's columns
    // together. Titles are compared letter for letter.
    const Col want[] = {
        {"", FIELDOFFSET(USERRECORD, recordCore.hptrIcon), CFA_BITMAPORICON | CFA_RIGHT | CFA_VCENTER},
        {"Name", FIELDOFFSET(USERRECORD, recordCore.pszIcon), CFA_STRING | CFA_LEFT | CFA_VCENTER},
        {"Bechreibung", FIELDOFFSET(USERRECORD, areadef.Description), CFA_STRING | CFA_LEFT},
        {"Path", FIELDOFFSET(USERRECORD, areadef.Path), CFA_STRING | CFA_INVISIBLE},
        {"Address", FIELDOFFSET(USERRECORD, areadef.Address), CFA_STRING | CFA_INVISIBLE},
        {"ForceTo", FIELDOFFSET(USERRECORD, areadef.ForceTo), CFA_STRING | CFA_INVISIBLE},
        {"Flags", FIELDOFFSET(USERRECORD, areadef.Flags), CFA_ULONG | CFA_INVISIBLE},
        {"neu", FIELDOFFSET(USERRECORD, New), CFA_ULONG},
        {"high", FIELDOFFSET(USERRECORD, high), CFA_ULONG},
    };
    auto f = static_cast<PFIELDINFO>(PVOIDFROMMR(WinSendMsg(
        cnr_, CM_QUERYDETAILFIELDINFO, nullptr, MPFROMSHORT(CMA_FIRST))));
    for (const Col &c : want) {
        ASSERT_NE(f, nullptr) << c.title;
        EXPECT_STREQ(static_cast<const char *>(f->pTitleData), c.title);
        EXPECT_EQ(f->offStruct, c.offset) << c.title;
        // The separators are common to all columns, so they are added here and left out of the
        // table.
        EXPECT_EQ(f->flData, c.flData | CFA_SEPARATOR | CFA_HORZSEPARATOR) << c.title;
        EXPECT_EQ(f->flTitle, CFA_CENTER) << c.title;
        if (c.offset == FIELDOFFSET(USERRECORD, recordCore.hptrIcon)) {
            EXPECT_EQ(f->cxWidth, ULONG(AREA_CXICONCOLUMN));
            EXPECT_EQ(ci.pFieldInfoObject, f);
        }
        if (std::strcmp(c.title, "Name") == 0) {
            // The last column of the left half of the split view, which puts the split bar
            // directly after the name.
            EXPECT_EQ(ci.pFieldInfoLast, f);
        }
        f = static_cast<PFIELDINFO>(PVOIDFROMMR(WinSendMsg(
            cnr_, CM_QUERYDETAILFIELDINFO, MPFROMP(f), MPFROMSHORT(CMA_NEXT))));
    }
    // After the nine entries of the table the container has no further column.
    EXPECT_EQ(f, nullptr);
}

TEST_F(AreaList, RefillTakesOldRecordsOutOfBothContainersAndKeepsThemAlive)
{
    PopulateAreaList(cnr_);
    std::vector<PUSERRECORD> old = Records(cnr_);
    ASSERT_FALSE(old.empty());
    // The names are copied as strings, so the later comparison does not depend on the memory under
    // test.
    std::vector<std::string> names;
    for (PUSERRECORD r : old)
        names.push_back(r->areadef.Name);

    // Three refills put several generations between the old records and the current ones.
    for (int i = 0; i < 3; i++)
        PopulateAreaList(cnr_);
    std::vector<PUSERRECORD> now = Records(cnr_);
    EXPECT_EQ(now.size(), old.size());
    /* The selection container does not pile up the old chains. */
    EXPECT_EQ(Records(hwndMainArea), now);

    /* Every old record is still what it was: another window may hold it. */
    for (size_t i = 0; i < old.size(); i++) {
        // Checks that the memory can still be accessed before the fields below are read.
        EXPECT_TRUE(CheckPtr(old[i], sizeof(USERRECORD))) << i;
        EXPECT_EQ(old[i]->num, i + 1);
        EXPECT_EQ(names[i], old[i]->areadef.Name);
        EXPECT_EQ(old[i]->recordCore.pszIcon, old[i]->areadef.Name);
        EXPECT_TRUE(SameArea(old[i], now[i]));
        // Compares with the neighbouring area, and the last one wraps round to the first. SameArea
        // has to tell areas apart, not merely accept any two records.
        EXPECT_FALSE(SameArea(old[i], now[(i + 1) % now.size()]));
    }
}

TEST_F(AreaList, EmptyDefinitionsGiveEmptyContainers)
{
    // Starts from filled containers, so that finding them empty below shows the refill removed the
    // records.
    PopulateAreaList(cnr_);
    ASSERT_FALSE(Records(cnr_).empty());
    std::string saved = SystemPath;
    std::string empty = testkit::TempDir("noareas");
    snprintf(SystemPath, sizeof SystemPath, "%s\\", empty.c_str());
    EXPECT_EQ(PopulateAreaList(cnr_), nullptr);
    EXPECT_TRUE(Records(cnr_).empty());
    EXPECT_TRUE(Records(hwndMainArea).empty());
    // The old path is put back before the temporary directory is removed, so that SystemPath does
    // not name a directory that is gone.
    snprintf(SystemPath, sizeof SystemPath, "%s", saved.c_str());
    testkit::RemoveTree(empty);
}

TEST_F(AreaList, PassSetsTheCountersFromHeaderCountAndLastRead)
{
    PopulateAreaList(cnr_);
    PUSERRECORD set[] = {ByName(cnr_, "LOCAL"), ByName(cnr_, "PRIVATE"),
                         ByName(cnr_, "OS2.DEUTSCH")};
    for (PUSERRECORD r : set)
        ASSERT_NE(r, nullptr);
    /* The caller's array may go once the pass has taken it. */
    std::vector<PUSERRECORD> handed(std::begin(set), std::end(set));
    ASSERT_TRUE(CreateUpdateThread(notify_, handed.data(), ULONG(handed.size())));
    // Overwriting the entries with null shows whether the pass made its own copy: reading the
    // caller's array now would give it null records.
    handed.assign(handed.size(), nullptr);
    ASSERT_TRUE(WaitForWorkDone(1));

    // Each pair is new, then high. LOCAL has 10 - 4 = 6 new; PRIVATE is empty; OS2.DEUTSCH has 5
    // messages with 9 as last read, which gives 0 and not a wrapped 5 - 9.
    const ULONG want[][2] = {{6, 10}, {0, 0}, {0, 5}};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(QueryAreaNew(set[i]), want[i][0]) << set[i]->areadef.Name;
        EXPECT_EQ(QueryAreaHigh(set[i]), want[i][1]) << set[i]->areadef.Name;
    }
    // Once the end has been reported, the pass no longer counts as running.
    EXPECT_FALSE(QueryUpdateThread());
}

TEST_F(AreaList, OnlyItsOwnStopRequestEndsAPass)
{
    testkit::TraceCapture trace;
    ASSERT_TRUE(trace.ok());
    PopulateAreaList(cnr_);
    std::vector<PUSERRECORD> recs = Records(cnr_);
    /* A long pass: the areas again and again. */
    std::vector<PUSERRECORD> set;
    // With at least three areas this makes 12,000 entries or more, so the pass is still busy when
    // the checks below are made.
    for (int i = 0; i < 4000; i++)
        set.insert(set.end(), recs.begin(), recs.end());

    ASSERT_TRUE(CreateUpdateThread(notify_, set.data(), ULONG(set.size())));
    EXPECT_TRUE(QueryUpdateThread());
    /* A second pass is refused while one runs. */
    EXPECT_FALSE(CreateUpdateThread(notify_, set.data(), 1));
    /* What any other thread start does to the start semaphore. */
    ULONG post = 0;
    // Resetting the shared start semaphore must not be taken for a stop request; the running pass
    // has to carry on to its end.
    DosResetEventSem(hevThreadInit, &post);
    ASSERT_TRUE(WaitForWorkDone(1, 60s));
    // The pass traces this text when it is stopped, so its absence shows that the pass ran to the
    // end.
    EXPECT_FALSE(trace.Contains("Semaphore reset oder nicht vorhanden!"));
    // Posted again because the next CreateUpdateThread waits for it.
    DosPostEventSem(hevThreadInit);

    ASSERT_TRUE(CreateUpdateThread(notify_, set.data(), ULONG(set.size())));
    StopUpdateThread();
    // A stopped pass reports its end too, which brings the total to 2.
    ASSERT_TRUE(WaitForWorkDone(2));
    // The text was not in the trace before, so it can only come from the second pass.
    EXPECT_TRUE(trace.Contains("Semaphore reset oder nicht vorhanden!"));
    EXPECT_FALSE(QueryUpdateThread());
    // The pass has already ended here, and waiting for it still has to succeed.
    EXPECT_TRUE(WaitUpdateThread(10000));
}

TEST_F(AreaList, StartWaitsForAnotherStartAndGivesUpAfterTenSeconds)
{
    testkit::TraceCapture trace;
    ASSERT_TRUE(trace.ok());
    PopulateAreaList(cnr_);
    std::vector<PUSERRECORD> recs = Records(cnr_);
    ASSERT_TRUE(CreateUpdateThread(notify_, recs.data(), ULONG(recs.size())));
    // Lets the first pass finish, so that the refusal below comes from the semaphore and not from
    // a pass that is still running.
    ASSERT_TRUE(WaitForWorkDone(1));

    ULONG post = 0;
    DosResetEventSem(hevThreadInit, &post);     /* another start in progress */
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(CreateUpdateThread(notify_, recs.data(), ULONG(recs.size())));
    // A second less than the real limit, to leave room for timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 9s);
    EXPECT_TRUE(trace.Contains("TIMEOUT"));
    // A start that gave up must not leave a pass marked as running.
    EXPECT_FALSE(QueryUpdateThread());
    // The semaphore is global, so it is posted again for the tests that follow.
    DosPostEventSem(hevThreadInit);
}

/* A refresh while a pass writes the counters: the pass writes only into records that live
 * on (run under the address sanitizer to see it). */
TEST_F(AreaList, RefreshDuringAPassFreesNothingThePassUses)
{
    PopulateAreaList(cnr_);
    // These records come from the first fill. The pass goes on writing to them after the refills
    // below have taken them out of the containers.
    std::vector<PUSERRECORD> recs = Records(cnr_);
    std::vector<PUSERRECORD> set;
    for (int i = 0; i < 200; i++)
        set.insert(set.end(), recs.begin(), recs.end());
    ASSERT_TRUE(CreateUpdateThread(notify_, set.data(), ULONG(set.size())));
    int fills = 0;
    // Ends with the pass or after 50 fills, whichever comes first, so a slow pass cannot keep the
    // loop going.
    while (QueryUpdateThread() && fills < 50) {
        PopulateAreaList(cnr_);
        fills++;
    }
    ASSERT_TRUE(WaitForWorkDone(1, 60s));
    // At least one refill has to fall within the pass, or the test would have shown nothing.
    EXPECT_GT(fills, 0);
    PUSERRECORD local = nullptr;
    // Searched among the old records, because by now the containers hold those of a later fill.
    for (PUSERRECORD r : recs)
        if (std::strcmp(r->areadef.Name, "LOCAL") == 0)
            local = r;
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(CheckPtr(local, sizeof(USERRECORD)));
    // The pass wrote its result into the old record although refills had replaced it: LOCAL has 10
    // messages.
    EXPECT_EQ(QueryAreaHigh(local), 10u);
    EXPECT_EQ(Records(hwndMainArea).size(), recs.size());
}

} // namespace
