#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace CommandLine
{
/** Parses the whole text as a finite decimal number; anything else
    (trailing characters, "nan", "inf", empty text) gives nothing. */
std::optional<double> parseNumber (const juce::String& text);

/** Parses the whole text as a decimal integer. */
std::optional<long long> parseInteger (const juce::String& text);

/** Draws a one-line progress bar on stderr when stderr is a terminal. */
class ProgressBar
{
public:
    explicit ProgressBar (juce::String label);
    ~ProgressBar();

    void update (double fraction);

private:
    juce::String label;
    bool enabled;
    int lastPercent = -1;
};
} // namespace CommandLine
