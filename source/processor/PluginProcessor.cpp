#include "processor/PluginProcessor.h"

#include "dsp/DspLimits.h"
#include "dsp/GainStage.h"
#include "dsp/VectorOps.h"
#include "editor/PluginEditor.h"
#include "processor/ParameterLayout.h"
#include "processor/ParameterValues.h"
#include "processor/StateBlock.h"
#include "processor/StateXml.h"

namespace
{
// The dry copy holds at least this many samples, so hosts that send blocks
// longer than they announced still fit without reallocation.
constexpr int kMinimumDryCapacity = 32768;

// Stand-ins for an announced maximum block size of 0 or less, and the most
// that is taken from a larger one. Blocks of any length are processed
// whatever was announced (in pieces beyond the dry copy), so neither limits
// what a host may send.
constexpr int kDefaultBlockSize = 512;
constexpr int kLargestBlockSize = 65536;

// From here up (in percent) the mix is treated as fully wet and skipped.
constexpr float kFullyWetMix = 99.9f;
} // namespace

VeltraneProcessor::VeltraneProcessor (const ProcessorEnvironment& environment)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, StateXml::kRootType, ParameterLayout::createParameterLayout()),
      presetManager (parameters, environment.presetFolder),
      runsReceiver (environment.receiverPort.has_value()),
      cache (parameters)
{
    // In an LV2 binary the framework's message thread would poll a thousand
    // times a second. Only where that thread runs the messages: not where the
    // constructing thread is the message thread itself (an application, or
    // the LV2 wrapper writing its description files).
    if (wrapperType == wrapperType_LV2 && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
        messageLoop.emplace();

    if (environment.groupFile)
        groupMembership.open (environment.groupFile->c_str());

    oscReceiver.setParameterState (&parameters);
    if (runsReceiver)
        oscReceiver.startListening (*environment.receiverPort);

    groupMembership.claimSlot (linkedValues());

    for (const auto* id : DepthGroup::kLinkedParams)
        parameters.addParameterListener (id, this);
    parameters.addParameterListener (ParameterLayout::IDs::group, this);
}

VeltraneProcessor::~VeltraneProcessor()
{
    // Everything that reaches members from other threads or processes stops
    // before any member goes away.
    parameters.removeParameterListener (ParameterLayout::IDs::group, this);
    for (const auto* id : DepthGroup::kLinkedParams)
        parameters.removeParameterListener (id, this);

    groupMembership.releaseSlot();
    oscReceiver.stopListening();
}

DepthGroup::LinkedValues VeltraneProcessor::linkedValues() const noexcept
{
    DepthGroup::LinkedValues values {};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = cache.load (ParameterLayout::kLinkedParameters[i]);
    return values;
}

void VeltraneProcessor::parameterChanged (const juce::String& parameterId, float newValue)
{
    if (parameterId == ParameterLayout::IDs::group)
        groupMembership.groupChanged (newValue);
    else if (const int linkedIndex = DepthGroup::linkedIndexOf (parameterId.toRawUTF8()); linkedIndex >= 0)
        groupMembership.linkedValueChanged (linkedIndex, newValue);
}

const juce::String VeltraneProcessor::getName() const { return "Veltrane"; }

void VeltraneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate no host runs at leaves the instance as it was: prepared for the
    // last usable rate, or not yet prepared, which passes audio untouched.
    if (! DepthDSP::isUsableSampleRate (sampleRate))
        return;

    const int maxBlock = maximumExpectedSamplesPerBlock > 0
                             ? juce::jmin (maximumExpectedSamplesPerBlock, kLargestBlockSize)
                             : kDefaultBlockSize;

    smoothed.prepare (sampleRate);
    smoothed.readTargets (cache);
    smoothed.snapToTargets();

    groupMembership.storeInputChannels (getTotalNumInputChannels());

    // At least two channels even for a mono layout: a host that sends a
    // stereo buffer anyway gets both processed channels mixed with their dry
    // copy. Channels beyond the dry copy are touched by no stage before the
    // mix, so they are their own dry signal.
    const int channels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    const int samples = juce::jmax (kMinimumDryCapacity, maxBlock);
    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != samples)
        dryBuffer.setSize (channels, samples);

    depthProcessor.prepare (sampleRate);
    irLoader.prepare (sampleRate, maxBlock);
    placement.prepare (sampleRate, cache.load (ParameterLayout::pan));
}

