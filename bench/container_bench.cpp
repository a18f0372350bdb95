/* The message list's container work as the background worker does it, on a container of
 * 100,000 message records: allocate and insert, filter, sort, and walk everything with
 * CM_QUERYRECORD numbering the shown entries. Each has its counterpart on a plain vector of
 * the same records in the same run, which is the floor the container is measured against. */
#include "msglist/msglist.h"
#include "pm/win/ctl/container_model.h"
#include "pm/win/pmcnr.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmwin.h"
#include "pm/win/win_internal.h"
#include "tests/kit/faces.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"
#include "bench/stallprobe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <malloc.h>

namespace {

constexpr ULONG kRecords = 100000;
constexpr ULONG kExtra = sizeof(MSGRECORD) - sizeof(MINIRECORDCORE);

PMSGRECORD M(PMINIRECORDCORE r)
{
    return reinterpret_cast<PMSGRECORD>(r);
}

/* What a fill writes into a record: numbers, a date, flags for the filter. */
void Fill(PMSGRECORD m, ULONG i)
{
    m->recordCore.cb = sizeof(MINIRECORDCORE);
    m->num = i + 1;
    m->vnum = 0;
    const ULONG h = (i + 1) * 2654435761u;
    m->cdate.day = static_cast<UCHAR>(1 + h % 28);
    m->cdate.month = static_cast<UCHAR>(1 + (h >> 8) % 12);
    m->cdate.year = static_cast<USHORT>((h >> 16) % 100);
    m->ctime.hours = static_cast<UCHAR>((h >> 4) % 24);
    m->xmsg.Extra3 = (h >> 3) & 1;
    m->xmsg.xflags = static_cast<USHORT>((h >> 5) % 7 == 0 ? 1 : 0);
}

/* The list's filter: unread and read entries, not the deleted ones. */
BOOL EXPENTRY ShowNotDeleted(PMINIRECORDCORE p, PVOID)
{
    return (M(p)->xmsg.xflags & 1) == 0;
}

/* The list's date order, then its record number order. */
SHORT EXPENTRY ByDate(PMINIRECORDCORE a, PMINIRECORDCORE b, PVOID)
{
    const ULONG da = M(a)->cdate.day + 256u * M(a)->cdate.month + 65536u * M(a)->cdate.year;
    const ULONG db = M(b)->cdate.day + 256u * M(b)->cdate.month + 65536u * M(b)->cdate.year;
    if (da != db)
        return da < db ? -1 : 1;
    return M(a)->ctime.hours < M(b)->ctime.hours ? -1 : M(a)->ctime.hours > M(b)->ctime.hours;
}

SHORT EXPENTRY ByNum(PMINIRECORDCORE a, PMINIRECORDCORE b, PVOID)
{
    return M(a)->num < M(b)->num ? -1 : M(a)->num > M(b)->num ? 1 : 0;
}

/* The benchmark thread as the background worker: anchor block and queue, given back before
 * the process ends so the display thread stops in order. */
struct Session {
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
};
Session g_session;

Session &S()
{
    if (g_session.hab == NULLHANDLE) {
        g_session.hab = WinInitialize(0);
        g_session.hmq = WinCreateMsgQueue(g_session.hab, 0);
    }
    return g_session;
}

HWND NewContainer()
{
    S();
    return pm::cnr::CreateContainer(HWND_OBJECT, CCS_MINIRECORDCORE | CCS_EXTENDSEL, 0, 0, 400,
                                    300, NULLHANDLE, 1020);
}

void FillContainer(HWND cnr)
{
    auto first = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(
        WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMLONG(kRecords))));
    ULONG i = 0;
    for (PMINIRECORDCORE r = first; r != nullptr; r = r->preccNextRecord)
        Fill(M(r), i++);
    RECORDINSERT ri{sizeof ri, (PRECORDCORE)CMA_END, nullptr, FALSE, CMA_TOP, kRecords};
    WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri));
}

