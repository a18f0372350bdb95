/* Controls telling their owners: a notification posted for the user's input carries a record
 * of its own however many are in flight, and one caused by a thread's message is delivered by
 * that thread, so the display thread goes on while the owner's thread handles it. */
#include "pm/display/display.h"
#include "pm/dos/dosproc.h"
#include "pm/dos/dossem.h"
#include "tests/kit/cnrview.h"
#include "pm/win/pmbook.h"
#include "pm/win/pmcnr.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmwin.h"
#include "pm/win/win_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Handler = std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)>;

constexpr const char kClass[] = "NotifyTest";
constexpr ULONG kPing = WM_USER + 7;

/* Every test window carries its behaviour in window word 0, handed in as control data. */
MRESULT EXPENTRY TestWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE)
        WinSetWindowPtr(hwnd, 0, mp1);
    auto *h = static_cast<Handler *>(WinQueryWindowPtr(hwnd, 0));
    if (h != nullptr && *h)
        return (*h)(hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* A window thread with one object window of the test class, running its loop until WM_QUIT. */
class OwnerThread {
public:
    explicit OwnerThread(Handler h) : handler_(std::move(h))
    {
        thread_ = std::thread([this] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            WinRegisterClass(hab, kClass, TestWndProc, 0, 4);
            HWND hwnd = WinCreateWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                        HWND_TOP, 1, &handler_, nullptr);
            {
                std::lock_guard lk(mu_);
                tid_ = pm::CurrentTid();
                hmq_ = hmq;
                hwnd_ = hwnd;
            }
            cv_.notify_all();
            QMSG qmsg;
            while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
                WinDispatchMsg(hab, &qmsg);
            WinDestroyMsgQueue(hmq);
            WinTerminate(hab);
        });
        std::unique_lock lk(mu_);
        cv_.wait(lk, [this] { return hwnd_ != NULLHANDLE; });
    }
    ~OwnerThread()
    {
        WinPostQueueMsg(hmq_, WM_QUIT, nullptr, nullptr);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }
    TID tid() const { return tid_; }

private:
    Handler handler_;
    std::mutex mu_;
    std::condition_variable cv_;
    HWND hwnd_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    TID tid_ = 0;
    std::thread thread_;
};

/* One anchor block and queue for the whole suite, so the display thread runs throughout. */
class Notify : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = testkit::TempDir("notify");
        setenv("TVREDIT_CONFIG_DIR", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinRegisterClass(hab_, kClass, TestWndProc, 0, 4);
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(dir_);
    }
    static void Drain()
    {
        QMSG qmsg;
        while (WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &qmsg);
    }

    static inline std::string dir_;
    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    testkit::Watchdog watchdog_{std::chrono::seconds(120)};
};

/* One click in an extended-selection container takes the selection off 599 records and puts it
 * on the one clicked: 600 notices in flight at once, each naming its own record. */
