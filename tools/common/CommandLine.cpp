/*
 * Shared command-line helpers for the tools: argv after the program name, a help test, errors
 * printed on stderr as "TOOL: error: MESSAGE", whole-text number parsing that turns any leftover,
 * overflow or non-finite value into nothing, and a stderr progress bar that draws only on a
 * terminal and redraws only when the whole percent changes.
 */
#include "common/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace CommandLine
{
juce::StringArray argumentsOf (int argc, char* argv[])
{
    juce::StringArray arguments;
    // Index 0 is the program name, so copying starts at 1.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    return arguments;
}

bool asksForHelp (const juce::StringArray& arguments)
{
    return arguments.contains ("-h") || arguments.contains ("--help");
}

void printError (const char* tool, const juce::String& message)
{
    std::fprintf (stderr, "%s: error: %s\n", tool, message.toRawUTF8());
}

void printUsageError (const char* tool, const juce::String& message)
{
    printError (tool, message);
    std::fprintf (stderr, "Try '%s --help' for usage.\n", tool);
}

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // errno is cleared first because strtod sets it only on failure, so a stale ERANGE would
    // otherwise reject good text.
    errno = 0;
    const double value = std::strtod (utf8.c_str(), &end);

    // "12abc" stops early, "1e999" sets ERANGE, and "inf" or "nan" parse but are not finite; each
    // gives nothing.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<long long> parseInteger (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll (utf8.c_str(), &end, 10);

    if (end != utf8.c_str() + utf8.size() || errno == ERANGE)
        return std::nullopt;

    return value;
}

ProgressBar::ProgressBar (juce::String labelToShow)
    : label (std::move (labelToShow)),
      enabled (isatty (STDERR_FILENO) != 0)
{
}

ProgressBar::~ProgressBar()
{
    // The closing newline is written only if a bar was drawn, so the next output starts on a fresh
    // line.
    if (enabled && lastPercent >= 0)
        std::fputs ("\n", stderr);
}

void ProgressBar::update (double fraction)
{
    constexpr int kWidth = 40;
    // The fraction is truncated and clamped: 0.999 gives 99, and 1.7 gives 100.
    const int percent = juce::jlimit (0, 100, static_cast<int> (fraction * 100.0));

    if (! enabled || percent == lastPercent)
        return;

    lastPercent = percent;
    // For example, 55 percent fills 55 * 40 / 100 = 22 of the 40 cells.
    const int filled = percent * kWidth / 100;
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString (" ", kWidth - filled);
    std::fprintf (stderr, "\r%s [%s] %3d%%", label.toRawUTF8(), bar.toRawUTF8(), percent);
    std::fflush (stderr);
}
} // namespace CommandLine
