/* Moving 10,000 selected messages between two areas the way a sysop does it, on a BBS
 * directory that tools/mkbbs writes: the area list and the message list windows shown on
 * their own threads, the background worker and a stand-in reader. The area list enters the
 * source area, the list fills; every entry is selected, the move command of the entry's
 * context menu borrows the area selection container, the target is double-clicked there and
 * the progress dialog's OK starts the move.
 *  - BM_BulkMoveWindow: from the OK to the end of the window's own work after the dialog
 *    (the list filtered and redrawn), against a bare loop of CopyMessage and DeleteMessage
 *    over the same messages in the same run (counter "ratio" = window / loop; the goal is at
 *    most 1.5).
 *  - BM_DisplayStall_BulkMove: the same move; the longest time the display took to run a
 *    small job from the move command to the end (counter "longest_stall_ms"; the goal is one
 *    frame, 16 ms).
 * Every round starts from the same files: the areas are copied back from a pristine set and
 * the list is filled anew while the clock stands. */
#include "app/Thrd.h"
#include "app/globals.h"
#include "app/listthrd.h"
#include "arealist/MainAreaList.h"
#include "arealist/arealist.h"
#include "msgbase/readwrite.h"
#include "msglist/MainMessageList.h"
#include "msglist/msglist.h"
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "resources/ids.h"
#include "tests/kit/cnrview.h"
#include "tests/kit/containers.h"
#include "tests/kit/readerclient.h"
#include "tests/kit/testkit.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"
#include "bench/bulkareas.h"
#include "bench/stallprobe.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kMessages = 10000;
constexpr unsigned kTargetMessages = 10;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::atomic<ULONG> g_told{0};   /* IDM_MESSAGE: the list entered an entry   */
std::atomic<ULONG> g_passed{0}; /* IDM_SHOWEDITOR: the list passed it on    */

/* Waits without serving anything until done() holds; the bench thread's queue gets nothing
 * sent while it waits here, and a short poll keeps the clock close to the event. */
template <class F> bool Await(F done, std::chrono::seconds limit = std::chrono::seconds(120))
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

/* The middle of an entry's text in its container, in the container's points. */
bool EntryPoint(HWND cnr, PVOID rec, LONG *x, LONG *y)
{
    QUERYRECORDRECT q{sizeof q, static_cast<PRECORDCORE>(rec), FALSE, CMA_TEXT};
    RECTL r{};
    if (!LONGFROMMR(WinSendMsg(cnr, CM_QUERYRECORDRECT, &r, &q)))
        return false;
    *x = r.xLeft + 10;
    *y = (r.yTop + r.yBottom) / 2;
    return true;
}

struct World {
    bool ok = false;
    std::string root;
    testkit::Bbs bbs;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    std::unique_ptr<testkit::ReaderClient> reader;
    PUSERRECORD source = nullptr, target = nullptr;

    std::string Stem(const char *name) { return bulkbench::Stem(bbs.dir, name); }

    static PUSERRECORD Find(HWND cnr, const char *name)
    {
        for (PUSERRECORD r : testkit::ContainerRecords<USERRECORD>(cnr))
            if (std::strcmp(r->areadef.Name, name) == 0)
                return r;
        return nullptr;
    }

    bool Make()
    {
        if (!std::getenv("TVREDIT_MKBBS"))
            setenv("TVREDIT_MKBBS", TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py", 1);
        char templ[] = "/tmp/bulkwindow-bench-XXXXXX";
        if (!mkdtemp(templ))
            return false;
        root = templ;
        std::string run = root + "/run";
        mkdir(run.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", run.c_str(), 1);

        testkit::BbsOptions o;
        o.dir = root + "/bbs";
        o.areaMessages = {{"SOURCE", kMessages}, {"TARGET", kTargetMessages}};
        o.manifestMessages = 0;
        bbs = testkit::MakeBbs(o);
        if (!bbs.ok) {
            fprintf(stderr, "mkbbs: %s\n", bbs.error.c_str());
            return false;
        }
        bulkbench::KeepPristine(root, bbs.dir);
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs.dir.c_str());

        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        CHAR szFail[64];
        if (DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString) != NO_ERROR)
            return false;
        for (auto [id, sz] : {std::pair{IDS_AREALISTNAME, szAreaListName},
                              std::pair{IDS_MESSAGELISTNAME, szMessageListName},
                              std::pair{IDS_REFRESHLIST, szRefreshList},
                              std::pair{IDS_REFRESHEDLIST, szRefreshedList},
                              std::pair{IDS_SORTLIST, szSortList},
                              std::pair{IDS_FILTERLIST, szFilterList},
                              std::pair{IDS_RENUMBERLIST, szRenumberList}})
            WinLoadString(NULLHANDLE, hmodString, id, CCHSTRING_GLOBAL, sz);
        if (DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE) != NO_ERROR || !CreateBackgroundThread())
            return false;
        reader = std::make_unique<testkit::ReaderClient>();
        if (!reader->ok())
            return false;
        reader->OnReceive([](const testkit::ReaderClient::Told &t) {
            if (t.msg == WM_COMMAND && t.id == IDM_MESSAGE)
                g_told.fetch_add(1);
            if (t.msg == WM_COMMAND && t.id == IDM_SHOWEDITOR)
                g_passed.fetch_add(1);
        });

