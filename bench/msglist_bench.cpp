/* Moving through the message list of a 100,000-message area, on a BBS directory that
 * tools/mkbbs writes, with the message list window on its own thread, the background
 * worker and a stand-in reader.
 *  - BM_EnterNext: the next message (command 3001 posted to the list window) until the
 *    reader is told (IDM_MESSAGE), including the read marker and the last-read pointer the
 *    move writes; against a bare WinSendMsg round trip to the list thread in the same run
 *    (counter "ratio" = enter / round trip; "enter_us" and "send_us" the two times).
 *  - BM_EnterNextRead: the same over messages that are read already (only the last-read
 *    pointer is written).
 * The directory is made once per run. */
#include "app/Thrd.h"
#include "app/globals.h"
#include "app/listthrd.h"
#include "arealist/arealist.h"
#include "msgbase/readwrite.h"
#include "msglist/MainMessageList.h"
#include "msglist/msglist.h"
#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/readerclient.h"
#include "tests/kit/testkit.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kMessages = 100000;
constexpr int kRoundTrips = 2000;

std::atomic<ULONG> g_told{0};
std::atomic<ULONG> g_lastNum{0};

struct World {
    bool ok = false;
    std::string root;
    testkit::Bbs bbs;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND areas = NULLHANDLE;
    std::unique_ptr<testkit::ReaderClient> reader;

    bool Make()
    {
        if (!std::getenv("TVREDIT_MKBBS"))
            setenv("TVREDIT_MKBBS", TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py", 1);
        char templ[] = "/tmp/msglist-bench-XXXXXX";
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
        bbs = testkit::MakeBbs(o);
        if (!bbs.ok) {
            fprintf(stderr, "mkbbs: %s\n", bbs.error.c_str());
            return false;
        }
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs.dir.c_str());

        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        CHAR szFail[64];
        if (DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString) != NO_ERROR)
            return false;
        for (auto [id, sz] : {std::pair{IDS_MESSAGELISTNAME, szMessageListName},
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
            if (t.msg == WM_COMMAND && t.id == IDM_MESSAGE) {
                g_lastNum.store(t.msgNum);
                g_told.fetch_add(1);
            }
        });
        areas = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr, CCS_MINIRECORDCORE, 0, 0,
                                300, 200, NULLHANDLE, HWND_TOP, 1021, nullptr, nullptr);
        PopulateAreaList(areas);
        auto r = static_cast<PUSERRECORD>(PVOIDFROMMR(
            WinSendMsg(areas, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        for (; r != nullptr && std::strcmp(r->areadef.Name, "BIG") != 0;
             r = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
                 areas, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
            ;
        if (r == nullptr)
            return false;
        reader->SetPtr(QWP_READERAREA, r);
        Settings.Message = 1;
        Settings.MsgShow = 0;
        Settings.MsgSort = MSGSORT_NUM;
        if (ShowMessageList() == NULLHANDLE)
            return false;
        const ULONG want = g_told.load() + 1;
        WinPostMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(IDM_REFRESH), nullptr);
        ok = testkit::WaitUntil([&] { return g_told.load() >= want; }, std::chrono::seconds(120));
        return ok;
    }

    /* Posts the command and waits until the reader has been told. */
    static void Step(USHORT id)
    {
        const ULONG want = g_told.load() + 1;
        WinPostMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(id), nullptr);
        while (g_told.load() < want)
            std::this_thread::yield();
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
        state.SkipWithError("the BBS directory, the worker or the window could not be made");
        return nullptr;
    }
    return &g_world;
}

double RoundTripSeconds()
{
    const auto t0 = Clock::now();
    for (int i = 0; i < kRoundTrips; i++)
        WinSendMsg(hwndMessageList, WM_NULL, nullptr, nullptr);
    return std::chrono::duration<double>(Clock::now() - t0).count() / kRoundTrips;
}

void EnterNext(benchmark::State &state, bool fRead)
{
    World *w = W(state);
    if (w == nullptr)
        return;
    /* Every pass starts at the top; a pass over read messages has made them read first. */
    World::Step(IDM_MESSAGEFIRST);
    double entered = 0;
    long steps = 0;
    for (auto _ : state) {
        if (g_lastNum.load() == 0 || g_lastNum.load() >= kMessages) {
            state.PauseTiming();
            World::Step(IDM_MESSAGEFIRST);
            state.ResumeTiming();
        }
        const auto t0 = Clock::now();
        World::Step(IDM_MESSAGENEXT);
        entered += std::chrono::duration<double>(Clock::now() - t0).count();
        steps++;
    }
    (void)fRead;
    const double send = RoundTripSeconds();
    const double enter = steps ? entered / steps : 0;
    state.counters["enter_us"] = enter * 1e6;
    state.counters["send_us"] = send * 1e6;
    state.counters["ratio"] = send > 0 ? enter / send : 0;
}

void BM_EnterNext(benchmark::State &state)
{
    EnterNext(state, false);
}
BENCHMARK(BM_EnterNext)->Iterations(3000)->Unit(benchmark::kMicrosecond);

/* The same messages again: they were marked read by the pass before. */
void BM_EnterNextRead(benchmark::State &state)
{
    EnterNext(state, true);
}
BENCHMARK(BM_EnterNextRead)->Iterations(3000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    BenchPrepare();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        BenchEnd(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_made && g_world.hab != NULLHANDLE) {
        DestroyThread(hwndMessageList, &tidMessageList);
        g_world.reader.reset();
        DestroyBackgroundThread();
        if (!g_world.root.empty())
            testkit::RemoveTree(g_world.root);
    }
    BenchEnd(0);
}
