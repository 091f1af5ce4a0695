#pragma once

#include "RenderOptions.h"

#include <variant>

/** The parameter values of a preset given by factory name or by file.
    A file must hold a Parameters root with PARAM id/value children. */
std::variant<std::vector<ParameterSetting>, juce::String> readPreset (const juce::String& nameOrPath);

/** The factory preset names, one per line. */
juce::String listFactoryPresets();
