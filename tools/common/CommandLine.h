#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace CommandLine
{
/** The exit codes every tool uses: 1 when the work failed, 2 for a bad
    command line or unusable input. */
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/** The arguments after the program name, read as UTF-8. */
juce::StringArray argumentsOf (int argc, char* argv[]);

/** True when any argument is -h or --help. */
bool asksForHelp (const juce::StringArray& arguments);

/** Prints "TOOL: error: MESSAGE" on stderr. */
void printError (const char* tool, const juce::String& message);

/** The same, followed by where to find the tool's usage. */
void printUsageError (const char* tool, const juce::String& message);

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
