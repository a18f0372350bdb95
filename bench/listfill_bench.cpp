/* Filling the two lists, on BBS directories that tools/mkbbs writes.
 *  - BM_FillMessageList: the message list of a 100,000-message area filled by the background
 *    worker, from SM_FILLMSGLIST to SM_LISTREFRESHED (read, records, sorted insert, filter,
 *    columns), against reading the same files and building the same records into a plain
 *    vector, sorted and filtered the same way, in the same run (counter "ratio" = fill /
 *    plain; the goal is at most 4).
 *  - BM_DisplayStall_MessageFill: the same fill into a shown details view; the longest time
 *    the display took to run a small job meanwhile (counter "longest_stall_ms"; the goal is
 *    one frame, 16 ms).
 *  - BM_AreaStatPass: the statistics pass over 2,000 areas, from its start to SM_WORKDONE,
 *    against a bare loop of GetAreaStat over the same areas (counter "ratio"; the goal is
 *    at most 1.3).
 * The directories are made once per run (the 100,000 messages take a few seconds). */
#include "app/Thrd.h"
#include "app/globals.h"
#include "arealist/arealist.h"
#include "compose/message.h"
#include "msgbase/readwrite.h"
#include "msglist/msglist.h"
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "pm/win/win_internal.h"
#include "tests/kit/testkit.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"
#include "bench/stallprobe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kMessages = 100000;
constexpr int kAreas = 2000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::atomic<ULONG> g_fills{0};
std::atomic<ULONG> g_workDone{0};