TEST_F(Notify, EveryPostedEmphasisNoticeNamesItsOwnRecord)
{
    constexpr ULONG kRecords = 600;
    struct Notice {
        HWND cnr;
        PMINIRECORDCORE record;
        ULONG mask;
    };
    std::vector<Notice> heard;
    Handler owner = [&](HWND, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == CN_EMPHASIS) {
            auto *n = static_cast<PNOTIFYRECORDEMPHASIS>(PVOIDFROMMP(mp2));
            heard.push_back({n->hwndCnr, n->pRecord, n->fEmphasisMask});
        }
        return nullptr;
    };
    const HWND hwndOwner = WinCreateWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                           HWND_TOP, 1, &owner, nullptr);
    const HWND cnr = WinCreateWindow(HWND_DESKTOP, WC_CONTAINER, "",
                                     WS_VISIBLE | CCS_MINIRECORDCORE | CCS_EXTENDSEL, 40, 40,
                                     300, 400, hwndOwner, HWND_TOP, 1020, nullptr, nullptr);
    ASSERT_NE(cnr, NULLHANDLE);
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.flWindowAttr = CV_TEXT;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    auto first = static_cast<PMINIRECORDCORE>(
        PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMLONG(kRecords))));
    ASSERT_NE(first, nullptr);
    std::vector<std::string> names(kRecords);
    std::vector<PMINIRECORDCORE> records;
    for (PMINIRECORDCORE p = first; p != nullptr; p = p->preccNextRecord) {
        names[records.size()] = "Record " + std::to_string(records.size());
        p->pszIcon = names[records.size()].data();
        records.push_back(p);
    }
    RECORDINSERT ri{};
    ri.cb = sizeof ri;
    ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
    ri.zOrder = CMA_TOP;
    ri.cRecordsInsert = kRecords;
    ri.fInvalidateRecord = TRUE;
    ASSERT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri))),
              static_cast<LONG>(kRecords));
    for (PMINIRECORDCORE r : records)
        WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(TRUE, CRA_SELECTED));
    heard.clear();

    ASSERT_TRUE(pm::cnr::testkit::WaitForView(cnr));
    LONG x = 0, y = 0;
    ASSERT_TRUE(pm::cnr::testkit::CellCenter(cnr, 0, -1, x, y));
    ASSERT_TRUE(pm::testkit::InjectClick(cnr, 1, x, y, false));
    /* The click is taken on the display thread; once it has served this no-op after it, the
     * notices are all queued here, none read yet. */
    ASSERT_TRUE(pm::RunOnDisplayThread([] {}));
    EXPECT_TRUE(heard.empty()) << "the user's notices are posted";
    EXPECT_TRUE(testkit::WaitUntil([&] {
        Drain();
        return heard.size() >= kRecords;
    }));

    std::map<PMINIRECORDCORE, std::vector<ULONG>> byRecord;
    for (const Notice &n : heard) {
        EXPECT_EQ(n.cnr, cnr);
        byRecord[n.record].push_back(n.mask);
    }
    EXPECT_EQ(byRecord.size(), kRecords) << "every record named, none twice in its place";
    for (size_t i = 1; i < records.size(); ++i) {
        auto it = byRecord.find(records[i]);
        ASSERT_NE(it, byRecord.end()) << "record " << i;
        EXPECT_EQ(it->second, std::vector<ULONG>{CRA_SELECTED}) << "record " << i;
    }
    ASSERT_EQ(byRecord.count(records[0]), 1u);
    for (ULONG mask : byRecord[records[0]])
        EXPECT_NE(mask & (CRA_SELECTED | CRA_CURSORED), 0u);

    WinDestroyWindow(cnr);
    WinDestroyWindow(hwndOwner);
    Drain();
}

/* A thread that is neither the owner's nor the display's changes an entry field: the field's
 * EN_CHANGE reaches the owner before the change returns to that thread, and while the owner's
 * thread is busy with it the display thread goes on with its own work. */
