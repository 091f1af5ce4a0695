#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <mutex>

/** Colours the space with a recorded room: reads an impulse-response file,
    hands it to the framework's convolution engine, and blends the convolved
    signal into channels 0 and 1 by the block's IR-mix amount.

    Files are read on the caller's thread (message or host thread) and left
    for the audio thread, which passes them to the engine: the framework's
    engine takes commands from one thread at a time, and the audio thread
    sends it its own. The engine builds a new response on its own loader
    thread, so the audio thread never waits for a load. The engine, and with
    it that thread, is created by the first load: an instance without a
    response owns neither. */
class DepthIRLoader
{
public:
    /** Session rates above this (or not above 0) leave the loader unprepared:
        the engine resamples the response to the session rate, and 60 s at a
        higher rate would not fit in memory. */
    static constexpr double kMaxSampleRate = 768000.0;
    /** The engine is prepared for at most this many samples; longer blocks
        are run through it in pieces. */
    static constexpr int kMaxPieceSize = 32768;
    /** The engine convolves a response's first kHeadSize samples in blocks
        of the host's size (no latency) and the rest in blocks of this size,
        several times cheaper than uniform blocks for a room-length response.
        Measured with a 2 s room at 512-sample blocks (bench:
        convolutionEngineAlone): 8192 costs some 5 % less on average, but
        its tail, whose work all falls in every 16th block, makes that block
        cost close to 10 % of the block's time; with 4096 it stays near 7 %. */
    static constexpr int kHeadSize = 4096;

    DepthIRLoader() = default;

    /** How a new response reaches the audio thread. */
    enum class HandOver
    {
        /** The engine builds it on its loader thread while blocks run and
            crossfades to it: for a load while the user listens. */
        crossfade,
        /** When the loader is prepared, the engine is built on the calling
            thread and in use from the next block, with no crossfade: for a
            restored project, whose first block must already sound as saved.
            The calling thread may wait for one block to end; the audio
            thread never waits. */
        fromNextBlock
    };

    /** Reads the file (see ImpulseResponseFile::read) and hands it to the
        engine (stereo, trimmed, normalised). False, with nothing changed,
        when the file is refused. Does not touch irPath, irName or irLoaded:
        loadAndRemember does. */
    bool loadIRFromFile (const juce::File& file, HandOver handOver = HandOver::crossfade);

    /** loadIRFromFile, and when it succeeds, what every caller that loads
        for the user does after it: irPath becomes the file's full path,
        irName its name without extension, then irLoaded is set. Message and
        host threads. */
    bool loadAndRemember (const juce::File& file, HandOver handOver = HandOver::crossfade);

    /** Prepares the engine for the rate and block size with the current
        file reloaded, in use when this returns. A rate that is not a
        number in (0, kMaxSampleRate] or a block size below 1 leaves the
        loader unprepared (no convolution) until a usable prepare. */
    void prepare (double sampleRate, int blockSize);

    /** Blends the convolution of channels 0 and 1 in by `amount` (0..1),
        ramped linearly over 50 ms, over the whole buffer whatever its
        length. Does nothing while no response is loaded or the amount is
        0.001 or less; when it starts again after that, the engine's history
        is cleared first, so no old tail comes back. */
    void process (juce::AudioBuffer<float>& buffer, float amount) noexcept;

    /** The length in samples of the response the engine is using now: 0
        before the first load, at most 1 until a response has reached the
        audio thread. */
    int getCurrentIRSize() const;

    /** The engine's latency in samples (always 0). */
    int getLatency() const;

    /** The blend reached so far (0 none of the convolution, 1 only it). */
    float getBlend() const noexcept { return wetSmoother.getCurrentValue(); }

    /** The last file loadAndRemember loaded: its full path and its name
        without extension (empty before). Any thread but the audio thread. */
    juce::String getIRPath() const;
    juce::String getIRName() const;

    /** True once any file has been loaded and remembered. Any thread. */
    bool isIRLoaded() const noexcept { return irLoaded.load(); }

private:
    // Written by loadAndRemember, read by prepare, the state and the editor,
    // which hosts call on different threads: under pathLock, which the audio
    // thread never takes (it reads irLoaded alone). Nothing resets irLoaded.
    mutable std::mutex pathLock;
    juce::String irPath;
    juce::String irName;
    std::atomic<bool> irLoaded { false };

    bool postForAudioThread (juce::AudioBuffer<float>&& response, double rate);
    bool installBuiltEngine (juce::AudioBuffer<float>&& response, double rate);
    void dropPendingResponse();
    void waitForBlockInProgress() const;
    void passOnPendingResponse (juce::dsp::Convolution& engine) noexcept;
    juce::dsp::ProcessSpec engineSpec() const noexcept;
    void processPiece (juce::dsp::Convolution& engine, juce::AudioBuffer<float>& buffer, int start,
                       int numSamples) noexcept;

    // Created by the first load and kept until destruction. The loading and
    // preparing threads reach it only under engineLock, which the audio
    // thread never takes: that one goes through audioEngine, set once the
    // engine exists and is prepared as the loader is.
    std::mutex engineLock;
    std::unique_ptr<juce::dsp::Convolution> convolution;
    std::atomic<juce::dsp::Convolution*> audioEngine { nullptr };
    // Odd while process runs: an engine replaced under it is freed only
    // once the block in progress has ended.
    std::atomic<std::uint32_t> blockCount { 0 };

    // The last response read, until the audio thread (or a prepare) passes
    // it to the engine. The audio thread never waits for the slot; a loading
    // thread that finds it taking a response out waits that moment.
    struct PendingResponse
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };
    enum PendingState : int
    {
        none,
        writing,
        posted,
        taking
    };
    PendingResponse pending;
    std::atomic<int> pendingState { none };

    juce::AudioBuffer<float> preConvolution;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetSmoother;
    bool prepared = false;     // written under engineLock, never while process runs
    bool blendStopped = false; // the engine's history is stale until cleared
    double sampleRate = 44100.0;
    int blockSize = 512;

    JUCE_DECLARE_NON_COPYABLE (DepthIRLoader)
};
