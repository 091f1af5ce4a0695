#pragma once

#include "RenderOptions.h"

#include <variant>

/** The parameter values of a preset given by factory name or by file.
    A file must hold a Parameters root with PARAM id/value children. */
std::variant<std::vector<ParameterSetting>, juce::String> readPreset (const juce::String& nameOrPath);

/** Whether text read from a file may go to the framework's XML parser:
    valid UTF-8 without zero bytes (the framework's string conversion
    misreads some invalid sequences) and at most kMaxXmlTags tags (the parser
    recurses once per level of nesting, and nesting is never deeper than the
    number of tags). */
bool isSafeXmlText (const char* text, size_t numBytes);

/** Far more tags than a preset or a saved state holds (about 30). */
constexpr int kMaxXmlTags = 4096;

/** The factory preset names, one per line. */
juce::String listFactoryPresets();
