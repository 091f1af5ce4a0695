#pragma once

#include "dsp/DepthIRLoader.h"
#include "dsp/DepthProcessor.h"
#include "dsp/StereoPlacement.h"
#include "group/GroupMembership.h"
#include "presets/PresetManager.h"
#include "processor/ParameterCache.h"
#include "processor/ParameterStateTimer.h"
#include "processor/PluginMessageLoop.h"
#include "processor/ProcessorEnvironment.h"
#include "processor/SmoothedParameters.h"
#include "remote/VXE_OSCReceiver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** One Veltrane instance as the host sees it. */
class VeltraneProcessor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    /** The default environment is the one every instance in a host uses. */
    explicit VeltraneProcessor (const ProcessorEnvironment& environment = {});
    ~VeltraneProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void parameterChanged (const juce::String& parameterId, float newValue) override;

    /** Public so that the editor can attach its controls. */
    juce::AudioProcessorValueTreeState parameters;

    const VXE_OSCReceiver& getOscReceiver() const noexcept { return oscReceiver; }
    const DepthGroup::GroupMembership& getGroupMembership() const noexcept { return groupMembership; }

    // Members below are declared in construction order (the order the
    // instance comes up in and, reversed, goes down in); access follows it.
private:
    // The saved state reads the parameters through copyState(), which brings
    // the tree up to date itself: the state's own timer would only wake
    // every idle instance twice a second.
    ParameterStateTimerStopped parameterStateTimerStopped { parameters };

    // Plug-in builds only (see PluginMessageLoop); gone last.
    std::optional<juce::SharedResourcePointer<PluginMessageLoop>> messageLoop;

    PresetManager presetManager;

    // Audio thread only, apart from prepareToPlay.
    SmoothedParameters smoothed;
    DepthDSP::StereoPlacement placement;
    DepthDSP::DepthProcessor depthProcessor;

    DepthIRLoader irLoader;

public:
    /** Loads an impulse-response file for the user (the editor's file
        chooser, tools) and remembers it for the saved state. False, with
        nothing changed, when the file is refused. Message or host thread. */
    bool loadImpulseResponse (const juce::File& file) { return irLoader.loadAndRemember (file); }

    /** What the editor shows: the loaded file's name without extension, or
        nothing before the first load. */
    std::optional<juce::String> getImpulseResponseName() const
    {
        return irLoader.isIRLoaded() ? std::optional (irLoader.getIRName()) : std::nullopt;
    }

    /** For tools and tests that watch the engine take a response over. */
    const DepthIRLoader& getIRLoader() const noexcept { return irLoader; }

private:
    void processWithinCapacity (juce::AudioBuffer<float>& buffer);
    void copyMonoInputToSecondChannel (juce::AudioBuffer<float>& buffer) const;
    void copyDry (const juce::AudioBuffer<float>& buffer);
    void mixDryWet (juce::AudioBuffer<float>& buffer) const;
    void applyDepthAndSpace (juce::AudioBuffer<float>& buffer);
    void applyPlacement (juce::AudioBuffer<float>& buffer);
    void applyGroupLevel (juce::AudioBuffer<float>& buffer);
    static float outputPeak (const juce::AudioBuffer<float>& buffer);
    DepthGroup::LinkedValues linkedValues() const noexcept;
    void restoreReceiverPort (int port);
    DepthDSP::DepthControls depthControls() const noexcept;

    VXE_OSCReceiver oscReceiver;
    const bool runsReceiver; // false: the environment asked for no receiver

    // The group file mapping, this instance's slot and the commands taken.
    DepthGroup::GroupMembership groupMembership;

    juce::AudioBuffer<float> dryBuffer;

    const ParameterCache cache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltraneProcessor)
};
