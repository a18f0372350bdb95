/* The container control's core: records, walks, removal and freeing, emphasis and its
 * notifications, filtering, sorting, columns, container information, the row geometry, and
 * a worker filling a container while other threads walk it and take snapshots. */
#include "pm/dos/dosmem.h"
#include "pm/win/ctl/container_model.h"
#include "pm/win/pmcnr.h"
#include "pm/win/resource.h"
#include "pm/win/win_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using pm::cnr::TakeSnapshot;

// Exercises a container through window messages and checks its records, its order and what its
// owner heard. Fixture helpers wrap the messages: Alloc gets a numbered chain, Insert puts it in,
// and Nums or TakeSnapshot reads the order back. The owner window lives on a thread of its own, so
// its log is shared under a lock and posted notifications have to be waited for. Containers are
// destroyed before their owner. The later tests sort, walk, insert and free from several threads
// at once.
struct TREC {
    // Has to stay the first member: T and the tests treat a PMINIRECORDCORE and a TREC * as the
    // same address.
    MINIRECORDCORE core;
    ULONG num;
    PSZ text;
    CDATE date;
    CTIME time;
    // Text kept inside the record. A string pointer aimed here is readable just as long as the
    // record's own memory is.
    char buf[16];
};
// CM_ALLOCRECORD is told the bytes wanted beyond the record core, not the full record size, so the
// core is taken off.
constexpr ULONG kExtra = sizeof(TREC) - sizeof(MINIRECORDCORE);

// The answer of the record queries to a question that is not valid. It differs from null, which
// says there is no further record, and a walk has to stop on both.
const PMINIRECORDCORE kErr = reinterpret_cast<PMINIRECORDCORE>(static_cast<intptr_t>(-1));

// Holds for records allocated with kExtra; without those extra bytes the fields behind the core
// would lie outside the record.
TREC *T(PMINIRECORDCORE r)
{
    return reinterpret_cast<TREC *>(r);
}

/* The pointer test as the system makes it. */
bool Alive(const void *p, ULONG size)
{
    // The size that comes back counts from p to the end of its record, so a pointer 8 bytes into a
    // TREC passes for sizeof(TREC) - 8 bytes and fails for one more.
    ULONG cb = 0, fl = 0;
    return DosQueryMem(const_cast<void *>(p), &cb, &fl) == 0 && (fl & PAG_COMMIT) != 0 &&
           (fl & PAG_FREE) == 0 && cb >= size;
}

/* What an owner heard, copied while it heard it. */
struct Heard {
    USHORT code;
    PMINIRECORDCORE record;
    // The emphasis bits the notification is about. This and attr stay 0 for codes other than
    // CN_EMPHASIS.
    ULONG mask;
    // The record's attributes at the moment the owner handled the message. By the time a test
    // reads the log the record itself may have changed again.
    ULONG attr;
    // Filled for CN_ENTER and 0 otherwise, so a 0 has meaning only together with that code.
    ULONG fKey;
};

/* The owner: an object window on a thread of its own, logging WM_CONTROL. */
class OwnerThread {
public:
    // Returns once the new thread has published its window, so callers get a usable hwnd() and the
    // destructor has a queue to post to. The wait tests hwnd_ itself, so a notification sent
    // before the wait begins is not lost.
    OwnerThread()
    {
        // Started in the body and not in an initializer, because Run uses the mutex, the condition
        // variable and the handles, which all exist by now.
        thread_ = std::thread([this] { Run(); });
        std::unique_lock lk(mu_);
        cv_.wait(lk, [this] { return hwnd_ != NULLHANDLE; });
    }
    // WM_QUIT makes WinGetMsg return FALSE and so ends the loop in Run, which then destroys window
    // and queue on the thread that made them. The join has to come before the members go, since
    // Proc uses them until then.
    ~OwnerThread()
    {
        WinPostQueueMsg(hmq_, WM_QUIT, nullptr, nullptr);
        thread_.join();
    }
    // Needs no lock: hwnd_ is written once, under mu_, before the constructor's wait can end.
    HWND hwnd() const { return hwnd_; }
    // Hands out a copy, so a test can look through it while more notifications arrive.
    std::vector<Heard> Log()
    {
        std::lock_guard lk(mu_);
        return log_;
    }
    // Lets the next check count from zero. A posted notification still on its way would land in
    // the emptied log, so this suits notifications that were sent.
    void Clear()
    {
        std::lock_guard lk(mu_);
        log_.clear();
    }
    /* Waits until n notifications have arrived (posted ones). */
    bool WaitFor(size_t n)
    {
        // Gives up with false after 20 seconds, so a missing notification fails the test and does
        // not hang it. More than n entries satisfy it as well; a test that wants an exact number
        // has to check the size too.
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, std::chrono::seconds(20), [&] { return log_.size() >= n; });
    }

private:
    static MRESULT EXPENTRY Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
    {
        // The last but one argument of WinCreateWindow arrives as mp1 of WM_CREATE; here it is the
        // OwnerThread. It is kept in the window's own data, and messages that come before it find
        // null there and take the default path.
        if (msg == WM_CREATE)
            WinSetWindowPtr(hwnd, 0, mp1);
        auto *self = static_cast<OwnerThread *>(WinQueryWindowPtr(hwnd, 0));
        if (msg == WM_CONTROL && self != nullptr) {
            // mp1 carries the control's id in its low word and the notification code in its high
            // word.
            Heard h{SHORT2FROMMP(mp1), nullptr, 0, 0, 0};
            // What mp2 points at depends on the code: a structure for emphasis and for enter, and
            // the record itself, possibly null, for the others, such as CN_CONTEXTMENU.
            if (h.code == CN_EMPHASIS) {
                auto *n = static_cast<PNOTIFYRECORDEMPHASIS>(PVOIDFROMMP(mp2));
                h.record = n->pRecord;
                h.mask = n->fEmphasisMask;
                // This follows the record pointer, so a record must not be freed before a posted
                // emphasis notification about it has been handled.
                h.attr = n->pRecord->flRecordAttr;
            } else if (h.code == CN_ENTER) {
                auto *n = static_cast<PNOTIFYRECORDENTER>(PVOIDFROMMP(mp2));
                h.record = n->pRecord;
                h.fKey = n->fKey;
            } else {
                h.record = static_cast<PMINIRECORDCORE>(PVOIDFROMMP(mp2));
            }
            {
                std::lock_guard lk(self->mu_);
                self->log_.push_back(h);
            }
            // Notified after the inner block has released the mutex, so a thread waking in WaitFor
            // can take it at once.
            self->cv_.notify_all();
            return nullptr;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    // Window, queue and message loop all belong to this thread, because a message is handled on
    // the thread that created the window it is for.
    void Run()
    {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "CnrTestOwner", Proc, 0, 4);
        HWND hwnd = WinCreateWindow(HWND_OBJECT, "CnrTestOwner", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                    HWND_TOP, 7, this, nullptr);
        {
            // Both handles are set under the one lock. hwnd_ lets the constructor go on, and from
            // then on the destructor may need hmq_.
            std::lock_guard lk(mu_);
            hmq_ = hmq;
            hwnd_ = hwnd;
        }
        cv_.notify_all();
        QMSG q;
        while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0))
            WinDispatchMsg(hab, &q);
        // Taken down in the reverse order of creation: the window needs its queue, and the queue
        // needs the anchor block.
        WinDestroyWindow(hwnd);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }

    // Guards log_ and the hand-over of hwnd_ and hmq_ from the owner thread to the constructor.
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Heard> log_;
    HWND hwnd_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    std::thread thread_;
};

// Gives each test its own directory and queue, and an owner thread once it is needed. The static
// helpers take the container as an argument and use no fixture state, so the threaded tests call
// them from threads that never made a queue.
class Container : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testkit::TempDir("container");
        // Both variables are set before WinInitialize, so whatever is read or written under them
        // stays in the directory that TearDown removes.
        setenv("TVREDIT_CONFIG_DIR", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        hab_ = WinInitialize(0);
        ASSERT_NE(hab_, NULLHANDLE);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_NE(hmq_, NULLHANDLE);
    }
    void TearDown() override
    {
        // The order matters: the containers go while their owner window still exists, then the
        // owner thread, and last the queue of the thread that made the containers.
        for (HWND h : made_)
            WinDestroyWindow(h);
        owner_.reset();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(dir_);
    }

    /* A container of 200 x 80 pixels: five rows without a title. */
    HWND Make(ULONG style = CCS_MINIRECORDCORE | CCS_EXTENDSEL)
    {
        // The first call starts the owner, and later containers of the same test share it. Its log
        // therefore mixes the notifications of all of them.
        if (!owner_)
            owner_ = std::make_unique<OwnerThread>();
        // The container belongs to the calling thread and its owner to another, so each
        // notification crosses threads.
        HWND h = pm::cnr::CreateContainer(HWND_OBJECT, style, 0, 0, 200, 80, owner_->hwnd(),
                                          1020);
        EXPECT_NE(h, NULLHANDLE);
        made_.push_back(h);
        return h;
    }

    // Allocates a linked chain and numbers it from 1 on. Each call starts at 1 again, so tests
    // that need different numbers in several chains set num themselves. A count of 0 gives an
    // empty vector.
    static std::vector<PMINIRECORDCORE> Alloc(HWND cnr, ULONG n)
    {
        auto r = static_cast<PMINIRECORDCORE>(
            PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMLONG(n))));
        std::vector<PMINIRECORDCORE> v;
        for (; r != nullptr; r = r->preccNextRecord) {
            T(r)->num = static_cast<ULONG>(v.size() + 1);
            v.push_back(r);
        }
        return v;
    }

    // Inserts n records from first on, and no more even if the chain is longer. order is a record
    // to go behind, or CMA_FIRST or CMA_END cast to a pointer. The result is the number of records
    // now in the container, or 0 when the chain is refused.
    static ULONG Insert(HWND cnr, PMINIRECORDCORE first, ULONG n, PVOID order = (PVOID)CMA_END)
    {
        RECORDINSERT ri{};
        ri.cb = sizeof ri;
        ri.pRecordOrder = static_cast<PRECORDCORE>(order);
        ri.zOrder = CMA_TOP;
        ri.cRecordsInsert = n;
        ri.fInvalidateRecord = TRUE;
        return LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri)));
    }

    // ref is null for CMA_FIRST and CMA_LAST, and the record to step from for the other commands.
    // The answer is a record, null at the end, or kErr.
    static PMINIRECORDCORE Query(HWND cnr, PVOID ref, USHORT cmd)
    {
        return static_cast<PMINIRECORDCORE>(PVOIDFROMMR(
            WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(ref), MPFROM2SHORT(cmd, CMA_ITEMORDER))));
    }

    /* The nums in item order, walked as the system walks. */
    static std::vector<ULONG> Nums(HWND cnr)
    {
        std::vector<ULONG> v;
        // Besides null the loop stops at kErr, which T would otherwise follow as if it were a
        // record.
        for (PMINIRECORDCORE r = Query(cnr, nullptr, CMA_FIRST); r != nullptr && r != kErr;
             r = Query(cnr, r, CMA_NEXT))
            v.push_back(T(r)->num);
        return v;
    }

    // mask names the bits to touch and on says whether they are set or cleared; bits outside the
    // mask stay. A null record means the container itself.
    static BOOL Emph(HWND cnr, PMINIRECORDCORE r, bool on, ULONG mask)
    {
        return LONGFROMMR(
            WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(on ? 1 : 0, mask)));
    }

    // Returns the number of records left, or 0xFFFFFFFF when refused. recs must not be empty,
    // because a count of 0 asks the container to remove everything. It is taken by value so a
    // braced list can be passed and still gives the writable array the message wants.
    static ULONG Remove(HWND cnr, std::vector<PMINIRECORDCORE> recs, USHORT flags)
    {
        return LONGFROMMR(WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(recs.data()),
                                     MPFROM2SHORT(recs.size(), flags)));
    }

    std::string dir_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    std::unique_ptr<OwnerThread> owner_;
    std::vector<HWND> made_;
};

