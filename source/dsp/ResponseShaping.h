#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** What becomes of an impulse response before the convolution engine uses
    it: the steps juce::dsp::Convolution takes with Stereo::yes, Trim::yes
    and Normalise::yes, in its order and its arithmetic, so that a response
    sounds as it did with that engine. */
namespace ResponseShaping
{
/** The first two channels at most (one channel stays one, heard on both
    sides), without the start and end where every channel stays below
    -80 dB. A response with no sample or no channel becomes a one-sample
    impulse; one below -80 dB throughout becomes one silent sample. A
    response louder than full scale is then scaled below it by a power of
    two, which the normalisation undoes exactly. Taken once per load, at the
    file's rate. */
juce::AudioBuffer<float> fitAndTrim (const juce::AudioBuffer<float>& response);

/** A fitted and trimmed response at the session rate: resampled with the
    framework's ResamplingAudioSource when the rates differ, to
    round (length x sessionRate / fileRate) samples, then scaled so that
    the channel with the most energy has an energy of 1/64 (left as it is
    when its energy is below 1e-8). Taken for each session rate. */
juce::AudioBuffer<float> atSessionRate (const juce::AudioBuffer<float>& response, double fileRate, double sessionRate);
} // namespace ResponseShaping
