/* What one trace line costs the program, with and without a viewer, against the bare system
 * calls underneath in the same run. A trace line is sent as the trace channel sends it: open
 * the queue, allocate a shared block of the line's size, copy the line, write the element
 * (and give and free the block when the viewer is another process). */
#include "pm/dos/dosmem.h"
#include "pm/dos/dosqueue.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char kTrace[] = "\\QUEUES\\PRINTF32";
constexpr const char kLine[] = "ReadMessageFromDisk\t[0412]\tERROR: Open file C:\\Tavra\\Msg\\1.DATA, rc=2";
// Marks the element that ends the viewer thread. It travels in the ulData field, where TraceLine
// puts the current time, so a line's time must not equal it.
constexpr ULONG kStop = 0xFFFFFFFFu;

/* Every run gets its own private runtime directory. */
const std::string &RuntimeBase()
{
    // The initialiser runs once, so the first caller sets XDG_RUNTIME_DIR and later calls just
    // return the path. Call it before the first queue call of a benchmark.
    static const std::string dir = [] {
        char templ[] = "/tmp/tvtrace-bench-XXXXXX";
        std::string d = mkdtemp(templ) ? templ : "/tmp";
        setenv("XDG_RUNTIME_DIR", d.c_str(), 1);
        return d;
    }();
    return dir;
}

// Returns 0 when the line was written and also when the queue cannot be opened, since having no
// viewer is a normal case. A negative value tells which later step failed.
int TraceLine()
{
    PID owner = 0;
    HQUEUE hq = NULLHANDLE;
    if (DosOpenQueue(&owner, &hq, kTrace) != NO_ERROR)
        return 0;
    ULONG len = sizeof kLine;
    PVOID block = nullptr;
    if (DosAllocSharedMem(&block, nullptr, len, PAG_COMMIT | OBJ_GIVEABLE | PAG_READ | PAG_WRITE))
        return -2;
    std::memcpy(block, kLine, len);
    // When the queue belongs to this process, giving and freeing are skipped and the reading
    // thread frees the block. Another process must get access before the element is written, and
    // the sender then drops its own hold.
    bool other = owner != static_cast<PID>(getpid());
    if (other && DosGiveSharedMem(block, owner, PAG_READ))
        return -3;
    if (DosWriteQueue(hq, static_cast<ULONG>(time(nullptr)), len, block, 0))
        return -4;
    if (other && DosFreeMem(block))
        return -5;
    return 0;
}

void BM_TraceLineNoViewer(benchmark::State &state)
{
    RuntimeBase();
    for (auto _ : state)
        benchmark::DoNotOptimize(TraceLine());
}
BENCHMARK(BM_TraceLineNoViewer);

void BM_RawFailingStat(benchmark::State &state)
{
    std::string path = RuntimeBase() + "/tvredit/QUEUES/PRINTF32";
    struct stat st;
    for (auto _ : state)
        benchmark::DoNotOptimize(stat(path.c_str(), &st));
}
BENCHMARK(BM_RawFailingStat);

void BM_TraceLineViewer(benchmark::State &state)
{
    RuntimeBase();
    HQUEUE own = NULLHANDLE;
    if (DosCreateQueue(&own, QUE_FIFO, kTrace) != NO_ERROR) {
        state.SkipWithError("cannot create the queue");
        return;
    }
    // Frees each block it receives, as TraceLine leaves that to the reader when both share a
    // process.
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
        failed += TraceLine() != 0;
    PID owner = 0;
    HQUEUE hq = NULLHANDLE;
    DosOpenQueue(&owner, &hq, kTrace);
    // Repeats until the queue takes the stop element, because the join below would otherwise wait
    // forever. The queue is closed only after the thread has left it.
    while (DosWriteQueue(hq, kStop, 0, nullptr, 0) != NO_ERROR) {
    }
    viewer.join();
    DosCloseQueue(own);
    state.counters["failed"] = failed;
}
BENCHMARK(BM_TraceLineViewer);

void BM_RawSendto(benchmark::State &state)
{
    std::string path = RuntimeBase() + "/raw.sock";
    // The library may call this function several times, and bind fails on a path that already
    // exists.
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
        // A datagram arrives whole, so the one-byte message ends the loop, as does an error (-1).
        while (recv(rx, buf, sizeof buf, 0) > 1) {
        }
    });
    // The line follows 20 zero bytes, so each datagram is 20 bytes longer than kLine with its
    // terminator.
    char msg[20 + sizeof kLine] = {};
    std::memcpy(msg + 20, kLine, sizeof kLine);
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