SHORT EXPENTRY ByNum(PMINIRECORDCORE a, PMINIRECORDCORE b, PVOID)
{
    // Compared and not subtracted, because num is unsigned: 1 - 2 would wrap to a large number.
    return T(a)->num < T(b)->num ? -1 : T(a)->num > T(b)->num ? 1 : 0;
}

/* Descending by num / 10, so records of one decade are equal. */
SHORT EXPENTRY ByDecadeDown(PMINIRECORDCORE a, PMINIRECORDCORE b, PVOID)
{
    // Integer division makes the ties: 11 and 12 both give 1, and 21 and 22 both give 2, so either
    // of the latter goes before either of the former.
    const ULONG da = T(a)->num / 10, db = T(b)->num / 10;
    return da > db ? -1 : da < db ? 1 : 0;
}

// BuiltinValue looks a style up by its name and answers with an optional, so a name it does not
// know fails the comparison and does not pass as 0.
TEST_F(Container, StylesHaveTheValuesOfTheResourceScripts)
{
    const std::pair<const char *, ULONG> styles[] = {
        {"CCS_EXTENDSEL", CCS_EXTENDSEL},       {"CCS_MULTIPLESEL", CCS_MULTIPLESEL},
        {"CCS_SINGLESEL", CCS_SINGLESEL},       {"CCS_AUTOPOSITION", CCS_AUTOPOSITION},
        {"CCS_VERIFYPOINTERS", CCS_VERIFYPOINTERS}, {"CCS_READONLY", CCS_READONLY},
        {"CCS_MINIRECORDCORE", CCS_MINIRECORDCORE},
    };
    for (auto [name, value] : styles)
        EXPECT_EQ(pm::res::BuiltinValue(name), std::optional<ULONG>(value)) << name;
}

TEST_F(Container, AllocatedChainIsZeroedLinkedAndPassesThePointerTest)
{
    HWND cnr = Make();
    std::vector<PMINIRECORDCORE> v = Alloc(cnr, 3);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2]->preccNextRecord, nullptr);
    for (PMINIRECORDCORE r : v) {
        // cb gives the size of the core alone; the bytes asked for with kExtra are not counted in
        // it.
        EXPECT_EQ(r->cb, sizeof(MINIRECORDCORE));
        EXPECT_EQ(r->flRecordAttr, 0u);
        EXPECT_EQ(T(r)->text, nullptr);
        // The whole TREC must pass, extra bytes included, as a client writes its own fields there.
        EXPECT_TRUE(Alive(r, sizeof(TREC)));
    }
    EXPECT_EQ(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMLONG(0)), nullptr);
    /* Nothing inserted yet: first and last are null. */
    EXPECT_EQ(Query(cnr, nullptr, CMA_FIRST), nullptr);
    EXPECT_EQ(Query(cnr, nullptr, CMA_LAST), nullptr);
}

TEST_F(Container, InsertPositionsAndTheAnswersOfTheWalk)
{
    HWND cnr = Make();
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 3); /* 1 2 3 */
    ASSERT_EQ(Insert(cnr, a[0], 3), 3u);
    std::vector<PMINIRECORDCORE> b = Alloc(cnr, 2);
    T(b[0])->num = 10;
    T(b[1])->num = 11;
    ASSERT_EQ(Insert(cnr, b[0], 2, (PVOID)CMA_FIRST), 5u); /* the chain keeps its order */
    std::vector<PMINIRECORDCORE> c = Alloc(cnr, 1);
    T(c[0])->num = 20;
    ASSERT_EQ(Insert(cnr, c[0], 1, a[1]), 6u); /* after record 2 */
    // The order grew from 1 2 3 to 10 11 1 2 3, and record 20 then went in behind a[1], which is
    // number 2.
    EXPECT_EQ(Nums(cnr), (std::vector<ULONG>{10, 11, 1, 2, 20, 3}));

    std::vector<PMINIRECORDCORE> loose = Alloc(cnr, 1);
    // want keeps two answers apart: null where the question is valid but there is no such record,
    // kErr where the reference or the command is not accepted.
    struct Case {
        const char *what;
        PVOID ref;
        USHORT cmd;
        PMINIRECORDCORE want;
    } cases[] = {
        {"first", nullptr, CMA_FIRST, b[0]},
        {"last", nullptr, CMA_LAST, a[2]},
        {"next of last", a[2], CMA_NEXT, nullptr},
        {"prev of first", b[0], CMA_PREV, nullptr},
        {"prev of 20", c[0], CMA_PREV, a[1]},
        {"next of a record not inserted", loose[0], CMA_NEXT, kErr},
        {"next of null", nullptr, CMA_NEXT, kErr},
        {"no such command", a[0], 0x7777, kErr},
        {"children of a record", a[0], CMA_FIRSTCHILD, nullptr},
    };
    for (const Case &k : cases)
        EXPECT_EQ(Query(cnr, k.ref, k.cmd), k.want) << k.what;

    /* A record already in the container, an unknown position and a parent are refused. */
    EXPECT_EQ(Insert(cnr, a[0], 1), 0u);
    EXPECT_EQ(Insert(cnr, loose[0], 1, loose[0]), 0u);
    // loose[0] and the position are both acceptable here, so the parent a[0] is what the refusal
    // has to come from.
    RECORDINSERT ri{sizeof ri, (PRECORDCORE)CMA_END, a[0], TRUE, CMA_TOP, 1};
    EXPECT_EQ(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(loose[0]), MPFROMP(&ri)), nullptr);
    EXPECT_EQ(Nums(cnr).size(), 6u);
}

SHORT EXPENTRY ByNumDown(PMINIRECORDCORE a, PMINIRECORDCORE b, PVOID)
{
    // ByNum returns -1, 0 or 1, so its negation is the exact opposite order and ties stay ties.
    return -ByNum(a, b, nullptr);
}

/* The walks guess each next record at the distance of the step before and take the guess only
 * when the link agrees: whatever way the order runs through memory, every walk (forward,
 * backward, the snapshot's) gives the order itself. */
