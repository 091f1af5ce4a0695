/*
 * Builds the demo phrase by playing a fixed table of hits over two bars at a fixed tempo. Each hit
 * calls a voice function that adds its sound into one shared stereo buffer, so overlapping hits
 * sum. All noise comes from a single Random with a constant seed, so the phrase comes out the same
 * on every run at a given rate. The finished buffer is then scaled so its peak lands at kPeakDbfs.
 */
#include "render/DemoSignal.h"

#include <cmath>

namespace
{
constexpr double kTempoBpm = 112.0;
constexpr int kBars = 2;
constexpr int kStepsPerBar = 16;
constexpr double kTwoPi = 6.283185307179586;
// Far enough below full scale that the demo's far preset, whose late field
// and glue add about 4 dB of peak, still stays under -1 dBFS.
constexpr float kPeakDbfs = -6.0f;

using Voice = void (*) (juce::AudioBuffer<float>&, int start, double rate, juce::Random&, float pitch);

// A sine whose pitch glides from 135 Hz (45 + 90) toward 45 Hz at a decay rate of 30 per second,
// under an amplitude envelope decaying at 9 per second, for 0.35 s. The phase is accumulated
// sample by sample, so the glide stays continuous.
void addKick (juce::AudioBuffer<float>& out, int start, double rate, juce::Random&, float)
{
    const int length = static_cast<int> (0.35 * rate);
    double phase = 0.0;
    // Stops at the end of the buffer, so a hit near the end is cut short rather than written past
    // it.
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / rate;
        phase += kTwoPi * (45.0 + 90.0 * std::exp (-t * 30.0)) / rate;
        const auto sample = static_cast<float> (0.8 * std::sin (phase) * std::exp (-t * 9.0));
        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            out.addSample (channel, start + i, sample);
    }
}

void addNoiseBurst (juce::AudioBuffer<float>& out, int start, double rate, juce::Random& random, float decayPerSecond,
                    float level, float brightness)
{
    // Lasts six time constants, where the envelope has fallen to exp(-6), about 0.25% of its
    // start: the snare's 28 per second gives about 0.21 s and the hat's 90 per second about 0.067
    // s.
    const int length = static_cast<int> (6.0 / decayPerSecond * rate);
    float previous = 0.0f;
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const float noise = random.nextFloat() * 2.0f - 1.0f;
        // Mixing in the first difference tilts the noise toward the top end.
        const float shaped = noise + brightness * (noise - previous);
        previous = noise;
        const auto sample = static_cast<float> (level * shaped * std::exp (-i / rate * decayPerSecond));
        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            out.addSample (channel, start + i, sample);
    }
}

void addSnare (juce::AudioBuffer<float>& out, int start, double rate, juce::Random& random, float)
{
    addNoiseBurst (out, start, rate, random, 28.0f, 0.35f, 0.5f);
}

void addHat (juce::AudioBuffer<float>& out, int start, double rate, juce::Random& random, float)
{
    addNoiseBurst (out, start, rate, random, 90.0f, 0.12f, 1.5f);
}

// Karplus-Strong: a noise-filled delay line averaged as it recirculates.
void addPluck (juce::AudioBuffer<float>& out, int start, double rate, juce::Random& random, float frequency)
{
    // The period is truncated to whole samples, so the pitch is approximate: 48000 / 220 gives 218
    // samples, about 220.2 Hz. The minimum of 2 keeps nextIndex different from index.
    const int period = juce::jmax (2, static_cast<int> (rate / frequency));
    std::vector<float> line (static_cast<size_t> (period));
    for (auto& s : line)
        s = random.nextFloat() * 2.0f - 1.0f;

    const int length = static_cast<int> (0.6 * rate);
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const auto index = static_cast<size_t> (i % period);
        const auto nextIndex = static_cast<size_t> ((i + 1) % period);
        const float sample = line[index];
        // Averaging neighbours is a low-pass that dulls the tone on each pass. The factor 0.498,
        // just under 0.5, also takes a little level away on every pass, so the note dies out.
        line[index] = 0.498f * (line[index] + line[nextIndex]);
        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            out.addSample (channel, start + i, 0.3f * sample);
    }
}

struct Hit
{
    int step;
    Voice voice;
    float pitch;
};

// Steps are sixteenths within one bar (0 to 15), and each pluck's pitch is in Hz. The table order
// matters: hits draw from the shared Random in this order, so reordering entries changes every
// noise burst.
constexpr Hit kPattern[] = {
    { 0, addKick, 0 },    { 4, addSnare, 0 },   { 7, addKick, 0 },     { 8, addKick, 0 },     { 12, addSnare, 0 },
    { 2, addHat, 0 },     { 6, addHat, 0 },     { 10, addHat, 0 },     { 14, addHat, 0 },     { 0, addPluck, 220 },
    { 3, addPluck, 330 }, { 6, addPluck, 294 }, { 10, addPluck, 392 }, { 13, addPluck, 247 },
};
} // namespace

juce::AudioBuffer<float> makeDemoSignal (double sampleRate)
{
    // At 112 BPM a sixteenth step is 60 / 112 / 4 ≈ 0.134 s. The 32-step phrase is therefore about
    // 4.29 s, and the buffer about 5.29 s.
    const double stepSeconds = 60.0 / kTempoBpm / 4.0;
    const double phraseSeconds = stepSeconds * kStepsPerBar * kBars;
    // One extra second lets the last hits ring out dry before the tail.
    juce::AudioBuffer<float> out (2, static_cast<int> ((phraseSeconds + 1.0) * sampleRate));
    out.clear();

    juce::Random random (0x5eed);
    for (int bar = 0; bar < kBars; ++bar)
        for (const auto& hit : kPattern)
        {
            // For example, bar 1, step 4 at 48 kHz is step 20 overall: 20 × 0.134 × 48000 ≈ 128571
            // samples.
            const auto start = static_cast<int> (((bar * kStepsPerBar) + hit.step) * stepSeconds * sampleRate);
            hit.voice (out, start, sampleRate, random, hit.pitch);
        }

    // The gain is the target level over the buffer's largest absolute sample across both channels.
    // -6 dBFS is a gain of about 0.501, so the loudest sample ends up at that value.
    out.applyGain (juce::Decibels::decibelsToGain (kPeakDbfs) / out.getMagnitude (0, out.getNumSamples()));
    return out;
}
