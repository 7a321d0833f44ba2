// Level-meter worker: how long stopping takes from inside its 2000 ms wait, and how often the
// worker wakes (and how much CPU it uses) while idle or active.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "steamvr/input/level_meter_polling.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantrel::steamvr::createLevelMeterPolling;

// Create a meter, let it finish its first cycle and enter the idle wait, then time only its
// destruction. Reports the median over all iterations.
void BM_DestroyDuringIdleWait(benchmark::State& state) {
    std::vector<double> micros;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable fed;
        bool levelSeen = false;
        auto meter = createLevelMeterPolling([] { return false; },
                                             [&](float) {
                                                 std::lock_guard<std::mutex> lock(mutex);
                                                 levelSeen = true;
                                                 fed.notify_all();
                                             });
        {
            std::unique_lock<std::mutex> lock(mutex);
            fed.wait(lock, [&] { return levelSeen; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // into the 2000 ms wait

        const auto start = Clock::now();
        meter.reset();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_DestroyDuringIdleWait)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// Counts the worker's cycles over a window after the first one, and the process CPU time
// spent meanwhile (the main thread only sleeps, so that is the worker's).
void BM_WakeupsPerSecond(benchmark::State& state) {
    const bool active = state.range(0) != 0;
    const auto window = std::chrono::milliseconds(state.range(1));
    for (auto _ : state) {
        std::atomic<int> cycles{0};
        auto meter = createLevelMeterPolling(
            [&] {
                cycles.fetch_add(1);
                return active;
            },
            nullptr);
        while (cycles.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int before = cycles.load();
        const std::clock_t cpuStart = std::clock();
        std::this_thread::sleep_for(window);
        const int wakeups = cycles.load() - before;
        const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        meter.reset();

        const double seconds = std::chrono::duration<double>(window).count();
        state.counters["wakeups_per_s"] = wakeups / seconds;
        state.counters["cpu_ms_per_s"] = cpuMs / seconds;
    }
}
BENCHMARK(BM_WakeupsPerSecond)
    ->ArgNames({"active", "window_ms"})
    ->Args({0, 6100})  // three idle periods and a margin
    ->Args({1, 2100})  // ten active periods and a margin
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
