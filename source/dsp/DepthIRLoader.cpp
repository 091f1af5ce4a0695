#include "dsp/DepthIRLoader.h"

#include "dsp/ImpulseResponseFile.h"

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
} // namespace

bool DepthIRLoader::loadIRFromFile (const juce::File& file, HandOver handOver)
{
    auto read = ImpulseResponseFile::read (file);
    if (! read.response)
        return false;

    auto& response = *read.response;
    if (handOver == HandOver::fromNextBlock)
    {
        bool isPrepared = false;
        {
            const std::scoped_lock lock (engineLock);
            isPrepared = prepared;
        }
        if (isPrepared)
            return installBuiltEngine (std::move (response.samples), response.sampleRate);
    }
    return postForAudioThread (std::move (response.samples), response.sampleRate);
}

bool DepthIRLoader::installBuiltEngine (juce::AudioBuffer<float>&& response, double rate)
{
    const std::scoped_lock lock (engineLock);
    if (! prepared)
        return false;

    std::unique_ptr<juce::dsp::Convolution> built;
    try
    {
        // Preparing an engine runs its queued load on this thread: it is
        // complete when prepare returns.
        built = std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { kHeadSize });
        built->loadImpulseResponse (std::move (response), rate, juce::dsp::Convolution::Stereo::yes,
                                    juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
        built->prepare (engineSpec());
    }
    catch (const std::bad_alloc&)
    {
        return false; // no memory for the engine: nothing has changed
    }

    // An older response still waiting for the audio thread would replace
    // this one when it got there.
    dropPendingResponse();

    audioEngine.store (built.get());
    waitForBlockInProgress();
    convolution = std::move (built); // the one replaced is no longer in use
    return true;
}

void DepthIRLoader::waitForBlockInProgress() const
{
    // A block that starts from now on sees the new engine; only one already
    // running (odd count) may still hold the old one.
    const auto count = blockCount.load();
    while ((count & 1u) != 0 && blockCount.load() == count)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

void DepthIRLoader::dropPendingResponse()
{
    for (;;)
    {
        int state = pendingState.load (std::memory_order_acquire);
        if (state != taking && pendingState.compare_exchange_weak (state, writing, std::memory_order_acquire))
            break;
        std::this_thread::yield();
    }
    pending.samples = {};
    pendingState.store (none, std::memory_order_release);
}

bool DepthIRLoader::postForAudioThread (juce::AudioBuffer<float>&& response, double rate)
{
    const std::scoped_lock lock (engineLock);
    if (convolution == nullptr)
    {
        try
        {
            // Prepared before the audio thread can see it, so that prepare
            // never runs while it processes.
            auto created = std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { kHeadSize });
            if (prepared)
                created->prepare (engineSpec());
            convolution = std::move (created);
        }
        catch (const std::bad_alloc&)
        {
            return false; // no memory for the engine: nothing has changed
        }
        audioEngine.store (convolution.get(), std::memory_order_release);
    }

    // The slot is free, or holds a response the engine has not taken yet,
    // unless the audio thread is taking one out this very moment.
    for (;;)
    {
        int state = pendingState.load (std::memory_order_acquire);
        if (state != taking && pendingState.compare_exchange_weak (state, writing, std::memory_order_acquire))
            break;
        std::this_thread::yield();
    }
    pending.samples = std::move (response); // frees one the engine never took
    pending.sampleRate = rate;
    pendingState.store (posted, std::memory_order_release);
    return true;
}

