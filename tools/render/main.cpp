// veltrane-render: runs Veltrane offline over an audio file or a built-in
// demo phrase and writes the result as a 32-bit float WAV file.

#include "common/CommandLine.h"
#include "dsp/DspLimits.h"
#include "dsp/RegularFile.h"
#include "dsp/ResponseWarmUp.h"
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"
#include "processor/StateBlock.h"
#include "render/DemoSignal.h"
#include "render/OfflineRender.h"
#include "render/PresetSource.h"
#include "render/RenderOptions.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const kTool = "veltrane-render";
// A saved state is a few kilobytes; anything far larger is not one.
constexpr juce::int64 kMaxStateFileBytes = 16 << 20;

/** Temporary files that must not outlive a render ended by SIGINT, SIGTERM
    or SIGHUP. Their paths are copied out beforehand, so the handler only
    calls unlink and raise, which are async-signal-safe. */
namespace InterruptCleanup
{
    enum Slot
    {
        render,
        state,
        numSlots
    };

    constexpr size_t kMaxPathBytes = 4096;
    char paths[numSlots][kMaxPathBytes];
    volatile std::sig_atomic_t armed[numSlots] = {};
    constexpr int kSignals[] = { SIGINT, SIGTERM, SIGHUP };

    void removeTemporariesThenDie (int signalNumber)
    {
        for (int slot = 0; slot < numSlots; ++slot)
            if (armed[slot] != 0)
                ::unlink (paths[slot]);

        // Installed with SA_RESETHAND, so the default action is back in place:
        // it ends the process once this handler returns, as if never caught.
        ::raise (signalNumber);
    }

