/* The main of every benchmark program. Benchmarks draw off screen (a run on a desktop must
 * not open windows in front of the user, and a run without one must not fail), unless the
 * caller names a platform; the program ends through the layer's process end (DosExit), as
 * every program of the system does.
 *
 * A benchmark program ends with TVREDIT_BENCHMARK_MAIN(); one with a main of its own calls
 * BenchPrepare() first and ends with BenchEnd(rc) after benchmark::Shutdown(). */
#ifndef BENCH_BENCH_MAIN_H
#define BENCH_BENCH_MAIN_H

#include "pm/dos/dosproc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

inline void BenchPrepare()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

[[noreturn]] inline void BenchEnd(int rc)
{
    DosExit(EXIT_PROCESS, static_cast<ULONG>(rc));
    std::abort(); /* not reached */
}

#define TVREDIT_BENCHMARK_MAIN()                                                              \
    int main(int argc, char **argv)                                                           \
    {                                                                                         \
        BenchPrepare();                                                                       \
        benchmark::Initialize(&argc, argv);                                                   \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                               \
            BenchEnd(1);                                                                      \
        benchmark::RunSpecifiedBenchmarks();                                                  \
        benchmark::Shutdown();                                                                \
        BenchEnd(0);                                                                          \
    }

#endif
