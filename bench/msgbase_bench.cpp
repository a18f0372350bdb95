/* What users wait for in the message base, each against a baseline for the same bytes in
 * the same run (counter "ratio" = ours / baseline):
 *  - filling the message list: the header and index files of a 100,000-message area read
 *    whole, against open/read/close of the same two files;
 *  - saving: 10,000 messages appended with AppendMessage, against the same appends written
 *    by hand on the layer's calls with the same locks and re-reads of the ends (and,
 *    counter "raw_ratio", against the same bytes written with the bare system calls);
 *  - the area list's counters: GetAreaStat over 2,000 areas, against open/seek/close of the
 *    same last-read and header files. */
#include "msgbase/readwrite.h"

#include "pm/os2.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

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

/* The same bytes as an AppendMessage of the area: the text as one block, then header and
 * index behind what is there, each file opened, positioned, locked and closed. */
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

/* A sound append written by hand on the layer's own calls: the three files opened as the
 * message base opens them, each region locked at the end and the end read again once the
 * lock is granted (the index end too, which tells whether records are missing), then text,
 * header and index written at their places. What AppendMessage costs beyond this is what
 * the message base itself adds. */
struct LayerFile {
    HFILE hf = NULLHANDLE;
    FHLOCK fhl = 0;
};

bool LayerOpen(LayerFile &f, const std::string &name)
{
    ULONG action = 0;
    return DosProtectOpen(name.c_str(), &f.hf, &action, 0, FILE_NORMAL,
                          OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                          OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr, &f.fhl) == NO_ERROR;
}

bool LayerLockAtEnd(LayerFile &f, ULONG record, ULONG cb, ULONG *place)
{
    ULONG end = 0, again = 0;
    if (DosProtectSetFilePtr(f.hf, 0, FILE_END, &end, f.fhl) != NO_ERROR)
        return false;
    *place = record ? end - end % record : end;
    FILELOCK lock = {LONG(*place), LONG(cb)};
    return DosProtectSetFileLocks(f.hf, nullptr, &lock, 10000, 0, f.fhl) == NO_ERROR &&
           DosProtectSetFilePtr(f.hf, 0, FILE_END, &again, f.fhl) == NO_ERROR && again == end;
}

bool LayerWriteAt(LayerFile &f, ULONG at, const void *p, ULONG cb)
{
    ULONG pos = 0, done = 0;
    return DosProtectSetFilePtr(f.hf, LONG(at), FILE_BEGIN, &pos, f.fhl) == NO_ERROR && pos == at &&
           DosProtectWrite(f.hf, p, cb, &done, f.fhl) == NO_ERROR && done == cb;
}

void LayerAppend(const std::string &stem, const std::string &text, const XMSG &hdr, const XIDX &idx)
{
    LayerFile data, txt, index;
    ULONG place = 0, start = 0, iend = 0, iagain = 0;
    bool ok = LayerOpen(data, stem + ".DATA") && LayerOpen(txt, stem + ".TEXT") &&
              LayerOpen(index, stem + ".INDEX");
    ok = ok && LayerLockAtEnd(data, XMSG_SIZE, XMSG_SIZE, &place);
    ULONG iplace = place / XMSG_SIZE * XIDX_SIZE;
    FILELOCK ilock = {LONG(iplace), XIDX_SIZE};
    ok = ok && DosProtectSetFilePtr(index.hf, 0, FILE_END, &iend, index.fhl) == NO_ERROR &&
         DosProtectSetFileLocks(index.hf, nullptr, &ilock, 10000, 0, index.fhl) == NO_ERROR &&
         DosProtectSetFilePtr(index.hf, 0, FILE_END, &iagain, index.fhl) == NO_ERROR;
    ok = ok && LayerLockAtEnd(txt, 0, ULONG(text.size()), &start);
    XMSG h = hdr;
    h.start = LONG(start);
    ok = ok && LayerWriteAt(txt, start, text.data(), ULONG(text.size()));
    ok = ok && LayerWriteAt(data, place, &h, XMSG_SIZE);
    ok = ok && LayerWriteAt(index, iplace, &idx, XIDX_SIZE);
    for (LayerFile *f : {&data, &txt, &index})
        if (f->hf != NULLHANDLE)
            DosProtectClose(f->hf, f->fhl);
    if (!ok)
        std::abort();
}

/* counters: ratio = AppendMessage / the hand-written append on the layer; raw_ratio =
 * AppendMessage / the same bytes written with the bare system calls. */
void BM_AppendMessage(benchmark::State &state)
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
    std::string stem = Scratch() + "/SAVE", layerStem = Scratch() + "/LAYERSAVE",
                rawStem = Scratch() + "/RAWSAVE";
    MSGRECORD m;
    std::memset(&m, 0, sizeof m);
    m.pArea = &area;
    NEWMSG nm;
    if (!BuildMessage(&m, &f, nullptr, &nm)) {
        state.SkipWithError("no message");
        return;
    }
    std::string text = std::string(nm.szKludges) + nm.pszBody + nm.szTrailer + '\0';

    double ours = 0, layer = 0, raw = 0;
    for (auto _ : state) {
        for (const char *ext : {".DATA", ".TEXT", ".INDEX"})
            for (const std::string *s : {&stem, &layerStem, &rawStem})
                unlink((*s + ext).c_str());
        auto t0 = Clock::now();
        for (int i = 0; i < kAppends; i++)
            if (AppendMessage(stem.data(), &nm, nullptr) != WMD_OK)
                state.SkipWithError("append failed");
        auto t1 = Clock::now();
        for (int i = 0; i < kAppends; i++)
            LayerAppend(layerStem, text, nm.xmsg, nm.xidx);
        auto t2 = Clock::now();
        for (int i = 0; i < kAppends; i++)
            RawAppend(rawStem, text, nm.xmsg, nm.xidx);
        auto t3 = Clock::now();
        ours += Seconds(t1 - t0);
        layer += Seconds(t2 - t1);
        raw += Seconds(t3 - t2);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    FreeNewMessage(&nm);
    state.counters["ratio"] = layer > 0 ? ours / layer : 0;
    state.counters["raw_ratio"] = raw > 0 ? ours / raw : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * kAppends);
}
BENCHMARK(BM_AppendMessage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
    BenchPrepare();
    Scratch();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveTree(Scratch());
    BenchEnd(0);
}
