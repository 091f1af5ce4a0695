#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Stops the private timer of a juce::AudioProcessorValueTreeState.

    That timer copies changed parameter values into the state's tree, checking
    at least twice a second for as long as the state exists: every idle
    instance wakes the message thread twice a second for nothing. The tree is
    read here only through copyState(), which copies the values itself first,
    so the timer has nothing to do. A caller that listens to the tree itself,
    or reads it other than through copyState(), must not stop it.

    Call it soon after the state is made: its first tick is 100 ms away. A
    tick already running on the message thread would start the timer again
    from within, which only leaves things as they were. */
void stopParameterStateTimer (juce::AudioProcessorValueTreeState&) noexcept;

/** Stops it as a member declared right after the state, before anything
    slower (such as writing the factory presets) comes up. */
struct ParameterStateTimerStopped
{
    explicit ParameterStateTimerStopped (juce::AudioProcessorValueTreeState& state) noexcept
    {
        stopParameterStateTimer (state);
    }
};