    void install()
    {
        for (const int signalNumber : kSignals)
        {
            // A signal ignored at start (nohup, a background job) stays ignored.
            struct sigaction previous
            {
            };
            if (::sigaction (signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
                continue;

            struct sigaction action
            {
            };
            action.sa_handler = removeTemporariesThenDie;
            sigemptyset (&action.sa_mask);
            for (const int other : kSignals)
                sigaddset (&action.sa_mask, other);
            action.sa_flags = static_cast<int> (SA_RESETHAND);
            ::sigaction (signalNumber, &action, nullptr);
        }
    }

    /** Arms removal of a file for as long as it lives (or until disarmed). */
    class Guard
    {
    public:
        Guard (Slot slotToUse, const juce::File& file)
            : slot (slotToUse)
        {
            const auto path = file.getFullPathName();
            const auto bytes = path.getNumBytesAsUTF8();
            if (bytes >= kMaxPathBytes)
                return;

            std::memcpy (paths[slot], path.toRawUTF8(), bytes + 1);
            std::atomic_signal_fence (std::memory_order_seq_cst); // the path is complete before it is armed
            armed[slot] = 1;
        }

        ~Guard() { disarm(); }

        void disarm() { armed[slot] = 0; }

        Guard (const Guard&) = delete;
        Guard& operator= (const Guard&) = delete;

    private:
        const Slot slot;
    };
} // namespace InterruptCleanup

struct Failure
{
    juce::String message;
};

int fail (const juce::String& message)
{
    CommandLine::printError (kTool, message);
    return CommandLine::kExitUsage;
}

/** Why a file cannot be the target of a write-then-rename, if it cannot.
    The rename would replace whatever is there, so an existing target must
    be a regular file: never a FIFO, a socket or a device node. */
std::optional<juce::String> whyUnwritable (const juce::File& target)
{
    struct stat info
    {
    };
    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return juce::String ("it is a folder");
        if (! S_ISREG (info.st_mode))
            return juce::String ("it exists and is not a regular file");
    }
    if (! target.getParentDirectory().isDirectory())
        return juce::String ("folder does not exist");
    return std::nullopt;
}

std::optional<Failure> checkOutput (const juce::File& output)
{
    if (const auto reason = whyUnwritable (output))
        return Failure { "cannot write '" + output.getFullPathName() + "': " + *reason };
    return std::nullopt;
}

/** Reading something other than a regular file could block (a FIFO) or
    never end (a device). */
std::optional<Failure> checkReadable (const juce::File& file, const juce::String& what)
{
    if (! file.exists())
        return Failure { "cannot read " + what + "'" + file.getFullPathName() + "': no such file" };
    if (! RegularFile::isRegularFile (file))
        return Failure { "cannot read " + what + "'" + file.getFullPathName() + "': not a regular file" };
    return std::nullopt;
}

std::variant<std::unique_ptr<RenderSource>, Failure> openSource (const RenderOptions& options)
{
    if (! options.input)
        return std::make_unique<RenderSource> (makeDemoSignal (options.demoSampleRate), options.demoSampleRate);

    const auto& file = *options.input;
    juce::String whyNot;
    auto sound = SoundFile::open (file, whyNot);
    if (sound == nullptr)
        return Failure { "cannot read '" + file.getFullPathName() + "': " + whyNot };

    if (sound->getNumChannels() > 2)
        return Failure { "'" + file.getFileName() + "' has " + juce::String (sound->getNumChannels()) +
                         " channels; only mono and stereo files can be rendered" };

    // The plug-in leaves audio at any other rate untouched: a render would
    // only copy its input.
    if (! DepthDSP::isUsableSampleRate (sound->getSampleRate()))
        return Failure { "'" + file.getFileName() + "' has a sample rate of " +
                         juce::String (static_cast<juce::int64> (sound->getSampleRate())) +
                         " Hz; the plug-in runs at 1 kHz to 1.536 MHz" };

    if (options.rateGiven)
        std::fputs ("veltrane-render: note: --rate applies to the demo signal only; rendering at the input's rate\n",
                    stderr);

    return std::make_unique<RenderSource> (std::move (sound));
}

std::optional<Failure> applySettings (VeltraneProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
        if (! ParameterValues::setPlainValue (processor.parameters, setting.id, setting.value))
            return Failure { "unknown parameter id '" + setting.id + "' (see the parameter table in the README)" };
    return std::nullopt;
}

std::optional<Failure> restoreState (VeltraneProcessor& processor, const juce::File& file)
{
    if (auto failure = checkReadable (file, "state file "))
        return failure;

    juce::MemoryBlock block;
    if (file.getSize() > kMaxStateFileBytes || ! file.loadFileAsData (block))
        return Failure { "cannot read state file '" + file.getFullPathName() + "'" };

    // Read as the instance reads it, so a refused block is an error here.
    const auto xml = StateBlock::read (block.getData(), static_cast<int> (block.getSize()));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Parameters"))
        return Failure { "'" + file.getFullPathName() + "' is not a saved Veltrane state" };

    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return std::nullopt;
}

std::optional<Failure> loadImpulseResponse (VeltraneProcessor& processor, const juce::File& file)
{
    if (file.exists() && ! RegularFile::isRegularFile (file))
        return Failure { "cannot use '" + file.getFullPathName() + "' as an impulse response: not a regular file" };

    if (! file.existsAsFile() || ! processor.loadImpulseResponse (file))
        return Failure { "cannot use '" + file.getFullPathName() +
                         "' as an impulse response (missing, not audio, a sample rate outside 8 kHz to 768 kHz, "
                         "longer than 60 s or over 16 channels)" };

    return std::nullopt;
}

/** State first, then the preset, then single settings, then the impulse
    response, so each can override what came before. */
std::optional<Failure> configure (VeltraneProcessor& processor, const RenderOptions& options)
{
    if (options.state)
        if (auto failure = restoreState (processor, *options.state))
            return failure;

    if (options.preset)
    {
        const auto preset = readPreset (*options.preset);
        if (const auto* error = std::get_if<juce::String> (&preset))
            return Failure { *error };
        if (auto failure = applySettings (processor, std::get<std::vector<ParameterSetting>> (preset)))
            return failure;
    }

    if (auto failure = applySettings (processor, options.settings))
        return failure;

    if (options.impulseResponse)
        return loadImpulseResponse (processor, *options.impulseResponse);

    return std::nullopt;
}

/** The convolution engine takes a new response over on its own thread while
    blocks run; silent blocks bring it in (and through its crossfade) before
    the first sample of the render. */
bool warmUpImpulseResponse (VeltraneProcessor& processor, int numChannels, int blockSize)
{
    if (! processor.getIRLoader().isIRLoaded() || numChannels < 2)
        return true;

    juce::AudioBuffer<float> silence (numChannels, blockSize);
    juce::MidiBuffer midi;
    const auto run = [&] (double seconds)
    {
        for (double done = 0; done < seconds * processor.getSampleRate(); done += blockSize)
        {
            silence.clear();
            processor.processBlock (silence, midi);
        }
    };

    // A file that trims down to one sample simply waits out the bound.
    ResponseWarmUp::runUntilLive (processor.getIRLoader(), [&] { run (0.01); });

    run (0.3);
    return processor.getIRLoader().getCurrentIRSize() > 0;
}

/** The instance stays out of a live session's way: it binds a receiver port
    only with --listen and maps the group file only to join a group. Its
    factory preset files go where every instance puts them. */
ProcessorEnvironment renderEnvironment (const RenderOptions& options)
{
    ProcessorEnvironment environment;
    environment.receiverPort = options.listenPort;
    if (! options.joinsGroup())
        environment.groupFile.reset();
    return environment;
}

bool writeState (VeltraneProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    juce::TemporaryFile temporary (file);
    const InterruptCleanup::Guard guard (InterruptCleanup::state, temporary.getFile());
    return temporary.getFile().replaceWithData (block.getData(), block.getSize()) &&
           temporary.overwriteTargetFileWithTemporary();
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, double sampleRate, int numChannels)
{
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return nullptr;

    constexpr int kFloatBits = 32;
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (numChannels), kFloatBits, {}, 0));
    if (writer != nullptr)
        stream.release(); // now owned by the writer
    return writer;
}

