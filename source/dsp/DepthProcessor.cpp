#include "DepthProcessor.h"

#include "DspLimits.h"
#include "GainStage.h"

#include <algorithm>
#include <cmath>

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
    sideDelay.buffer.resize (static_cast<std::size_t> (kSideDelayBufferSeconds * sampleRate) + kSideDelayGuardSamples,
                             0.0f);
    sideDelay.length = static_cast<int> (sideDelay.buffer.size());
    sideDelay.writeIndex = 0;
}

void DepthProcessor::setBlockValues (const DepthControls& c) noexcept
{
    if (! allFinite ({ c.depth, c.room, c.size, c.dampen, c.early, c.late, c.absorp, c.air, c.glue, c.tone, c.scene,
                       c.depthEnable, c.spaceEnable, c.characterEnable }))
        return;

    const float D = c.depth / 100.0f * c.depthEnable;
    const float R = c.room / 100.0f * c.depthEnable;
    const float S = c.size / 100.0f * c.depthEnable;
    const float P = c.dampen / 100.0f * c.depthEnable;
    const float E = c.early / 100.0f * c.spaceEnable;
    const float L = c.late / 100.0f * c.spaceEnable;
    const float B = c.absorp / 100.0f * c.spaceEnable;
    const float A = c.air / 100.0f * c.characterEnable;
    const float G = c.glue / 100.0f * c.characterEnable;
    const float T = 0.5f + (c.tone / 100.0f - 0.5f) * c.characterEnable;
    const float K = c.scene / 100.0f;

    const float A2 = coupled (A, 0.4f, D);
    const float E2 = coupled (E, 0.5f, D);
    const float L2 = coupled (L, 0.25f, D);
    const float G2 = coupled (G, 0.3f, D);
    const float S2 = coupled (S, 0.3f, D);
    const float R2 = coupled (R, 0.35f, D);

    // Direct path: level falls with the square of depth, top end darkens.
    const float x = -24.0f * D * D;
    values.distanceGainDb = x + (-0.8f) * x;
    distanceGain = decibelsToGain (values.distanceGainDb);

    if (D < kActiveThreshold)
    {
        hfLossFilter.coefficient = 1.0f;
    }
    else
    {
        const float e = 1.0f - (0.85f * D + 0.15f * (1.0f - K)) + 0.4f * (T - 0.5f);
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

    // "Air" is an air-absorption amount: more of it lowers both cutoffs.
    const float airAmount = clamp01 (A2);
    if (airAmount < kActiveThreshold)
    {
        airFilter.firstCoefficient = airFilter.secondCoefficient = 1.0f;
        airFilter.secondStageOn = false;
    }
    else
    {
        const float a = (0.3f * D + 0.7f) * airAmount;
        const float first = 18000.0f * std::pow (0.08f, a);
        const float second = first * (1.3f + 0.7f * (1.0f - a));
        airFilter.firstCoefficient = onePoleCoefficient (first, sampleRate);
        airFilter.secondCoefficient = onePoleCoefficient (second, sampleRate);
        airFilter.secondStageOn = a > 0.25f;
    }

    earlyReflections.setDepthAmount (clamp01 (D));
    diffuseField.setBlockValues (1.0f + 1.5f * D, 0.3f + 0.5f * (0.6f * D + 0.4f * T + 0.2f * K));

    values.earlyLevel = 1.5f * E2 * (1.0f - 0.3f * D) * (0.4f + 0.9f * K);
    values.lateLevel = L2 * (0.5f + 0.3f * D) * (0.3f + 1.1f * K);
    values.directLevel = 0.3f + 0.7f * (1.0f - R2);

    values.earlyWeight = 0.8f * R2;
    values.lateWeight = 0.6f * R2;
    if (G2 > 0.01f)
    {
        values.earlyWeight = std::max (values.earlyWeight, 0.56f * G2);
        values.lateWeight = std::max (values.lateWeight, 0.37f * G2);
    }
    if (E2 > 0.01f)
        values.earlyWeight = std::max (values.earlyWeight, 0.8f * E2 * (1.0f - R2));
    if (L2 > 0.01f)
        values.lateWeight = std::max (values.lateWeight, 0.6f * L2 * (1.0f - R2));

    sideDelay.delaySamples =
        static_cast<float> (sampleRate) * clamp01 (S2) * ((D * D + 0.3f * (1.0f - K)) * 2.52f + 2.88f) * 0.001f * 0.5f;
    sideDelay.interpolates = sideDelay.delaySamples > 0.5f;
    sideDelay.wholeSamples = static_cast<int> (sideDelay.delaySamples);
    sideDelay.fraction = sideDelay.delaySamples - static_cast<float> (sideDelay.wholeSamples);

    dampBlend.amount = clamp01 (P);

    earlyAbsorbFilter.coefficient = absorptionCoefficient (clamp01 (0.85f * clamp01 (B)), sampleRate);
    lateAbsorbFilter.coefficient = absorptionCoefficient (clamp01 (B), sampleRate);
}

DepthProcessor::LocalFilters::LocalFilters (const DepthProcessor& owner) noexcept
    : hf (owner.hfLossFilter),
      air (owner.airFilter),
      damp (owner.dampBlend),
      earlyAbsorb (owner.earlyAbsorbFilter),
      lateAbsorb (owner.lateAbsorbFilter)
{
}

void DepthProcessor::LocalFilters::storeInto (DepthProcessor& owner) const noexcept
{
    owner.hfLossFilter = hf;
    owner.airFilter = air;
    owner.dampBlend = damp;
    owner.earlyAbsorbFilter = earlyAbsorb;
    owner.lateAbsorbFilter = lateAbsorb;
}

void DepthProcessor::processStereo (float* left, float* right, int numSamples) noexcept
{
    if (! isPrepared())
        return;

    for (int done = 0; done < numSamples; done += kChunk)
        processStereoChunk (left + done, right + done, std::min (kChunk, numSamples - done));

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

    for (int done = 0; done < numSamples; done += kChunk)
        processMonoChunk (samples + done, std::min (kChunk, numSamples - done));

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
                        lateAbsorbFilter.stateRight });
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

