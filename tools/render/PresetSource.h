#pragma once

#include "presets/PresetXml.h"

/** The parameter values of a preset given by factory name or by file.
    A file must hold a Parameters root with PARAM id/value children. */
PresetXml::ReadResult readPreset (const juce::String& nameOrPath);

/** The factory preset names, one per line. */
juce::String listFactoryPresets();
