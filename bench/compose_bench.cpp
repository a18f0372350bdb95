/* What a sysop waits for when a message is shown and answered, each against a plain copy of
 * the same bytes in the same run (counter "ratio" = ours / copy):
 *  - showing: a 1 MB echomail text with kludges and SEEN-BY lines copied and filtered with
 *    both hidden (FilterCopy), against copying it into a fresh buffer;
 *  - quoting: the same text quoted at 70 characters with initials (QuoteText on a fresh
 *    copy), against the copy alone;
 *  - a template of 4,095 characters full of macros expanded (ExpandTemplate), against
 *    copying 4,096 bytes. */
#include "compose/message.h"
#include "compose/quote.h"

#include "app/globals.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMessageBytes = 1 << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/* An echomail text as the BBS stores it: kludges, paragraphs of short and long lines, quoted
 * lines of two depths, empty lines, a trailer and SEEN-BY lines, repeated to 1 MB. */
const std::string &Message()
{
    static const std::string text = [] {
        const std::string block =
            "\x01MSGID: 2:240/5832 4e38220c\n\x01REPLY: 2:240/1 12345678\n\x01PID: X 1.0\n"
            " HM> What about the margin of quoted lines, does it wrap them?\n"
            " HM>> And the older quotes, do they keep their initials?\n\n"
            "It does wrap them, and the paragraph of a wrapped line flows on into the next line "
            "of the same paragraph until the prefix changes or an empty line comes.\n"
            "Short line.\nAnother short line with a few more words in it.\n\n"
            "--- T 1.0\n * Origin: Somewhere (2:240/5832)\n"
            "SEEN-BY: 240/1 5832 2410/305 2432/280 2476/100 418 420\nSEEN-BY: 244/1120 2476/100\n";
        std::string t;
        while (t.size() + block.size() <= kMessageBytes)
            t += block;
        return t;
    }();
    return text;
}

PCHAR PlainCopy(const std::string &s)
{
    PCHAR p = static_cast<PCHAR>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    benchmark::DoNotOptimize(p);
    return p;
}

void BM_FilterMessage(benchmark::State &state)
{
    const std::string &text = Message();
    Settings.CtrlA = 0;
    Settings.SeenBy = 0;
    double ours = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        LONG cb = 0;
        PCHAR shown = FilterCopy(text.c_str(), &cb);
        benchmark::DoNotOptimize(shown);
        std::free(shown);
        auto t1 = Clock::now();
        std::free(PlainCopy(text));
        auto t2 = Clock::now();
        if (cb <= 0 || size_t(cb) >= text.size())
            state.SkipWithError("nothing filtered");
        ours += Seconds(t1 - t0);
        raw += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FilterMessage)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QuoteMessage(benchmark::State &state)
{
    const std::string &text = Message();
    char name[] = "Hans Meier";
    double ours = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        PCHAR work = PlainCopy(text);
        ULONG cb = 0;
        PCHAR quote = QuoteText(work, 70, name, &cb);
        benchmark::DoNotOptimize(quote);
        std::free(quote);
        std::free(work);
        auto t1 = Clock::now();
        std::free(PlainCopy(text));
        auto t2 = Clock::now();
        if (cb <= text.size())
            state.SkipWithError("quote too short");
        ours += Seconds(t1 - t0);
        raw += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_QuoteMessage)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ExpandTemplate(benchmark::State &state)
{
    char from[] = "Hans Meier", addr[] = "2:240/5832.0", to[] = "Carla Mertens", toAddr[] = "2:240/1.0",
         subj[] = "Re: Quoting", date[] = "05 Jan 03  09:07:03", editFrom[] = "Sysop Sam",
         area[] = "TAVRA.SUPPORT";
    TEMPLATEFIELDS f = {from, addr, to, toAddr, subj, date, editFrom, from, area};
    const std::string line = "Hello %v (%a), on %D %N wrote in %F about %S:\n%>\nBye, %u. %%\n";
    std::string tmpl;
    while (tmpl.size() + line.size() < TEMPLATE_CCHMAX)
        tmpl += line;
    static char out[TEMPLATE_CCHMAX], copy[TEMPLATE_CCHMAX];
    std::string same(TEMPLATE_CCHMAX - 1, 'x');
    double ours = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ULONG insert = 0, cursor = 0;
        ULONG cb = ExpandTemplate(tmpl.c_str(), &f, out, &insert, &cursor);
        benchmark::DoNotOptimize(cb);
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        std::memcpy(copy, same.c_str(), TEMPLATE_CCHMAX);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        if (cb != TEMPLATE_CCHMAX - 1)
            state.SkipWithError("template not full");
        ours += Seconds(t1 - t0);
        raw += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * TEMPLATE_CCHMAX);
}
BENCHMARK(BM_ExpandTemplate)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

TVREDIT_BENCHMARK_MAIN()