TEST_F(Notify, AChangeByAThirdThreadIsToldByThatThreadWhileTheDisplayGoesOn)
{
    HEV release;
    ASSERT_EQ(DosCreateEventSem(nullptr, &release, 0, FALSE), NO_ERROR);
    std::atomic<bool> inHandler{false};
    std::atomic<TID> handledOn{0};
    Handler ownerProc = [&](HWND, ULONG msg, MPARAM mp1, MPARAM) -> MRESULT {
        if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == EN_CHANGE && !inHandler.exchange(true)) {
            handledOn = pm::CurrentTid();
            DosWaitEventSem(release, 20000); /* busy, and serving nothing */
        }
        return nullptr;
    };
    OwnerThread owner(ownerProc);

    std::atomic<bool> displayServed{false};
    Handler displayProc = [&](HWND, ULONG msg, MPARAM, MPARAM) -> MRESULT {
        if (msg == kPing)
            displayServed = true;
        return nullptr;
    };
    const HWND onDisplay = pm::CreateDisplayWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0,
                                                   NULLHANDLE, HWND_TOP, 2, &displayProc,
                                                   nullptr);
    ASSERT_NE(onDisplay, NULLHANDLE);
    const HWND entry = WinCreateWindow(HWND_DESKTOP, WC_ENTRYFIELD, "", WS_VISIBLE, 10, 10, 100,
                                       24, owner.hwnd(), HWND_TOP, 77, nullptr, nullptr);
    ASSERT_NE(entry, NULLHANDLE);

    std::atomic<bool> changed{false};
    bool toldBeforeReturn = false;
    std::thread third([&] {
        HAB hab = WinInitialize(0);
        WinSetWindowText(entry, "Sysop");
        toldBeforeReturn = inHandler.load();
        changed = true;
        WinTerminate(hab);
    });
    ASSERT_TRUE(testkit::WaitUntil([&] { return inHandler.load(); }));
    EXPECT_FALSE(changed.load());
    /* Posted work of the display thread is done only by its event loop. */
    ASSERT_TRUE(WinPostMsg(onDisplay, kPing, nullptr, nullptr));
    EXPECT_TRUE(testkit::WaitUntil([&] { return displayServed.load(); }, 5s))
        << "the display thread waited for the owner's thread";

    DosPostEventSem(release);
    third.join();
    EXPECT_TRUE(toldBeforeReturn);
    EXPECT_EQ(handledOn.load(), owner.tid());

    WinDestroyWindow(entry);
    WinDestroyWindow(onDisplay);
    DosCloseEventSem(release);
}

/* A turn asked for by a thread, in a notebook whose owner is a window of another thread: the
 * owner is asked and can stop it, and a turn it lets pass is told before the asking thread's
 * send returns. */
TEST_F(Notify, ANotebookTurnAskedByAThreadIsAskedAndToldBeforeItsSendReturns)
{
    std::atomic<ULONG> veto{0};
    std::vector<USHORT> codes;
    std::mutex codesMu;
    Handler ownerProc = [&](HWND, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg != WM_CONTROL)
            return nullptr;
        {
            std::lock_guard lk(codesMu);
            codes.push_back(SHORT2FROMMP(mp1));
        }
        if (SHORT2FROMMP(mp1) == BKN_PAGESELECTEDPENDING && veto.load() != 0)
            static_cast<PPAGESELECTNOTIFY>(PVOIDFROMMP(mp2))->ulPageIdNew = 0;
        return nullptr;
    };
    OwnerThread owner(ownerProc);
    const HWND book = WinCreateWindow(HWND_DESKTOP, WC_NOTEBOOK, "", WS_VISIBLE, 10, 10, 300,
                                      200, owner.hwnd(), HWND_TOP, 5, nullptr, nullptr);
    ASSERT_NE(book, NULLHANDLE);
    const ULONG one = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr,
                                            MPFROM2SHORT(BKA_MAJOR, BKA_LAST)));
    const ULONG two = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr,
                                            MPFROM2SHORT(BKA_MAJOR, BKA_LAST)));
    ASSERT_NE(two, 0u);
    auto top = [&] {
        return static_cast<ULONG>(
            LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0))));
    };
    ASSERT_EQ(top(), one);
    auto heard = [&] {
        std::lock_guard lk(codesMu);
        std::vector<USHORT> h;
        h.swap(codes);
        return h;
    };
    heard();

    veto = 1;
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(two), nullptr)));
    EXPECT_EQ(heard(), std::vector<USHORT>{BKN_PAGESELECTEDPENDING});
    EXPECT_EQ(top(), one);

    veto = 0;
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(two), nullptr)));
    EXPECT_EQ(heard(), (std::vector<USHORT>{BKN_PAGESELECTEDPENDING, BKN_PAGESELECTED}));
    EXPECT_EQ(top(), two);

    WinDestroyWindow(book);
}

} // namespace
