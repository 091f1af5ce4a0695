#include "BenchSupport.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Prepared instances with nothing to process, as in a paused host session:
// whatever their threads do while waiting, as a share of one core.
void idlePreparedInstances (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    std::vector<std::unique_ptr<VeltraneProcessor>> processors;
    for (int i = 0; i < count; ++i)
    {
        processors.push_back (std::make_unique<VeltraneProcessor> (BenchSupport::hostEnvironment()));
        BenchSupport::prepare (*processors.back(), 2);
    }
    juce::Thread::sleep (500); // start-up work (threads coming up) is not idle time

    BenchSupport::measureIdleCoreShare (state);
}
} // namespace

BENCHMARK (idlePreparedInstances)->Arg (1)->Arg (64)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
