/* What users wait for in the message base, each against the bare system calls for the same
 * bytes in the same run (counter "ratio" = ours / raw):
 *  - filling the message list: the header and index files of a 100,000-message area read
 *    whole, against open/read/close of the same two files;
 *  - saving: 10,000 messages appended with WriteMessage, against writing the same text,
 *    header and index bytes by hand with the same opens, seeks and locks;
 *  - the area list's counters: GetAreaStat over 2,000 areas, against open/seek/close of the
 *    same last-read and header files. */
#include "msgbase/readwrite.h"

#include "pm/os2.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kListMessages = 100000;
constexpr int kAppends = 10000;
constexpr int kAreas = 2000;

/* A private scratch directory and runtime directory for the whole run (no trace viewer, so
 * each trace line costs what it costs the program without one). */
const std::string &Scratch()
{
    static const std::string dir = [] {
        char templ[] = "/tmp/msgbase-bench-XXXXXX";
        std::string d = mkdtemp(templ) ? templ : "/tmp";
        mkdir((d + "/run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (d + "/run").c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", (d + "/run").c_str(), 1);
        return d;
    }();
    return dir;
}

void RemoveTree(const std::string &dir)
{
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0)
        std::abort();
}

void WriteAll(const std::string &path, const void *p, size_t n)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, p, n) != ssize_t(n))
        std::abort();
    close(fd);
}

std::string ReadFileText(const std::string &path, ULONG start, ULONG length)
{
    std::string s(length, '\0');
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || pread(fd, s.data(), length, off_t(start)) != ssize_t(length))
        std::abort();
    close(fd);
    return s;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/* ---- the message list's read -------------------------------------------------------- */

size_t RawReadWhole(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    off_t size = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    // Into fresh pages, as the list's buffers are: a heap block reused from the previous
    // round would spare the raw side the page faults every fill pays.
    size_t cb = static_cast<size_t>(size);
    void *buf = mmap(nullptr, cb, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ssize_t got = read(fd, buf, cb);
    close(fd);
    benchmark::DoNotOptimize(buf);
    munmap(buf, cb);
    return size_t(got);
}

void BM_ReadAreaRecords(benchmark::State &state)
{
    std::string stem = Scratch() + "/LIST";
    std::vector<XMSG> hdrs(kListMessages);
    std::vector<XIDX> idxs(kListMessages);
    for (ULONG n = 0; n < kListMessages; n++) {
        std::memset(&hdrs[n], 0, sizeof hdrs[n]);
        std::snprintf(hdrs[n].subj, sizeof hdrs[n].subj, "Subject %u", unsigned(n));
        hdrs[n].start = LONG(n * 100);
        hdrs[n].length = 100;
        std::memset(&idxs[n], 0, sizeof idxs[n]);
        idxs[n].msgidserialno = LONG(n);
    }
    WriteAll(stem + ".DATA", hdrs.data(), hdrs.size() * XMSG_SIZE);
    WriteAll(stem + ".INDEX", idxs.data(), idxs.size() * XIDX_SIZE);

    double ours = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        PXMSG pData = nullptr;
        PXIDX pIdx = nullptr;
        ULONG c = ReadAreaRecords(stem.data(), &pData, &pIdx);
        if (c != kListMessages)
            state.SkipWithError("short read");
        DosFreeMem(pData);
        DosFreeMem(pIdx);
        auto t1 = Clock::now();
        RawReadWhole(stem + ".INDEX");
        RawReadWhole(stem + ".DATA");
        auto t2 = Clock::now();
        ours += Seconds(t1 - t0);
        raw += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kListMessages * (XMSG_SIZE + XIDX_SIZE));
}
BENCHMARK(BM_ReadAreaRecords)->UseManualTime()->Unit(benchmark::kMillisecond);

/* ---- saving ------------------------------------------------------------------------- */

bool RawLock(int fd, off_t at, off_t len)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = len;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

/* The same bytes as a WriteMessage of the area: the text as one block, then header and index
 * behind what is there, each file opened, positioned, locked and closed. */