TEST_F(Container, WalksGiveTheOrderHoweverItRunsThroughMemory)
{
    constexpr ULONG kN = 700; /* longer than what a walk reads ahead at once */
    struct Case {
        const char *what;
        /* Fills cnr (other: a second container to use) and says the order it should have. */
        std::function<std::vector<PMINIRECORDCORE>(HWND cnr, HWND other)> make;
    };
    const Case cases[] = {
        {"one chain as allocated",
         [](HWND c, HWND) {
             std::vector<PMINIRECORDCORE> a = Alloc(c, kN);
             Insert(c, a[0], kN);
             return a;
         }},
        {"sorted backwards",
         [](HWND c, HWND) {
             std::vector<PMINIRECORDCORE> a = Alloc(c, kN);
             Insert(c, a[0], kN);
             WinSendMsg(c, CM_SORTRECORD, MPFROMP((PVOID)ByNumDown), nullptr);
             // The numbers 1 to 700 are all different, so sorting downwards gives exactly the
             // reverse of the allocated order.
             return std::vector<PMINIRECORDCORE>(a.rbegin(), a.rend());
         }},
        {"two chains woven together",
         [](HWND c, HWND) {
             std::vector<PMINIRECORDCORE> a = Alloc(c, kN / 2), b = Alloc(c, kN / 2);
             Insert(c, a[0], kN / 2);
             std::vector<PMINIRECORDCORE> want;
             for (ULONG i = 0; i < kN / 2; ++i) {
                 // Each b[i] goes in behind a[i], giving a0 b0 a1 b1 and so on. Every step then
                 // jumps from one allocation to the other, and the distance of the last step says
                 // little about the next.
                 Insert(c, b[i], 1, a[i]);
                 want.push_back(a[i]);
                 want.push_back(b[i]);
             }
             return want;
         }},
        {"a chain with holes",
         [](HWND c, HWND) {
             std::vector<PMINIRECORDCORE> a = Alloc(c, kN), want, gone;
             Insert(c, a[0], kN);
             // Takes out each index that leaves 3 when divided by 7 and the whole run from 301 to
             // 339. That is 100 + 39 - 6 = 133 records, so the walk meets single gaps and one wide
             // gap among the 567 left.
             for (ULONG i = 0; i < kN; ++i)
                 (i % 7 == 3 || (i > 300 && i < 340) ? gone : want).push_back(a[i]);
             Remove(c, gone, CMA_FREE);
             return want;
         }},
        {"held from another container, backwards",
         [](HWND c, HWND other) {
             std::vector<PMINIRECORDCORE> a = Alloc(other, kN);
             Insert(other, a[0], kN);
             // Pushing each record to the front reverses the order. The records also stay in the
             // other container, so each has different neighbours in the two.
             for (PMINIRECORDCORE r : a)
                 Insert(c, r, 1, (PVOID)CMA_FIRST);
             return std::vector<PMINIRECORDCORE>(a.rbegin(), a.rend());
         }},
    };
    for (const Case &k : cases) {
        HWND cnr = Make();
        HWND other = Make();
        const std::vector<PMINIRECORDCORE> want = k.make(cnr, other);
        // A short expected list would prove little about reading ahead, so the case has to leave
        // more than 350 records.
        ASSERT_GT(want.size(), kN / 2) << k.what;

        // The same order is read three ways: by next, by previous and through a snapshot. Records
        // are compared by pointer, which also tells equal numbers from two chains apart.
        std::vector<PMINIRECORDCORE> forward, backward, shown;
        for (PMINIRECORDCORE r = Query(cnr, nullptr, CMA_FIRST); r != nullptr && r != kErr;
             r = Query(cnr, r, CMA_NEXT))
            forward.push_back(r);
        for (PMINIRECORDCORE r = Query(cnr, nullptr, CMA_LAST); r != nullptr && r != kErr;
             r = Query(cnr, r, CMA_PREV))
            backward.push_back(r);
        const pm::cnr::Snapshot snap = TakeSnapshot(cnr);
        for (const pm::cnr::Entry &e : snap->shown)
            shown.push_back(e.record);
        EXPECT_EQ(forward, want) << k.what;
        EXPECT_EQ(backward, std::vector<PMINIRECORDCORE>(want.rbegin(), want.rend())) << k.what;
        EXPECT_EQ(shown, want) << k.what;
    }
}

/* A walk reads ahead of where it is; whatever changes between two of its steps, the next step
 * answers from the container as it is then, never with a record that went. */
TEST_F(Container, WalkFollowsChangesMadeBetweenItsSteps)
{
    // Each case changes the container after the walk has reached record 3; after then names the
    // answer to the next step, chosen from the records of the case.
    struct Case {
        const char *what;
        std::function<void(HWND, const std::vector<PMINIRECORDCORE> &)> change;
        PMINIRECORDCORE (*after)(const std::vector<PMINIRECORDCORE> &); /* next of record 3 */
    };
    const Case cases[] = {
        {"the next record removed and freed",
         [](HWND c, const std::vector<PMINIRECORDCORE> &a) { Remove(c, {a[3]}, CMA_FREE); },
         [](const std::vector<PMINIRECORDCORE> &a) { return a[4]; }},
        {"a record inserted after it",
         [](HWND c, const std::vector<PMINIRECORDCORE> &a) { Insert(c, a[40], 1, a[2]); },
         [](const std::vector<PMINIRECORDCORE> &a) { return a[40]; }},
        {"sorted the other way",
         [](HWND c, const std::vector<PMINIRECORDCORE> &) {
             // ByNum with its arguments swapped sorts downwards, so record 3 is now followed by 2,
             // which is a[1]. The lambda captures nothing and can therefore be passed as a plain
             // function pointer.
             PFNCNRSORT down = [](PMINIRECORDCORE x, PMINIRECORDCORE y, PVOID) -> SHORT {
                 return ByNum(y, x, nullptr);
             };
             WinSendMsg(c, CM_SORTRECORD, MPFROMP((PVOID)down), nullptr);
         },
         [](const std::vector<PMINIRECORDCORE> &a) { return a[1]; }},
        {"everything removed",
         [](HWND c, const std::vector<PMINIRECORDCORE> &) {
             // No free is asked for, so record 3 still exists but is in no container. The step
             // from it is an invalid question and gets kErr, not the null of an ended walk.
             WinSendMsg(c, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, 0));
         },
         [](const std::vector<PMINIRECORDCORE> &) { return kErr; }},
        /* The window is no container any more, whatever took the place of its state. */
        {"the container destroyed, a new one filled",
         [this](HWND c, const std::vector<PMINIRECORDCORE> &) {
             // The next step still goes to the old handle. A message to a window that is gone
             // answers null, so the expected value is null and not kErr.
             WinDestroyWindow(c);
             HWND next = Make();
             std::vector<PMINIRECORDCORE> b = Alloc(next, 40);
             Insert(next, b[0], 40);
         },
         [](const std::vector<PMINIRECORDCORE> &) { return PMINIRECORDCORE{}; }},
    };
    for (const Case &k : cases) {
        HWND cnr = Make();
        std::vector<PMINIRECORDCORE> a = Alloc(cnr, 41); /* 1 .. 41, 41 kept out */
        ASSERT_EQ(Insert(cnr, a[0], 40), 40u);
        // The first query and two steps after it put the walk on record 3 with whatever it has
        // read ahead, and the change comes only then.
        PMINIRECORDCORE r = Query(cnr, nullptr, CMA_FIRST);
        for (int i = 0; i < 2; ++i)
            r = Query(cnr, r, CMA_NEXT);
        ASSERT_EQ(r, a[2]) << k.what;
        k.change(cnr, a);
        EXPECT_EQ(Query(cnr, r, CMA_NEXT), k.after(a)) << k.what;
    }

    /* Two containers walked in turns by one thread, forwards and backwards. */
    HWND one = Make(), two = Make();
    std::vector<PMINIRECORDCORE> a = Alloc(one, 300), b = Alloc(two, 300);
    Insert(one, a[0], 300);
    Insert(two, b[0], 300);
    PMINIRECORDCORE ra = Query(one, nullptr, CMA_FIRST), rb = Query(two, nullptr, CMA_LAST);
    // 299 steps take each walk from one end to the other: ra runs from a[1] to a[299] and rb from
    // b[298] down to b[0]. Alternating them means neither can lean on what the other's last step
    // left behind.
    for (int i = 0; i < 299; ++i) {
        ra = Query(one, ra, CMA_NEXT);
        rb = Query(two, rb, CMA_PREV);
        ASSERT_EQ(ra, a[i + 1]);
        ASSERT_EQ(rb, b[298 - i]);
    }
    EXPECT_EQ(Query(one, ra, CMA_NEXT), nullptr);
    EXPECT_EQ(Query(two, rb, CMA_PREV), nullptr);
    EXPECT_EQ(Query(one, b[5], CMA_NEXT), kErr) << "a record of the other container";

    /* A record the walk of one container was just answered with, asked of another container
     * that holds it in the other order. */
    HWND back = Make();
    for (PMINIRECORDCORE r : a)
        Insert(back, r, 1, (PVOID)CMA_FIRST);
    ra = Query(one, nullptr, CMA_FIRST);
    for (int i = 0; i < 5; ++i)
        ra = Query(one, ra, CMA_NEXT);
    ASSERT_EQ(ra, a[5]);
    // back holds the records of one in reverse, so the same record a[5] is followed by a[4] here
    // and by a[6] in one. An answer remembered by record alone would be wrong in one of them.
    EXPECT_EQ(Query(back, ra, CMA_NEXT), a[4]);
    EXPECT_EQ(Query(one, ra, CMA_NEXT), a[6]);
    EXPECT_EQ(Query(back, ra, CMA_PREV), a[6]);
}

TEST_F(Container, SortFunctionOrdersInsertionsAndSortRecordIsStable)
{
    HWND cnr = Make();
    CNRINFO ci{};
    ci.pSortRecord = (PVOID)ByNum;
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_PSORTRECORD))));
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 3);
    T(a[0])->num = 5;
    T(a[1])->num = 1;
    T(a[2])->num = 3;
    Insert(cnr, a[0], 3, (PVOID)CMA_FIRST); /* the order asked for does not count */
    EXPECT_EQ(Nums(cnr), (std::vector<ULONG>{1, 3, 5}));
    std::vector<PMINIRECORDCORE> b = Alloc(cnr, 2);
    T(b[0])->num = 3; /* equal to one there: goes behind it */
    T(b[1])->num = 2;
    Insert(cnr, b[0], 2);
    EXPECT_EQ(Nums(cnr), (std::vector<ULONG>{1, 2, 3, 3, 5}));
    // The numbers cannot show which of the two 3s comes first. The pointers can: a[2] was there
    // before, and b[0] has to follow it.
    EXPECT_EQ(Query(cnr, a[2], CMA_NEXT), b[0]);

    /* 11 12 21 22 inserted as 12 11 22 21 (no sort function now), sorted by decade down:
     * equal records keep their order. */
    HWND second = Make();
    std::vector<PMINIRECORDCORE> d = Alloc(second, 4);
    const ULONG nums[] = {12, 11, 22, 21};
    for (int i = 0; i < 4; ++i)
        T(d[i])->num = nums[i];
    Insert(second, d[0], 4);
    // The decades of 12 11 22 21 are 1 1 2 2. Sorted downwards, the pair 22 21 moves ahead of 12
    // 11, and within each pair the order stays, although neither is ascending.
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(second, CM_SORTRECORD, MPFROMP((PVOID)ByDecadeDown), nullptr)));
    EXPECT_EQ(Nums(second), (std::vector<ULONG>{22, 21, 12, 11}));
    // This container has no sort function of its own either, so a sort message without one has
    // nothing to sort by and fails.
    EXPECT_EQ(WinSendMsg(second, CM_SORTRECORD, nullptr, nullptr), nullptr);
}