void DepthProcessor::processStereoChunk (float* __restrict left, float* __restrict right, int numSamples) noexcept
{
    // The reflections and the late field are fed the unfiltered input.
    float earlyL[kChunk], earlyR[kChunk], lateL[kChunk], lateR[kChunk];
    earlyReflections.process (left, right, earlyL, earlyR, numSamples);
    diffuseField.process (left, right, lateL, lateR, numSamples);

    // Work on local copies so the recursions stay in registers; stores to
    // the side-delay line could otherwise alias every filter state.
    LocalFilters f (*this);
    auto& [hf, air, damp, earlyAbsorb, lateAbsorb] = f;
    const auto v = values;
    const float gain = distanceGain;
    const bool damping = damp.amount >= kActiveThreshold;

    float* const sideLine = sideDelay.buffer.data();
    const int sideLength = sideDelay.length;
    int sideWrite = sideDelay.writeIndex;
    const bool interpolates = sideDelay.interpolates;
    const int sideWhole = sideDelay.wholeSamples;
    const float sideFraction = sideDelay.fraction;

    for (int i = 0; i < numSamples; ++i)
    {
        float directL = hf.processLeft (left[i]);
        float directR = hf.processRight (right[i]);
        directL = air.firstLeft += air.firstCoefficient * (directL - air.firstLeft);
        directR = air.firstRight += air.firstCoefficient * (directR - air.firstRight);
        if (air.secondStageOn)
        {
            directL = air.secondLeft += air.secondCoefficient * (directL - air.secondLeft);
            directR = air.secondRight += air.secondCoefficient * (directR - air.secondRight);
        }
        directL *= gain;
        directR *= gain;

        const float eL = earlyAbsorb.processLeft (earlyL[i] * v.earlyLevel);
        const float eR = earlyAbsorb.processRight (earlyR[i] * v.earlyLevel);
        const float lL = lateAbsorb.processLeft (lateL[i] * v.lateLevel);
        const float lR = lateAbsorb.processRight (lateR[i] * v.lateLevel);

        float wetL = v.earlyWeight * eL + v.lateWeight * lL;
        float wetR = v.earlyWeight * eR + v.lateWeight * lR;
        if (damping)
        {
            damp.stateLeft += damp.coefficient * (wetL - damp.stateLeft);
            damp.stateRight += damp.coefficient * (wetR - damp.stateRight);
            wetL -= damp.amount * (wetL - damp.stateLeft);
            wetR -= damp.amount * (wetR - damp.stateRight);
        }

        const float yL = v.directLevel * directL + wetL;
        const float yR = v.directLevel * directR + wetR;

        // Side delay: the side just written counts as 0 samples ago.
        const float side = (yL - yR) * 0.5f;
        sideLine[sideWrite] = side;
        if (++sideWrite == sideLength)
            sideWrite = 0;

        float delayedSide = side;
        if (interpolates)
        {
            int newer = sideWrite - 1 - sideWhole;
            if (newer < 0)
                newer += sideLength;
            const int older = newer == 0 ? sideLength - 1 : newer - 1;
            delayedSide = (1.0f - sideFraction) * sideLine[newer] + sideFraction * sideLine[older];
        }

        const float mid = (yL + yR) * 0.5f;
        left[i] = mid + delayedSide;
        right[i] = mid - delayedSide;
    }

    f.storeInto (*this);
    sideDelay.writeIndex = sideWrite;
}

void DepthProcessor::processMonoChunk (float* __restrict samples, int numSamples) noexcept
{
    // Both inputs of the reflections and the late field get the same sample;
    // their two outputs are averaged.
    float earlyL[kChunk], earlyR[kChunk], lateL[kChunk], lateR[kChunk];
    earlyReflections.process (samples, samples, earlyL, earlyR, numSamples);
    diffuseField.process (samples, samples, lateL, lateR, numSamples);

    LocalFilters f (*this);
    auto& [hf, air, damp, earlyAbsorb, lateAbsorb] = f;
    const auto v = values;
    const float gain = distanceGain;
    const bool damping = damp.amount >= kActiveThreshold;

    for (int i = 0; i < numSamples; ++i)
    {
        float direct = hf.processLeft (samples[i]);
        direct = air.firstLeft += air.firstCoefficient * (direct - air.firstLeft);
        if (air.secondStageOn)
            direct = air.secondLeft += air.secondCoefficient * (direct - air.secondLeft);
        direct *= gain;

        const float early = earlyAbsorb.processLeft ((earlyL[i] + earlyR[i]) * 0.5f * v.earlyLevel);
        const float late = lateAbsorb.processLeft ((lateL[i] + lateR[i]) * 0.5f * v.lateLevel);

        float wet = v.earlyWeight * early + v.lateWeight * late;
        if (damping)
        {
            damp.stateLeft += damp.coefficient * (wet - damp.stateLeft);
            wet -= damp.amount * (wet - damp.stateLeft);
        }

        samples[i] = v.directLevel * direct + wet;
    }

    f.storeInto (*this);
}
} // namespace DepthDSP
