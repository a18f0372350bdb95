/* Showing the next message in the reader, with the program started as it starts (Init, the
 * reader frame, SM_STARTUP with the area list and the message list on their threads) on a
 * BBS directory that tools/mkbbs writes, its first area holding messages of 64 KB and of
 * 1 MB written by the message base's own writer.
 *  - BM_ReaderNext/kb:N: the next message, from command 3001 given to the reader until its
 *    loop has dispatched the list's IDM_MESSAGE for it (the list's move, the read marker and
 *    the last-read pointer it writes, the reader's header fields and the text in its
 *    control) and the text is shown, against ReadMessageFromDisk + FilterCopy + ImportMle
 *    of the same message into the same control, shown the same way, in the same round (counter "ratio" = next / read; the goal is at most
 *    1.5; "next_ms" and "read_ms" the two times; "clear_ms" what taking the shown text out
 *    of the control costs alone, which every show does before it reads).
 * The import against the bare toolkit widget is bench/mle_bench.cpp's. */
#include "app/globals.h"
#include "app/init.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/user.h"
#include "arealist/arealist.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "msgbase/readwrite.h"
#include "msglist/msglist.h"
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/win_internal.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <QWidget>

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr ULONG kFirst64K = 3, kLast64K = 14;   /* behind the generator's two messages */
constexpr ULONG kFirst1M = 15, kLast1M = 22;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/* A message text of n bytes: lines of 60 to 79 characters, quotes among them. */
std::string MakeText(size_t n)
{
    std::string s;
    s.reserve(n + 100);
    for (int k = 0; s.size() < n; ++k) {
        if (k % 5 == 0)
            s += " CM> ";
        const int len = 60 + k % 20;
        for (int i = 0; i < len; ++i)
            s += static_cast<char>(i % 9 == 8 ? ' ' : 'a' + (k + i) % 26);
        s += '\n';
    }
    s.resize(n - 1);
    s += '\n';
    return s;
}

struct World {
    bool ok = false;
    std::string root, error;
    testkit::Bbs bbs;
    ULONG current = 0;  /* the message the reader shows */

    bool Fail(const std::string &why)
    {
        error = why;
        return false;
    }