/** Whether two paths name one file: the same path once their folders are
    resolved, or the same file on disk. */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    const auto resolved = [] (const juce::File& file)
    {
        char* folder = ::realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);
        if (folder == nullptr)
            return file.getFullPathName();
        const auto path = juce::File (juce::String::fromUTF8 (folder)).getChildFile (file.getFileName());
        std::free (folder);
        return path.getFullPathName();
    };
    struct stat first
    {
    }, second {};
    if (::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return resolved (a) == resolved (b);
}

/** The receiver binds its port on its own thread: wait (briefly) for it to
    be listening, or to have given up. */
bool receiverListens (const VeltraneProcessor& processor)
{
    const auto& receiver = processor.getOscReceiver();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    while (receiver.getBoundPort() < 0)
    {
        if (! receiver.isThreadRunning() || juce::Time::getMillisecondCounterHiRes() > deadline)
            return receiver.getBoundPort() >= 0;
        juce::Thread::sleep (1);
    }
    return true;
}

std::optional<Failure> checkOutputs (const RenderOptions& options)
{
    if (auto failure = checkOutput (options.output))
        return failure;

    if (! options.saveState)
        return std::nullopt;
    if (const auto reason = whyUnwritable (*options.saveState))
        return Failure { "cannot write state to '" + options.saveState->getFullPathName() + "': " + *reason };
    if (isSameFile (options.output, *options.saveState))
        return Failure { "-o and --save-state name the same file '" + options.output.getFullPathName() +
                         "': the state would replace the render" };
    return std::nullopt;
}

juce::String whyNotRendered (RenderOutcome::Status status, const RenderOptions& options, const RenderSource& source)
{
    const auto input = options.input ? options.input->getFullPathName() : juce::String();
    switch (status)
    {
        case RenderOutcome::noInput:
            return "'" + input + "' holds no audio";
        case RenderOutcome::inputTooLong:
            return "'" + input + "' decodes to more than " + juce::String (RenderSource::kMaxFramesPerFileByte) +
                   " sample frames per byte of the file (" + juce::String (source.getMaxLength()) +
                   " frames); no real recording does";
        case RenderOutcome::writeFailed:
        case RenderOutcome::rendered:
            break;
    }
    return "cannot write '" + options.output.getFullPathName() + "': write failed";
}

