#include "BenchSupport.h"
#include "remote/VXE_OSCReceiver.h"

#include <benchmark/benchmark.h>

namespace
{

// The receiver waits in poll() while idle; this reports what its thread
// costs meanwhile as a share of one core.
void idleReceiverCpuShare (benchmark::State& state)
{
    VXE_OSCReceiver receiver;
    receiver.startListening (0);
    while (receiver.getBoundPort() <= 0)
        juce::Thread::sleep (1);

    BenchSupport::measureIdleCoreShare (state);
    receiver.stopListening();
}
} // namespace

BENCHMARK (idleReceiverCpuShare)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