void RawAppend(const std::string &stem, const std::string &text, const XMSG &hdr, const XIDX &idx)
{
    int fdData = open((stem + ".DATA").c_str(), O_RDWR | O_CREAT, 0644);
    int fdText = open((stem + ".TEXT").c_str(), O_RDWR | O_CREAT, 0644);
    int fdIndex = open((stem + ".INDEX").c_str(), O_RDWR | O_CREAT, 0644);
    off_t place = lseek(fdData, 0, SEEK_END);
    off_t start = lseek(fdText, 0, SEEK_END);
    off_t iplace = place / XMSG_SIZE * XIDX_SIZE;
    lseek(fdIndex, iplace, SEEK_SET);
    bool ok = RawLock(fdData, place, XMSG_SIZE) && RawLock(fdText, start, off_t(text.size())) &&
              RawLock(fdIndex, iplace, XIDX_SIZE);
    ok = ok && write(fdText, text.data(), text.size()) == ssize_t(text.size());
    ok = ok && write(fdData, &hdr, XMSG_SIZE) == XMSG_SIZE;
    ok = ok && write(fdIndex, &idx, XIDX_SIZE) == XIDX_SIZE;
    close(fdData);
    close(fdText);
    close(fdIndex);
    if (!ok)
        std::abort();
}

void BM_WriteMessage(benchmark::State &state)
{
    char name[] = "SAVE";
    USERRECORD area;
    std::memset(&area, 0, sizeof area);
    area.areadef.Name = name;
    area.areadef.Path = const_cast<PSZ>(Scratch().c_str());
    std::string body = "Hello,\n\nthis is a message of a few lines, as users write them.\n"
                       "It has some text, a quote or two and a greeting.\n\nBye\n";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("Bench Writer"), const_cast<PSZ>("All"),
                   const_cast<PSZ>("22 Dec 26  12:00:00"), const_cast<PSZ>("Benchmark"),
                   const_cast<PSZ>("2:240/5.0"), const_cast<PSZ>("2:240/0.0")};
    std::string stem = Scratch() + "/SAVE", rawStem = Scratch() + "/RAWSAVE";

    double ours = 0, raw = 0;
    for (auto _ : state) {
        for (const char *ext : {".DATA", ".TEXT", ".INDEX"}) {
            unlink((stem + ext).c_str());
            unlink((rawStem + ext).c_str());
        }
        MSGRECORD m;
        std::memset(&m, 0, sizeof m);
        m.pArea = &area;
        auto t0 = Clock::now();
        for (int i = 0; i < kAppends; i++)
            if (WriteMessage(&m, &f, nullptr) != WMD_OK)
                state.SkipWithError("append failed");
        auto t1 = Clock::now();
        std::string text = ReadFileText(stem + ".TEXT", ULONG(m.xmsg.start), m.xmsg.length);
        for (int i = 0; i < kAppends; i++)
            RawAppend(rawStem, text, m.xmsg, m.xidx);
        auto t2 = Clock::now();
        ours += Seconds(t1 - t0);
        raw += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * kAppends);
}
BENCHMARK(BM_WriteMessage)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

/* ---- the area list's counters ------------------------------------------------------- */

void BM_GetAreaStat(benchmark::State &state)
{
    std::string dir = Scratch() + "/areas";
    mkdir(dir.c_str(), 0755);
    std::vector<std::string> names;
    std::vector<char> data(10 * XMSG_SIZE, 0);
    const char lmr[8] = {1, 0, 0, 0, 3, 0, 0, 0};
    for (int i = 0; i < kAreas; i++) {
        names.push_back("AREA" + std::to_string(i));
        WriteAll(dir + "/" + names.back() + ".DATA", data.data(), data.size());
        WriteAll(dir + "/" + names.back() + ".LMR", lmr, sizeof lmr);
    }
    double ours = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (auto &n : names) {
            ULONG max = 0, last = 0;
            if (!GetAreaStat(dir.data(), n.data(), &max, &last) || max != 10 || last != 3)
                state.SkipWithError("wrong counters");
        }
        auto t1 = Clock::now();
        for (auto &n : names) {
            ULONG last = 0;
            int fd = open((dir + "/" + n + ".LMR").c_str(), O_RDONLY);
            lseek(fd, 4, SEEK_SET);
            if (read(fd, &last, 4) != 4)
                std::abort();
            close(fd);
            fd = open((dir + "/" + n + ".DATA").c_str(), O_RDONLY);
            off_t end = lseek(fd, 0, SEEK_END);
            close(fd);
            benchmark::DoNotOptimize(end);
        }
        auto t2 = Clock::now();
        ours += Seconds(t1 - t0);
        raw += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
}
BENCHMARK(BM_GetAreaStat)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    Scratch();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveTree(Scratch());
    return 0;
}