int run (const RenderOptions& options)
{
    InterruptCleanup::install();

    if (auto failure = checkOutputs (options))
        return fail (failure->message);

    auto opened = openSource (options);
    if (auto* failure = std::get_if<Failure> (&opened))
        return fail (failure->message);
    auto& source = *std::get<std::unique_ptr<RenderSource>> (opened);

    VeltraneProcessor processor { renderEnvironment (options) };
    if (auto failure = configure (processor, options))
        return fail (failure->message);

    if (options.listenPort && ! receiverListens (processor))
        return fail ("cannot listen on 127.0.0.1:" + juce::String (processor.getOscReceiver().getListenPort()) +
                     ": the port is taken or cannot be bound");

    const double rate = source.getSampleRate();
    if (! prepareForChannels (processor, source.getNumChannels(), rate, options.blockSize))
        return fail ("the plug-in refused a " + juce::String (source.getNumChannels()) + "-channel layout");

    if (! warmUpImpulseResponse (processor, source.getNumChannels(), options.blockSize))
    {
        CommandLine::printError (kTool, "the impulse response did not load");
        return 1;
    }

    // Written next to the target and renamed at the end, so a failed run
    // never leaves a partial file behind.
    juce::TemporaryFile temporary (options.output);
    InterruptCleanup::Guard temporaryGuard (InterruptCleanup::render, temporary.getFile());
    auto writer = createWavWriter (temporary.getFile(), rate, source.getNumChannels());
    if (writer == nullptr)
        return fail ("cannot write '" + options.output.getFullPathName() + "': permission denied or disk full");

    const auto tailSeconds = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    const auto tailSamples = static_cast<juce::int64> (std::llround (tailSeconds * rate));
    const auto inputName = options.input ? options.input->getFileName() : juce::String ("demo signal");

    CommandLine::ProgressBar progress ("rendering " + inputName);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = renderOffline (processor, source, *writer, options.blockSize, tailSamples,
                                        [&] (double fraction) { progress.update (fraction); });
    const bool flushed = writer->flush();
    writer.reset(); // closes the file

    if (outcome.status != RenderOutcome::rendered)
        return fail (whyNotRendered (outcome.status, options, source));
    // A full disk can cut the last writes short without an error from the
    // writer: every frame must be in the file before it replaces the target.
    constexpr juce::int64 kWavHeaderBytes = 44;
    const auto expectedBytes = kWavHeaderBytes + outcome.totalFrames * source.getNumChannels() * 4;
    if (! flushed || temporary.getFile().getSize() < expectedBytes || ! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot write '" + options.output.getFullPathName() + "': write failed");
    temporaryGuard.disarm(); // renamed: that path is gone, or someone else's now

    if (options.saveState && ! writeState (processor, *options.saveState))
        return fail ("cannot write state to '" + options.saveState->getFullPathName() + "'");

    const auto totalSeconds = static_cast<double> (outcome.totalFrames) / rate;
    const auto elapsed = juce::jmax (1.0e-6, (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    std::printf ("%s -> %s: %.2f s of audio at %d Hz, %d ch, %.1fx real time\n", inputName.toRawUTF8(),
                 options.output.getFullPathName().toRawUTF8(), totalSeconds, juce::roundToInt (rate),
                 source.getNumChannels(), totalSeconds / elapsed);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // The parameter state needs a message manager, though no messages run.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    const auto parsed = parseRenderArguments (CommandLine::argumentsOf (argc, argv));

    if (std::holds_alternative<ShowHelp> (parsed))
    {
        std::fputs (kRenderUsage, stdout);
        return 0;
    }

    if (std::holds_alternative<ListPresets> (parsed))
    {
        std::fputs (listFactoryPresets().toRawUTF8(), stdout);
        return 0;
    }

    if (const auto* error = std::get_if<UsageError> (&parsed))
    {
        CommandLine::printUsageError (kTool, error->message);
        return CommandLine::kExitUsage;
    }

    return run (std::get<RenderOptions> (parsed));
}
