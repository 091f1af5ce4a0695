#include "dsp/DepthProcessor.h"

#include "dsp/DspLimits.h"
#include "dsp/GainStage.h"
#include "dsp/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace DepthDSP
{
namespace
{
    constexpr float kDampBlendOmegaTimesRate = 12566.37f;     // 2 pi * 2 kHz
    constexpr float kDarkestHfLossOmegaTimesRate = 1037.182f; // 2 pi * 150 * 120^0.02 Hz
    constexpr float kSideDelayBufferSeconds = 0.008f;
    constexpr int kSideDelayGuardSamples = 5;
    constexpr float kActiveThreshold = 0.001f;

    /** Pulls an amount toward 1 by a share of the depth amount. */
    float coupled (float amount, float share, float depth) noexcept { return amount + (1.0f - amount) * share * depth; }

    float absorptionCoefficient (float amount, double sampleRate) noexcept
    {
        if (amount < kActiveThreshold)
            return 1.0f;

        const float cutoff = 20000.0f * std::pow (0.1f, amount);
        const float nyquistLimit = 0.99f * static_cast<float> (sampleRate) / 2.0f;
        const float limited = cutoff < 200.0f ? 200.0f : std::min (cutoff, nyquistLimit);
        return onePoleCoefficient (limited, sampleRate);
    }

    // Four lanes of floats: SSE on x86-64, NEON on arm64, with GCC and Clang.
    using Vec4 = float __attribute__ ((vector_size (16)));

    Vec4 load (const float* p) noexcept
    {
        Vec4 v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    void store (float* p, Vec4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    /** Every recursion of the per-sample pass, stereo pairs side by side,
        as state = keep * state + gain * input (a one-pole step, with the
        level that feeds a filter folded into its gain):

            p = [hfLoss L, R,   late low-pass L, R]   input [x L, R, late chain L, R]
            q = [air 1 L, R,    late absorb L, R]     input p
            r = [air 2 L, R,    early absorb L, R]    input [q air 1, early L, R]
            y = [direct L, R,   wet L, R]              = directMix * r + otherMix * q
            d = [-, -,          damping L, R]         input y
            z = [direct L, R,   damped wet L, R]       = keepMix * y + stateMix * d

        and the output pair is direct + damped wet. A stage that is off keeps
        its state (keep 1, gain 0), as the scalar form did by skipping it. */
    struct RecursionCoefficients
    {
        Vec4 keepP, gainP, keepQ, gainQ, keepR, gainR, directMix, otherMix, keepD, gainD, keepMix, stateMix;
    };

    struct Recursions : RecursionCoefficients
    {
        Vec4 p, q, r, d;

        /** One frame: `early` holds the early pair in lanes EarlyLane and
            EarlyLane + 1. Without damping its state stands still and the
            wet pair passes as it is. */
        template <bool Damping, int EarlyLane>
        __attribute__ ((always_inline)) Vec4 step (Vec4 input, Vec4 early) noexcept
        {
            p = keepP * p + gainP * input;
            q = keepQ * q + gainQ * p;
            r = keepR * r + gainR * __builtin_shufflevector (q, early, 0, 1, 4 + EarlyLane, 5 + EarlyLane);
            Vec4 y = directMix * r + otherMix * q;
            if constexpr (Damping)
            {
                d = keepD * d + gainD * y;
                y = keepMix * y + stateMix * d;
            }
            return y + __builtin_shufflevector (y, y, 2, 3, 0, 1); // lanes 0 and 1: the output pair
        }

        /** Four frames at a time: the inputs are turned into one vector per
            frame and the outputs back into channels by shuffles alone, so
            every frame sees the same arithmetic whatever its place. */
        template <bool Damping, bool Mono>
        __attribute__ ((always_inline)) void run (const float* inLeft, const float* inRight, const float* lateL,
                                                  const float* lateR, const float* earlyL, const float* earlyR,
                                                  float* outLeft, float* outRight, int numSamples) noexcept
        {
            int i = 0;
            for (; i + 4 <= numSamples; i += 4)
            {
                const Vec4 xl = load (inLeft + i), xr = load (inRight + i);
                const Vec4 cl = load (lateL + i), cr = load (lateR + i);
                const Vec4 el = load (earlyL + i), er = load (earlyR + i);
                const Vec4 x01 = __builtin_shufflevector (xl, xr, 0, 4, 1, 5);
                const Vec4 x23 = __builtin_shufflevector (xl, xr, 2, 6, 3, 7);
                const Vec4 c01 = __builtin_shufflevector (cl, cr, 0, 4, 1, 5);
                const Vec4 c23 = __builtin_shufflevector (cl, cr, 2, 6, 3, 7);
                const Vec4 e01 = __builtin_shufflevector (el, er, 0, 4, 1, 5);
                const Vec4 e23 = __builtin_shufflevector (el, er, 2, 6, 3, 7);

                const Vec4 y0 = step<Damping, 0> (__builtin_shufflevector (x01, c01, 0, 1, 4, 5), e01);
                const Vec4 y1 = step<Damping, 2> (__builtin_shufflevector (x01, c01, 2, 3, 6, 7), e01);
                const Vec4 y2 = step<Damping, 0> (__builtin_shufflevector (x23, c23, 0, 1, 4, 5), e23);
                const Vec4 y3 = step<Damping, 2> (__builtin_shufflevector (x23, c23, 2, 3, 6, 7), e23);

                const Vec4 y01 = __builtin_shufflevector (y0, y1, 0, 1, 4, 5);
                const Vec4 y23 = __builtin_shufflevector (y2, y3, 0, 1, 4, 5);
                const Vec4 left = __builtin_shufflevector (y01, y23, 0, 2, 4, 6);
                const Vec4 right = __builtin_shufflevector (y01, y23, 1, 3, 5, 7);
                if constexpr (Mono)
                {
                    store (outLeft + i, (left + right) * 0.5f);
                }
                else
                {
                    store (outLeft + i, left);
                    store (outRight + i, right);
                }
            }
            for (; i < numSamples; ++i)
            {
                const Vec4 y = step<Damping, 0> (Vec4 { inLeft[i], inRight[i], lateL[i], lateR[i] },
                                                 Vec4 { earlyL[i], earlyR[i], 0.0f, 0.0f });
                if constexpr (Mono)
                {
                    outLeft[i] = (y[0] + y[1]) * 0.5f;
                }
                else
                {
                    outLeft[i] = y[0];
                    outRight[i] = y[1];
                }
            }
        }
    };

    /** The recursions over a chunk, in the build for this processor. With
        no right output the mean of the two channels goes to the left one. */
    VELTRANE_VECTOR_CLONES void runRecursions (Recursions& k, bool damping, const float* inLeft, const float* inRight,
                                               const float* lateL, const float* lateR, const float* earlyL,
                                               const float* earlyR, float* outLeft, float* outRight,
                                               int numSamples) noexcept
    {
        const bool mono = outRight == nullptr;
        if (damping && mono)
            k.run<true, true> (inLeft, inRight, lateL, lateR, earlyL, earlyR, outLeft, outRight, numSamples);
        else if (damping)
            k.run<true, false> (inLeft, inRight, lateL, lateR, earlyL, earlyR, outLeft, outRight, numSamples);
        else if (mono)
            k.run<false, true> (inLeft, inRight, lateL, lateR, earlyL, earlyR, outLeft, outRight, numSamples);
        else
            k.run<false, false> (inLeft, inRight, lateL, lateR, earlyL, earlyR, outLeft, outRight, numSamples);
    }

    // Early reflections that are not heard: read in their place.
    alignas (16) constexpr float kSilentChunk[256] {};

    /** Writes the side of each frame at `written` and at the mirrored copy. */
    VELTRANE_VECTOR_CLONES void writeSide (const float* __restrict left, const float* __restrict right,
                                           float* __restrict written, float* __restrict mirrored,
                                           int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            written[i] = mirrored[i] = (left[i] - right[i]) * 0.5f;
    }

    /** mid + delayed side and mid - delayed side, the delayed side read
        between `newer` and the sample before it. */
    VELTRANE_VECTOR_CLONES void addDelayedSide (float* __restrict left, float* __restrict right,
                                                const float* __restrict newer, float keep, float fraction,
                                                int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float mid = (left[i] + right[i]) * 0.5f;
            const float delayed = keep * newer[i] + fraction * newer[i - 1];
            left[i] = mid + delayed;
            right[i] = mid - delayed;
        }
    }

    VELTRANE_VECTOR_CLONES void addSide (float* __restrict left, float* __restrict right, const float* __restrict side,
                                         int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float mid = (left[i] + right[i]) * 0.5f;
            left[i] = mid + side[i];
            right[i] = mid - side[i];
        }
    }

    /** Silences what a non-finite input left in a pass. Runs only on that
        rare path, so it may look at every sample. */
    void silenceNonFinite (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
} // namespace

void DepthProcessor::prepare (double newSampleRate)
{
    if (! isUsableSampleRate (newSampleRate))
        return;

    sampleRate = newSampleRate;
    for (auto* filter : { &hfLossFilter, &earlyAbsorbFilter, &lateAbsorbFilter })
    {
        filter->sampleRate = sampleRate;
        filter->reset();
    }

    airFilter.sampleRate = sampleRate;
    airFilter.firstLeft = airFilter.firstRight = airFilter.secondLeft = airFilter.secondRight = 0.0f;

    const float omega = kDampBlendOmegaTimesRate / static_cast<float> (sampleRate);
    dampBlend.sampleRate = sampleRate;
    dampBlend.coefficient = omega / (1.0f + omega);
    dampBlend.stateLeft = dampBlend.stateRight = 0.0f;

    earlyReflections.prepare (sampleRate);
    diffuseField.prepare (sampleRate);

    sideDelay.sampleRate = sampleRate;
    sideDelay.length = static_cast<int> (kSideDelayBufferSeconds * sampleRate) + kSideDelayGuardSamples;
    sideDelay.buffer.resize (2 * static_cast<std::size_t> (sideDelay.length), 0.0f);
    sideDelay.writeIndex = 0;

    blockValuesCurrent = false;
    updateRecursionCoefficients();
}

/** The block's amounts, 0..1 unless noted. Each section's controls are
    scaled by its switch; a switched-off Character section leaves tone at its
    neutral middle.

        D depth      R room (reflections)   S size     P dampen
        E early      L late                 B absorp
        A air        G glue                 T tone (0.5 neutral)
        K scene (0 outdoor, 1 indoor)

    and the depth-coupled forms A2, E2, L2, G2, S2, R2, each pulled toward 1
    by its share of D, so pushing a source away adds space even with the
    other controls at zero. */
struct DepthProcessor::Amounts
{
    float D, R, S, P, E, L, B, A, G, T, K;
    float A2, E2, L2, G2, S2, R2;

    explicit Amounts (const DepthControls& c) noexcept
        : D (c.depth / 100.0f * c.depthEnable),
          R (c.room / 100.0f * c.depthEnable),
          S (c.size / 100.0f * c.depthEnable),
          P (c.dampen / 100.0f * c.depthEnable),
          E (c.early / 100.0f * c.spaceEnable),
          L (c.late / 100.0f * c.spaceEnable),
          B (c.absorp / 100.0f * c.spaceEnable),
          A (c.air / 100.0f * c.characterEnable),
          G (c.glue / 100.0f * c.characterEnable),
          T (0.5f + (c.tone / 100.0f - 0.5f) * c.characterEnable),
          K (c.scene / 100.0f),
          A2 (coupled (A, 0.4f, D)),
          E2 (coupled (E, 0.5f, D)),
          L2 (coupled (L, 0.25f, D)),
          G2 (coupled (G, 0.3f, D)),
          S2 (coupled (S, 0.3f, D)),
          R2 (coupled (R, 0.35f, D))
    {
    }
};

void DepthProcessor::setBlockValues (const DepthControls& c) noexcept
{
    if (blockValuesCurrent && std::memcmp (&c, &lastControls, sizeof (c)) == 0)
        return;

    if (! allFinite ({ c.depth, c.room, c.size, c.dampen, c.early, c.late, c.absorp, c.air, c.glue, c.tone, c.scene,
                       c.depthEnable, c.spaceEnable, c.characterEnable }))
        return;

    lastControls = c;
    blockValuesCurrent = true;

    const Amounts a (c);
    setDirectPath (a);
    setAirAbsorption (a);
    earlyReflections.setBlockValues (clamp01 (a.D));
    diffuseField.setBlockValues (1.0f + 1.5f * a.D, 0.3f + 0.5f * (0.6f * a.D + 0.4f * a.T + 0.2f * a.K));
    setLevelsAndWeights (a);
    setSideDelay (a);

    dampBlend.amount = clamp01 (a.P);
    earlyAbsorbFilter.coefficient = absorptionCoefficient (clamp01 (0.85f * clamp01 (a.B)), sampleRate);
    lateAbsorbFilter.coefficient = absorptionCoefficient (clamp01 (a.B), sampleRate);
    updateRecursionCoefficients();
}

void DepthProcessor::setDirectPath (const Amounts& a) noexcept
{
    // Level falls with the square of depth, the top end darkens.
    const float x = -24.0f * a.D * a.D;
    values.distanceGainDb = x + (-0.8f) * x;
    distanceGain = decibelsToGain (values.distanceGainDb);

    if (a.D < kActiveThreshold)
    {
        hfLossFilter.coefficient = 1.0f;
        return;
    }

    const float e = 1.0f - (0.85f * a.D + 0.15f * (1.0f - a.K)) + 0.4f * (a.T - 0.5f);
    if (e < 0.02f)
    {
        const float omega = kDarkestHfLossOmegaTimesRate / static_cast<float> (sampleRate);
        hfLossFilter.coefficient = omega / (1.0f + omega);
    }
    else
    {
        hfLossFilter.setCutoff (150.0f * std::pow (120.0f, std::min (e, 1.0f)));
    }
}

void DepthProcessor::setAirAbsorption (const Amounts& amounts) noexcept
{
    // "Air" is an air-absorption amount: more of it lowers both cutoffs.
    const float airAmount = clamp01 (amounts.A2);
    if (airAmount < kActiveThreshold)
    {
        airFilter.firstCoefficient = airFilter.secondCoefficient = 1.0f;
        airFilter.secondStageOn = false;
        return;
    }

    const float a = (0.3f * amounts.D + 0.7f) * airAmount;
    const float first = 18000.0f * std::pow (0.08f, a);
    const float second = first * (1.3f + 0.7f * (1.0f - a));
    airFilter.firstCoefficient = onePoleCoefficient (first, sampleRate);
    airFilter.secondCoefficient = onePoleCoefficient (second, sampleRate);
    airFilter.secondStageOn = a > 0.25f;
}

void DepthProcessor::setLevelsAndWeights (const Amounts& a) noexcept
{
    values.earlyLevel = 1.5f * a.E2 * (1.0f - 0.3f * a.D) * (0.4f + 0.9f * a.K);
    values.lateLevel = a.L2 * (0.5f + 0.3f * a.D) * (0.3f + 1.1f * a.K);
    values.directLevel = 0.3f + 0.7f * (1.0f - a.R2);

    values.earlyWeight = 0.8f * a.R2;
    values.lateWeight = 0.6f * a.R2;
    if (a.G2 > 0.01f)
    {
        values.earlyWeight = std::max (values.earlyWeight, 0.56f * a.G2);
        values.lateWeight = std::max (values.lateWeight, 0.37f * a.G2);
    }
    if (a.E2 > 0.01f)
        values.earlyWeight = std::max (values.earlyWeight, 0.8f * a.E2 * (1.0f - a.R2));
    if (a.L2 > 0.01f)
        values.lateWeight = std::max (values.lateWeight, 0.6f * a.L2 * (1.0f - a.R2));
}

void DepthProcessor::setSideDelay (const Amounts& a) noexcept
{
    sideDelay.delaySamples = static_cast<float> (sampleRate) * clamp01 (a.S2) *
                             ((a.D * a.D + 0.3f * (1.0f - a.K)) * 2.52f + 2.88f) * 0.001f * 0.5f;
    sideDelay.interpolates = sideDelay.delaySamples > 0.5f;
    sideDelay.wholeSamples = static_cast<int> (sideDelay.delaySamples);
    sideDelay.fraction = sideDelay.delaySamples - static_cast<float> (sideDelay.wholeSamples);
}

void DepthProcessor::processStereo (float* left, float* right, int numSamples) noexcept
{
    if (! isPrepared())
        return;

    for (int done = 0; done < numSamples; done += kChunk)
    {
        const int n = std::min (kChunk, numSamples - done);
        processChunk (left + done, right + done, left + done, right + done, n);
        applySideDelay (left + done, right + done, n);
    }

    if (! stateIsFinite())
    {
        resetState();
        silenceNonFinite (left, numSamples);
        silenceNonFinite (right, numSamples);
    }
}

void DepthProcessor::processMono (float* samples, int numSamples) noexcept
{
    if (! isPrepared())
        return;

    // The stereo pass fed the same signal on both sides: its recursions are
    // linear, so the mean of the two outputs is the mono form, in which the
    // reflections and the late field get the sample on both inputs and their
    // two outputs are averaged.
    for (int done = 0; done < numSamples; done += kChunk)
    {
        float* const chunk = samples + done;
        processChunk (chunk, chunk, chunk, nullptr, std::min (kChunk, numSamples - done));
    }

    if (! stateIsFinite())
    {
        resetState();
        silenceNonFinite (samples, numSamples);
    }
}

bool DepthProcessor::stateIsFinite() const noexcept
{
    // The direct path's filters see every input sample; the others catch a
    // non-finite value made inside the wet path.
    return allFinite ({ hfLossFilter.stateLeft, hfLossFilter.stateRight, airFilter.firstLeft, airFilter.firstRight,
                        airFilter.secondLeft, airFilter.secondRight, dampBlend.stateLeft, dampBlend.stateRight,
                        earlyAbsorbFilter.stateLeft, earlyAbsorbFilter.stateRight, lateAbsorbFilter.stateLeft,
                        lateAbsorbFilter.stateRight, diffuseField.lowpassLeft, diffuseField.lowpassRight });
}

void DepthProcessor::resetState() noexcept
{
    for (auto* filter : { &hfLossFilter, &earlyAbsorbFilter, &lateAbsorbFilter })
        filter->reset();
    airFilter.firstLeft = airFilter.firstRight = airFilter.secondLeft = airFilter.secondRight = 0.0f;
    dampBlend.stateLeft = dampBlend.stateRight = 0.0f;

    earlyReflections.reset();
    diffuseField.reset();
    std::fill (sideDelay.buffer.begin(), sideDelay.buffer.end(), 0.0f);
    sideDelay.writeIndex = 0;
}

void DepthProcessor::updateRecursionCoefficients() noexcept
{
    const float hf = hfLossFilter.coefficient;
    const float late = diffuseField.getDampingCoefficient();
    const float air1 = airFilter.firstCoefficient;
    const float air2 = airFilter.secondStageOn ? airFilter.secondCoefficient : 0.0f;
    const float air2Keep = airFilter.secondStageOn ? 1.0f - air2 : 1.0f;
    const float lateAbsorb = lateAbsorbFilter.coefficient;
    const float earlyAbsorb = earlyAbsorbFilter.coefficient;
    const bool damping = dampBlend.amount >= kActiveThreshold;
    const float damp = damping ? dampBlend.coefficient : 0.0f;
    const float amount = damping ? dampBlend.amount : 0.0f;
    const float direct = values.directLevel * distanceGain;
    const float directFromR = airFilter.secondStageOn ? direct : 0.0f;
    const float directFromQ = airFilter.secondStageOn ? 0.0f : direct;

    RecursionCoefficients k;
    k.keepP = Vec4 { 1.0f - hf, 1.0f - hf, 1.0f - late, 1.0f - late };
    k.gainP = Vec4 { hf, hf, late, late };
    k.keepQ = Vec4 { 1.0f - air1, 1.0f - air1, 1.0f - lateAbsorb, 1.0f - lateAbsorb };
    k.gainQ = Vec4 { air1, air1, lateAbsorb * values.lateLevel, lateAbsorb * values.lateLevel };
    k.keepR = Vec4 { air2Keep, air2Keep, 1.0f - earlyAbsorb, 1.0f - earlyAbsorb };
    k.gainR = Vec4 { air2, air2, earlyAbsorb * values.earlyLevel, earlyAbsorb * values.earlyLevel };
    k.directMix = Vec4 { directFromR, directFromR, values.earlyWeight, values.earlyWeight };
    k.otherMix = Vec4 { directFromQ, directFromQ, values.lateWeight, values.lateWeight };
    k.keepD = Vec4 { 0.0f, 0.0f, 1.0f - damp, 1.0f - damp };
    k.gainD = Vec4 { 0.0f, 0.0f, damp, damp };
    k.keepMix = Vec4 { 1.0f, 1.0f, 1.0f - amount, 1.0f - amount };
    k.stateMix = Vec4 { 0.0f, 0.0f, amount, amount };
    std::memcpy (recursionCoefficients, &k, sizeof (k));
}

void DepthProcessor::processChunk (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                   int numSamples) noexcept
{
    // The reflections and the late field are fed the unfiltered input. The
    // reflections are only computed when they are heard; their histories
    // take the input either way.
    static_assert (kChunk <= static_cast<int> (std::size (kSilentChunk)));
    alignas (16) float earlyL[kChunk], earlyR[kChunk], lateL[kChunk], lateR[kChunk];
    const bool earlyHeard = values.earlyLevel != 0.0f;
    if (earlyHeard)
        earlyReflections.process (inLeft, inRight, earlyL, earlyR, numSamples);
    else
        earlyReflections.write (inLeft, inRight, numSamples);
    diffuseField.processChains (inLeft, inRight, lateL, lateR, numSamples);

    Recursions k;
    static_assert (sizeof (RecursionCoefficients) == sizeof (recursionCoefficients));
    std::memcpy (static_cast<RecursionCoefficients*> (&k), recursionCoefficients, sizeof (RecursionCoefficients));
    k.p = Vec4 { hfLossFilter.stateLeft, hfLossFilter.stateRight, diffuseField.lowpassLeft, diffuseField.lowpassRight };
    k.q = Vec4 { airFilter.firstLeft, airFilter.firstRight, lateAbsorbFilter.stateLeft, lateAbsorbFilter.stateRight };
    k.r =
        Vec4 { airFilter.secondLeft, airFilter.secondRight, earlyAbsorbFilter.stateLeft, earlyAbsorbFilter.stateRight };
    k.d = Vec4 { 0.0f, 0.0f, dampBlend.stateLeft, dampBlend.stateRight };
    const bool damping = dampBlend.amount >= kActiveThreshold;

    runRecursions (k, damping, inLeft, inRight, lateL, lateR, earlyHeard ? earlyL : kSilentChunk,
                   earlyHeard ? earlyR : kSilentChunk, outLeft, outRight, numSamples);

    hfLossFilter.stateLeft = k.p[0];
    hfLossFilter.stateRight = k.p[1];
    diffuseField.lowpassLeft = k.p[2];
    diffuseField.lowpassRight = k.p[3];
    airFilter.firstLeft = k.q[0];
    airFilter.firstRight = k.q[1];
    lateAbsorbFilter.stateLeft = k.q[2];
    lateAbsorbFilter.stateRight = k.q[3];
    airFilter.secondLeft = k.r[0];
    airFilter.secondRight = k.r[1];
    earlyAbsorbFilter.stateLeft = k.r[2];
    earlyAbsorbFilter.stateRight = k.r[3];
    dampBlend.stateLeft = k.d[2];
    dampBlend.stateRight = k.d[3];
}

void DepthProcessor::applySideDelay (float* left, float* right, int numSamples) noexcept
{
    auto& line = sideDelay;
    float* const data = line.buffer.data();
    const auto length = line.length;
    const int whole = line.interpolates ? line.wholeSamples : 0;

    for (int done = 0; done < numSamples;)
    {
        // Runs end where the write position wraps, and never overwrite a
        // sample they still read (the oldest one is whole + 1 samples back).
        const int run = std::min ({ numSamples - done, length - line.writeIndex, std::max (1, length - whole - 2) });
        float* const l = left + done;
        float* const r = right + done;
        float* const written = data + line.writeIndex;
        writeSide (l, r, written, written + length, run);

        // The side written k samples before frame i sits at
        // writeIndex + length + i - k; the one just written is 0 samples ago.
        if (line.interpolates)
            addDelayedSide (l, r, written + length - whole, 1.0f - line.fraction, line.fraction, run);
        else
            addSide (l, r, written, run);

        done += run;
        line.writeIndex += run;
        if (line.writeIndex == length)
            line.writeIndex = 0;
    }
}
} // namespace DepthDSP