TEST_F(Container, RemovalWithAndWithoutFree)
{
    HWND cnr = Make();
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 4);
    Insert(cnr, a[0], 4);

    // The answer is the number of records left, here 4 - 1. CMA_INVALIDATE does not free, unlike
    // CMA_FREE further down.
    EXPECT_EQ(Remove(cnr, {a[1]}, CMA_INVALIDATE), 3u);
    EXPECT_TRUE(Alive(a[1], sizeof(TREC))) << "removed, not freed";
    EXPECT_EQ(Query(cnr, a[1], CMA_NEXT), kErr);
    EXPECT_EQ(Insert(cnr, a[1], 1), 4u) << "can go in again";

    EXPECT_EQ(Remove(cnr, {a[2]}, CMA_FREE), 3u);
    EXPECT_FALSE(Alive(a[2], sizeof(TREC))) << "dead for the pointer test at once";
    // The record is already freed, so it has to be recognised as missing without its memory being
    // read.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(&a[2]), MPFROM2SHORT(1, CMA_FREE))),
              0xFFFFFFFFu)
        << "a record that is not there";

    /* A record not inserted anywhere is freed with CM_FREERECORD; an inserted one is not. */
    std::vector<PMINIRECORDCORE> loose = Alloc(cnr, 1);
    // a[0] is still in the container, and a record somebody shows must not be freed under it.
    // loose[0] was allocated but never inserted, so it may go.
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(cnr, CM_FREERECORD, MPFROMP(&a[0]), MPFROMSHORT(1))));
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(cnr, CM_FREERECORD, MPFROMP(&loose[0]), MPFROMSHORT(1))));
    EXPECT_FALSE(Alive(loose[0], sizeof(TREC)));

    /* All of them: count 0, no array. */
    EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE))), 0u);
    for (PMINIRECORDCORE r : {a[0], a[1], a[3]})
        EXPECT_FALSE(Alive(r, sizeof(TREC)));
    EXPECT_EQ(Query(cnr, nullptr, CMA_FIRST), nullptr);
    CNRINFO ci{};
    WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
    EXPECT_EQ(ci.cRecords, 0u);
}

TEST_F(Container, RecordInTwoContainersLivesUntilBothLetGo)
{
    HWND list = Make();
    HWND other = Make(CCS_MINIRECORDCORE | CCS_SINGLESEL);
    std::vector<PMINIRECORDCORE> a = Alloc(list, 2);
    Insert(list, a[0], 2);
    Insert(other, a[0], 2);
    // The free is asked for here but put off, because the other container still holds both
    // records.
    WinSendMsg(list, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
    EXPECT_TRUE(Alive(a[0], sizeof(TREC))) << "the other container still shows it";
    EXPECT_EQ(Nums(other), (std::vector<ULONG>{1, 2}));
    // No free flag this time. The earlier request stays with the record, so the last container to
    // let go of it frees it.
    Remove(other, {a[0]}, 0);
    EXPECT_FALSE(Alive(a[0], sizeof(TREC))) << "freed once nobody holds it";
    EXPECT_TRUE(Alive(a[1], sizeof(TREC)));
    WinDestroyWindow(other);
    // other was made last, so this takes it off the list of windows TearDown would destroy.
    made_.pop_back();
    EXPECT_FALSE(Alive(a[1], sizeof(TREC))) << "a destroyed container lets go of its records";
}

/* A chain comes from one allocation; each of its records still lives and dies on its own. */
TEST_F(Container, RecordsOfOneChainAreFreedOneByOne)
{
    HWND cnr = Make();
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 5);
    Insert(cnr, a[0], 5);
    // Removing two records in one message from the middle leaves live records on both sides of
    // each freed one, all from the same allocation.
    Remove(cnr, {a[1], a[3]}, CMA_FREE);
    for (int i : {1, 3})
        EXPECT_FALSE(Alive(a[i], sizeof(TREC))) << i;
    for (int i : {0, 2, 4})
        EXPECT_TRUE(Alive(a[i], sizeof(TREC))) << i;
    // From 8 bytes inside the record sizeof(TREC) - 8 bytes remain. One byte more has to fail even
    // though the chain's allocation goes on behind it.
    const char *inside = reinterpret_cast<const char *>(a[2]) + 8;
    EXPECT_TRUE(Alive(inside, sizeof(TREC) - 8)) << "the rest of a live record";
    EXPECT_FALSE(Alive(inside, sizeof(TREC) - 7)) << "not beyond its end";
    EXPECT_EQ(Nums(cnr), (std::vector<ULONG>{1, 3, 5}));
    EXPECT_EQ(Query(cnr, a[1], CMA_NEXT), kErr) << "a freed record is not asked about";
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(cnr, CM_FREERECORD, MPFROMP(&a[3]), MPFROMSHORT(1))));

    /* The system may link records of two allocations into one chain. */
    std::vector<PMINIRECORDCORE> b = Alloc(cnr, 1);
    std::vector<PMINIRECORDCORE> c = Alloc(cnr, 1);
    T(b[0])->num = 7;
    T(c[0])->num = 8;
    // Each record came from its own call and has no successor, so the link is made by hand. Three
    // records are left in the container and two join, hence the 5.
    b[0]->preccNextRecord = c[0];
    EXPECT_EQ(Insert(cnr, b[0], 2, a[0]), 5u);
    EXPECT_EQ(Nums(cnr), (std::vector<ULONG>{1, 7, 8, 3, 5}));
    WinSendMsg(cnr, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
    for (PMINIRECORDCORE r : {a[0], a[2], a[4], b[0], c[0]})
        EXPECT_FALSE(Alive(r, sizeof(TREC)));
}

/* Pointers that are no record of this container are refused without being followed, and a
 * refused chain leaves the container as it was. */
TEST_F(Container, ForeignPointersAndRefusedChainsChangeNothing)
{
    HWND cnr = Make();
    HWND other = Make();
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 3);
    Insert(cnr, a[0], 1);
    std::vector<PMINIRECORDCORE> b = Alloc(cnr, 3);
    // Number 2 of this chain sits in the other container. That alone is no reason to refuse it
    // later, as its insertion at the end shows.
    Insert(other, b[1], 1);

    TREC onStack{};
    // With a proper cb the contents look like a record, so its address has to give it away.
    onStack.core.cb = sizeof(MINIRECORDCORE);
    // An address in the middle of a live record: the memory is there, but no record begins at it.
    PMINIRECORDCORE inside = reinterpret_cast<PMINIRECORDCORE>(reinterpret_cast<char *>(a[0]) + 16);
    for (PMINIRECORDCORE p : {&onStack.core, inside}) {
        EXPECT_EQ(Insert(cnr, p, 1), 0u);
        EXPECT_EQ(Query(cnr, p, CMA_NEXT), kErr);
        EXPECT_EQ(Query(cnr, p, CMA_PREV), kErr);
        EXPECT_FALSE(Emph(cnr, p, true, CRA_SELECTED));
        EXPECT_EQ(Remove(cnr, {p}, 0), 0xFFFFFFFFu);
    }

    /* Chains that fail part-way: the record already here, a record named twice (a loop), a
     * record that is no record. */
    b[2]->preccNextRecord = a[0];
    EXPECT_EQ(Insert(cnr, b[2], 2), 0u) << "its second record is here already";
    // a[1] and a[2] now point at each other, so a chain of three from a[1] arrives at a[1] again
    // as its third record.
    a[2]->preccNextRecord = a[1];
    a[1]->preccNextRecord = a[2];
    EXPECT_EQ(Insert(cnr, a[1], 3), 0u) << "a loop";
    // The first record of this chain is good and the second is not. b[0] must not remain inserted
    // after the refusal.
    b[0]->preccNextRecord = &onStack.core;
    EXPECT_EQ(Insert(cnr, b[0], 2), 0u);
    EXPECT_EQ(Nums(cnr), (std::vector<ULONG>{1}));
    EXPECT_EQ(Nums(other), (std::vector<ULONG>{2}));

    /* Each of them goes in afterwards, one held by the other container too. */
    for (PMINIRECORDCORE r : {a[1], a[2], b[0], b[1], b[2]})
        EXPECT_GT(Insert(cnr, r, 1), 0u);
    // The five went in with a count of 1 each, so the links left over from the refused chains were
    // not followed. Both chains are numbered 1 to 3, hence the repeated numbers.
    EXPECT_EQ(Nums(cnr), (std::vector<ULONG>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(Nums(other), (std::vector<ULONG>{2}));
}

/* A record's place in every container it sits in, while it moves between them. */
TEST_F(Container, RecordsMovingBetweenThreeContainersKeepEveryOrder)
{
    HWND one = Make();
    HWND two = Make();
    HWND three = Make();
    std::vector<PMINIRECORDCORE> a = Alloc(one, 4);
    Insert(one, a[0], 4);
    Insert(two, a[0], 4);
    // one shrinks to 1 4 and becomes 3 1 4 when a[2] comes back at the front. three receives 3 and
    // then 2, against their order in two, so the same pair has different neighbours in each
    // container.
    Remove(one, {a[1], a[2]}, 0);
    Insert(three, a[2], 1);
    Insert(three, a[1], 1);
    Insert(one, a[2], 1, (PVOID)CMA_FIRST);
    Remove(two, {a[0]}, CMA_FREE);
    EXPECT_TRUE(Alive(a[0], sizeof(TREC))) << "one still holds it";
    EXPECT_EQ(Nums(one), (std::vector<ULONG>{3, 1, 4}));
    EXPECT_EQ(Nums(two), (std::vector<ULONG>{2, 3, 4}));
    EXPECT_EQ(Nums(three), (std::vector<ULONG>{3, 2}));
    EXPECT_EQ(Query(three, a[2], CMA_NEXT), a[1]);
    EXPECT_EQ(Query(two, a[3], CMA_PREV), a[2]);
    EXPECT_EQ(Query(one, a[3], CMA_PREV), a[0]);

    // The numbers are all below 10 and so share decade 0. With every record equal, a stable sort
    // has to leave the order of two alone.
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(two, CM_SORTRECORD, MPFROMP((PVOID)ByDecadeDown), nullptr)));
    // The removal from two asked for the free; this one does not, but one was the last container
    // holding the record.
    Remove(one, {a[0]}, 0);
    EXPECT_FALSE(Alive(a[0], sizeof(TREC))) << "asked to be freed, and now nobody holds it";
    WinDestroyWindow(one);
    // one was made first and so stands at the front of the list TearDown goes through.
    made_.erase(made_.begin());
    EXPECT_TRUE(Alive(a[3], sizeof(TREC))) << "two holds it";
    EXPECT_EQ(Nums(two), (std::vector<ULONG>{2, 3, 4}));
    EXPECT_EQ(Nums(three), (std::vector<ULONG>{3, 2}));
}

