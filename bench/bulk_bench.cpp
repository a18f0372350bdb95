/* Moving a set of messages between two areas, on a BBS directory that tools/mkbbs writes.
 *  - BM_BulkMove: 10,000 selected entries of a filled message list moved through the
 *    progress dialog, from its OK to the end of the dialog (the worker, the record mutex,
 *    the progress messages), against a bare loop of CopyMessage and DeleteMessage over the
 *    same messages in the same run (counter "ratio" = dialog / loop; the goal is at most
 *    1.5).
 * Both start every round from the same files: the areas are copied back from a pristine
 * set while the clock stands. The dialog alone, without the windows around it: the same
 * move started from the message list window is bench/bulkwindow_bench.cpp. */
#include "app/globals.h"
#include "arealist/arealist.h"
#include "msgbase/readwrite.h"
#include "msglist/bulk.h"
#include "msglist/msglist.h"
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"
#include "bench/bulkareas.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

// SOURCE gets this many messages; the set that is moved is whatever the filled list returns, and
// the checks compare against that set's size.
constexpr unsigned kMessages = 10000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The directory, windows and area records that all rounds share. source and target point at
// records of the areas container, so that window has to outlive every move. ok turns true only
// when Make reaches its end with both areas found.
struct World {
    bool ok = false;
    std::string root;
    testkit::Bbs bbs;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND areas = NULLHANDLE;
    HWND cnr = NULLHANDLE;
    PUSERRECORD source = nullptr, target = nullptr;


