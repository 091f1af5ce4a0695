#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/** Colours the space with a recorded room: reads an impulse-response file,
    builds a convolution engine for it (PartitionedConvolver), and blends the
    convolved signal into channels 0 and 1 by the block's IR-mix amount.

    Everything a response needs is done on the thread that loads it (the
    message thread for the editor, the host's thread for a restored state
    or a prepare): the file is read, trimmed, resampled to the session rate
    and normalised (ResponseShaping), and a complete engine is built. The
    audio thread takes the finished engine over at the start of a block,
    without allocating, locking or waiting; an engine it has let go of is
    freed by the next load or prepare, or by the destructor. No thread of
    its own: an instance with a response costs nothing while it waits. */
class DepthIRLoader
{
public:
    /** Session rates above this (or not above 0) leave the loader unprepared:
        the response is resampled to the session rate, and 60 s at a higher
        rate would not fit in memory. */
    static constexpr double kMaxSampleRate = 768000.0;
    /** The dry copy the blend needs is kept for at most this many samples;
        longer blocks are run in pieces. */
    static constexpr int kMaxPieceSize = 32768;
    /** How long a new response crossfades in over the old one while audio
        runs, as the framework's engine did. */
    static constexpr double kCrossfadeSeconds = 0.05;

    DepthIRLoader();
    ~DepthIRLoader();

    /** How a new response reaches the audio thread. */
    enum class HandOver
    {
        /** Crossfaded in over kCrossfadeSeconds from the next block on (after
            a crossfade in progress): for a load while the user listens. */
        crossfade,
        /** In use from the next block, with no crossfade: for a restored
            project, whose first block must already sound as saved. The
            calling thread may wait for one block to end; the audio thread
            never waits. */
        fromNextBlock
    };

    /** Reads the file (see ImpulseResponseFile::read) and, when the loader is
        prepared, builds its engine and hands it over; otherwise the next
        prepare builds it. False, with nothing changed, when the file is
        refused or there is no memory for its engine. Does not touch irPath,
        irName or irLoaded: loadAndRemember does. */
    bool loadIRFromFile (const juce::File& file, HandOver handOver = HandOver::crossfade);

    /** loadIRFromFile, and when it succeeds, what every caller that loads
        for the user does after it: irPath becomes the file's full path,
        irName its name without extension, then irLoaded is set. Message and
        host threads. */
    bool loadAndRemember (const juce::File& file, HandOver handOver = HandOver::crossfade);

    /** Prepares for the rate and block size with the current file reloaded
        (or, when it cannot be read any more, the response loaded last) and
        its engine built here, in use from the next block. A rate that is not
        a number in (0, kMaxSampleRate] or a block size below 1 leaves the
        loader unprepared (no convolution) until a usable prepare. */
    void prepare (double sampleRate, int blockSize);

    /** Blends the convolution of channels 0 and 1 in by `amount` (0..1),
        ramped linearly over 50 ms, over the whole buffer whatever its
        length. Does nothing while no response is loaded or the amount is
        0.001 or less; when it starts again after that, the engine's history
        is cleared first, so no old tail comes back. */
    void process (juce::AudioBuffer<float>& buffer, float amount) noexcept;

    /** The length in samples, at the session rate, of the newest response
        built: the one in use, or the one the next block takes over. 0 before
        a response has been built (before the first load and prepare). */
    int getCurrentIRSize() const noexcept { return newestLength.load(); }

    /** The engine's latency in samples (always 0). */
    int getLatency() const noexcept { return 0; }

    /** The blend reached so far (0 none of the convolution, 1 only it). */
    float getBlend() const noexcept { return wetSmoother.getCurrentValue(); }

    /** The last file loadAndRemember loaded: its full path and its name
        without extension (empty before). Any thread but the audio thread. */
    juce::String getIRPath() const;
    juce::String getIRName() const;

    /** True once any file has been loaded and remembered. Any thread. */
    bool isIRLoaded() const noexcept { return irLoaded.load(); }

private:
    /** loadIRFromFile, and with `remember` irPath and irName set under the
        engine's lock, together with the engine they name. */
    bool load (const juce::File& file, HandOver handOver, bool remember);
    struct Engine;

    // Written by loadAndRemember, read by prepare, the state and the editor,
    // which hosts call on different threads: under pathLock, which the audio
    // thread never takes (it reads irLoaded alone). Nothing resets irLoaded.
    mutable std::mutex pathLock;
    juce::String irPath;
    juce::String irName;
    std::atomic<bool> irLoaded { false };

    std::unique_ptr<Engine> build (const juce::AudioBuffer<float>& fitted, double fileRate, HandOver handOver) const;
    void install (std::unique_ptr<Engine> engine);
    void freeEnginesOutOfUse();
    void waitForBlockInProgress() const;
    void takeNewestEngine() noexcept;
    void endCrossfade() noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;

    // The loading and preparing side, under engineLock, which the audio
    // thread never takes. `response` is the last response loaded, fitted
    // and trimmed at its file's rate, kept to build it again at a new rate.
    std::mutex engineLock;
    juce::AudioBuffer<float> response;
    double responseRate = 0.0;
    std::vector<std::unique_ptr<Engine>> engines; // every engine not freed yet
    bool prepared = false;                        // written under engineLock, never while process runs
    double sampleRate = 44100.0;
    int blockSize = 512;

    // The hand-over: the newest engine, which the audio thread takes at the
    // start of a block. The audio thread shows the engines it uses in
    // inUse and fadingOut, so that the loading side frees only others.
    std::atomic<Engine*> newest { nullptr };
    std::atomic<int> newestLength { 0 };
    std::atomic<Engine*> inUse { nullptr };
    std::atomic<Engine*> fadingOut { nullptr };
    // Odd while process runs: an engine is freed only once the block in
    // progress has ended.
    std::atomic<std::uint32_t> blockCount { 0 };

    // The audio thread's own. While crossfading (fadeRemaining > 0) the
    // output of `previous`, or the dry signal when there was none, fades
    // out under that of `current`.
    Engine* current = nullptr;
    Engine* previous = nullptr;
    int fadeRemaining = 0;
    int fadeLength = 1;
    juce::AudioBuffer<float> preConvolution; // the dry copy
    juce::AudioBuffer<float> fadingOutput;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetSmoother;
    bool blendStopped = false; // the engine's history is stale until cleared

    JUCE_DECLARE_NON_COPYABLE (DepthIRLoader)
};