void VeltraneProcessor::releaseResources() {}

void VeltraneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int capacity = dryBuffer.getNumSamples();

    if (numChannels <= 0 || numSamples <= 0 || capacity == 0)
        return;

    if (numSamples <= capacity)
    {
        processWithinCapacity (buffer);
        return;
    }

    // A block longer than the dry copy is run in pieces rather than
    // overrunning it; the smoothers end where one long block would leave them.
    for (int start = 0; start < numSamples; start += capacity)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, start,
                                        juce::jmin (capacity, numSamples - start));
        processWithinCapacity (piece);
    }
}

void VeltraneProcessor::processWithinCapacity (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();

    copyMonoInputToSecondChannel (buffer);

    // Commands applied by the group step reach the smoothers' targets in
    // the next block, as every parameter change does.
    smoothed.readTargets (cache);
    smoothed.advance (numSamples);

    groupMembership.publish (cache.load (ParameterLayout::group), linkedValues());
    // Only while in a group with the file mapped. Commands set their
    // parameters as every other plain value is set; the identifier is the
    // table's own text, so no string is built on the audio thread.
    groupMembership.pollSurfaceCommands (
        [this] (int linkedIndex, float plainValue)
        {
            ParameterValues::setPlainValue (
                parameters, DepthGroup::kLinkedParams[static_cast<std::size_t> (linkedIndex)], plainValue);
        });

    // A fully wet block never reads its dry copy.
    const bool blendsDry = smoothed[ParameterLayout::mix] < kFullyWetMix - DepthDSP::kControlTolerance;

    DepthDSP::applyGainDb (buffer, numSamples, smoothed[ParameterLayout::inputGain]);
    if (blendsDry)
        copyDry (buffer);
    applyDepthAndSpace (buffer);
    if (buffer.getNumChannels() >= 2)
        irLoader.process (buffer, smoothed[ParameterLayout::irMix] / 100.0f * smoothed[ParameterLayout::spaceEnable]);
    if (blendsDry)
        mixDryWet (buffer);
    applyPlacement (buffer);
    DepthDSP::applyGainDb (buffer, numSamples, smoothed[ParameterLayout::outputGain]);
    applyGroupLevel (buffer);
    if (groupMembership.hasValidSlot())
        groupMembership.storeOutputPeak (outputPeak (buffer));
}

float VeltraneProcessor::outputPeak (const juce::AudioBuffer<float>& buffer)
{
    if (buffer.hasBeenCleared())
        return 0.0f;

    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = juce::jmax (peak, DepthDSP::peakMagnitude (buffer.getReadPointer (channel), buffer.getNumSamples()));
    return peak;
}

void VeltraneProcessor::applyPlacement (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() < 2)
        return;

    const auto pull = groupMembership.interactionFor (groupMembership.getCurrentGroup());
    placement.setBlockValues (smoothed[ParameterLayout::width], smoothed[ParameterLayout::pan],
                              pull.active ? DepthDSP::InteractionValues::forPull (pull.amount, pull.pull)
                                          : DepthDSP::InteractionValues {});
    placement.process (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples());
}

void VeltraneProcessor::applyGroupLevel (juce::AudioBuffer<float>& buffer)
{
    // Outside a group, or without the file, the settings are neutral.
    const auto settings = groupMembership.settingsOf (groupMembership.getCurrentGroup());
    constexpr float kTrimTransparentDb = 0.05f;
    DepthDSP::applyGainDb (buffer, buffer.getNumSamples(), settings.trimDb, kTrimTransparentDb);

    if (settings.mute)
        buffer.clear(); // also flags the block silent
}

void VeltraneProcessor::copyMonoInputToSecondChannel (juce::AudioBuffer<float>& buffer) const
{
    if (buffer.getNumChannels() >= 2 && getTotalNumInputChannels() == 1 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
}

void VeltraneProcessor::copyDry (const juce::AudioBuffer<float>& buffer)
{
    const int channels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels());
    for (int channel = 0; channel < channels; ++channel)
        dryBuffer.copyFrom (channel, 0, buffer, channel, 0, buffer.getNumSamples());
}