        Settings.Area = 0;
        Settings.Message = 0;
        Settings.MsgShow = 0;
        Settings.MsgSort = MSGSORT_NUM;
        if (ShowMessageList() == NULLHANDLE || ShowAreaList() == NULLHANDLE)
            return false;
        if (!Await([] { return WinIsWindowVisible(hwndMessageListFrame)
                               && WinIsWindowVisible(hwndAreaListFrame); })) {
            fprintf(stderr, "the list windows did not show\n");
            return false;
        }
        /* The sysop enters the source area in the area list. */
        const HWND cnr = WinWindowFromID(hwndAreaList, ID_AREALISTCNR);
        LONG x = 0, y = 0;
        if (!Await([&] {
                source = Find(cnr, "SOURCE");
                target = Find(cnr, "TARGET");
                return source != nullptr && target != nullptr;
            })
            || !pm::cnr::testkit::WaitForView(cnr) || !EntryPoint(cnr, source, &x, &y)
            || !testkit::Mouse::DoubleClick(cnr, x, y)
            || !Await([&] { return reader->Ptr(QWP_READERAREA) == source; })
            || !Await([&] { return Entries().size() == kMessages; }) || !DrainList()) {
            fprintf(stderr, "the area list did not enter the source area\n");
            return false;
        }
        if (Find(hwndMainArea, "TARGET") != target) {
            fprintf(stderr, "the area selection holds other records than the area list\n");
            return false;
        }
        ok = Entries().size() == kMessages;
        if (!ok)
            fprintf(stderr, "the list shows %zu entries\n", Entries().size());
        return ok;
    }

    static std::vector<PMSGRECORD> Entries()
    {
        return testkit::ContainerRecords<MSGRECORD>(hwndMessageListCnr);
    }

    /* The list thread has done what was posted to it so far. */
    static bool DrainList()
    {
        const ULONG want = g_passed.load() + 1;
        WinPostMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(IDM_SHOWEDITOR), nullptr);
        return Await([&] { return g_passed.load() >= want; });
    }

    /* Both areas as mkbbs wrote them and the source's list filled anew, as the area list
     * asks for it when the area is entered again. */
    bool Restore()
    {
        bulkbench::PutPristineBack(root, bbs.dir);
        const ULONG want = g_told.load() + 1;
        WinPostMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(IDM_REFRESH), nullptr);
        return Await([&] { return g_told.load() >= want; }) && DrainList()
               && Entries().size() == kMessages;
    }

    static size_t Headers(const std::string &stem)
    {
        std::error_code ec;
        const auto n = std::filesystem::file_size(stem + ".DATA", ec);
        return ec ? 0 : size_t(n / sizeof(XMSG));
    }

    void End()
    {
        if (hab == NULLHANDLE)
            return;
        DestroyThread(hwndAreaList, &tidAreaList);
        DestroyThread(hwndMessageList, &tidMessageList);
        StopUpdateThread();
        WaitUpdateThread(20000);
        reader.reset();
        DestroyBackgroundThread();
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
        g_made = true;
        g_world.Make();
    }
    if (!g_world.ok) {
        state.SkipWithError("the BBS directory, the worker or the windows could not be made");
        return nullptr;
    }
    return &g_world;
}


/* The middle of a record's item as the container's face shows it, in the container's
 * points, for a click. */
bool ItemPoint(HWND cnr, PVOID rec, LONG *x, LONG *y)
{
    const int rows = pm::cnr::testkit::QueryView(cnr).rows;
    for (int row = 0; row < rows; row++)
        if (pm::cnr::testkit::RowRecord(cnr, row) == rec)
            return pm::cnr::testkit::CellCenter(cnr, row, -1, *x, *y);
    return false;
}

/* The pop-up menu the list window opened for its entry. */
HWND OpenMenu()
{
    const HWND h = WinWindowFromID(HWND_OBJECT, FID_MENU);
    return h != NULLHANDLE && WinQueryWindow(h, QW_OWNER) == hwndMessageList
                   && testkit::Menus::IsOpen(h)
               ? h
               : NULLHANDLE;
}

/* The progress dialog the list window opened, once it shows. */
HWND OpenDialog()
{
    const HWND h = WinWindowFromID(HWND_DESKTOP, IDD_PROCESS);
    return h != NULLHANDLE && WinQueryWindow(h, QW_OWNER) == hwndMessageList
                   && WinIsWindowVisible(h)
               ? h
               : NULLHANDLE;
}

