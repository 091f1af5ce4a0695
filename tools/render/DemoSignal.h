#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A dry, percussive stereo phrase of a few seconds (kick, snare, hats and a
    plucked line), made at run time and peaking at -6 dBFS. Sharp attacks make
    distance easy to hear. */
juce::AudioBuffer<float> makeDemoSignal (double sampleRate);
