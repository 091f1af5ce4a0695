#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Pointers to the live plain value of every parameter, taken once at
    construction. The audio thread reads parameters only through these
    atomics, never through the value tree. */
struct ParameterCache
{
    explicit ParameterCache (juce::AudioProcessorValueTreeState& state);

    // Declaration order is lookup order.
    std::atomic<float>* inputGain;
    std::atomic<float>* outputGain;
    std::atomic<float>* mix;
    std::atomic<float>* depth;
    std::atomic<float>* room;
    std::atomic<float>* size;
    std::atomic<float>* air;
    std::atomic<float>* tone;
    std::atomic<float>* early;
    std::atomic<float>* late;
    std::atomic<float>* glue;
    std::atomic<float>* dampen;
    std::atomic<float>* pan;
    std::atomic<float>* width;
    std::atomic<float>* tilt;
    std::atomic<float>* scene;
    std::atomic<float>* irMix;
    std::atomic<float>* group;
    std::atomic<float>* oversampling;
    std::atomic<float>* absorp;
    std::atomic<float>* depthEnable;
    std::atomic<float>* spaceEnable;
    std::atomic<float>* characterEnable;
};