TEST_F(Container, SnapshotKeepsFreedRecordsReadable)
{
    HWND cnr = Make();
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 3);
    for (PMINIRECORDCORE r : a) {
        std::snprintf(T(r)->buf, sizeof T(r)->buf, "rec %u", T(r)->num);
        // The subject points into the record itself. Reading it through the old snapshot later
        // therefore shows that the record's memory is still there, not just the pointer.
        r->pszIcon = T(r)->buf;
    }
    Insert(cnr, a[0], 3);
    pm::cnr::Snapshot before = TakeSnapshot(cnr);
    ASSERT_TRUE(before);
    EXPECT_EQ(TakeSnapshot(cnr), before) << "nothing changed: the same snapshot";
    WinSendMsg(cnr, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
    // The pointer test already calls the record dead while the snapshot before still holds it.
    // Being freed for clients and having its memory released are separate moments.
    EXPECT_FALSE(Alive(a[1], sizeof(TREC)));
    pm::cnr::Snapshot after = TakeSnapshot(cnr);
    EXPECT_TRUE(after->shown.empty());
    // The generation grows with a change, so of two snapshots the later one can be told.
    EXPECT_GT(after->generation, before->generation);
    /* The old snapshot still reads its records (ASan watches this). */
    FIELDINFO text{};
    text.flData = CFA_STRING;
    text.offStruct = FIELDOFFSET(MINIRECORDCORE, pszIcon);
    ASSERT_EQ(before->shown.size(), 3u);
    EXPECT_EQ(pm::cnr::ReadField(text, before->shown[1].record).text, "rec 2");
    before.reset();
    after.reset();
}

TEST_F(Container, EmphasisIsSentInOrderBeforeTheMessageReturns)
{
    HWND cnr = Make(CCS_MINIRECORDCORE | CCS_SINGLESEL);
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 3);
    Insert(cnr, a[0], 3);

    ASSERT_TRUE(Emph(cnr, a[0], true, CRA_SELECTED | CRA_CURSORED));
    std::vector<Heard> log = owner_->Log(); /* no waiting: it must be there already */
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, CN_EMPHASIS);
    EXPECT_EQ(log[0].record, a[0]);
    EXPECT_EQ(log[0].mask, CRA_SELECTED | CRA_CURSORED);
    // Compared under the mask, because the record may carry attributes this call did not touch.
    EXPECT_EQ(log[0].attr & (CRA_SELECTED | CRA_CURSORED), CRA_SELECTED | CRA_CURSORED);

    /* Single selection: the record that loses selection and cursor hears of it first. */
    owner_->Clear();
    ASSERT_TRUE(Emph(cnr, a[2], true, CRA_SELECTED | CRA_CURSORED));
    log = owner_->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].record, a[0]);
    EXPECT_EQ(log[0].mask, CRA_SELECTED | CRA_CURSORED);
    EXPECT_EQ(log[0].attr & (CRA_SELECTED | CRA_CURSORED), 0u);
    EXPECT_EQ(log[1].record, a[2]);

    /* Only changes are told: setting what is set says nothing. */
    owner_->Clear();
    // Both calls succeed although nothing changes. The return value tells whether the request was
    // valid, not whether it had an effect.
    EXPECT_TRUE(Emph(cnr, a[2], true, CRA_SELECTED));
    EXPECT_TRUE(Emph(cnr, a[1], false, CRA_INUSE));
    EXPECT_TRUE(owner_->Log().empty());

    /* In-use and source may sit on several records; the cursor moves alone. */
    EXPECT_TRUE(Emph(cnr, a[0], true, CRA_INUSE));
    EXPECT_TRUE(Emph(cnr, a[1], true, CRA_INUSE));
    // Taking the cursor from a[2] leaves its selection in place, so afterwards a[2] has selection
    // alone, a[0] in-use alone, and a[1] in-use together with the cursor.
    EXPECT_TRUE(Emph(cnr, a[1], true, CRA_CURSORED));
    EXPECT_EQ(a[0]->flRecordAttr, CRA_INUSE);
    EXPECT_EQ(a[2]->flRecordAttr, CRA_SELECTED);

    /* The container itself takes source emphasis only; unknown bits and records fail. */
    std::vector<PMINIRECORDCORE> loose = Alloc(cnr, 1);
    EXPECT_TRUE(Emph(cnr, nullptr, true, CRA_SOURCE));
    EXPECT_TRUE(TakeSnapshot(cnr)->containerSource);
    EXPECT_FALSE(Emph(cnr, nullptr, true, CRA_SELECTED));
    // The filtered bit cannot be set through this message; CM_FILTER sets it, and some tests here
    // write it into the record directly.
    EXPECT_FALSE(Emph(cnr, a[0], true, CRA_FILTERED));
    EXPECT_FALSE(Emph(cnr, loose[0], true, CRA_SELECTED));
}

TEST_F(Container, ExtendedSelectionKeepsOthersAndQueryEmphasisWalksThem)
{
    HWND cnr = Make(CCS_MINIRECORDCORE | CCS_EXTENDSEL);
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 5);
    Insert(cnr, a[0], 5);
    // Set in the order 3, 1, 4, so an answer given in the order of selection would differ from
    // item order.
    for (int i : {3, 1, 4})
        Emph(cnr, a[i], true, CRA_SELECTED);
    Emph(cnr, a[4], true, CRA_SOURCE);

    // Looks for the next match behind from, or from the start for CMA_FIRST. A record matches when
    // it has all bits of mask.
    auto next = [&](PVOID from, USHORT mask) {
        return static_cast<PMINIRECORDCORE>(
            PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(from), MPFROMSHORT(mask))));
    };
    std::vector<PMINIRECORDCORE> sel;
    for (PMINIRECORDCORE r = next((PVOID)CMA_FIRST, CRA_SELECTED); r != nullptr;
         r = next(r, CRA_SELECTED))
        sel.push_back(r);
    EXPECT_EQ(sel, (std::vector<PMINIRECORDCORE>{a[1], a[3], a[4]})) << "in item order";
    // a[1] and a[3] come earlier and are selected, but lack the source bit, so the search has to
    // pass over them.
    EXPECT_EQ(next((PVOID)CMA_FIRST, CRA_SELECTED | CRA_SOURCE), a[4]) << "every bit asked for";
    EXPECT_EQ(next((PVOID)CMA_FIRST, CRA_CURSORED), nullptr);
    std::vector<PMINIRECORDCORE> loose = Alloc(cnr, 1);
    EXPECT_EQ(next(loose[0], CRA_SELECTED), kErr);
}

// storage is the second parameter of the filter message handed through. It is used here to note
// the order of the calls. A TRUE result keeps the record in view and FALSE sets CRA_FILTERED on
// it.
BOOL EXPENTRY EvenOnly(PMINIRECORDCORE p, PVOID storage)
{
    static_cast<std::vector<ULONG> *>(storage)->push_back(T(p)->num);
    return T(p)->num % 2 == 0;
}

TEST_F(Container, FilterSetsAndClearsFilteredInItemOrder)
{
    HWND cnr = Make();
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 5);
    Insert(cnr, a[2], 3);                   /* 3 4 5 */
    Insert(cnr, a[0], 2, (PVOID)CMA_FIRST); /* 1 2 in front: two of the chain */
    std::vector<ULONG> called;
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr, CM_FILTER, MPFROMP((PVOID)EvenOnly), MPFROMP(&called))));
    EXPECT_EQ(called, (std::vector<ULONG>{1, 2, 3, 4, 5}));
    for (PMINIRECORDCORE r : a)
        EXPECT_EQ((r->flRecordAttr & CRA_FILTERED) != 0, T(r)->num % 2 == 1) << T(r)->num;
    EXPECT_EQ(Nums(cnr).size(), 5u) << "the walk still sees filtered records";
    // Of 1 to 5 only 2 and 4 are left to show, while the walk just above still counts five.
    EXPECT_EQ(TakeSnapshot(cnr)->shown.size(), 2u);

    // A message without a filter function clears the bit on each record again.
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr, CM_FILTER, nullptr, nullptr)));
    for (PMINIRECORDCORE r : a)
        EXPECT_EQ(r->flRecordAttr & CRA_FILTERED, 0u);
}

// The container SortThatLooks talks to. It has to be set before the sort is started.
HWND g_reentered;
// Runs in the middle of a sort, so the query has to be answered without waiting for the sort to
// end, and the removal has to fail at once and not wait either.
SHORT EXPENTRY SortThatLooks(PMINIRECORDCORE a, PMINIRECORDCORE b, PVOID)
{
    /* A query from inside works; a change is refused. */
    EXPECT_NE(WinSendMsg(g_reentered, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)),
              nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(g_reentered, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, 0))),
              0xFFFFFFFFu);
    return ByNum(a, b, nullptr);
}

TEST_F(Container, CallbacksMayQueryButNotChange)
{
    HWND cnr = Make();
    g_reentered = cnr;
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 3);
    // The chain goes in as 9 2 3, so the sort has to call the function and move a record.
    T(a[0])->num = 9;
    Insert(cnr, a[0], 3);
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr, CM_SORTRECORD, MPFROMP((PVOID)SortThatLooks), nullptr)));
    EXPECT_EQ(Nums(cnr), (std::vector<ULONG>{2, 3, 9}));
}

