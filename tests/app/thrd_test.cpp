/* The background worker on a BBS that tools/mkbbs writes: fills of the area list (and the
 * area selection container) and the message list, filtering, sorting and renumbering real
 * containers, and fill requests that overtake each other. */
#include "app/Thrd.h"

#include "app/globals.h"
#include "arealist/arealist.h"
#include "compose/winfunc.h"
#include "msglist/msglist.h"
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "resources/ids.h"
#include "tests/kit/containers.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "diag/printf.h"

namespace {

using namespace std::chrono_literals;

/* What the window that asked for fills heard. */
struct Refreshed {
    PVOID pRecord;
    ULONG ulFill;
    // Answered while the message is handled, so it tells whether a newer fill had been asked for
    // by then. Asking again later could give another answer, so the result is stored.
    BOOL fCurrent;
};
// Guards g_refreshed: the notify window's thread appends to it while the test thread copies and
// clears it.
std::mutex g_mu;
std::vector<Refreshed> g_refreshed;

MRESULT EXPENTRY NotifyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == SM_LISTREFRESHED) {
        std::lock_guard lk(g_mu);
        // IsCurrentFill has to be called here, at the moment of delivery, because a notification
        // can turn stale while it waits in the window's queue.
        g_refreshed.push_back({PVOIDFROMMP(mp1), LONGFROMMP(mp2),
                               IsCurrentFill(hwnd, LONGFROMMP(mp2))});
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Returns a copy made under the lock, so a test can index it at leisure while further
// notifications arrive.
std::vector<Refreshed> Heard()
{
    std::lock_guard lk(g_mu);
    return g_refreshed;
}

/* A comparison that holds the worker until released: requests queue up behind it. */
HEV g_hevRelease = NULLHANDLE;
// Set from inside the comparison, which proves that the worker has reached the sort. Nothing
// clears it afterwards, so a test resets it before each hold.
std::atomic<bool> g_holding{false};
SHORT EXPENTRY HoldingCompare(PMINIRECORDCORE, PMINIRECORDCORE, PVOID)
{
    g_holding = true;
    // The 20 second limit lets the worker go on if a test fails before it posts the semaphore.
    // Once posted, the semaphore stays so, and further comparisons of the same sort pass straight
    // through.
    DosWaitEventSem(g_hevRelease, 20000);
    return 0;
}
// Counts comparisons, not sorts. One sort may add more than one, so DrainWorker only looks for a
// rise.
std::atomic<int> g_passed{0};
SHORT EXPENTRY MarkingCompare(PMINIRECORDCORE, PMINIRECORDCORE, PVOID)
{
    ++g_passed;
    return 0;
}

SHORT EXPENTRY ByNumDown(PMINIRECORDCORE a, PMINIRECORDCORE b, PVOID)
{
    ULONG na = reinterpret_cast<PMSGRECORD>(a)->num, nb = reinterpret_cast<PMSGRECORD>(b)->num;
    // Compares instead of subtracting because the numbers are unsigned: 11 - 12 would wrap to a
    // huge value. For 12 against 11 the result is -1, which puts 12 first.
    return na > nb ? -1 : na < nb ? 1 : 0;
}

// TRUE keeps a record visible and FALSE hides it, so the odd numbers end up with CRA_FILTERED.
BOOL EXPENTRY EvenOnly(PMINIRECORDCORE p, PVOID)
{
    return reinterpret_cast<PMSGRECORD>(p)->num % 2 == 0;
}

std::atomic<int> g_titleUpdates{0};
VOID TitleUpdate(HWND hwndFrame)
{
    // Only calls for the main frame count. SetUp points hwndMainFrame at the plain reader window,
    // so no real frame is needed.
    if (hwndFrame == hwndMainFrame)
        ++g_titleUpdates;
}

class Worker : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        testkit::BbsOptions o;
        o.areaMessages = {{"LOCAL", 12}, {"NETMAIL", 3}};
        bbs_ = new testkit::Bbs(testkit::MakeBbs(o));
        ASSERT_TRUE(bbs_->ok) << bbs_->error;
        CHAR szFail[64];
        // The string library has to be loaded before the texts below can be read from it. Its
        // handle stays in the global hmodString until the suite ends.
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
        for (auto [id, sz] : {std::pair{IDS_SORTLIST, szSortList},
                              std::pair{IDS_FILTERLIST, szFilterList},
                              std::pair{IDS_RENUMBERLIST, szRenumberList}})
            ASSERT_GT(WinLoadString(NULLHANDLE, hmodString, id, CCHSTRING_GLOBAL, sz), 0);
        // Created unposted, so the first comparison that waits on it blocks.
        ASSERT_EQ(DosCreateEventSem(nullptr, &g_hevRelease, 0, FALSE), NO_ERROR);
        ASSERT_TRUE(CreateBackgroundThread());
        EXPECT_FALSE(CreateBackgroundThread()); /* one worker */
        pfnUpdateTitleText = TitleUpdate;
    }
    static void TearDownTestSuite()
    {
        // The worker is stopped before the string module and the BBS directory go, since its fills
        // read the area and message data there.
        DestroyBackgroundThread();
        EXPECT_EQ(hwndObject, NULLHANDLE);
        DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
        testkit::RemoveTree(bbs_->dir);
        delete bbs_;
    }
    void SetUp() override
    {
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs_->dir.c_str());
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        // The extra window words are what make room for QWP_READERAREA, which the tests set on
        // this window.
        WinRegisterClass(hab_, "WorkerTestReader", WinDefWindowProc, 0, CB_READERWORDS);
        hwndMain = WinCreateWindow(HWND_OBJECT, "WorkerTestReader", "", 0, 0, 0, 0, 0,
                                   NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
        hwndMainFrame = hwndMain;
        // Created unowned, so whichever thread asks first can take it.
        ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE), NO_ERROR);
        areas_ = MakeContainer(1020);
        cnr_ = MakeContainer(1030);
        // The notify window lives on a thread of its own. Its queue is served while the test
        // thread sleeps in a wait, and a test can block it without blocking itself.
        notifier_ = std::make_unique<testkit::WindowThread>([this] {
            WinRegisterClass(NULLHANDLE, "WorkerTestNotify", NotifyProc, 0, 4);
            notify_ = WinCreateWindow(HWND_OBJECT, "WorkerTestNotify", "", 0, 0, 0, 0, 0,
                                      NULLHANDLE, HWND_TOP, 2, nullptr, nullptr);
        });
        ASSERT_TRUE(notifier_->ok());
        ASSERT_NE(notify_, NULLHANDLE);
        std::lock_guard lk(g_mu);
        g_refreshed.clear();
        // Both settings are global and a test may leave them set. Zero makes the next test start
        // with no remembered area or message.
        Settings.Area = 0;
        Settings.Message = 0;
    }
    void TearDown() override
    {
        notifier_.reset();
        // Only the tests that call MakeMarker have this container.
        if (marker_ != NULLHANDLE)
            WinDestroyWindow(marker_);
        WinDestroyWindow(cnr_);
        WinDestroyWindow(areas_);
        WinDestroyWindow(hwndMain);
        hwndMain = hwndMainFrame = NULLHANDLE;
        DosCloseMutexSem(hmtxpMsg);
        hmtxpMsg = NULLHANDLE;
        // The queue goes after the windows that were created on this thread, and the anchor block
        // goes last.
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    static HWND MakeContainer(ULONG id) { return testkit::ObjectContainer(id); }

    /* Waits until the notify window has handled everything posted to it so far. */
    void DrainNotifier()
    {
        std::atomic<bool> done{false};
        // The callback goes through the same queue as the notifications, so once the flag is set,
        // whatever was posted ahead of it has been handled.
        notifier_->Post([&] { done = true; });
        ASSERT_TRUE(testkit::WaitUntil([&] { return done.load(); }));
    }

    /* Waits until the worker has done everything asked of it so far. */
    void DrainWorker()
    {
        // Read before the request is posted. Read afterwards, it could already include the marking
        // sort, and the wait would then see no rise.
        const int before = g_passed;
        // The marking sort queues up behind the earlier requests, so its first comparison shows
        // that they are finished. This needs MakeMarker to have run, because without two records
        // nothing is compared.
        ASSERT_TRUE(PostBkThreadMsg(SM_SORTMSGLIST, MPFROMHWND(marker_), MPFROMP(MarkingCompare)));
        ASSERT_TRUE(testkit::WaitUntil([&] { return g_passed > before; }));
    }

    Refreshed FillAndWait(ULONG msg, HWND cnr)
    {
        // Any new notification ends the wait, so no earlier fill may still be outstanding when
        // this is called. The count is taken before the request so that a quick fill is not
        // missed.
        const size_t before = Heard().size();
        EXPECT_TRUE(PostBkThreadMsg(msg, MPFROMHWND(cnr), MPFROMHWND(notify_)));
        EXPECT_TRUE(testkit::WaitUntil([&] { return Heard().size() > before; }));
        return Heard().back();
    }

    static std::vector<PMSGRECORD> Records(HWND cnr)
    {
        return testkit::ContainerRecords<MSGRECORD>(cnr);
    }

    static bool Filtered(HWND cnr, PMSGRECORD r)
    {
        // Walks the chain of filtered records: CMA_FIRST asks for the first one, and after that
        // each record found is the starting point for the next.
        for (auto p = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(WinSendMsg(
                 cnr, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_FILTERED))));
             p != nullptr;
             p = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(WinSendMsg(
                 cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(p), MPFROMSHORT(CRA_FILTERED)))))
            if (p == &r->recordCore)
                return true;
        return false;
    }

    static std::string Title(HWND cnr)
    {
        CNRINFO ci{};
        WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMLONG(sizeof ci));
        // The text is copied into a string while the container still exists. A container without a
        // title gives an empty string.
        return ci.pszCnrTitle != nullptr ? ci.pszCnrTitle : "";
    }

    static ULONG Vnum(PMSGRECORD r)
    {
        // The worker writes the number on its own thread, hence the atomic read.
        return std::atomic_ref<ULONG>(r->vnum).load();
    }

    /* Two records, for the comparisons that hold or mark the worker. */
    void MakeMarker()
    {
        marker_ = MakeContainer(1040);
        // Allocates two linked records with no extra bytes. Two is the least that makes a sort
        // call its comparison.
        auto p = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(
            WinSendMsg(marker_, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMLONG(2))));
        ASSERT_NE(p, nullptr);
        RECORDINSERT ri{};
        ri.cb = sizeof ri;
        ri.pRecordOrder = (PRECORDCORE)CMA_END;
        ri.zOrder = CMA_TOP;
        // Has to match the length of the chain allocated above, since the whole chain is inserted
        // with one message.
        ri.cRecordsInsert = 2;
        WinSendMsg(marker_, CM_INSERTRECORD, MPFROMP(p), MPFROMP(&ri));
    }

    // Runs a fresh fill and looks the area up by its exact name. The record returned belongs to
    // the container, so the caller must not free it.
    PUSERRECORD FillAreas(const char *select)
    {
        Refreshed r = FillAndWait(SM_FILLAREALIST, areas_);
        EXPECT_TRUE(r.fCurrent);
        for (PMSGRECORD p : Records(areas_)) {
            auto a = reinterpret_cast<PUSERRECORD>(p);
            if (std::strcmp(a->areadef.Name, select) == 0)
                return a;
        }
        ADD_FAILURE() << "no area " << select;
        return nullptr;
    }

    static testkit::Bbs *bbs_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND areas_ = NULLHANDLE, cnr_ = NULLHANDLE, marker_ = NULLHANDLE, notify_ = NULLHANDLE;
    std::unique_ptr<testkit::WindowThread> notifier_;
};

