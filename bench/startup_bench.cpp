/* Start-up to the reader showing the last-read message, on a BBS directory that tools/mkbbs
 * writes: 2,000 areas, the current one with 100,000 messages.
 *  - BM_StartupToReader: a fresh process per round, from its start until the reader has
 *    the last-read message in its text control, against the sum of the start-up's parts
 *    done alone in this process in the same round: the configuration, the area
 *    definitions, the statistics of every area, the fill of the current area's list and
 *    the read of one message into a text control (counter "ratio" = start-up / parts; the
 *    goal is at most 2). "exec_ms" is how long the process took to reach its main (the
 *    loader and the libraries), "display_ms" its connection to the display.
 *
 * Why a process per round: start-up makes what lives until the process ends (the exit
 * routine, the area records every window refers to, the reader's class and its kept text),
 * so it cannot be undone and done again in one process. The process is this program again,
 * started with --startup-round: it runs the program's own start-up (the main thread's queue,
 * Init, the reader frame, SM_STARTUP and the reader's loop) and notes the moment its loop
 * has dispatched the reader's IDM_MESSAGE for the last-read message and the text is shown
 * (the reader's scroll bar question and a paint of its text control). It tells the times through a pipe and closes the reader as a user
 * would, so the next round starts on the same stored state.
 * The directory is made once per run (the 100,000 messages take a few seconds). */
#include "app/globals.h"
#include "app/init.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/user.h"
#include "arealist/arealist.h"
#include "bbscfg/tvcfg.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "dialogs/help.h"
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
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kMessages = 100000;
constexpr ULONG kLastRead = 61234;       /* the current area's last-read message */
constexpr int kAreas = 2000;             /* with the generator's own eight */
constexpr int kRoundFd = 3;              /* where a round tells its times */

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long long Ns(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

/* What a round tells: steady-clock stamps (the same clock in both processes). */
struct RoundTimes {
    long long main = 0, display = 0, shown = 0;
    ULONG num = 0;
    ULONG textLength = 0;
};

/* The text shown: the reader's own question whether more text lies below (the scroll bar's
 * data, which needs the text in the control's document) and a paint of the control. The
 * round and the part that reads one message both end with it. */
void Shown(HWND mle)
{
    CheckScrollBar(mle, 0);
    pm::RunOnDisplayThread([mle] {
        if (QWidget *w = pm::FaceOf(mle))
            w->repaint();
    });
}

/* ---- the round: the program's own start-up ---------------------------------------------- */

[[noreturn]] void StartupRound()
{
    RoundTimes t;
    QMSG qmsg;
    BOOL told = FALSE;

    t.main = Ns(Clock::now());
    hab = WinInitialize(0);
    hmq = hab != NULLHANDLE ? WinCreateMsgQueue(hab, 0) : NULLHANDLE;
    t.display = Ns(Clock::now());
    if (hmq == NULLHANDLE || !Init() || ShowMainWindow() == NULLHANDLE)
        BenchEnd(2);
    InitHelp();
    WinPostMsg(hwndMain, SM_STARTUP, NULL, NULL);

    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
        WinDispatchMsg(hab, &qmsg);
        if (!told && qmsg.hwnd == hwndMain && qmsg.msg == WM_COMMAND
            && SHORT1FROMMP(qmsg.mp1) == IDM_MESSAGE && LONGFROMMP(qmsg.mp2) == kLastRead) {
            Shown(hwndMLE);
            t.shown = Ns(Clock::now());
            t.num = LONGFROMMP(qmsg.mp2);
            t.textLength = LONGFROMMR(WinSendMsg(hwndMLE, MLM_QUERYTEXTLENGTH, NULL, NULL));
            (void)!write(kRoundFd, &t, sizeof t);
            close(kRoundFd);
            told = TRUE;
            WinPostMsg(hwndMain, WM_CLOSE, NULL, NULL);
        }
    }
    WaitWorkers(10000);
    if (hwndMainFrame != NULLHANDLE && WinIsWindow(hab, hwndMainFrame))
        WinDestroyWindow(hwndMainFrame);
    hwndMainFrame = hwndMain = NULLHANDLE;
    DestroyHelpInstance();
    BenchEnd(told ? 0 : 3);
}

/* ---- the parts, in this process ---------------------------------------------------------- */

