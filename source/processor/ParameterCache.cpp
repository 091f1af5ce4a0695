/*
 * Looks up each parameter's live atomic by its layout identifier in index order, so values[i]
 * belongs to Index i.
 */
#include "processor/ParameterCache.h"

ParameterCache::ParameterCache (juce::AudioProcessorValueTreeState& state)
{
    for (size_t index = 0; index < values.size(); ++index)
    {
        values[index] =
            state.getRawParameterValue (ParameterLayout::idOf (static_cast<ParameterLayout::Index> (index)));
        jassert (values[index] != nullptr);
    }
}