testkit::Bbs *Worker::bbs_;

TEST_F(Worker, FillsTheAreaListAndTheSelectionContainerThenTheMessageList)
{
    PUSERRECORD local = FillAreas("LOCAL");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(Heard().back().pRecord, nullptr); /* no area remembered */

    /* The remembered area comes back in the notification, whole (not cut to 32 bits). */
    Settings.Area = local->areadef.Number;
    Refreshed r = FillAndWait(SM_FILLAREALIST, areas_);
    ASSERT_TRUE(r.fCurrent);
    auto area = static_cast<PUSERRECORD>(r.pRecord);
    ASSERT_TRUE(CheckPtr(area, sizeof(USERRECORD)));
    EXPECT_STREQ(area->areadef.Name, "LOCAL");
    // Fill numbers rise by one with each request: if the first fill was n, this one is n + 1.
    EXPECT_EQ(r.ulFill, Heard().front().ulFill + 1);
    EXPECT_EQ(Records(hwndMainArea).size(), Records(areas_).size());
    /* Its title is the resource library's, in the library's language. */
    CHAR szTitle[CCHSTRING_GLOBAL];
    ASSERT_GT(WinLoadString(NULLHANDLE, hmodString, IDS_MAINAREATITLE, sizeof szTitle, szTitle), 0);
    EXPECT_EQ(Title(hwndMainArea), std::string(szTitle));

    // The fill request carries only the container and the window to notify. The area to read comes
    // from this window word, so it has to be set first.
    WinSetWindowPtr(hwndMain, QWP_READERAREA, area);
    Settings.Message = 5;
    r = FillAndWait(SM_FILLMSGLIST, cnr_);
    EXPECT_TRUE(r.fCurrent);
    auto msg = static_cast<PMSGRECORD>(r.pRecord);
    ASSERT_TRUE(CheckPtr(msg, sizeof(MSGRECORD)));
    EXPECT_EQ(msg->num, 5u);
    EXPECT_EQ(Records(cnr_).size(), 12u);
}