    bool Make()
    {
        if (!std::getenv("TVREDIT_MKBBS"))
            setenv("TVREDIT_MKBBS", TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py", 1);
        char templ[] = "/tmp/reader-bench-XXXXXX";
        if (!mkdtemp(templ))
            return Fail("no scratch directory");
        root = templ;
        const std::string run = root + "/run", config = root + "/config";
        mkdir(run.c_str(), 0700);
        mkdir(config.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", config.c_str(), 1);

        testkit::BbsOptions o;
        o.dir = root + "/bbs";
        o.areaMessages = {{"LOCAL", kFirst64K - 1}};
        o.manifestMessages = 0;
        bbs = testkit::MakeBbs(o);
        if (!bbs.ok)
            return Fail("mkbbs: " + bbs.error);

        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        HINI h = PrfOpenProfile(hab, PROFILE_SYS);
        SETTINGS s;
        DefaultSettings(&s);
        s.Area = 1; /* LOCAL */
        s.Message = 1;
        const std::string dir = bbs.dir + "/";
        if (h == NULLHANDLE
            || !PrfWriteProfileString(h, PRF_APP_SETTINGS, PRF_KEY_SYSTEMPATH, dir.c_str())
            || !PrfWriteProfileData(h, PRF_APP_SETTINGS, PRF_KEY_SETTINGS, &s, sizeof s))
            return Fail("the settings were not stored");
        PrfCloseProfile(h);

        if (!Init())
            return Fail("the start-up failed");
        if (!WriteMessages())
            return false;
        if (ShowMainWindow() == NULLHANDLE)
            return Fail("no reader window");
        WinPostMsg(hwndMain, SM_STARTUP, NULL, NULL);
        if (!WaitShown(0))
            return Fail("the reader showed no message after the start-up");
        ok = true;
        return true;
    }

    /* The big messages, appended as the editor appends them. */
    bool WriteMessages()
    {
        HWND cnr = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr, CCS_MINIRECORDCORE, 0,
                                   0, 300, 200, NULLHANDLE, HWND_TOP, 1020, nullptr, nullptr);
        PopulateAreaList(cnr);
        auto area = static_cast<PUSERRECORD>(PVOIDFROMMR(
            WinSendMsg(cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        while (area != nullptr && std::strcmp(area->areadef.Name, "LOCAL") != 0)
            area = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
                cnr, CM_QUERYRECORD, MPFROMP(area), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        bool written = area != nullptr;
        for (ULONG num = kFirst64K; written && num <= kLast1M; num++) {
            std::string body = MakeText(num < kFirst1M ? 65536 : 1 << 20);
            std::string subj = "Message " + std::to_string(num);
            MSGRECORD msg;
            std::memset(&msg, 0, sizeof msg);
            msg.pArea = area;
            MSGFIELDS f = {body.data(), const_cast<PSZ>("Ann"), const_cast<PSZ>("Bob"),
                           const_cast<PSZ>("24 Dec 26  21:00:00"), subj.data(),
                           const_cast<PSZ>("2:240/5832.0"), const_cast<PSZ>("2:240/5832.0")};
            written = WriteMessage(&msg, &f, nullptr) == WMD_OK && msg.num == num;
        }
        /* The area records stay: others refer to them until the program ends. */
        return written || Fail("the messages were not written");
    }

    /* Serves the reader's loop until it has dispatched the list's word on message want (0:
     * on any message). */
    bool WaitShown(ULONG want)
    {
        testkit::Watchdog dog(60s, "the reader's wait for a message");
        QMSG q;
        while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) {
            WinDispatchMsg(hab, &q);
            if (q.hwnd == hwndMain && q.msg == WM_COMMAND && SHORT1FROMMP(q.mp1) == IDM_MESSAGE
                && LONGFROMMP(q.mp2) != 0 && (want == 0 || LONGFROMMP(q.mp2) == want)) {
                current = LONGFROMMP(q.mp2);
                return true;
            }
        }
        return false;
    }

    bool Command(USHORT id, ULONG want)
    {
        WinPostMsg(hwndMain, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
        return WaitShown(want);
    }

    /* To message num, through the list's own moves. */
    bool Goto(ULONG num)
    {
        if (current > num && !Command(IDM_MESSAGEFIRST, 0))
            return false;
        while (current < num)
            if (!Command(IDM_MESSAGENEXT, current + 1))
                return false;
        return current == num;
    }

    /* The program's end, as its main has it after the reader closed. */
    void End()
    {
        if (!ok) {
            if (!root.empty())
                testkit::RemoveTree(root);
            return;
        }
        WinPostMsg(hwndMain, WM_CLOSE, NULL, NULL);
        QMSG q;
        while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0))
            WinDispatchMsg(hab, &q);
        WaitWorkers(10000);
        if (hwndMainFrame != NULLHANDLE && WinIsWindow(hab, hwndMainFrame))
            WinDestroyWindow(hwndMainFrame);
        hwndMainFrame = hwndMain = NULLHANDLE;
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
        state.SkipWithError(("the program could not be started: " + g_world.error).c_str());
        return nullptr;
    }
    return &g_world;
}

/* The text shown: the reader's own question whether more text lies below (the scroll
 * bar's data, which needs the text in the control's document) and a paint of the control.
 * Both sides end with it, so neither stops while its text is only gathered. */
void Shown()
{
    CheckScrollBar(hwndMLE, 0);
    pm::RunOnDisplayThread([] {
        if (QWidget *w = pm::FaceOf(hwndMLE))
            w->repaint();
    });
}

/* The reader's current record, copied where no refill frees it meanwhile. */
bool CurrentRecord(MSGRECORD &copy)
{
    if (DosRequestMutexSem(hmtxpMsg, 1000) != NO_ERROR)
        return false;
    auto p = static_cast<PMSGRECORD>(WinQueryWindowPtr(hwndMain, QWP_READERMSG));
    if (p != nullptr)
        copy = *p;
    DosReleaseMutexSem(hmtxpMsg);
    return p != nullptr;
}

/* The same message once more, by the three steps alone, into the reader's control. */
double ReadAlone(ULONG &cbShown)
{
    MSGRECORD msg;
    if (!CurrentRecord(msg))
        return -1;
    ClearMLE(hwndMLE);
    const auto t0 = Clock::now();
    PBYTE text = ReadMessageFromDisk(msg.pArea, &msg,
                                     static_cast<PBYTE>(WinQueryWindowPtr(hwndMain, QWP_READERTEXT)));
    LONG cb = 0, offset = 0;
    PCHAR filtered = text != nullptr ? FilterCopy(reinterpret_cast<PCSZ>(text), &cb) : nullptr;
    if (filtered != nullptr)
        ImportMle(hwndMLE, filtered, ULONG(cb), &offset);
    Shown();
    const double t = Seconds(Clock::now() - t0);
    free(filtered);
    cbShown = ULONG(cb);
    return filtered != nullptr ? t : -1;
}

void BM_ReaderNext(benchmark::State &state)
{
    World *w = W(state);
    if (w == nullptr)
        return;
    const bool big = state.range(0) > 64;
    const ULONG first = big ? kFirst1M : kFirst64K, last = big ? kLast1M : kLast64K;
    if (!w->Goto(first)) {
        state.SkipWithError("the reader did not reach the first message");
        return;
    }
    double next = 0, alone = 0, cleared = 0;
    for (auto _ : state) {
        if (w->current == last) {
            state.PauseTiming();
            const bool back = w->Goto(first);
            state.ResumeTiming();
            if (!back) {
                state.SkipWithError("the reader did not go back");
                return;
            }
        }
        const ULONG want = w->current + 1;
        const auto t0 = Clock::now();
        const bool shown = w->Command(IDM_MESSAGENEXT, want);
        if (shown)
            Shown();
        const double t = Seconds(Clock::now() - t0);
        if (!shown) {
            state.SkipWithError("the next message was not shown");
            return;
        }
        state.SetIterationTime(t);
        next += t;
        const ULONG cbShown = LONGFROMMR(WinSendMsg(hwndMLE, MLM_QUERYTEXTLENGTH, NULL, NULL));
        ULONG cbAlone = 0;
        const double a = ReadAlone(cbAlone);
        if (a < 0 || cbAlone != cbShown || cbShown < ULONG(state.range(0)) * 1024) {
            state.SkipWithError("the reader showed another text than the message's");
            return;
        }
        alone += a;
        /* What the next show pays first: the text shown taken out of the control. */
        const auto t0c = Clock::now();
        ClearMLE(hwndMLE);
        cleared += Seconds(Clock::now() - t0c);
        if (ReadAlone(cbAlone) < 0) {
            state.SkipWithError("the message was not read again");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["next_ms"] = next * 1000 / n;
    state.counters["read_ms"] = alone * 1000 / n;
    state.counters["clear_ms"] = cleared * 1000 / n;
    state.counters["ratio"] = next / alone;
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 1024);
}
BENCHMARK(BM_ReaderNext)->ArgName("kb")->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(21)->UseManualTime();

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