/* One move through the window; the seconds from the dialog's OK to the end of the window's
 * work, or a negative number with *why set. With a probe, it runs from the move command. */
double MoveThroughWindow(World *w, const char **why, std::unique_ptr<StallProbe> *probe)
{
    const std::vector<PMSGRECORD> entries = World::Entries();
    for (PMSGRECORD r : entries)
        WinSendMsg(hwndMessageListCnr, CM_SETRECORDEMPHASIS, r, MPFROM2SHORT(TRUE, CRA_SELECTED));
    if (!World::DrainList()) {
        *why = "the selection did not reach the window";
        return -1;
    }
    /* The entry the list entered is the one in view. */
    PMSGRECORD shown = nullptr;
    if (DosRequestMutexSem(hmtxpMsg, 10000) == NO_ERROR) {
        shown = pMsgRecord;
        DosReleaseMutexSem(hmtxpMsg);
    }
    LONG x = 0, y = 0;
    HWND menu = NULLHANDLE;
    if (shown == nullptr || !EntryPoint(hwndMessageListCnr, shown, &x, &y)
        || !testkit::Mouse::ContextMenu(hwndMessageListCnr, x, y)
        || !Await([&] { return (menu = OpenMenu()) != NULLHANDLE; }, std::chrono::seconds(10))) {
        *why = "the entry's context menu did not open";
        return -1;
    }
    if (probe != nullptr)
        *probe = std::make_unique<StallProbe>();
    if (!testkit::Menus::Choose(menu, IDM_MOVESELECTED)) {
        *why = "the menu has no move command";
        return -1;
    }
    if (!Await([] { return WinQueryWindow(hwndMainArea, QW_PARENT) == hwndMessageList
                           && WinIsWindowVisible(hwndMainArea); },
               std::chrono::seconds(10))
        || !pm::cnr::testkit::WaitForView(hwndMainArea)) {
        *why = "the move command did not borrow the area selection";
        return -1;
    }
    HWND dlg = NULLHANDLE;
    if (!ItemPoint(hwndMainArea, w->target, &x, &y)
        || !testkit::Mouse::DoubleClick(hwndMainArea, x, y)
        || !Await([&] { return (dlg = OpenDialog()) != NULLHANDLE; }, std::chrono::seconds(10))) {
        *why = "the target area's choice opened no progress dialog";
        return -1;
    }
    const HWND ok = WinWindowFromID(dlg, DID_OK);
    const auto t0 = Clock::now();
    if (!testkit::Mouse::Click(ok) || !Await([&] { return !WinIsWindow(NULLHANDLE, dlg); })
        || !World::DrainList()) {
        *why = "the move did not come to its end";
        return -1;
    }
    const double t = Seconds(Clock::now() - t0);
    if (probe != nullptr)
        (*probe)->Stop();
    if (World::Headers(w->Stem("TARGET")) != kTargetMessages + kMessages) {
        *why = "the target area did not get every message";
        return -1;
    }
    return t;
}

void BM_BulkMoveWindow(benchmark::State &state)
{
    World *w = W(state);
    if (w == nullptr)
        return;
    double window = 0, bare = 0;
    for (auto _ : state) {
        if (!w->Restore()) {
            state.SkipWithError("the list was not filled anew");
            return;
        }
        const char *why = nullptr;
        const double t = MoveThroughWindow(w, &why, nullptr);
        if (t < 0) {
            state.SkipWithError(why);
            return;
        }
        state.SetIterationTime(t);
        window += t;

        if (!w->Restore()) {
            state.SkipWithError("the list was not filled anew");
            return;
        }
        const std::vector<PMSGRECORD> set = World::Entries();
        const auto t1 = Clock::now();
        const bool ok = bulkbench::BareLoop(w->source, w->target, set);
        bare += Seconds(Clock::now() - t1);
        if (!ok) {
            state.SkipWithError("the bare loop failed");
            return;
        }
    }
    state.counters["window_ms"] = window * 1000 / double(state.iterations());
    state.counters["bare_ms"] = bare * 1000 / double(state.iterations());
    state.counters["ratio"] = bare > 0 ? window / bare : 0;
}
BENCHMARK(BM_BulkMoveWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_DisplayStall_BulkMove(benchmark::State &state)
{
    World *w = W(state);
    if (w == nullptr)
        return;
    double longest = 0;
    for (auto _ : state) {
        if (!w->Restore()) {
            state.SkipWithError("the list was not filled anew");
            return;
        }
        const char *why = nullptr;
        std::unique_ptr<StallProbe> probe;
        const double t = MoveThroughWindow(w, &why, &probe);
        if (t < 0) {
            state.SkipWithError(why);
            return;
        }
        state.SetIterationTime(t);
        if (probe->LongestMs() > longest)
            longest = probe->LongestMs();
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_DisplayStall_BulkMove)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    BenchPrepare();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        BenchEnd(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.End();
    BenchEnd(0);
}
