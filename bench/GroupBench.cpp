/*
 * Times the stereo chain with and without group membership. Interaction, trim and position values
 * and one active slot are first written into the shared group file. The three benchmarks differ
 * only in the group parameter and the interaction amount.
 */
#include "BenchSupport.h"
#include "group/SharedGroupMemory.h"
#include "processor/ParameterValues.h"

namespace
{
// Same settings as the chain outside a group, so the difference is the
// group work: publishing, polling, the interaction filter, trim.
void runInGroup (benchmark::State& state, bool inGroup, float interaction = 60.0f)
{
    DepthGroup::SharedGroupMemory surface;
    surface.open (DepthGroup::getShmFilePath());
    auto& file = *surface.file();
    DepthGroup::store (file.settings[0].interactionAmount, interaction);
    DepthGroup::store (file.settings[0].trimDb, -1.5f);
    DepthGroup::store (file.settings[1].positionZ, 0.2f);
    // Slot 63 is marked active in group 2 only while this benchmark runs; the store after
    // timeBlocks clears it again.
    DepthGroup::store (file.slots[63].active, 1u);
    DepthGroup::store (file.slots[63].groupNumber, 2);

    VeltraneProcessor processor { BenchSupport::environment() };
    for (const auto& [id, value] :
         { std::pair { "depth", 75.0f }, { "room", 60.0f }, { "late", 70.0f }, { "early", 50.0f } })
        ParameterValues::setPlainValue (processor.parameters, id, value);
    // Only this value and the interaction amount differ between the three benchmarks below.
    ParameterValues::setPlainValue (processor.parameters, "group", inGroup ? 1.0f : 0.0f);

    BenchSupport::prepare (processor, 2);
    BenchSupport::timeBlocks (state, processor, 2);
    DepthGroup::store (file.slots[63].active, 0u);
}

void chainOutsideAGroup (benchmark::State& state) { runInGroup (state, false); }
void chainInAGroupWithoutInteraction (benchmark::State& state) { runInGroup (state, true, 0.0f); }
void chainInAGroupWithInteraction (benchmark::State& state) { runInGroup (state, true); }
} // namespace

BENCHMARK (chainOutsideAGroup);
BENCHMARK (chainInAGroupWithoutInteraction);
BENCHMARK (chainInAGroupWithInteraction);