    // Builds everything once and returns false at the first step that fails, which leaves ok
    // false. The order matters: the directories are set in the environment before WinInitialize,
    // and the pristine copy is taken before any move can change the areas.
    bool Make()
    {
        if (!std::getenv("TVREDIT_MKBBS"))
            setenv("TVREDIT_MKBBS", TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py", 1);
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/bulk-bench-XXXXXX";
        if (!mkdtemp(templ))
            return false;
        root = templ;
        std::string run = root + "/run";
        mkdir(run.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", run.c_str(), 1);

        testkit::BbsOptions o;
        o.dir = root + "/bbs";
        o.areaMessages = {{"SOURCE", kMessages}, {"TARGET", 10}};
        o.manifestMessages = 0;
        bbs = testkit::MakeBbs(o);
        if (!bbs.ok) {
            fprintf(stderr, "mkbbs: %s\n", bbs.error.c_str());
            return false;
        }
        bulkbench::KeepPristine(root, bbs.dir);

        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        CHAR szFail[64];
        if (DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString) != NO_ERROR)
            return false;
        if (DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE) != NO_ERROR)
            return false;
        // The extra window words are needed because Restore stores the source area at
        // QWP_READERAREA of this window.
        WinRegisterClass(hab, "BulkBenchReader", WinDefWindowProc, 0, CB_READERWORDS);
        hwndMain = WinCreateWindow(HWND_OBJECT, "BulkBenchReader", "", 0, 0, 0, 0, 0,
                                   NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
        areas = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr, CCS_MINIRECORDCORE, 0, 0,
                                300, 200, NULLHANDLE, HWND_TOP, 1020, nullptr, nullptr);
        cnr = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr,
                              CCS_MINIRECORDCORE | CCS_EXTENDSEL, 0, 0, 640, 480, NULLHANDLE,
                              HWND_TOP, 1030, nullptr, nullptr);
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs.dir.c_str());
        PopulateAreaList(areas);
        // The records stay in the container; only their addresses are kept. If a name came up
        // twice, the later record would win.
        for (PUSERRECORD r = First<PUSERRECORD>(areas); r != nullptr; r = Next(areas, r)) {
            if (std::strcmp(r->areadef.Name, "SOURCE") == 0)
                source = r;
            if (std::strcmp(r->areadef.Name, "TARGET") == 0)
                target = r;
        }
        ok = source != nullptr && target != nullptr;
        return ok;
    }

    template <class T> static T First(HWND h)
    {
        return static_cast<T>(PVOIDFROMMR(
            WinSendMsg(h, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
    }
    template <class T> static T Next(HWND h, T r)
    {
        return static_cast<T>(PVOIDFROMMR(
            WinSendMsg(h, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
    }

    /* Both areas as mkbbs wrote them, and the source's list filled anew. */
    std::vector<PMSGRECORD> Restore()
    {
        // The files go back first, so that the list is filled from the full area and not from what
        // the last move left. PopulateMessageList is handed only the container; the area is set
        // beforehand through the window pointer. The returned pointers belong to this filling, so
        // callers take a new set after every call.
        bulkbench::PutPristineBack(root, bbs.dir);
        WinSetWindowPtr(hwndMain, QWP_READERAREA, source);
        PopulateMessageList(cnr);
        std::vector<PMSGRECORD> v;
        for (PMSGRECORD r = First<PMSGRECORD>(cnr); r != nullptr; r = Next(cnr, r))
            v.push_back(r);
        return v;
    }

    // hab is still NULLHANDLE when no benchmark asked for the world, for example when a filter
    // selects none. Otherwise the windows go before the message queue, and the queue before
    // WinTerminate.
    void End()
    {
        if (hab == NULLHANDLE)
            return;
        WinDestroyWindow(cnr);
        WinDestroyWindow(areas);
        WinDestroyWindow(hwndMain);
        DosCloseMutexSem(hmtxpMsg);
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
        // Set before the attempt, so a failed setup is not tried again; later callers skip with
        // the same error.
        g_made = true;
        g_world.Make();
    }
    if (!g_world.ok) {
        state.SkipWithError("the BBS directory or the windows could not be made");
        return nullptr;
    }
    return &g_world;
}


void BM_BulkMove(benchmark::State &state)
{
    World *w = W(state);
    if (w == nullptr)
        return;
    double dialog = 0, bare = 0;
    for (auto _ : state) {
        std::vector<PMSGRECORD> set = w->Restore();
        // The dialog works on pm and on the array inside set, so both must stay untouched until
        // the dialog is destroyed.
        PROCESSMSG pm{PMSG_MOVESET, ULONG(set.size()), set.data(), w->target, 0, 0};
        HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndMain, MsgProcessDlgProc, hmodString,
                              IDD_PROCESS, &pm);
        if (dlg == NULLHANDLE) {
            state.SkipWithError("the dialog could not be loaded");
            return;
        }
        const auto t0 = Clock::now();
        // The OK is posted, not sent, so that it is handled inside WinProcessDlg's message loop;
        // loading the dialog lies before the clock starts.
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        const ULONG result = WinProcessDlg(dlg);
        const double t = Seconds(Clock::now() - t0);
        WinDestroyWindow(dlg);
        // A dialog that ended early or lost messages would give a time that is too good, so the
        // result and both counts must agree.
        if (result != TRUE || pm.cFailed != 0 || pm.cProcessed != set.size()) {
            state.SkipWithError("the move did not run through");
            return;
        }
        state.SetIterationTime(t);
        dialog += t;

        // The dialog has just emptied the source, so the bare loop needs the files and a new set
        // of records again. This falls outside both timings.
        set = w->Restore();
        const auto t1 = Clock::now();
        const bool ok = bulkbench::BareLoop(w->source, w->target, set);
        bare += Seconds(Clock::now() - t1);
        if (!ok) {
            state.SkipWithError("the bare loop failed");
            return;
        }
    }
    // Totals become means per round: 1.5 s of dialog time over three rounds gives 500 ms, and
    // against 1.2 s for the loop the ratio is 1.25.
    state.counters["dialog_ms"] = dialog * 1000 / double(state.iterations());
    state.counters["bare_ms"] = bare * 1000 / double(state.iterations());
    state.counters["ratio"] = bare > 0 ? dialog / bare : 0;
}
// Manual time makes the reported figure the dialog's alone; otherwise each round's restoring and
// the bare loop would count too.
BENCHMARK(BM_BulkMove)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    BenchPrepare();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        BenchEnd(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to come before BenchEnd, which ends the process and does not return.
    g_world.End();
    BenchEnd(0);
}