/* The same records on the runtime heap, in a vector. */
struct PlainList {
    std::vector<PMINIRECORDCORE> recs;
    void Fill()
    {
        recs.reserve(kRecords);
        for (ULONG i = 0; i < kRecords; ++i) {
            auto *m = static_cast<PMSGRECORD>(std::calloc(1, sizeof(MSGRECORD)));
            ::Fill(m, i);
            recs.push_back(&m->recordCore);
        }
    }
    void Free()
    {
        for (PMINIRECORDCORE r : recs)
            std::free(r);
        recs.clear();
    }
};

/* ---- allocate and insert ----------------------------------------------------------------- */

void BM_AllocInsert_Container(benchmark::State &state)
{
    HWND cnr = NewContainer();
    for (auto _ : state) {
        FillContainer(cnr);
        state.PauseTiming();
        WinSendMsg(cnr, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
        state.ResumeTiming();
    }
    WinDestroyWindow(cnr);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_AllocInsert_Container)->Unit(benchmark::kMillisecond);

void BM_AllocInsert_Vector(benchmark::State &state)
{
    PlainList list;
    for (auto _ : state) {
        list.Fill();
        state.PauseTiming();
        list.Free();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_AllocInsert_Vector)->Unit(benchmark::kMillisecond);

/* ---- filter ------------------------------------------------------------------------------ */

void BM_Filter_Container(benchmark::State &state)
{
    HWND cnr = NewContainer();
    FillContainer(cnr);
    for (auto _ : state)
        WinSendMsg(cnr, CM_FILTER, MPFROMP((PVOID)ShowNotDeleted), nullptr);
    WinDestroyWindow(cnr);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Filter_Container)->Unit(benchmark::kMillisecond);

void BM_Filter_Vector(benchmark::State &state)
{
    PlainList list;
    list.Fill();
    PFNCNRFILTER volatile pfn = ShowNotDeleted;
    for (auto _ : state) {
        for (PMINIRECORDCORE r : list.recs) {
            if (pfn(r, nullptr))
                r->flRecordAttr &= ~CRA_FILTERED;
            else
                r->flRecordAttr |= CRA_FILTERED;
        }
        benchmark::ClobberMemory();
    }
    list.Free();
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Filter_Vector)->Unit(benchmark::kMillisecond);

/* ---- sort: by date, then back by number, so every sort has work to do --------------------- */

void BM_Sort_Container(benchmark::State &state)
{
    HWND cnr = NewContainer();
    FillContainer(cnr);
    for (auto _ : state) {
        WinSendMsg(cnr, CM_SORTRECORD, MPFROMP((PVOID)ByDate), nullptr);
        WinSendMsg(cnr, CM_SORTRECORD, MPFROMP((PVOID)ByNum), nullptr);
    }
    WinDestroyWindow(cnr);
    state.SetItemsProcessed(state.iterations() * kRecords * 2);
}
BENCHMARK(BM_Sort_Container)->Unit(benchmark::kMillisecond);

void BM_Sort_Vector(benchmark::State &state)
{
    PlainList list;
    list.Fill();
    PFNCNRSORT volatile byDate = ByDate, byNum = ByNum;
    for (auto _ : state) {
        for (PFNCNRSORT pfn : {PFNCNRSORT(byDate), PFNCNRSORT(byNum)})
            std::stable_sort(list.recs.begin(), list.recs.end(),
                             [pfn](PMINIRECORDCORE a, PMINIRECORDCORE b) { return pfn(a, b, nullptr) < 0; });
        benchmark::ClobberMemory();
    }
    list.Free();
    state.SetItemsProcessed(state.iterations() * kRecords * 2);
}
BENCHMARK(BM_Sort_Vector)->Unit(benchmark::kMillisecond);

/* ---- walk: the renumbering of the shown entries ------------------------------------------- */

void BM_Walk_Container(benchmark::State &state)
{
    HWND cnr = NewContainer();
    FillContainer(cnr);
    WinSendMsg(cnr, CM_FILTER, MPFROMP((PVOID)ShowNotDeleted), nullptr);
    for (auto _ : state) {
        ULONG n = 0;
        auto r = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(
            WinSendMsg(cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        while (r != nullptr) {
            if ((r->flRecordAttr & CRA_FILTERED) == 0)
                M(r)->vnum = ++n;
            r = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(
                WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        }
        benchmark::DoNotOptimize(n);
    }
    WinDestroyWindow(cnr);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Walk_Container)->Unit(benchmark::kMillisecond);

void BM_Walk_Vector(benchmark::State &state)
{
    PlainList list;
    list.Fill();
    for (PMINIRECORDCORE r : list.recs)
        if (!ShowNotDeleted(r, nullptr))
            r->flRecordAttr |= CRA_FILTERED;
    for (auto _ : state) {
        ULONG n = 0;
        for (PMINIRECORDCORE r : list.recs) {
            if ((r->flRecordAttr & CRA_FILTERED) == 0)
                M(r)->vnum = ++n;
        }
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    list.Free();
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Walk_Vector)->Unit(benchmark::kMillisecond);

/* The floor for the container's walk itself: the container's own records, in its item
 * order, in a vector. Both walks then touch the same memory in the same order, and what is
 * left between them is what a step through the container costs. */
void BM_Walk_VectorOfItsRecords(benchmark::State &state)
{
    HWND cnr = NewContainer();
    FillContainer(cnr);
    WinSendMsg(cnr, CM_FILTER, MPFROMP((PVOID)ShowNotDeleted), nullptr);
    std::vector<PMINIRECORDCORE> recs;
    recs.reserve(kRecords);
    for (auto r = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(
             WinSendMsg(cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
         r != nullptr; r = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(WinSendMsg(
                           cnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
        recs.push_back(r);
    for (auto _ : state) {
        ULONG n = 0;
        for (PMINIRECORDCORE r : recs) {
            if ((r->flRecordAttr & CRA_FILTERED) == 0)
                M(r)->vnum = ++n;
        }
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    WinDestroyWindow(cnr);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Walk_VectorOfItsRecords)->Unit(benchmark::kMillisecond);

/* ---- the display while the worker does all of it ---------------------------------------- */

/* A visible details view of the list, so the display has its own share of the work: a
 * snapshot per turn of its loop while records go in, a repaint after filter and sort. */
HWND NewShownContainer()
{
    S();
    HWND cnr = WinCreateWindow(HWND_DESKTOP, WC_CONTAINER, "", WS_VISIBLE | CCS_MINIRECORDCORE |
                               CCS_EXTENDSEL, 0, 0, 640, 480, NULLHANDLE, HWND_TOP, 1020, nullptr,
                               nullptr);
    const struct {
        ULONG flData;
        ULONG off;
    } defs[] = {
        {CFA_ULONG | CFA_RIGHT, FIELDOFFSET(MSGRECORD, num)},
        {CFA_STRING | CFA_LEFT, FIELDOFFSET(MINIRECORDCORE, pszIcon)},
        {CFA_DATE | CFA_RIGHT, FIELDOFFSET(MSGRECORD, cdate)},
        {CFA_TIME | CFA_RIGHT, FIELDOFFSET(MSGRECORD, ctime)},
    };
    auto first = static_cast<PFIELDINFO>(
        PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(4), nullptr)));
    PFIELDINFO f = first;
    for (const auto &d : defs) {
        f->flData = d.flData;
        f->offStruct = d.off;
        f = f->pNextFieldInfo;
    }
    FIELDINFOINSERT fi{sizeof fi, reinterpret_cast<PFIELDINFO>(CMA_FIRST), TRUE, 4};
    WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(first), MPFROMP(&fi));
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.flWindowAttr = CV_DETAIL;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    return cnr;
}

/* The longest time the display took to run a small job while the worker filled, filtered,
 * sorted, walked and emptied the shown list: how long the window would not have answered. */
void BM_DisplayStall_WholeList(benchmark::State &state)
{
    HWND cnr = NewShownContainer();
    static char subject[] = "A subject of a message";
    StallProbe probe;
    for (auto _ : state) {
        FillContainer(cnr);
        for (auto r = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(
                 WinSendMsg(cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
             r != nullptr; r = static_cast<PMINIRECORDCORE>(PVOIDFROMMR(WinSendMsg(
                               cnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
            r->pszIcon = subject;
        WinSendMsg(cnr, CM_FILTER, MPFROMP((PVOID)ShowNotDeleted), nullptr);
        WinSendMsg(cnr, CM_SORTRECORD, MPFROMP((PVOID)ByDate), nullptr);
        WinSendMsg(cnr, CM_INVALIDATERECORD, nullptr, MPFROM2SHORT(0, CMA_TEXTCHANGED));
        WinSendMsg(cnr, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
    }
    probe.Stop();
    WinDestroyWindow(cnr);
    state.counters["longest_stall_ms"] = probe.LongestMs();
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_DisplayStall_WholeList)->Unit(benchmark::kMillisecond)->Iterations(10);

/* Eight windows of the list shown at once, each filled and sorted with 100,000 records by a
 * worker of its own, while the user clicks and presses keys in them: the longest time the
 * display took to run a small job meanwhile, and the longest a click or key took to go
 * through the display (both should stay within a frame, 16 ms). */
void BM_DisplayStall_EightWindows(benchmark::State &state)
{
    constexpr int kWindows = 8;
    HWND cnr[kWindows];
    for (HWND &c : cnr)
        c = NewShownContainer();
    StallProbe probe;
    std::atomic<bool> done{false};
    std::atomic<long long> longestInputUs{0};
    /* The user: a click on a row of one window, then a key, in each window in turn. */
    std::thread user([&] {
        for (unsigned n = 0; !done.load(); ++n) {
            HWND c = cnr[n % kWindows];
            const auto t0 = std::chrono::steady_clock::now();
            if (n % 2 == 0)
                pm::testkit::InjectClick(c, 1, 100, 300 - static_cast<LONG>(n % 17) * 16, false);
            else
                pm::testkit::InjectKey(c, VK_DOWN, 0, 0, false);
            StallProbe::Note(longestInputUs, t0);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (HWND c : cnr)
            workers.emplace_back([c] {
                HAB hab = WinInitialize(0);
                HMQ hmq = WinCreateMsgQueue(hab, 0);
                FillContainer(c);
                WinSendMsg(c, CM_SORTRECORD, MPFROMP((PVOID)ByDate), nullptr);
                WinSendMsg(c, CM_SORTRECORD, MPFROMP((PVOID)ByNum), nullptr);
                WinSendMsg(c, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
                WinDestroyMsgQueue(hmq);
                WinTerminate(hab);
            });
        for (std::thread &w : workers)
            w.join();
    }
    done = true;
    user.join();
    probe.Stop();
    for (HWND c : cnr)
        WinDestroyWindow(c);
    state.counters["longest_stall_ms"] = probe.LongestMs();
    state.counters["longest_input_ms"] = static_cast<double>(longestInputUs.load()) / 1000.0;
    state.SetItemsProcessed(state.iterations() * kRecords * kWindows);
}
BENCHMARK(BM_DisplayStall_EightWindows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    BenchPrepare();
    /* Both sides keep their heap memory from one round to the next. Otherwise the runtime
     * hands the freed memory back to the system or not depending on what ran before, and a
     * round measures the system zeroing fresh pages rather than the work. */
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        BenchEnd(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_session.hab != NULLHANDLE) {
        WinDestroyMsgQueue(g_session.hmq);
        WinTerminate(g_session.hab);
    }
    BenchEnd(0);
}
