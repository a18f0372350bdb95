/* What the message base costs through the layer, next to the raw system calls it rests on:
 * a lock and unlock of one header record, and opening, positioning, reading and closing a
 * small file (the last-read pointer). */
#include "pm/dos/dosfile.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

/* A scratch directory with an 8-byte last-read file, removed at the end of the run. */
class Scratch {
public:
    Scratch()
    {
        char templ[] = "/tmp/tvredit-file-bench-XXXXXX";
        dir_ = mkdtemp(templ) ? templ : "/tmp";
        file_ = dir_ + "/TEST.LMR";
        int fd = ::open(file_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        const char bytes[8] = {0, 0, 0, 0, 42, 0, 0, 0};
        if (fd >= 0) {
            (void)!::write(fd, bytes, sizeof bytes);
            ::close(fd);
        }
    }
    ~Scratch()
    {
        ::unlink(file_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string &file() const { return file_; }

private:
    std::string dir_, file_;
};

Scratch &TheScratch()
{
    static Scratch s;
    return s;
}

constexpr ULONG kOpenOnly = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr ULONG kProtectedReadWrite = 0x40003142;
constexpr ULONG kProtectedReadOnly = 0x40002140;

void BM_LockUnlock_Layer(benchmark::State &state)
{
    HFILE h;
    ULONG action;
    FHLOCK id;
    if (DosProtectOpen(TheScratch().file().c_str(), &h, &action, 0, FILE_NORMAL, kOpenOnly,
                       kProtectedReadWrite, nullptr, &id)) {
        state.SkipWithError("open failed");
        return;
    }
    FILELOCK region{295, 295};
    for (auto _ : state) {
        if (DosProtectSetFileLocks(h, nullptr, &region, 10000, 0, id) ||
            DosProtectSetFileLocks(h, &region, nullptr, 0, 0, id)) {
            state.SkipWithError("lock failed");
            break;
        }
    }
    DosProtectClose(h, id);
}
BENCHMARK(BM_LockUnlock_Layer);

void BM_LockUnlock_RawOfd(benchmark::State &state)
{
    int fd = ::open(TheScratch().file().c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_whence = SEEK_SET;
    fl.l_start = 295;
    fl.l_len = 295;
    for (auto _ : state) {
        fl.l_type = F_WRLCK;
        if (::fcntl(fd, F_OFD_SETLK, &fl) != 0)
            state.SkipWithError("lock failed");
        fl.l_type = F_UNLCK;
        ::fcntl(fd, F_OFD_SETLK, &fl);
    }
    ::close(fd);
}
BENCHMARK(BM_LockUnlock_RawOfd);

/* Native name: the cost of the layer itself. */
void BM_OpenSeekReadClose_Layer(benchmark::State &state)
{
    const std::string &name = TheScratch().file();
    for (auto _ : state) {
        HFILE h;
        ULONG action, pos, n = 0, lmr = 0;
        FHLOCK id;
        if (DosProtectOpen(name.c_str(), &h, &action, 8, FILE_NORMAL, kOpenOnly,
                           kProtectedReadOnly, nullptr, &id)) {
            state.SkipWithError("open failed");
            break;
        }
        DosProtectSetFilePtr(h, 4, FILE_BEGIN, &pos, id);
        DosProtectRead(h, &lmr, sizeof lmr, &n, id);
        DosProtectClose(h, id);
        benchmark::DoNotOptimize(lmr);
    }
}
BENCHMARK(BM_OpenSeekReadClose_Layer);

/* The same file written the BBS's way, with a case that differs from the disk: the name
 * has to be searched for component by component. */
void BM_OpenSeekReadClose_LayerCaseFolded(benchmark::State &state)
{
    std::string name = TheScratch().file();
    name.replace(name.size() - 8, 8, "test.lmr");
    for (auto _ : state) {
        HFILE h;
        ULONG action, pos, n = 0, lmr = 0;
        if (DosOpen(name.c_str(), &h, &action, 0, FILE_NORMAL, kOpenOnly,
                    OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr)) {
            state.SkipWithError("open failed");
            break;
        }
        DosSetFilePtr(h, 4, FILE_BEGIN, &pos);
        DosRead(h, &lmr, sizeof lmr, &n);
        DosClose(h);
        benchmark::DoNotOptimize(lmr);
    }
}
BENCHMARK(BM_OpenSeekReadClose_LayerCaseFolded);

void BM_OpenSeekReadClose_Raw(benchmark::State &state)
{
    const std::string &name = TheScratch().file();
    for (auto _ : state) {
        ULONG lmr = 0;
        int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        ::lseek(fd, 4, SEEK_SET);
        benchmark::DoNotOptimize(::read(fd, &lmr, sizeof lmr));
        ::close(fd);
        benchmark::DoNotOptimize(lmr);
    }
}
BENCHMARK(BM_OpenSeekReadClose_Raw);

} // namespace

TVREDIT_BENCHMARK_MAIN()