DepthDSP::DepthControls VeltraneProcessor::depthControls() const noexcept
{
    using namespace ParameterLayout;
    DepthDSP::DepthControls controls;
    controls.depth = smoothed[depth];
    controls.room = smoothed[room];
    controls.size = smoothed[size];
    controls.dampen = smoothed[dampen];
    controls.early = smoothed[early];
    controls.late = smoothed[late];
    controls.absorp = smoothed[absorp];
    controls.air = smoothed[air];
    controls.glue = smoothed[glue];
    controls.tone = smoothed[tone];
    controls.scene = smoothed[scene];
    controls.depthEnable = smoothed[depthEnable];
    controls.spaceEnable = smoothed[spaceEnable];
    controls.characterEnable = smoothed[characterEnable];
    return controls;
}

void VeltraneProcessor::applyDepthAndSpace (juce::AudioBuffer<float>& buffer)
{
    depthProcessor.setBlockValues (depthControls());

    if (buffer.getNumChannels() >= 2)
        depthProcessor.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples());
    else
        depthProcessor.processMono (buffer.getWritePointer (0), buffer.getNumSamples());
}

void VeltraneProcessor::mixDryWet (juce::AudioBuffer<float>& buffer) const
{
    // The smoothed mix settles a few float steps beside its target; from
    // just below kFullyWetMix up the caller skips the blend.
    const float mix = smoothed[ParameterLayout::mix];
    const int numSamples = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels());

    // Fully dry is a copy, not a product with 0: 0 * inf and 0 * NaN are NaN,
    // and a wet signal that went wrong must not reach a dry-only output.
    if (mix <= 0.0f)
    {
        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (channel), dryBuffer.getReadPointer (channel),
                                               numSamples);
        return;
    }

    const float wetShare = mix / 100.0f;
    for (int channel = 0; channel < channels; ++channel)
    {
        auto* wet = buffer.getWritePointer (channel);
        const auto* dry = dryBuffer.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
            wet[i] = wet[i] * wetShare + dry[i] * (1.0f - wetShare);
    }
}

double VeltraneProcessor::getTailLengthSeconds() const { return 0.1; }
bool VeltraneProcessor::acceptsMidi() const { return false; }
bool VeltraneProcessor::producesMidi() const { return false; }
bool VeltraneProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VeltraneProcessor::createEditor()
{
    // A host showing the editor has just made its own thread the message
    // thread; ours must not be running a message meanwhile.
    if (messageLoop)
        (*messageLoop)->waitForDispatchToFinish();
    return new VeltraneEditor (*this);
}
bool VeltraneProcessor::hasEditor() const { return true; }

int VeltraneProcessor::getNumPrograms() { return 1; }
int VeltraneProcessor::getCurrentProgram() { return 0; }
void VeltraneProcessor::setCurrentProgram (int) {}
const juce::String VeltraneProcessor::getProgramName (int) { return {}; }
void VeltraneProcessor::changeProgramName (int, const juce::String&) {}

void VeltraneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const bool hasResponse = irLoader.isIRLoaded() && irLoader.getIRPath().isNotEmpty();
    const auto xml = StateXml::write (parameters.copyState(), hasResponse ? irLoader.getIRPath() : juce::String(),
                                      oscReceiver.getListenPort());
    if (xml != nullptr)
        StateBlock::write (*xml, destData);
}

void VeltraneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateBlock::read (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto contents = StateXml::read (*xml, parameters.copyState(), getParameters(), VXE_OSCReceiver::kDefaultPort);
    if (! contents)
        return;

    // Three independent parts: one that is missing or fails leaves the
    // others restored.
    parameters.replaceState (contents->parameterTree);
    if (contents->impulseResponse && contents->impulseResponse->existsAsFile())
        irLoader.loadAndRemember (*contents->impulseResponse, DepthIRLoader::HandOver::fromNextBlock);
    if (contents->port)
        restoreReceiverPort (*contents->port);
}

void VeltraneProcessor::restoreReceiverPort (int port)
{
    if (! runsReceiver)
    {
        oscReceiver.setPortWithoutListening (port);
        return;
    }

    oscReceiver.stopListening();
    oscReceiver.startListening (port);
}

bool VeltraneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input == juce::AudioChannelSet::mono())
        return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();

    return input == juce::AudioChannelSet::stereo() && output == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VeltraneProcessor(); }