TEST_F(Container, ColumnsAreReadAtTheirOffsetsAndUpdatesShowAfterInvalidate)
{
    HWND cnr = Make();
    std::vector<std::pair<std::uint64_t, ULONG>> changes;
    std::mutex mu;
    // Notes the generation and the reason of each change. The lock keeps the list right whichever
    // thread the hook is called on.
    pm::cnr::SetChangeHook(cnr, [&](HWND, std::uint64_t g, ULONG what) {
        std::lock_guard lk(mu);
        changes.emplace_back(g, what);
    });
    auto first = static_cast<PFIELDINFO>(
        PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(5), nullptr)));
    ASSERT_NE(first, nullptr);
    std::vector<PFIELDINFO> f;
    for (PFIELDINFO p = first; p != nullptr; p = p->pNextFieldInfo)
        f.push_back(p);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_TRUE(Alive(f[0], sizeof(FIELDINFO)));
    char subject[] = "Thema";
    const struct {
        ULONG flData;
        ULONG off;
        PVOID title;
    } spec[] = {
        {CFA_BITMAPORICON | CFA_SEPARATOR, FIELDOFFSET(MINIRECORDCORE, hptrIcon), (PVOID) ""},
        {CFA_STRING | CFA_LEFT, FIELDOFFSET(TREC, text), subject},
        {CFA_ULONG | CFA_INVISIBLE, FIELDOFFSET(TREC, num), (PVOID) "NUM"},
        {CFA_DATE | CFA_RIGHT, FIELDOFFSET(TREC, date), (PVOID) "Datum"},
        {CFA_TIME | CFA_RIGHT, FIELDOFFSET(TREC, time), (PVOID) "Uhrzeit"},
    };
    for (size_t i = 0; i < f.size(); ++i) {
        f[i]->flData = spec[i].flData;
        f[i]->flTitle = CFA_CENTER;
        f[i]->offStruct = spec[i].off;
        f[i]->pTitleData = spec[i].title;
    }
    f[0]->cxWidth = 15;
    FIELDINFOINSERT fi{sizeof fi, (PFIELDINFO)CMA_FIRST, TRUE, 5};
    ASSERT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(first), MPFROMP(&fi))), 5u);
    CNRINFO ci{};
    // Columns up to and including f[1] belong to the left window and the rest to the right one,
    // which is what leftWindow shows below.
    ci.pFieldInfoLast = f[1];
    ci.pFieldInfoObject = f[0];
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci),
                                      MPFROMLONG(CMA_PFIELDINFOLAST | CMA_PFIELDINFOOBJECT))));
    std::strcpy(subject, "XXXXX"); /* titles are copied when the columns go in */

    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 1);
    TREC *r = T(a[0]);
    // No real icon is needed: the value is just read back and compared.
    r->core.hptrIcon = 0x55;
    std::strcpy(r->buf, "Hallo");
    r->text = r->buf;
    r->num = 42;
    r->date = CDATE{5, 1, 96};
    r->time = CTIME{23, 59, 10, 0};
    Insert(cnr, a[0], 1);

    pm::cnr::Snapshot s = TakeSnapshot(cnr);
    ASSERT_EQ(s->columns.size(), 5u);
    EXPECT_EQ(s->columns[1].title, "Thema");
    EXPECT_TRUE(s->columns[1].leftWindow);
    EXPECT_FALSE(s->columns[2].leftWindow);
    EXPECT_TRUE(s->columns[0].object);
    EXPECT_EQ(s->columns[0].info.cxWidth, 15u);
    const MINIRECORDCORE *rec = s->shown.at(0).record;
    using pm::cnr::ReadField;
    EXPECT_EQ(ReadField(s->columns[0].info, rec).icon, HPOINTER{0x55});
    EXPECT_EQ(ReadField(s->columns[1].info, rec).text, "Hallo");
    EXPECT_EQ(ReadField(s->columns[2].info, rec).number, 42u);
    EXPECT_EQ(ReadField(s->columns[3].info, rec).date.year, 96);
    EXPECT_EQ(ReadField(s->columns[4].info, rec).time.seconds, 10);
    // The field would begin 2 bytes before the end of the record, where a ULONG has no room. Kind
    // 0 says that nothing was read.
    FIELDINFO beyond = s->columns[2].info;
    beyond.offStruct = sizeof(TREC) - 2;
    EXPECT_EQ(ReadField(beyond, rec).kind, 0u) << "no read past the record";

    /* A worker updates a field in place and tells the container. */
    r->num = 43;
    {
        std::lock_guard lk(mu);
        // Drops what the hook was told before, so that the single change expected next is the
        // invalidation.
        changes.clear();
    }
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr, CM_INVALIDATERECORD, MPFROMP(&a[0]),
                                      MPFROM2SHORT(1, CMA_TEXTCHANGED))));
    {
        std::lock_guard lk(mu);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].second, ULONG{pm::cnr::kInvalidated});
    }
    pm::cnr::Snapshot t = TakeSnapshot(cnr);
    EXPECT_NE(t, s);
    // The hook was told the same generation the next snapshot carries, so a view can match a
    // snapshot to the change it was told of.
    EXPECT_EQ(t->generation, changes[0].first);
    EXPECT_EQ(ReadField(t->columns[2].info, t->shown.at(0).record).number, 43u);

    /* Walking the columns; a column of another container or not inserted is refused. */
    EXPECT_EQ(PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYDETAILFIELDINFO, nullptr, MPFROMSHORT(CMA_FIRST))), f[0]);
    EXPECT_EQ(PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYDETAILFIELDINFO, MPFROMP(f[4]), MPFROMSHORT(CMA_NEXT))), nullptr);
    // f[2] is in the container already, and a column cannot go in twice.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(f[2]), MPFROMP(&fi))), 0u);
    HWND other = Make();
    ci.pFieldInfoLast = f[1];
    // f[1] is a valid column, but of another container, so it cannot mark the split of this one.
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(other, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_PFIELDINFOLAST))));
    /* Removing the last left column clears it from the information. */
    EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_REMOVEDETAILFIELDINFO, MPFROMP(&f[1]), MPFROM2SHORT(1, CMA_FREE))), 4u);
    EXPECT_FALSE(Alive(f[1], sizeof(FIELDINFO)));
    WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
    EXPECT_EQ(ci.pFieldInfoLast, nullptr);
    EXPECT_EQ(ci.cFields, 4u);
}

TEST_F(Container, ContainerInformationRoundTrip)
{
    HWND cnr = Make();
    char title[] = "*leer*";
    CNRINFO in{};
    in.cb = sizeof in;
    in.pSortRecord = (PVOID)ByNum;
    in.pszCnrTitle = title;
    in.flWindowAttr = CV_DETAIL | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DRAWICON;
    in.ptlOrigin = POINTL{3, 4};
    in.cDelta = 7;
    in.slBitmapOrIcon = SIZEL{20, 20};
    in.slTreeBitmapOrIcon = SIZEL{9, 9};
    // These four values are no real handles. They differ from each other so that two fields
    // exchanged on the way would show.
    in.hbmExpanded = 11;
    in.hbmCollapsed = 12;
    in.hptrExpanded = 13;
    in.hptrCollapsed = 14;
    in.cyLineSpacing = 2;
    in.cxTreeIndent = 50;
    in.cxTreeLine = 2;
    in.xVertSplitbar = 25;
    // Each bit names what to take from the structure. CMA_TREEBITMAP and CMA_TREEICON stand for
    // two fields each, expanded and collapsed.
    const ULONG all = CMA_PSORTRECORD | CMA_CNRTITLE | CMA_FLWINDOWATTR | CMA_PTLORIGIN |
                      CMA_DELTA | CMA_SLBITMAPORICON | CMA_SLTREEBITMAPORICON | CMA_TREEBITMAP |
                      CMA_TREEICON | CMA_LINESPACING | CMA_CXTREEINDENT | CMA_CXTREELINE |
                      CMA_XVERTSPLITBAR;
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&in), MPFROMLONG(all))));
    CNRINFO out{};
    ASSERT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&out), MPFROMSHORT(sizeof out))),
              sizeof out);
    EXPECT_EQ(out.pSortRecord, in.pSortRecord);
    EXPECT_EQ(out.flWindowAttr, in.flWindowAttr);
    EXPECT_EQ(out.ptlOrigin.x, 3);
    EXPECT_EQ(out.ptlOrigin.y, 4);
    EXPECT_EQ(out.cDelta, 7u);
    EXPECT_EQ(out.slBitmapOrIcon.cy, 20);
    EXPECT_EQ(out.slTreeBitmapOrIcon.cx, 9);
    EXPECT_EQ(out.hbmExpanded, HBITMAP{11});
    EXPECT_EQ(out.hbmCollapsed, HBITMAP{12});
    EXPECT_EQ(out.hptrExpanded, HPOINTER{13});
    EXPECT_EQ(out.hptrCollapsed, HPOINTER{14});
    EXPECT_EQ(out.cyLineSpacing, 2);
    EXPECT_EQ(out.cxTreeIndent, 50);
    EXPECT_EQ(out.cxTreeLine, 2);
    EXPECT_EQ(out.xVertSplitbar, 25);
    EXPECT_EQ(out.pszCnrTitle, title) << "the system's own pointer comes back";
    // The caller's buffer is overwritten to show that the view has a copy of its own, although the
    // query returns the caller's pointer.
    std::strcpy(title, "other");
    EXPECT_EQ(TakeSnapshot(cnr)->title, "*leer*") << "the view shows the text as it was set";

    /* Only the named fields change; a short buffer gets only its bytes. */
    CNRINFO split{};
    split.xVertSplitbar = 99;
    // Filled in but not named in the message, so the 50 set before has to survive.
    split.cxTreeIndent = 1;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&split), MPFROMLONG(CMA_XVERTSPLITBAR));
    CNRINFO part;
    // A pattern no answer is likely to have, so bytes left alone can be recognised afterwards.
    std::memset(&part, 0xAB, sizeof part);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&part), MPFROMSHORT(8))), 8u);
    EXPECT_EQ(part.cb, sizeof(CNRINFO));
    // ~0 / 255 is a word with 01 in each byte, and times 0xAB it has AB in each: the pattern of a
    // pointer nothing was written to. The field lies behind the 8 bytes asked for.
    EXPECT_EQ(part.pFieldInfoLast, reinterpret_cast<PFIELDINFO>(~uintptr_t{0} / 255 * 0xAB));
    WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&out), MPFROMSHORT(sizeof out));
    EXPECT_EQ(out.xVertSplitbar, 99);
    EXPECT_EQ(out.cxTreeIndent, 50);
}