TEST_F(Worker, FiltersSortsAndRenumbersARealListKeepingItsTitle)
{
    MakeMarker();
    PUSERRECORD local = FillAreas("LOCAL");
    WinSetWindowPtr(hwndMain, QWP_READERAREA, local);
    FillAndWait(SM_FILLMSGLIST, cnr_);
    CHAR szOwn[] = "LOCAL: 12";
    CNRINFO ci{};
    ci.pszCnrTitle = szOwn;
    // CMA_CNRTITLE limits the change to the title, so the zeroed rest of the structure is not
    // applied.
    WinSendMsg(cnr_, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_CNRTITLE));

    /* A null filter shows everything; renumbering then counts every record. */
    const int updates = g_titleUpdates;
    // These requests name no window to notify, which is why DrainWorker is needed before anything
    // is checked.
    PostBkThreadMsg(SM_FILTERMSGLIST, MPFROMHWND(cnr_), nullptr);
    PostBkThreadMsg(SM_RENUMBERMSGLIST, MPFROMHWND(cnr_), nullptr);
    DrainWorker();
    std::vector<PMSGRECORD> recs = Records(cnr_);
    ASSERT_EQ(recs.size(), 12u);
    for (ULONG i = 0; i < recs.size(); i++) {
        EXPECT_FALSE(Filtered(cnr_, recs[i]));
        EXPECT_EQ(Vnum(recs[i]), i + 1);
    }
    // Filtering and renumbering together cause exactly one title update.
    EXPECT_EQ(g_titleUpdates, updates + 1);

    /* Sorted down by number, filtered to the even ones, renumbered: the shown ones count
     * 1, 2, 3 ... in the new order, the hidden ones keep the numbers they had. */
    PostBkThreadMsg(SM_SORTMSGLIST, MPFROMHWND(cnr_), MPFROMP(ByNumDown));
    PostBkThreadMsg(SM_FILTERMSGLIST, MPFROMHWND(cnr_), MPFROMP(EvenOnly));
    // Renumbering has to come last because it counts the visible records in their current order.
    // Run before the sort or the filter, it would number the old state.
    PostBkThreadMsg(SM_RENUMBERMSGLIST, MPFROMHWND(cnr_), nullptr);
    DrainWorker();
    recs = Records(cnr_);
    ULONG shown = 0;
    for (ULONG i = 0; i < recs.size(); i++) {
        const ULONG num = recs[i]->num;
        EXPECT_EQ(num, 12 - i);
        EXPECT_EQ(Filtered(cnr_, recs[i]), num % 2 != 0);
        // Going down the list, 12 becomes 1, 11 stays 11, 10 becomes 2, and so on until 2 becomes
        // 6. A hidden record keeps its number from the first renumbering, when position and
        // message number were the same.
        EXPECT_EQ(Vnum(recs[i]), num % 2 == 0 ? ++shown : num) << "num " << num;
    }
    EXPECT_EQ(shown, 6u);
    EXPECT_EQ(Title(cnr_), "LOCAL: 12");

    /* Renumbering an empty list does nothing. */
    HWND empty = MakeContainer(1050);
    // Called directly on the test thread, not through the worker, so the return value can be
    // checked.
    EXPECT_FALSE(RenumberContainer(empty));
    WinDestroyWindow(empty);
}

