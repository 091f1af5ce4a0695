#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The factory presets as plug-in hosts keep them: one saved state per preset,
    in the layouts that JUCE's LV2 and VST3 wrappers read back. */
namespace PresetFormats
{
struct PresetState
{
    juce::String name;
    juce::MemoryBlock state; // what getStateInformation wrote
};

/** An LV2 preset bundle's manifest.ttl: every preset applies to the plug-in,
    is labelled with its name and carries the state as the string property
    the wrapper restores a full state from (JUCE's base64 of the block). */
juce::String makeLv2Manifest (const std::vector<PresetState>& presets, const juce::String& pluginUri);

/** The URI of a preset in the bundle: the plug-in's URI, "/presets/", then
    the name in lower case with every run of other characters made one '-'. */
juce::String lv2PresetUri (const juce::String& pluginUri, const juce::String& presetName);

/** The component state JUCE's VST3 wrapper saves: the plug-in's block, then
    its private data (bypass off) and the marker that finds them. */
juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& pluginState);

/** A .vstpreset file holding one component-state chunk for the class given
    as its 32-character ID. */
juce::MemoryBlock makeVst3Preset (const juce::MemoryBlock& componentState, const juce::String& classId);

/** The ID of JUCE's VST3 component class for a plug-in's codes. */
juce::String vst3ComponentClassId (juce::uint32 manufacturerCode, juce::uint32 pluginCode);
} // namespace PresetFormats
