#include "dsp/DepthIRLoader.h"

#include "dsp/ImpulseResponseFile.h"
#include "dsp/PartitionedConvolver.h"
#include "dsp/ResponseShaping.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

namespace
{
constexpr float kActiveAmount = 0.001f;
constexpr double kBlendRampSeconds = 0.05;

/** Marks process as running for as long as it lives: the count is odd
    from its start to its end. Only the audio thread writes it. */
class BlockInProgress
{
public:
    explicit BlockInProgress (std::atomic<std::uint32_t>& countToUse) noexcept
        : count (countToUse)
    {
        count.store (count.load (std::memory_order_relaxed) + 1);
    }
    ~BlockInProgress() { count.store (count.load (std::memory_order_relaxed) + 1); }

    BlockInProgress (const BlockInProgress&) = delete;
    BlockInProgress& operator= (const BlockInProgress&) = delete;

private:
    std::atomic<std::uint32_t>& count;
};

/** Samples of the ramp that rates give: the framework's floor (seconds x rate). */
int rampSamples (double seconds, double rate) { return static_cast<int> (std::floor (seconds * rate)); }
} // namespace

/** An engine built for one response at one session rate, and how the audio
    thread is to take it over. */
struct DepthIRLoader::Engine
{
    Engine (const juce::AudioBuffer<float>& atRate, bool switchAtOnce)
        : convolver (
              [&atRate]
              {
                  const float* channels[] = { atRate.getReadPointer (0),
                                              atRate.getReadPointer (atRate.getNumChannels() - 1) };
                  return std::make_unique<PartitionedConvolver> (channels, atRate.getNumChannels(),
                                                                 atRate.getNumSamples());
              }()),
          atOnce (switchAtOnce)
    {
    }

    std::unique_ptr<PartitionedConvolver> convolver;
    const bool atOnce;
};

DepthIRLoader::DepthIRLoader() = default;
DepthIRLoader::~DepthIRLoader() = default;

bool DepthIRLoader::loadIRFromFile (const juce::File& file, HandOver handOver) { return load (file, handOver, false); }

bool DepthIRLoader::load (const juce::File& file, HandOver handOver, bool remember)
{
    auto read = ImpulseResponseFile::read (file);
    if (! read.response)
        return false;

    try
    {
        auto fitted = ResponseShaping::fitAndTrim (read.response->samples);
        read.response->samples = {}; // freed before the engine takes its memory

        const std::scoped_lock lock (engineLock);
        if (prepared)
            install (build (fitted, read.response->sampleRate, handOver));
        response = std::move (fitted);
        responseRate = read.response->sampleRate;

        // Remembered with the engine it goes with: of two loads at once, the
        // path saved is the one that sounds.
        if (remember)
        {
            const std::scoped_lock pathGuard (pathLock);
            irPath = file.getFullPathName();
            irName = file.getFileNameWithoutExtension();
        }
    }
    catch (const std::bad_alloc&)
    {
        return false; // no memory for the response or its engine: nothing has changed
    }
    return true;
}

std::unique_ptr<DepthIRLoader::Engine> DepthIRLoader::build (const juce::AudioBuffer<float>& fitted, double fileRate,
                                                             HandOver handOver) const
{
    const auto atRate = ResponseShaping::atSessionRate (fitted, fileRate, sampleRate);
    return std::make_unique<Engine> (atRate, handOver == HandOver::fromNextBlock);
}

void DepthIRLoader::install (std::unique_ptr<Engine> engine)
{
    engines.reserve (engines.size() + 1); // the one place this can fail, before anything changes
    auto* built = engine.get();
    engines.push_back (std::move (engine));
    newestLength.store (built->convolver->getResponseLength());
    newest.store (built);
    freeEnginesOutOfUse();
}

void DepthIRLoader::freeEnginesOutOfUse()
{
    // Once the block in progress has ended, the audio thread holds only the
    // engines it shows (it shows them before it uses them) and, from its next
    // block on, the newest.
    waitForBlockInProgress();
    const auto* used = inUse.load();
    const auto* fading = fadingOut.load();
    const auto* latest = newest.load();
    engines.erase (std::remove_if (engines.begin(), engines.end(),
                                   [&] (const auto& engine)
                                   {
                                       const auto* e = engine.get();
                                       return e != used && e != fading && e != latest;
                                   }),
                   engines.end());
}