MRESULT EXPENTRY StandInProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct World {
    bool ok = false;
    std::string root, self, error;
    testkit::Bbs bbs;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND areas = NULLHANDLE;
    HWND mle = NULLHANDLE;
    ULONG textLength = 0;   /* of the last-read message as the reader shows it */

    bool Fail(const std::string &why)
    {
        error = why;
        return false;
    }

    bool Make()
    {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return Fail("no path of this program");
        self.assign(exe, size_t(n));
        if (!std::getenv("TVREDIT_MKBBS"))
            setenv("TVREDIT_MKBBS", TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py", 1);
        char templ[] = "/tmp/startup-bench-XXXXXX";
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
        o.areaMessages = {{"LOCAL", kMessages}};
        for (int i = 8; i < kAreas; i++) {
            char name[16];
            snprintf(name, sizeof name, "A%04d", i);
            o.areaMessages.emplace_back(name, 10 + i % 7);
        }
        o.manifestMessages = 0;
        bbs = testkit::MakeBbs(o);
        if (!bbs.ok)
            return Fail("mkbbs: " + bbs.error);
        /* The pointer at a message of its own; the reader goes to it as after the last
         * session, which stored the same message. */
        {
            const ULONG lmr[2] = {1, kLastRead};
            std::ofstream f(bbs.dir + "/Message_Bases/LOCAL.LMR", std::ios::binary);
            f.write(reinterpret_cast<const char *>(lmr), sizeof lmr);
            if (!f)
                return Fail("the last-read pointer was not written");
        }

        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        HINI h = PrfOpenProfile(hab, PROFILE_SYS);
        SETTINGS s;
        DefaultSettings(&s);
        s.Area = 1; /* LOCAL */
        s.Message = kLastRead;
        const std::string dir = bbs.dir + "/";
        if (h == NULLHANDLE
            || !PrfWriteProfileString(h, PRF_APP_SETTINGS, PRF_KEY_SYSTEMPATH, dir.c_str())
            || !PrfWriteProfileData(h, PRF_APP_SETTINGS, PRF_KEY_SETTINGS, &s, sizeof s))
            return Fail("the settings were not stored");
        PrfCloseProfile(h);

        CHAR szFail[64];
        if (DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString) != NO_ERROR)
            return Fail("no resource library");
        WinRegisterClass(hab, "StartupStandIn", StandInProc, 0, CB_READERWORDS);
        hwndMain = WinCreateWindow(HWND_OBJECT, "StartupStandIn", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                   HWND_TOP, 1, nullptr, nullptr);
        areas = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr, CCS_MINIRECORDCORE, 0, 0,
                                300, 200, NULLHANDLE, HWND_TOP, 1020, nullptr, nullptr);
        /* The reader's text control as the reader makes it, at the size it has there. */
        mle = WinCreateWindow(HWND_DESKTOP, WC_MLE, "",
                              WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY,
                              0, 0, 600, 300, NULLHANDLE, HWND_TOP, ID_READERMLE, nullptr,
                              nullptr);
        WinSendMsg(mle, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), nullptr);
        snprintf(SystemPath, sizeof SystemPath, "%s", dir.c_str());
        Settings = s;
        ok = hwndMain != NULLHANDLE && areas != NULLHANDLE && mle != NULLHANDLE;
        return ok || Fail("the stand-in windows were not made");
    }

    void End()
    {
        if (hab != NULLHANDLE) {
            WinDestroyWindow(mle);
            WinDestroyWindow(areas);
            WinDestroyWindow(hwndMain);
            hwndMain = NULLHANDLE;
            WinDestroyMsgQueue(hmq);
            WinTerminate(hab);
        }
        if (!root.empty())
            testkit::RemoveTree(root);
    }

    /* One round in a fresh process; false when it did not show the message. */
    bool Round(RoundTimes &t, Clock::time_point &start)
    {
        int fd[2];
        if (pipe2(fd, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fd[1], kRoundFd);
        char *argv[] = {const_cast<char *>(self.c_str()), const_cast<char *>("--startup-round"),
                        nullptr};
        pid_t pid = 0;
        start = Clock::now();
        const int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fd[1]);
        bool told = false;
        if (rc == 0) {
            told = read(fd[0], &t, sizeof t) == ssize_t(sizeof t);
            int status = 0;
            waitpid(pid, &status, 0);
            told = told && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        close(fd[0]);
        return told;
    }

    PUSERRECORD Local() const
    {
        auto r = static_cast<PUSERRECORD>(PVOIDFROMMR(
            WinSendMsg(areas, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        while (r != nullptr && std::strcmp(r->areadef.Name, "LOCAL") != 0)
            r = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
                areas, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        return r;
    }

    std::vector<PUSERRECORD> AreaRecords() const
    {
        std::vector<PUSERRECORD> v;
        auto r = static_cast<PUSERRECORD>(PVOIDFROMMR(
            WinSendMsg(areas, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        while (r != nullptr) {
            v.push_back(r);
            r = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
                areas, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        }
        return v;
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
        state.SkipWithError(("the BBS directory or the windows could not be made: "
                             + g_world.error).c_str());
        return nullptr;
    }
    return &g_world;
}

struct Parts {
    double config = 0, areas = 0, stats = 0, fill = 0, read = 0;
    double Sum() const { return config + areas + stats + fill + read; }
};

/* The start-up's parts, each alone; false when one of them found nothing. */
bool MeasureParts(World *w, Parts &p, size_t &cAreas)
{
    /* Read into a zero record, as at start-up; the area list reads the areas with it. */
    ClearTavraCfg(&tvcfg);
    auto t0 = Clock::now();
    PTVCFG cfg = ReadTavraCfg(&tvcfg);
    p.config += Ms(Clock::now() - t0);
    if (cfg == nullptr)
        return false;

    t0 = Clock::now();
    PopulateAreaList(w->areas);
    p.areas += Ms(Clock::now() - t0);
    const std::vector<PUSERRECORD> set = w->AreaRecords();
    cAreas = set.size();

    t0 = Clock::now();
    for (PUSERRECORD r : set) {
        ULONG max = 0, lmr = 0;
        GetAreaStat(r->areadef.Path, r->areadef.Name, &max, &lmr);
        benchmark::DoNotOptimize(max);
    }
    p.stats += Ms(Clock::now() - t0);

    PUSERRECORD local = w->Local();
    if (local == nullptr)
        return false;
    WinSetWindowPtr(hwndMain, QWP_READERAREA, local);
    Settings.Message = kLastRead;
    HWND cnr = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr,
                               CCS_MINIRECORDCORE | CCS_EXTENDSEL, 0, 0, 640, 480, NULLHANDLE,
                               HWND_TOP, 1030, nullptr, nullptr);
    t0 = Clock::now();
    PMSGRECORD sel = PopulateMessageList(cnr);
    p.fill += Ms(Clock::now() - t0);
    bool ok = sel != nullptr && sel->num == kLastRead;

    if (ok) {
        MSGRECORD msg = *sel;
        ClearMLE(w->mle);
        t0 = Clock::now();
        PBYTE text = ReadMessageFromDisk(local, &msg, nullptr);
        LONG cb = 0, offset = 0;
        PCHAR filtered = text != nullptr ? FilterCopy(reinterpret_cast<PCSZ>(text), &cb) : nullptr;
        if (filtered != nullptr)
            ImportMle(w->mle, filtered, ULONG(cb), &offset);
        Shown(w->mle);
        p.read += Ms(Clock::now() - t0);
        w->textLength = ULONG(cb);
        free(filtered);
        WinSetWindowPtr(hwndMain, QWP_READERTEXT, nullptr);
        FreeMessageText(text);
        ok = filtered != nullptr;
    }
    WinDestroyWindow(cnr);
    return ok;
}

void BM_StartupToReader(benchmark::State &state)
{
    World *w = W(state);
    if (w == nullptr)
        return;
    RoundTimes t;
    Clock::time_point start;
    /* The first round stores the windows' positions, as a first session does. */
    if (!w->Round(t, start)) {
        state.SkipWithError("the start-up did not show the last-read message");
        return;
    }
    double startup = 0, exec = 0, display = 0;
    Parts p;
    size_t cAreas = 0;
    for (auto _ : state) {
        if (!w->Round(t, start)) {
            state.SkipWithError("the start-up did not show the last-read message");
            return;
        }
        const double ms = double(t.shown - Ns(start)) / 1e6;
        state.SetIterationTime(ms / 1000);
        startup += ms;
        exec += double(t.main - Ns(start)) / 1e6;
        display += double(t.display - t.main) / 1e6;
        if (!MeasureParts(w, p, cAreas)) {
            state.SkipWithError("a part of the start-up found nothing");
            return;
        }
        if (t.textLength != w->textLength) {
            state.SkipWithError("the reader showed another text");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["startup_ms"] = startup / n;
    state.counters["exec_ms"] = exec / n;
    state.counters["display_ms"] = display / n;
    state.counters["config_ms"] = p.config / n;
    state.counters["areadefs_ms"] = p.areas / n;
    state.counters["stats_ms"] = p.stats / n;
    state.counters["fill_ms"] = p.fill / n;
    state.counters["read_ms"] = p.read / n;
    state.counters["parts_ms"] = p.Sum() / n;
    state.counters["ratio"] = startup / p.Sum();
    state.counters["areas"] = double(cAreas);
}
BENCHMARK(BM_StartupToReader)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    BenchPrepare();
    if (argc == 2 && std::strcmp(argv[1], "--startup-round") == 0)
        StartupRound();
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