TEST_F(Container, RowGeometryScrollsARecordToTheMiddle)
{
    HWND cnr = Make(); /* 200 x 80, no title: five rows of 16 */
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 20);
    Insert(cnr, a[0], 20);
    auto viewport = [&] {
        RECTL r{};
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(cnr, CM_QUERYVIEWPORTRECT, MPFROMP(&r),
                                          MPFROM2SHORT(CMA_WINDOW, FALSE))));
        return r;
    };
    auto rect = [&](PMINIRECORDCORE rec, RECTL *r) {
        QUERYRECORDRECT q{sizeof q, rec, FALSE, CMA_ICON | CMA_TEXT};
        return LONGFROMMR(WinSendMsg(cnr, CM_QUERYRECORDRECT, MPFROMP(r), MPFROMP(&q))) != 0;
    };
    // Coordinates grow upwards, so the first row is at the top, from 80 down to 64, and later rows
    // have smaller and then negative values.
    const RECTL vp = viewport();
    EXPECT_EQ(vp.yTop, 80);
    EXPECT_EQ(vp.yBottom, 0);
    RECTL r{};
    ASSERT_TRUE(rect(a[0], &r));
    EXPECT_EQ(r.yTop, 80);
    EXPECT_EQ(r.yBottom, 64);

    /* The system's way to bring record 8 into view: its bottom edge to the middle. */
    ASSERT_TRUE(rect(a[7], &r));
    ASSERT_LT(r.yBottom, vp.yBottom);
    const LONG h = (vp.yTop - vp.yBottom) / 2;
    // Record 8 ends at 80 - 8 * 16 = -48 and h is 40, so the view scrolls by 0 + 40 + 48 = 88.
    // Positive amounts move the records up.
    WinSendMsg(cnr, CM_SCROLLWINDOW, MPFROMSHORT(CMA_VERTICAL), MPFROMLONG(vp.yBottom + h - r.yBottom));
    ASSERT_TRUE(rect(a[7], &r));
    EXPECT_EQ(r.yBottom, h);

    /* The first record partly in the viewport, from the top. */
    QUERYRECFROMRECT qr{sizeof qr, vp, CMA_PARTIAL | CMA_ITEMORDER};
    // After scrolling by 88, a[4] lies from 104 to 88, outside the view, and a[5] from 88 to 72,
    // cut by the top edge at 80. The first one wholly inside is a[6], from 72 to 56.
    EXPECT_EQ(PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORDFROMRECT, MPFROMP((PVOID)CMA_FIRST), MPFROMP(&qr))),
              a[5]);
    qr.fsSearch = CMA_COMPLETE | CMA_ITEMORDER;
    EXPECT_EQ(PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORDFROMRECT, MPFROMP((PVOID)CMA_FIRST), MPFROMP(&qr))),
              a[6]);

    /* Scrolling stops at the ends; a filtered record has no rectangle. */
    WinSendMsg(cnr, CM_SCROLLWINDOW, MPFROMSHORT(CMA_VERTICAL), MPFROMLONG(10000));
    ASSERT_TRUE(rect(a[19], &r));
    EXPECT_EQ(r.yBottom, 0);
    WinSendMsg(cnr, CM_SCROLLWINDOW, MPFROMSHORT(CMA_VERTICAL), MPFROMLONG(-10000));
    ASSERT_TRUE(rect(a[0], &r));
    EXPECT_EQ(r.yTop, 80);
    // The bit is written into the record without a message, and the geometry has to follow at the
    // next question: a[1] moves up into the top row.
    a[0]->flRecordAttr |= CRA_FILTERED;
    EXPECT_FALSE(rect(a[0], &r));
    ASSERT_TRUE(rect(a[1], &r));
    EXPECT_EQ(r.yTop, 80);
}

// Builds one piece of user input. rows counts for kMove, negative upwards. Input without a record
// counts as given by key, except for a context menu, which can be asked for with the mouse where
// no record is.
pm::cnr::UserInput Input(pm::cnr::UserInput::Kind kind, PMINIRECORDCORE r = nullptr,
                         bool shift = false, bool ctrl = false, LONG rows = 0)
{
    pm::cnr::UserInput in;
    in.kind = kind;
    in.record = r;
    in.shift = shift;
    in.ctrl = ctrl;
    in.rows = rows;
    in.byKey = r == nullptr && kind != pm::cnr::UserInput::kContextMenu;
    return in;
}

using UI = pm::cnr::UserInput;

/* Input from a thread of the test: the view may be taking a snapshot at that moment, and the
 * input is then applied a moment later. */
void Give(pm::cnr::Model &m, const UI &in)
{
    // User returns false when it had to keep the input for later, and ApplyInput is then repeated
    // until it gets through.
    if (!m.User(in))
        while (!m.ApplyInput())
            std::this_thread::yield();
    // The input may also have been taken up elsewhere, so the caller goes on only when none is
    // pending and its effect can be read.
    while (m.InputPending())
        std::this_thread::yield();
}

TEST_F(Container, UserInputIsPosted)
{
    HWND cnr = Make();
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 2);
    Insert(cnr, a[0], 2);
    std::shared_ptr<pm::cnr::Model> m = pm::cnr::ModelOf(cnr);
    ASSERT_TRUE(m);
    Give(*m, Input(UI::kEnter, a[1]));
    Give(*m, Input(UI::kContextMenu));
    Give(*m, Input(UI::kClick, a[0]));
    // User input is told by posting, so the log fills later and has to be waited for. After
    // CM_SETRECORDEMPHASIS, in contrast, it can be read at once.
    ASSERT_TRUE(owner_->WaitFor(3));
    std::vector<Heard> log = owner_->Log();
    EXPECT_EQ(log[0].code, CN_ENTER);
    EXPECT_EQ(log[0].record, a[1]);
    // The input named a record, so Input left byKey false and the notification says the key was
    // not used.
    EXPECT_EQ(log[0].fKey, ULONG{FALSE});
    EXPECT_EQ(log[1].code, CN_CONTEXTMENU);
    EXPECT_EQ(log[1].record, nullptr);
    EXPECT_EQ(log[2].code, CN_EMPHASIS);
    EXPECT_EQ(log[2].mask, CRA_SELECTED | CRA_CURSORED);
}

/* Shift extends the selection of an extended-selection container from the anchor, the record
 * last clicked without Shift; with Ctrl as well the range is added to what is selected. */
TEST_F(Container, ShiftSelectsARangeFromTheAnchor)
{
    /* No owner: what is posted to one would still be read after the records are gone. */
    auto make = [&](ULONG style) {
        HWND h = pm::cnr::CreateContainer(HWND_OBJECT, style, 0, 0, 200, 80, NULLHANDLE, 1020);
        made_.push_back(h);
        return h;
    };
    HWND cnr = make(CCS_MINIRECORDCORE | CCS_EXTENDSEL);
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 10);
    Insert(cnr, a[0], 10);
    // Index 4 is hidden from the start, so ranges leave it out and cursor moves do not count it.
    a[4]->flRecordAttr |= CRA_FILTERED;
    std::shared_ptr<pm::cnr::Model> m = pm::cnr::ModelOf(cnr);
    // One character per record, hidden ones included. The cursor is tested first, so C shows where
    // it stands and does not by itself prove that the record is selected.
    auto selected = [&] {
        std::string v;
        for (PMINIRECORDCORE r : a)
            v += (r->flRecordAttr & CRA_CURSORED) ? 'C' : (r->flRecordAttr & CRA_SELECTED) ? 'x' : '.';
        return v;
    };
    struct Step {
        const char *what;
        UI in;
        const char *want; /* x selected, C selected with the cursor */
    };
    // Each step starts from the state before it. Shift+up by 2 goes from 9 to 7 and selects from
    // there to the anchor 8. Up by 3 then counts shown records, 6, 5, 3, and down by 4 from 0
    // counts 1, 2, 3, 5.
    const Step steps[] = {
        {"click", Input(UI::kClick, a[2]), "..C......."},
        {"shift-click below: the shown ones between", Input(UI::kClick, a[6], true), "..xx.xC..."},
        {"shift-click above: from the same anchor", Input(UI::kClick, a[0], true), "Cxx......."},
        {"ctrl-click: toggles and moves the anchor", Input(UI::kClick, a[8], false, true), "xxx.....C."},
        {"shift+ctrl: adds the range", Input(UI::kClick, a[9], true, true), "xxx.....xC"},
        {"shift+up: from the anchor again", Input(UI::kMove, nullptr, true, false, -2), ".......Cx."},
        {"plain key over a filtered record", Input(UI::kMove, nullptr, false, false, -3), "...C......"},
        {"past the first: stays", Input(UI::kMove, nullptr, false, false, UI::kToFirst), "C........."},
        {"a filtered record is never the cursor", Input(UI::kMove, nullptr, false, false, 4), ".....C...."},
    };
    for (const Step &st : steps) {
        Give(*m, st.in);
        EXPECT_EQ(selected(), st.want) << st.what;
    }

    /* Single selection knows no ranges. */
    HWND single = make(CCS_MINIRECORDCORE | CCS_SINGLESEL);
    std::vector<PMINIRECORDCORE> b = Alloc(single, 3);
    Insert(single, b[0], 3);
    std::shared_ptr<pm::cnr::Model> ms = pm::cnr::ModelOf(single);
    Give(*ms, Input(UI::kClick, b[0]));
    // Shift has no effect here: b[2] takes over selection and cursor as after a plain click, and
    // b[0] loses its selection.
    Give(*ms, Input(UI::kClick, b[2], true));
    EXPECT_EQ(b[0]->flRecordAttr & CRA_SELECTED, 0u);
    EXPECT_EQ(b[2]->flRecordAttr & (CRA_SELECTED | CRA_CURSORED), CRA_SELECTED | CRA_CURSORED);
}

