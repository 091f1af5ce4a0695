#pragma once

#include "presets/PresetXml.h"

#include <optional>
#include <variant>
#include <vector>

/** What one run of veltrane-render was asked to do. */
struct RenderOptions
{
    std::optional<juce::File> input; // none: render the built-in demo signal
    juce::File output;
    std::vector<ParameterSetting> settings;
    int blockSize = 512;
    std::optional<double> tailSeconds; // none: the processor's own tail
    double demoSampleRate = 48000.0;
    bool rateGiven = false;
    std::optional<juce::File> impulseResponse;
    std::optional<juce::String> preset; // factory name or preset file
    std::optional<juce::File> state;
    std::optional<juce::File> saveState;
    std::optional<int> listenPort; // none: the receiver binds no port

    /** Whether the instance takes part in a group: only when --set group=N asks for one. */
    bool joinsGroup() const;
};

struct ShowHelp
{
};

struct ListPresets
{
};

struct UsageError
{
    juce::String message;
};

using ParsedArguments = std::variant<RenderOptions, ShowHelp, ListPresets, UsageError>;

/** Reads the arguments after the program name. Checks only their form;
    whether the files and parameter ids exist is checked when rendering. */
ParsedArguments parseRenderArguments (const juce::StringArray& arguments);

extern const char* const kRenderUsage;
