#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

/** The JSON payloads of the bridge application's OSC commands. */
namespace BridgeCommands
{
constexpr const char* kGestureAddress = "/qm/vxe/bridge/gesture";
constexpr const char* kClutchAddress = "/qm/vxe/bridge/clutch";
constexpr const char* kParamAddress = "/qm/vxe/bridge/param";
constexpr const char* kPingAddress = "/qm/vxe/ping";
constexpr const char* kPongAddress = "/qm/vxe/pong";

/** {"param_id": ID, "value": V}: sets any parameter from a normalised value,
    limited to 0..1, as a host automation change would. Returns false (and
    changes nothing) for text that is not a JSON object, a missing or empty
    id, a missing value, a value that is not a finite number, or an unknown id. */
bool applyParam (juce::AudioProcessorValueTreeState& state, const juce::String& json);

/** {"ping_id": N}: the pong message answering it, stamped with the given
    wall-clock time; nothing when the text is not a JSON object. */
std::optional<std::vector<char>> makePong (const juce::String& json, juce::int64 millisecondsSinceEpoch);

/** {"input_mode": M}: 1 for "spatial", 2 for "pad_orient", 0 for anything
    else (also when missing); nothing when the text is not a JSON object. */
std::optional<int> parseInputMode (const juce::String& json);

/** The pong's JSON text for a ping id and time, as the bridge receives it. */
juce::String pongText (int pingId, juce::int64 millisecondsSinceEpoch);
} // namespace BridgeCommands