TEST_F(Worker, TwoRefreshRequestsInQuickSuccessionEnterOnlyTheLatestFill)
{
    // Has to exist before the requests are made, or the line about the overtaken fill would not be
    // captured.
    testkit::TraceCapture trace;
    MakeMarker();
    PUSERRECORD local = FillAreas("LOCAL");
    WinSetWindowPtr(hwndMain, QWP_READERAREA, local);
    // The number of the area fill. The four message fills requested below take the numbers from
    // ulBase + 1 to ulBase + 4.
    const ULONG ulBase = Heard().back().ulFill;
    ULONG ul;

    /* Both queued before the worker comes to them: the first is not even run. */
    DosResetEventSem(g_hevRelease, &ul);
    g_holding = false;
    PostBkThreadMsg(SM_SORTMSGLIST, MPFROMHWND(marker_), MPFROMP(HoldingCompare));
    // From here on the worker is stuck in the comparison, so both fills are sure to be waiting
    // together.
    ASSERT_TRUE(testkit::WaitUntil([] { return g_holding.load(); }));
    PostBkThreadMsg(SM_FILLMSGLIST, MPFROMHWND(cnr_), MPFROMHWND(notify_));
    PostBkThreadMsg(SM_FILLMSGLIST, MPFROMHWND(cnr_), MPFROMHWND(notify_));
    DosPostEventSem(g_hevRelease);
    DrainWorker();
    DrainNotifier();
    std::vector<Refreshed> heard = Heard();
    ASSERT_EQ(heard.size(), 2u); /* the area fill and one message fill */
    // A number is taken when a fill is requested, not when it runs. The skipped first request used
    // up ulBase + 1, so the one heard is ulBase + 2.
    EXPECT_EQ(heard[1].ulFill, ulBase + 2);
    EXPECT_TRUE(heard[1].fCurrent);
    EXPECT_TRUE(trace.Contains("overtaken"));
    EXPECT_TRUE(CheckPtr(heard[1].pRecord, sizeof(MSGRECORD)));

    /* The second asked for while the first's notification waits: that one is stale. */
    std::atomic<bool> windowBusy{true};
    HEV hevWindow = NULLHANDLE;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hevWindow, 0, FALSE), NO_ERROR);
    // Blocks the notify window's thread, so notifications pile up in its queue. The callback uses
    // locals of this test by reference, and the DrainNotifier at the end makes sure it has
    // finished with them.
    notifier_->Post([&] { DosWaitEventSem(hevWindow, 20000); windowBusy = false; });
    DosResetEventSem(g_hevRelease, &ul);
    g_holding = false;
    PostBkThreadMsg(SM_FILLMSGLIST, MPFROMHWND(cnr_), MPFROMHWND(notify_));
    PostBkThreadMsg(SM_SORTMSGLIST, MPFROMHWND(marker_), MPFROMP(HoldingCompare));
    // The holding sort was queued behind the third fill. Once it runs, that fill is complete and
    // its notification is waiting at the blocked window.
    ASSERT_TRUE(testkit::WaitUntil([] { return g_holding.load(); }));
    PostBkThreadMsg(SM_FILLMSGLIST, MPFROMHWND(cnr_), MPFROMHWND(notify_));
    DosPostEventSem(g_hevRelease);
    DrainWorker();
    // The window is released only after the worker has finished the fourth fill, so it finds both
    // notifications waiting and judges the older one against the newer request.
    DosPostEventSem(hevWindow);
    DrainNotifier();
    heard = Heard();
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[2].ulFill, ulBase + 3);
    // By the time this was handled the latest request was ulBase + 4, so fill ulBase + 3 no longer
    // counted as current.
    EXPECT_FALSE(heard[2].fCurrent);
    EXPECT_EQ(heard[3].ulFill, ulBase + 4);
    EXPECT_TRUE(heard[3].fCurrent);
    EXPECT_TRUE(CheckPtr(heard[3].pRecord, sizeof(MSGRECORD)));
    DosCloseEventSem(hevWindow);
}

} // namespace