void DepthIRLoader::passOnPendingResponse (juce::dsp::Convolution& engine) noexcept
{
    int expected = posted;
    if (! pendingState.compare_exchange_strong (expected, taking, std::memory_order_acquire))
        return;

    // The samples move into the engine's command: nothing is allocated or freed.
    engine.loadImpulseResponse (std::move (pending.samples), pending.sampleRate, juce::dsp::Convolution::Stereo::yes,
                                juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    pendingState.store (none, std::memory_order_release);
}

juce::dsp::ProcessSpec DepthIRLoader::engineSpec() const noexcept
{
    return { sampleRate, static_cast<juce::uint32> (juce::jmin (blockSize, kMaxPieceSize)), 2 };
}

int DepthIRLoader::getCurrentIRSize() const
{
    const auto* engine = audioEngine.load (std::memory_order_acquire);
    return engine != nullptr ? engine->getCurrentIRSize() : 0;
}

int DepthIRLoader::getLatency() const
{
    const auto* engine = audioEngine.load (std::memory_order_acquire);
    return engine != nullptr ? engine->getLatency() : 0;
}

bool DepthIRLoader::loadAndRemember (const juce::File& file, HandOver handOver)
{
    if (! loadIRFromFile (file, handOver))
        return false;

    {
        const std::scoped_lock lock (pathLock);
        irPath = file.getFullPathName();
        irName = file.getFileNameWithoutExtension();
    }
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

        // Nothing below may run with such values: the engine would divide by
        // them, spin on them, or size its buffers from them.
        prepared = std::isfinite (sampleRate) && sampleRate > 0.0 && sampleRate <= kMaxSampleRate && blockSize >= 1;
        if (! prepared)
            return;
    }

    preConvolution.setSize (2, juce::jmin (blockSize, kMaxPieceSize));
    wetSmoother.reset (static_cast<int> (kBlendRampSeconds * sampleRate));
    wetSmoother.setCurrentAndTargetValue (0.0f);
    blendStopped = false;

    // Read before the engine is prepared, which then takes it over at once:
    // the first blocks run with the file as it is now, at the new rate.
    const auto path = getIRPath();
    if (irLoaded && path.isNotEmpty() && juce::File (path).existsAsFile())
        loadIRFromFile (juce::File (path));

    const std::scoped_lock lock (engineLock);
    if (convolution != nullptr)
    {
        passOnPendingResponse (*convolution);
        convolution->prepare (engineSpec());
    }
}

void DepthIRLoader::process (juce::AudioBuffer<float>& buffer, float amount) noexcept
{
    const BlockInProgress block (blockCount);

    // A new response goes to the engine whatever the blend, so that it is
    // built by the time the blend needs it.
    // Loaded after the block is marked as running (both sequentially
    // consistent), so an engine replaced before this point is never used.
    auto* engine = audioEngine.load();
    if (engine != nullptr)
        passOnPendingResponse (*engine);

    // Written as a negation so that a NaN amount also counts as stopped.
    if (! irLoaded.load() || ! (amount > kActiveAmount))
    {
        blendStopped = true;
        return;
    }

    wetSmoother.setTargetValue (juce::jmin (1.0f, amount));
    if (! prepared || engine == nullptr || buffer.getNumChannels() < 2)
        return;

    // While stopped the engine kept the input from before the stop; it would
    // play that tail again. Clearing it neither allocates nor locks.
    if (blendStopped)
    {
        engine->reset();
        blendStopped = false;
    }

    // A longer block than announced runs through the engine in pieces of
    // the prepared size.
    const int pieceSize = preConvolution.getNumSamples();
    for (int start = 0; start < buffer.getNumSamples(); start += pieceSize)
        processPiece (*engine, buffer, start, juce::jmin (pieceSize, buffer.getNumSamples() - start));
}

void DepthIRLoader::processPiece (juce::dsp::Convolution& engine, juce::AudioBuffer<float>& buffer, int start,
                                  int numSamples) noexcept
{
    for (int channel = 0; channel < 2; ++channel)
        preConvolution.copyFrom (channel, 0, buffer, channel, start, numSamples);

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, static_cast<size_t> (start),
                                        static_cast<size_t> (numSamples));
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));

    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
    const auto* dryLeft = preConvolution.getReadPointer (0);
    const auto* dryRight = preConvolution.getReadPointer (1);
    for (int i = 0; i < numSamples; ++i)
    {
        const float m = wetSmoother.getNextValue();
        left[i] = left[i] * m + dryLeft[i] * (1.0f - m);
        right[i] = right[i] * m + dryRight[i] * (1.0f - m);
    }
}