void DepthIRLoader::waitForBlockInProgress() const
{
    // A block that starts from now on sees the newest engine; only one
    // already running (odd count) may still hold another.
    const auto count = blockCount.load();
    while ((count & 1u) != 0 && blockCount.load() == count)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

bool DepthIRLoader::loadAndRemember (const juce::File& file, HandOver handOver)
{
    if (! load (file, handOver, true))
        return false;

    irLoaded = true;
    return true;
}

juce::String DepthIRLoader::getIRPath() const
{
    const std::scoped_lock lock (pathLock);
    return irPath;
}

juce::String DepthIRLoader::getIRName() const
{
    const std::scoped_lock lock (pathLock);
    return irName;
}

void DepthIRLoader::prepare (double newSampleRate, int newBlockSize)
{
    {
        const std::scoped_lock lock (engineLock);
        sampleRate = newSampleRate;
        blockSize = newBlockSize;

        // Nothing below may run with such values: the response would be
        // resampled to them and the buffers sized from them.
        prepared = std::isfinite (sampleRate) && sampleRate > 0.0 && sampleRate <= kMaxSampleRate && blockSize >= 1;
        if (! prepared)
            return;
    }

    const int pieceSize = juce::jmin (blockSize, kMaxPieceSize);
    preConvolution.setSize (2, pieceSize);
    fadingOutput.setSize (2, pieceSize);
    wetSmoother.reset (rampSamples (kBlendRampSeconds, sampleRate));
    wetSmoother.setCurrentAndTargetValue (0.0f);
    fadeLength = juce::jmax (1, rampSamples (kCrossfadeSeconds, sampleRate));
    blendStopped = false;

    // The file as it is now, at the new rate; when it cannot be read any
    // more, the response loaded last.
    const auto path = getIRPath();
    if (irLoaded && path.isNotEmpty() && juce::File (path).existsAsFile() &&
        loadIRFromFile (juce::File (path), HandOver::fromNextBlock))
        return;

    const std::scoped_lock lock (engineLock);
    if (response.getNumSamples() == 0)
        return;
    try
    {
        install (build (response, responseRate, HandOver::fromNextBlock));
    }
    catch (const std::bad_alloc&)
    {
        // No memory for it at this rate: the engine from before stays.
    }
}

void DepthIRLoader::takeNewestEngine() noexcept
{
    auto* latest = newest.load();
    if (latest == current)
        return;

    if (latest->atOnce)
    {
        previous = nullptr;
        fadeRemaining = 0;
    }
    else if (fadeRemaining > 0)
        return; // after the crossfade in progress
    else
    {
        previous = current; // none: from the dry signal
        fadeRemaining = fadeLength;
    }
    current = latest;

    // Shown before they are used; `previous` first, so that whoever sees the
    // new current also sees the engine it replaced.
    fadingOut.store (previous);
    inUse.store (current);
}

void DepthIRLoader::endCrossfade() noexcept
{
    fadeRemaining = 0;
    previous = nullptr;
    fadingOut.store (nullptr);
}

void DepthIRLoader::process (juce::AudioBuffer<float>& buffer, float amount) noexcept
{
    const BlockInProgress block (blockCount);

    // Taken whatever the blend, so that an engine replaced while the blend
    // is off is let go of.
    // Loaded after the block is marked as running (both sequentially
    // consistent), so an engine freed before this point is never used.
    takeNewestEngine();

    // Written as a negation so that a NaN amount also counts as stopped.
    if (! irLoaded.load() || ! (amount > kActiveAmount))
    {
        blendStopped = true;
        return;
    }

    wetSmoother.setTargetValue (juce::jmin (1.0f, amount));
    if (! prepared || current == nullptr || buffer.getNumChannels() < 2)
        return;

    // While stopped the engine kept the input from before the stop; it would
    // play that tail again. Clearing it neither allocates nor locks, and
    // ends a crossfade as the framework's engine did.
    if (blendStopped)
    {
        current->convolver->reset();
        endCrossfade();
        blendStopped = false;
    }

    // A longer block than announced runs in pieces of the prepared size.
    const int pieceSize = preConvolution.getNumSamples();
    for (int start = 0; start < buffer.getNumSamples(); start += pieceSize)
        processPiece (buffer, start, juce::jmin (pieceSize, buffer.getNumSamples() - start));

    if (fadeRemaining == 0 && previous != nullptr)
        endCrossfade();
}

void DepthIRLoader::processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
{
    for (int channel = 0; channel < 2; ++channel)
        preConvolution.copyFrom (channel, 0, buffer, channel, start, numSamples);

    const auto* dryLeft = preConvolution.getReadPointer (0);
    const auto* dryRight = preConvolution.getReadPointer (1);
    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
    current->convolver->process (dryLeft, dryRight, left, right, numSamples);

    if (fadeRemaining > 0)
    {
        // The old output (or the dry signal) fades out linearly as the new
        // one fades in.
        const float* oldLeft = dryLeft;
        const float* oldRight = dryRight;
        if (previous != nullptr)
        {
            previous->convolver->process (dryLeft, dryRight, fadingOutput.getWritePointer (0),
                                          fadingOutput.getWritePointer (1), numSamples);
            oldLeft = fadingOutput.getReadPointer (0);
            oldRight = fadingOutput.getReadPointer (1);
        }
        for (int i = 0; i < numSamples; ++i)
        {
            fadeRemaining = juce::jmax (0, fadeRemaining - 1);
            const float old = static_cast<float> (fadeRemaining) / static_cast<float> (fadeLength);
            left[i] = left[i] * (1.0f - old) + oldLeft[i] * old;
            right[i] = right[i] * (1.0f - old) + oldRight[i] * old;
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float m = wetSmoother.getNextValue();
        left[i] = left[i] * m + dryLeft[i] * (1.0f - m);
        right[i] = right[i] * m + dryRight[i] * (1.0f - m);
    }
}
