#include "remote/VXE_OSCReceiver.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
}

// The receiver polls its socket every millisecond while idle; this reports
// what that costs as a share of one core.
void idleReceiverCpuShare (benchmark::State& state)
{
    VXE_OSCReceiver receiver;
    receiver.startListening (0);
    while (receiver.getBoundPort() <= 0)
        juce::Thread::sleep (1);

    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const double cpuBefore = processCpuSeconds();
        const double wallBefore = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        juce::Thread::sleep (1000);
        cpu += processCpuSeconds() - cpuBefore;
        wall += juce::Time::getMillisecondCounterHiRes() / 1000.0 - wallBefore;
    }

    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    receiver.stopListening();
}
} // namespace

BENCHMARK (idleReceiverCpuShare)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
