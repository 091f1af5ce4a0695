#include "processor/ParameterStateTimer.h"

#include <type_traits>

void stopParameterStateTimer (juce::AudioProcessorValueTreeState& state) noexcept
{
    // The state derives from juce::Timer privately. A cast in C notation may
    // name an inaccessible unambiguous base ([expr.cast]), the conversion a
    // static_cast would be. Were the timer ever not a base, that cast would
    // reinterpret instead, hence the check.
    static_assert (std::is_base_of_v<juce::Timer, juce::AudioProcessorValueTreeState>);
    auto& timer = (juce::Timer&) state;
    timer.stopTimer();
}