MRESULT EXPENTRY NotifyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == SM_LISTREFRESHED) {
        g_fills.fetch_add(1);
        return nullptr;
    }
    if (msg == SM_WORKDONE) {
        g_workDone.fetch_add(1);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* The list's order: date and time, then record number. */
LONG DateKey(PMSGRECORD m)
{
    return (LONG(m->cdate.year) << 9) | (LONG(m->cdate.month) << 5) | m->cdate.day;
}

LONG TimeKey(PMSGRECORD m)
{
    return (LONG(m->ctime.hours) << 12) | (LONG(m->ctime.minutes) << 6) | m->ctime.seconds;
}

int Compare(PMSGRECORD a, PMSGRECORD b)
{
    if (DateKey(a) != DateKey(b))
        return DateKey(a) < DateKey(b) ? -1 : 1;
    if (TimeKey(a) != TimeKey(b))
        return TimeKey(a) < TimeKey(b) ? -1 : 1;
    return a->num < b->num ? -1 : a->num > b->num ? 1 : 0;
}

SHORT EXPENTRY ByDate(PMINIRECORDCORE a, PMINIRECORDCORE b, PVOID)
{
    return SHORT(Compare(reinterpret_cast<PMSGRECORD>(a), reinterpret_cast<PMSGRECORD>(b)));
}

/* The list's filter: every entry that is not deleted, numbered as it shows. */
BOOL EXPENTRY NotDeleted(PMINIRECORDCORE p, PVOID)
{
    auto m = reinterpret_cast<PMSGRECORD>(p);
    if (m->xmsg.xflags & XF_DELETED)
        return FALSE;
    m->vnum = ++AngezeigteNachrichten;
    return TRUE;
}

/* Everything the benchmarks share: two BBS directories, the worker, the windows. */
struct World {
    bool ok = false;
    std::string root;
    testkit::Bbs big, many;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND notify = NULLHANDLE;
    HWND areas = NULLHANDLE;
    PUSERRECORD bigArea = nullptr;
    std::vector<PUSERRECORD> manyAreas;

    bool Make()
    {
        if (!std::getenv("TVREDIT_MKBBS"))
            setenv("TVREDIT_MKBBS", TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py", 1);
        char templ[] = "/tmp/listfill-bench-XXXXXX";
        if (!mkdtemp(templ))
            return false;
        root = templ;
        std::string run = root + "/run";
        mkdir(run.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", run.c_str(), 1);

        testkit::BbsOptions o;
        o.dir = root + "/big";
        o.areaMessages = {{"BIG", kMessages}};
        o.manifestMessages = 0;
        big = testkit::MakeBbs(o);
        testkit::BbsOptions m;
        m.dir = root + "/many";
        for (int i = 0; i < kAreas; i++) {
            char name[16];
            snprintf(name, sizeof name, "A%04d", i);
            m.areaMessages.emplace_back(name, 10 + i % 7);
        }
        m.manifestMessages = 0;
        many = testkit::MakeBbs(m);
        if (!big.ok || !many.ok) {
            fprintf(stderr, "mkbbs: %s%s\n", big.error.c_str(), many.error.c_str());
            return false;
        }

        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        CHAR szFail[64];
        if (DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString) != NO_ERROR)
            return false;
        WinRegisterClass(hab, "ListFillNotify", NotifyProc, 0, CB_READERWORDS);
        notify = WinCreateWindow(HWND_OBJECT, "ListFillNotify", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                 HWND_TOP, 1, nullptr, nullptr);
        hwndMain = WinCreateWindow(HWND_OBJECT, "ListFillNotify", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                   HWND_TOP, 2, nullptr, nullptr);
        areas = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr, CCS_MINIRECORDCORE, 0, 0,
                                300, 200, NULLHANDLE, HWND_TOP, 1020, nullptr, nullptr);
        if (!CreateBackgroundThread())
            return false;

        snprintf(SystemPath, sizeof SystemPath, "%s\\", many.dir.c_str());
        PopulateAreaList(areas);
        manyAreas = Records(areas);
        snprintf(SystemPath, sizeof SystemPath, "%s\\", big.dir.c_str());
        PopulateAreaList(areas);
        for (PUSERRECORD r : Records(areas))
            if (std::strcmp(r->areadef.Name, "BIG") == 0)
                bigArea = r;
        WinSetWindowPtr(hwndMain, QWP_READERAREA, bigArea);
        pfnMsgListFilter = NotDeleted;
        ok = bigArea != nullptr && manyAreas.size() >= size_t(kAreas);
        return ok;
    }

    static std::vector<PUSERRECORD> Records(HWND cnr)
    {
        std::vector<PUSERRECORD> v;
        auto r = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
            cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        while (r != nullptr) {
            v.push_back(r);
            r = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
                cnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        }
        return v;
    }

    /* Serves the bench thread's queue until counter has reached want. */
    void Pump(std::atomic<ULONG> &counter, ULONG want)
    {
        QMSG q;
        while (counter.load() < want) {
            if (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            else
                DosSleep(1);
        }
    }

    void End()
    {
        if (hab == NULLHANDLE)
            return;
        DestroyBackgroundThread();
        WinDestroyWindow(areas);
        WinDestroyWindow(hwndMain);
        WinDestroyWindow(notify);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        if (!root.empty())
            testkit::RemoveTree(root);
    }
};

World g_world;
bool g_made = false;

World *W(benchmark::State &state)
{
    if (!g_made) {
        g_made = true;
        g_world.Make();
    }
    if (!g_world.ok) {
        state.SkipWithError("the BBS directories or the worker could not be made");
        return nullptr;
    }
    return &g_world;
}

HWND NewMessageList(bool shown)
{
    HWND cnr = shown ? WinCreateWindow(HWND_DESKTOP, WC_CONTAINER, "",
                                       WS_VISIBLE | CCS_MINIRECORDCORE | CCS_EXTENDSEL, 0, 0,
                                       640, 480, NULLHANDLE, HWND_TOP, 1030, nullptr, nullptr)
                     : WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr,
                                       CCS_MINIRECORDCORE | CCS_EXTENDSEL, 0, 0, 640, 480,
                                       NULLHANDLE, HWND_TOP, 1030, nullptr, nullptr);
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.pSortRecord = reinterpret_cast<PVOID>(ByDate);
    ci.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_PSORTRECORD | CMA_FLWINDOWATTR));
    return cnr;
}

/* One fill through the worker, as the message list asks for it. */
double FillThroughWorker(World *w, HWND cnr)
{
    snprintf(SystemPath, sizeof SystemPath, "%s\\", w->big.dir.c_str());
    Settings.Message = 0;
    const ULONG want = g_fills.load() + 1;
    const auto t0 = Clock::now();
    PostBkThreadMsg(SM_FILLMSGLIST, MPFROMHWND(cnr), MPFROMHWND(w->notify));
    w->Pump(g_fills, want);
    return Seconds(Clock::now() - t0);
}

/* The same work on a plain vector: the files read, the records built with their texts,
 * sorted, filtered; the set of the round before freed first, as a refill frees it. */
struct PlainList {
    std::vector<PMSGRECORD> recs;

    void Free()
    {
        for (PMSGRECORD r : recs)
            std::free(r);
        recs.clear();
    }

