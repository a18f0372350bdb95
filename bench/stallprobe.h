/* How long the display would not have answered: a thread hands the display a small job every
 * 2 ms and keeps the longest time one took to run, from its hand-over to its end. A job
 * waits behind whatever the display is doing (painting, snapshots, input), so the longest
 * wait is the longest time a user's click or a repaint would have waited as well.
 *
 *     StallProbe probe;              // probing from here ...
 *     ... the work measured ...
 *     probe.Stop();                  // ... to here
 *     state.counters["longest_stall_ms"] = probe.LongestMs();
 *
 * Note() keeps the longest of other waits the same way (a benchmark's input through the
 * display, for one). */
#ifndef BENCH_STALLPROBE_H
#define BENCH_STALLPROBE_H

#include "pm/win/win_internal.h"

#include <atomic>
#include <chrono>
#include <thread>

class StallProbe {
public:
    using Clock = std::chrono::steady_clock;

    StallProbe()
        : thread_([this] {
              while (!done_.load()) {
                  const Clock::time_point t0 = Clock::now();
                  pm::RunOnDisplayThread([] {});
                  Note(longestUs_, t0);
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~StallProbe() { Stop(); }
    StallProbe(const StallProbe &) = delete;
    StallProbe &operator=(const StallProbe &) = delete;

    void Stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    /* The longest job so far. */
    double LongestMs() const { return double(longestUs_.load()) / 1000.0; }

    /* Keeps in longest the time since t0 when it is the longest so far. */
    static void Note(std::atomic<long long> &longest, Clock::time_point t0)
    {
        const long long us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        long long was = longest.load();
        while (us > was && !longest.compare_exchange_weak(was, us))
            ;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<long long> longestUs_{0};
    std::thread thread_;
};

#endif
