/* The area list's counters: what opening 4,000 files costs, against the bare system calls on
 * the same files in the same run (counter "ratio" = ours / raw).
 *  - BM_AreaStat: GetAreaStat over 2,000 areas of a BBS directory (the last-read file read,
 *    the header file's end), against open/lseek/read/close and open/lseek/close of the same
 *    files;
 *  - BM_LayerOpen: the layer alone, DosProtectOpen/DosProtectSetFilePtr/DosProtectClose of
 *    the same 4,000 files as the BBS names them (backslashes), against open/lseek/close.
 * The areas lie where a BBS keeps them, under the BBS directory's Message_Bases, and are named
 * as the BBS writes them, so each name goes through the layer's translation. */
#include "app/globals.h"
#include "msgbase/readwrite.h"

#include "pm/os2.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAreas = 2000;
constexpr int kMessages = 10;
constexpr ULONG kLastRead = 3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void WriteAll(const std::string &path, const void *p, size_t n)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, p, n) != ssize_t(n))
        std::abort();
    close(fd);
}

/* A BBS directory with kAreas areas of kMessages messages each, and private configuration
 * and runtime directories (no trace viewer: a trace line costs what it costs without one). */
struct Bbs {
    std::string dir, bases;
    std::vector<std::string> names;

    Bbs()
    {
        char templ[] = "/tmp/areastat-bench-XXXXXX";
        if (!mkdtemp(templ))
            std::abort();
        dir = templ;
        bases = dir + "/Message_Bases";
        mkdir((dir + "/run").c_str(), 0700);
        mkdir(bases.c_str(), 0755);
        setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", (dir + "/run").c_str(), 1);
        std::snprintf(SystemPath, sizeof SystemPath, "%s\\", dir.c_str());

        std::vector<char> data(kMessages * XMSG_SIZE, 0), index(kMessages * XIDX_SIZE, 0);
        const ULONG lmr[2] = {1, kLastRead};
        for (int i = 0; i < kAreas; i++) {
            names.push_back("AREA" + std::to_string(i));
            std::string stem = bases + "/" + names.back();
            WriteAll(stem + MSG_EXT_DATA, data.data(), data.size());
            WriteAll(stem + MSG_EXT_INDEX, index.data(), index.size());
            WriteAll(stem + MSG_EXT_LMR, lmr, sizeof lmr);
        }
    }
    ~Bbs()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
    }
};

Bbs &TheBbs()
{
    static Bbs bbs;
    return bbs;
}

/* The raw side: the same files and the same calls the counters need. */
void RawCounters(const Bbs &bbs)
{
    for (const std::string &n : bbs.names) {
        std::string stem = bbs.bases + "/" + n;
        ULONG last = 0;
        int fd = open((stem + MSG_EXT_LMR).c_str(), O_RDONLY | O_CLOEXEC);
        lseek(fd, LMR_OFFSET, SEEK_SET);
        if (read(fd, &last, sizeof last) != sizeof last)
            std::abort();
        close(fd);
        fd = open((stem + MSG_EXT_DATA).c_str(), O_RDONLY | O_CLOEXEC);
        off_t end = lseek(fd, 0, SEEK_END);
        close(fd);
        benchmark::DoNotOptimize(last);
        benchmark::DoNotOptimize(end);
    }
}

void RawOpenSeekClose(const Bbs &bbs)
{
    for (const std::string &n : bbs.names)
        for (const char *ext : {MSG_EXT_LMR, MSG_EXT_DATA}) {
            int fd = open((bbs.bases + "/" + n + ext).c_str(), O_RDONLY | O_CLOEXEC);
            off_t end = lseek(fd, 0, SEEK_END);
            close(fd);
            benchmark::DoNotOptimize(end);
        }
}

void BM_AreaStat(benchmark::State &state)
{
    Bbs &bbs = TheBbs();
    double ours = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (std::string &n : bbs.names) {
            ULONG max = 0, last = 0;
            if (!GetAreaStat(nullptr, n.data(), &max, &last) || max != kMessages || last != kLastRead)
                state.SkipWithError("wrong counters");
        }
        auto t1 = Clock::now();
        RawCounters(bbs);
        auto t2 = Clock::now();
        ours += Seconds(t1 - t0);
        raw += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * kAreas);
}
BENCHMARK(BM_AreaStat)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LayerOpen(benchmark::State &state)
{
    Bbs &bbs = TheBbs();
    std::vector<std::string> files;
    for (const std::string &n : bbs.names)
        for (const char *ext : {MSG_EXT_LMR, MSG_EXT_DATA})
            files.push_back(std::string(SystemPath) + MSG_DEFAULT_DIR + n + ext);
    const ULONG mode = OPEN_FLAGS_PROTECTED_HANDLE | OPEN_FLAGS_FAIL_ON_ERROR |
                       OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY;
    double ours = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const std::string &f : files) {
            HFILE hf = NULLHANDLE;
            FHLOCK fhl = 0;
            ULONG action = 0, end = 0;
            if (DosProtectOpen(f.c_str(), &hf, &action, 0, FILE_NORMAL,
                               OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, mode, nullptr,
                               &fhl) != NO_ERROR) {
                state.SkipWithError("open failed");
                break;
            }
            DosProtectSetFilePtr(hf, 0, FILE_END, &end, fhl);
            DosProtectClose(hf, fhl);
            benchmark::DoNotOptimize(end);
        }
        auto t1 = Clock::now();
        RawOpenSeekClose(bbs);
        auto t2 = Clock::now();
        ours += Seconds(t1 - t0);
        raw += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
}
BENCHMARK(BM_LayerOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    TheBbs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchEnd(0);
}