    void Fill(PUSERRECORD area)
    {
        Free();
        CHAR szStem[MSG_CCHMAXPATH];
        PXMSG pData = nullptr;
        PXIDX pIdx = nullptr;
        MakeFullPath(szStem, area->areadef.Path, area->areadef.Name);
        const ULONG n = ReadAreaRecords(szStem, &pData, &pIdx);
        recs.reserve(n);
        for (ULONG x = 0; x < n; x++) {
            auto m = static_cast<PMSGRECORD>(std::calloc(1, sizeof(MSGRECORD) + MSGRECORD_CBTEXTS));
            PCHAR texts = reinterpret_cast<PCHAR>(m) + sizeof(MSGRECORD);
            m->recordCore.cb = sizeof(MINIRECORDCORE);
            std::memcpy(&m->xmsg, &pData[x], sizeof(XMSG));
            std::memcpy(&m->xidx, &pIdx[x], sizeof(XIDX));
            m->subj = texts;
            std::memcpy(m->subj, pData[x].subj, XMSG_CCHSUBJ);
            m->from = texts + XMSG_CCHSUBJ + 1;
            std::memcpy(m->from, pData[x].from, XMSG_CCHFROM);
            m->to = m->from + XMSG_CCHFROM + 1;
            std::memcpy(m->to, pData[x].to, XMSG_CCHTO);
            m->recordCore.pszIcon = m->subj;
            m->pArea = area;
            m->num = x + 1;
            CHAR szDate[XMSG_CCHDATE + 1];
            std::memcpy(szDate, pData[x].date, XMSG_CCHDATE);
            szDate[XMSG_CCHDATE] = '\0';
            CdateCtime(szDate, &m->cdate, &m->ctime);
            SetMsgRecordIcon(m);
            recs.push_back(m);
        }
        DosFreeMem(pData);
        DosFreeMem(pIdx);
        std::stable_sort(recs.begin(), recs.end(),
                         [](PMSGRECORD a, PMSGRECORD b) { return Compare(a, b) < 0; });
        AngezeigteNachrichten = 0;
        for (PMSGRECORD r : recs)
            if (!NotDeleted(&r->recordCore, nullptr))
                r->recordCore.flRecordAttr |= CRA_FILTERED;
    }
};

void BM_FillMessageList(benchmark::State &state)
{
    World *w = W(state);
    if (w == nullptr)
        return;
    HWND cnr = NewMessageList(false);
    PlainList plain;
    double fill = 0, floor = 0;
    for (auto _ : state) {
        const double t = FillThroughWorker(w, cnr);
        state.SetIterationTime(t);
        fill += t;
        const auto t0 = Clock::now();
        plain.Fill(w->bigArea);
        floor += Seconds(Clock::now() - t0);
    }
    plain.Free();
    WinDestroyWindow(cnr);
    state.counters["fill_ms"] = fill * 1000 / double(state.iterations());
    state.counters["plain_ms"] = floor * 1000 / double(state.iterations());
    state.counters["ratio"] = fill / floor;
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_FillMessageList)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_DisplayStall_MessageFill(benchmark::State &state)
{
    World *w = W(state);
    if (w == nullptr)
        return;
    HWND cnr = NewMessageList(true);
    StallProbe probe;
    for (auto _ : state)
        state.SetIterationTime(FillThroughWorker(w, cnr));
    probe.Stop();
    WinDestroyWindow(cnr);
    state.counters["longest_stall_ms"] = probe.LongestMs();
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_DisplayStall_MessageFill)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_AreaStatPass(benchmark::State &state)
{
    World *w = W(state);
    if (w == nullptr)
        return;
    std::vector<PUSERRECORD> &set = w->manyAreas;
    /* Areas without a path of their own lie under the BBS directory. */
    snprintf(SystemPath, sizeof SystemPath, "%s\\", w->many.dir.c_str());
    double pass = 0, bare = 0;
    for (auto _ : state) {
        const ULONG want = g_workDone.load() + 1;
        auto t0 = Clock::now();
        if (!CreateUpdateThread(w->notify, set.data(), ULONG(set.size()))) {
            state.SkipWithError("the pass did not start");
            return;
        }
        w->Pump(g_workDone, want);
        const double t = Seconds(Clock::now() - t0);
        state.SetIterationTime(t);
        pass += t;

        t0 = Clock::now();
        for (PUSERRECORD r : set) {
            ULONG max = 0, lmr = 0;
            GetAreaStat(r->areadef.Path, r->areadef.Name, &max, &lmr);
            benchmark::DoNotOptimize(max);
        }
        bare += Seconds(Clock::now() - t0);
    }
    WaitUpdateThread(10000);
    state.counters["pass_ms"] = pass * 1000 / double(state.iterations());
    state.counters["bare_ms"] = bare * 1000 / double(state.iterations());
    state.counters["ratio"] = pass / bare;
    state.SetItemsProcessed(state.iterations() * int64_t(set.size()));
}
BENCHMARK(BM_AreaStatPass)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    BenchPrepare();
    /* Both sides keep their heap memory from one round to the next, so that a round measures
     * the work and not the system zeroing fresh pages. */
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        BenchEnd(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.End();
    BenchEnd(0);
}