/* The user's input to a container a worker is sorting is kept, in its order, and applied
 * when the sort is done; giving it never waits for the worker. */
TEST_F(Container, UserInputWaitsForABusyContainerInItsOrder)
{
    HWND cnr = Make(CCS_MINIRECORDCORE | CCS_EXTENDSEL);
    std::vector<PMINIRECORDCORE> a = Alloc(cnr, 4);
    Insert(cnr, a[0], 4);
    std::shared_ptr<pm::cnr::Model> m = pm::cnr::ModelOf(cnr);
    // Static, because the sort function is passed as a plain pointer and its lambda can capture
    // nothing. They are reset by hand, since statics keep their values if the test runs twice in
    // one process.
    static std::atomic<bool> sorting, release;
    sorting = false;
    release = false;
    PFNCNRSORT held = [](PMINIRECORDCORE x, PMINIRECORDCORE y, PVOID) -> SHORT {
        sorting = true;
        for (int i = 0; i < 10000 && !release; ++i) /* at most 10 s, once */
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Set here as well, so later comparisons do not wait. It also marks a time-out: had the
        // input calls below waited for the sort, they would return with release already true and
        // the check after them would fail.
        release = true;
        return ByNum(x, y, nullptr);
    };
    std::thread worker([&] { WinSendMsg(cnr, CM_SORTRECORD, MPFROMP((PVOID)held), nullptr); });
    // The input has to arrive while the container is busy, and the first comparison sets this flag
    // from inside the sort.
    while (!sorting)
        std::this_thread::yield();
    // False means kept for later, not refused: the three show up in the log after the sort, in the
    // order given.
    EXPECT_FALSE(m->User(Input(UI::kClick, a[1])));
    EXPECT_FALSE(m->User(Input(UI::kMove, nullptr, false, false, 1)));
    EXPECT_FALSE(m->User(Input(UI::kEnter)));
    EXPECT_FALSE(release) << "the input was given while the sort went on";
    EXPECT_TRUE(m->InputPending());
    release = true;
    worker.join();
    // The worker is finished, but another thread may be at the container for a moment, so this is
    // tried until it gets through.
    while (!m->ApplyInput())
        std::this_thread::yield();
    ASSERT_TRUE(owner_->WaitFor(5));
    std::vector<Heard> log = owner_->Log();
    ASSERT_EQ(log.size(), 5u);
    // The click gives one notification. The move gives three: a[1] loses its selection, then the
    // cursor, and a[2] gains both together. The enter names no record and goes to the one with the
    // cursor by then, a[2], which shows the move came first.
    const struct {
        USHORT code;
        PMINIRECORDCORE record;
        ULONG mask;
    } want[] = {
        {CN_EMPHASIS, a[1], CRA_SELECTED | CRA_CURSORED},
        {CN_EMPHASIS, a[1], CRA_SELECTED},
        {CN_EMPHASIS, a[1], CRA_CURSORED},
        {CN_EMPHASIS, a[2], CRA_SELECTED | CRA_CURSORED},
        {CN_ENTER, a[2], 0},
    };
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(log[i].code, want[i].code) << i;
        EXPECT_EQ(log[i].record, want[i].record) << i;
        if (want[i].code == CN_EMPHASIS) {
            EXPECT_EQ(log[i].mask, want[i].mask) << i;
        }
    }
    while (m->InputPending())
        std::this_thread::yield();
    EXPECT_EQ(a[2]->flRecordAttr & (CRA_SELECTED | CRA_CURSORED), CRA_SELECTED | CRA_CURSORED);
}

/* The background worker fills while the list's thread walks and the view takes snapshots. */
TEST_F(Container, WorkerInsertsWhileOthersWalkAndLook)
{
    HWND cnr = Make();
    constexpr ULONG kTotal = 10000, kBatch = 250;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (ULONG n = 0; n < kTotal; n += kBatch) {
            auto first = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(
                WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMLONG(kBatch))));
            // Numbers are set before the insertion makes the records visible to the other threads,
            // and run on from batch to batch: 40 batches of 250 give 1 to 10000.
            ULONG i = n;
            for (PMINIRECORDCORE r = first; r != nullptr; r = r->preccNextRecord)
                T(r)->num = ++i;
            Insert(cnr, first, kBatch);
        }
        done = true;
    });
    std::atomic<int> badWalks{0};
    std::thread walker([&] {
        ULONG seen = 0;
        // Goes on after the worker is done until one walk has counted all the records, so the
        // finished container is walked in full at least once.
        while (!done || seen < kTotal) {
            ULONG count = 0, last = 0;
            bool ordered = true;
            for (PMINIRECORDCORE r = Query(cnr, nullptr, CMA_FIRST); r != nullptr && r != kErr;
                 r = Query(cnr, r, CMA_NEXT)) {
                // Batches are added at the end, so at whatever moment a walk runs it has to meet
                // 1, 2, 3 and so on without a gap.
                ordered = ordered && T(r)->num == last + 1;
                last = T(r)->num;
                ++count;
            }
            // Nothing is removed meanwhile, so a walk shorter than the one before must have lost
            // records or ended on kErr.
            if (!ordered || count < seen)
                ++badWalks;
            seen = count;
        }
    });
    std::thread viewer([&] {
        FIELDINFO num{};
        num.flData = CFA_ULONG;
        num.offStruct = FIELDOFFSET(TREC, num);
        while (!done) {
            pm::cnr::Snapshot s = TakeSnapshot(cnr);
            // A sample of every 97th record keeps the viewer taking many snapshots. Position i has
            // to hold number i + 1, because the numbers begin at 1.
            for (size_t i = 0; i < s->shown.size(); i += 97)
                if (pm::cnr::ReadField(num, s->shown[i].record).number != i + 1)
                    ++badWalks;
        }
    });
    worker.join();
    walker.join();
    viewer.join();
    EXPECT_EQ(badWalks.load(), 0);
    EXPECT_EQ(Nums(cnr).size(), kTotal);

    /* Freeing everything while a view holds a snapshot of it. */
    pm::cnr::Snapshot held = TakeSnapshot(cnr);
    std::thread remover([&] { WinSendMsg(cnr, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE)); });
    ULONG sum = 0;
    // Reads the records through the snapshot while the other thread frees them; held is what keeps
    // their memory.
    for (const pm::cnr::Entry &e : held->shown)
        sum += T(e.record)->num;
    remover.join();
    // 10000 * 10001 / 2 = 50005000. The sum is right when each record was there once with its
    // number intact, and the product fits in 32 bits before the division.
    EXPECT_EQ(sum, kTotal * (kTotal + 1) / 2);
}

/* The area list and the reader's area list hold the same records; here two threads put the
 * same records into two containers and take them out again, over and over, so which of the
 * two a record's own links belong to changes all the time, while a third thread walks both. */
TEST_F(Container, TwoThreadsShareRecordsBetweenTwoContainers)
{
    HWND cnr[2] = {Make(), Make()};
    constexpr ULONG kCount = 50;
    // Allocated through the first container and used by both. Which one made a record does not tie
    // it to that one.
    std::vector<PMINIRECORDCORE> a = Alloc(cnr[0], kCount);
    std::atomic<int> running{2};
    std::atomic<int> bad{0};
    std::vector<std::thread> fillers;
    for (HWND c : cnr)
        fillers.emplace_back([&, c] {
            for (int round = 0; round < 300; ++round) {
                // The other container may hold the same records at this moment, which must not
                // lead to a refusal; 0 would be one.
                if (Insert(c, a[0], kCount) == 0)
                    ++bad;
                // Odd rounds take all 50 out by name. Even rounds take the first 25 and then the
                // rest with a count of 0, so both ways of removing are used. No round asks for a
                // free, so the records last through all of them.
                const USHORT half = round % 2 ? kCount : kCount / 2;
                if (Remove(c, std::vector<PMINIRECORDCORE>(a.begin(), a.begin() + half), 0) !=
                    kCount - half)
                    ++bad;
                if (half != kCount)
                    WinSendMsg(c, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, 0));
            }
            --running;
        });
    std::thread walker([&] {
        while (running > 0) {
            for (HWND c : cnr) {
                /* A walk may meet the container between two changes, never inside one. */
                ULONG last = 0;
                for (PMINIRECORDCORE r = Query(c, nullptr, CMA_FIRST); r != nullptr && r != kErr;
                     r = Query(c, r, CMA_NEXT)) {
                    // Chains go in as 1 to 50 and are taken out from the front, so numbers rise
                    // whatever happens between two steps. Gaps are allowed, and a walk whose
                    // record was removed ends with kErr.
                    if (T(r)->num <= last)
                        ++bad;
                    last = T(r)->num;
                }
            }
        }
    });
    for (std::thread &t : fillers)
        t.join();
    walker.join();
    EXPECT_EQ(bad.load(), 0);
    for (HWND c : cnr) {
        EXPECT_TRUE(Nums(c).empty());
        Insert(c, a[0], kCount);
    }
    // The free is put off as long as the second container holds the records; its own removal below
    // completes it.
    WinSendMsg(cnr[0], CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
    EXPECT_TRUE(Alive(a[7], sizeof(TREC)));
    EXPECT_EQ(Nums(cnr[1]).size(), kCount);
    WinSendMsg(cnr[1], CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
    for (PMINIRECORDCORE r : a)
        EXPECT_FALSE(Alive(r, sizeof(TREC)));
}

} // namespace
