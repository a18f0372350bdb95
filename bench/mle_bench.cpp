/* What showing and taking back a long text costs: 1 MB imported into a multi-line edit
 * control and exported again, in 64 KB pieces from another thread, as the reader and the
 * editor move message texts, against copying the same megabyte in memory. */
#include "pm/os2.h"
#include "pm/win/win_internal.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace pm {
void RegisterMleClass();
}

namespace {

constexpr size_t kText = 1 << 20;
constexpr ULONG kPiece = 65536;

/* A message text of 1 MB: lines of 60 to 79 characters, quotes among them. */
std::string MakeText()
{
    std::string s;
    s.reserve(kText);
    for (int n = 0; s.size() < kText; ++n) {
        if (n % 5 == 0)
            s += " CM> ";
        const int len = 60 + n % 20;
        for (int i = 0; i < len; ++i)
            s += static_cast<char>(i % 9 == 8 ? ' ' : 'a' + (n + i) % 26);
        s += '\n';
    }
    s.resize(kText - 1);
    s += '\n';
    return s;
}

struct Session {
    HAB hab;
    HMQ hmq;
    HWND mle;
    Session()
    {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        pm::RegisterMleClass();
        mle = pm::CreateDisplayWindow(HWND_DESKTOP, WC_MLE, "",
                                      WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL, 0,
                                      0, 600, 400, NULLHANDLE, HWND_TOP, 1002, nullptr, nullptr);
        WinSendMsg(mle, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), nullptr);
    }
    ~Session()
    {
        WinDestroyWindow(mle);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
};

Session &TheSession()
{
    static Session s;
    return s;
}

void Clear(HWND mle)
{
    const ULONG len = LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
    WinSendMsg(mle, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(len));
}

void Import(HWND mle, const std::string &text)
{
    LONG offset = 0;
    for (size_t done = 0; done < text.size();) {
        const ULONG n = static_cast<ULONG>(std::min<size_t>(kPiece, text.size() - done));
        WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(text.data() + done), MPFROMLONG(n));
        done += LONGFROMMR(WinSendMsg(mle, MLM_IMPORT, MPFROMP(&offset), MPFROMLONG(n)));
    }
}

size_t Export(HWND mle, std::vector<char> &out)
{
    const ULONG size =
        LONGFROMMR(WinSendMsg(mle, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(~0u)));
    out.resize(size + 1);
    LONG offset = 0;
    size_t total = 0;
    while (total < size) {
        ULONG n = std::min<ULONG>(kPiece, size - static_cast<ULONG>(total));
        WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(out.data() + total), MPFROMLONG(n));
        const ULONG got = LONGFROMMR(WinSendMsg(mle, MLM_EXPORT, MPFROMP(&offset), MPFROMP(&n)));
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

void BM_MleImport1MB(benchmark::State &state)
{
    Session &s = TheSession();
    const std::string text = MakeText();
    for (auto _ : state) {
        state.PauseTiming();
        Clear(s.mle);
        state.ResumeTiming();
        Import(s.mle, text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kText);
}
BENCHMARK(BM_MleImport1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MleExport1MB(benchmark::State &state)
{
    Session &s = TheSession();
    Clear(s.mle);
    Import(s.mle, MakeText());
    std::vector<char> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(Export(s.mle, out));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kText);
}
BENCHMARK(BM_MleExport1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The floor: the same megabyte copied in memory. */
void BM_RawCopy1MB(benchmark::State &state)
{
    const std::string text = MakeText();
    std::vector<char> out(text.size());
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kText);
}
BENCHMARK(BM_RawCopy1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
