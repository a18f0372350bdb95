/* What an ordinary trace line of the program costs (the prefix call and the text call),
 * without a viewer and with one, against the bare system calls underneath in the same run:
 * without a viewer each call is one failed lookup of the queue's socket (a stat), with one
 * the line is one datagram. */
#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "pm/os2.h"
#include "diag/printf.h"

namespace {

constexpr const char kFile[] = "C:\\Tavra\\Msg\\1.DATA";
constexpr ULONG kStop = 0xFFFFFFFFu;

/* Every run gets its own private runtime directory. */
const std::string &RuntimeBase()
{
    static const std::string dir = [] {
        char templ[] = "/tmp/tvprintf-bench-XXXXXX";
        std::string d = mkdtemp(templ) ? templ : "/tmp";
        setenv("XDG_RUNTIME_DIR", d.c_str(), 1);
        return d;
    }();
    return dir;
}

LONG TraceLine()
{
    LONG rc = TracePrintf(TRACE_PREFIX, "ReadMessageFromDisk", 412);
    return rc + TracePrintf("ERROR: Open file %s, rc=%lu\n", kFile, static_cast<ULONG>(2));
}

void BM_TraceLineNoViewer(benchmark::State &state)
{
    RuntimeBase();
    for (auto _ : state)
        benchmark::DoNotOptimize(TraceLine());
}
BENCHMARK(BM_TraceLineNoViewer);

/* The raw cost of the two lookups. */
void BM_RawTwoFailingStats(benchmark::State &state)
{
    std::string path = RuntimeBase() + "/tvredit/QUEUES/PRINTF32";
    struct stat st;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stat(path.c_str(), &st));
        benchmark::DoNotOptimize(stat(path.c_str(), &st));
    }
}
BENCHMARK(BM_RawTwoFailingStats);

void BM_TraceLineViewer(benchmark::State &state)
{
    RuntimeBase();
    HQUEUE own = NULLHANDLE;
    if (DosCreateQueue(&own, QUE_FIFO, TRACE_QUEUE_NAME) != NO_ERROR) {
        state.SkipWithError("cannot create the queue");
        return;
    }
    std::thread viewer([own] {
        for (;;) {
            REQUESTDATA req{};
            ULONG cb = 0;
            PVOID data = nullptr;
            BYTE prio = 0;
            if (DosReadQueue(own, &req, &cb, &data, 0, DCWW_WAIT, &prio, NULLHANDLE) != NO_ERROR)
                return;
            DosFreeMem(data);
            if (req.ulData == kStop)
                return;
        }
    });
    int failed = 0;
    for (auto _ : state)
        failed += TraceLine() < 0;
    PID owner = 0;
    HQUEUE hq = NULLHANDLE;
    DosOpenQueue(&owner, &hq, TRACE_QUEUE_NAME);
    while (DosWriteQueue(hq, kStop, 0, nullptr, 0) != NO_ERROR) {
    }
    viewer.join();
    DosCloseQueue(own);
    state.counters["failed"] = failed;
}
BENCHMARK(BM_TraceLineViewer);

/* The raw cost of the line's datagram. */
void BM_RawSendto(benchmark::State &state)
{
    std::string path = RuntimeBase() + "/raw.sock";
    unlink(path.c_str());
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    int rx = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int tx = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (bind(rx, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        connect(tx, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        state.SkipWithError("cannot set up sockets");
        return;
    }
    std::thread reader([rx] {
        char buf[512];
        while (recv(rx, buf, sizeof buf, 0) > 1) {
        }
    });
    const char line[] = "ReadMessageFromDisk [0412]    ERROR: Open file C:\\Tavra\\Msg\\1.DATA, rc=2";
    char msg[20 + sizeof line] = {};
    std::memcpy(msg + 20, line, sizeof line);
    for (auto _ : state)
        benchmark::DoNotOptimize(send(tx, msg, sizeof msg, MSG_NOSIGNAL));
    send(tx, msg, 1, MSG_NOSIGNAL); // tells the reader to stop
    reader.join();
    close(tx);
    close(rx);
    unlink(path.c_str());
}
BENCHMARK(BM_RawSendto);

} // namespace

TVREDIT_BENCHMARK_MAIN()
