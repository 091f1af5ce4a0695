#pragma once

#include "presets/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Makes sure the user's preset folder holds the eight factory presets.
    A preset file is written only when missing, so a user's edits to one
    are kept; every failure is silent and leaves the plug-in working. */
class PresetManager
{
public:
    /** Takes the parameter state the presets belong to, though writing the
        factory presets reads none of it. An empty folder stands for the
        user's preset folder. */
    explicit PresetManager (juce::AudioProcessorValueTreeState&, juce::File folder = {});

    /** The folder given at construction, or else
        <user application data>/QuillmarAudio/Veltrane/Presets; creates nothing. */
    juce::File getPresetDirectory() const;

    /** Writes every factory preset whose file is missing. */
    void createFactoryPresetsIfNeeded();

    /** The file a preset of that name is stored in. */
    juce::File getPresetFile (const juce::String& presetName) const;

private:
    const juce::File folder;
};
