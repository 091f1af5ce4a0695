/*
 * Reads a group's settings record into Settings, weights how strongly another group's position
 * pulls on this one, and issues a surface command by writing its value and then advancing its
 * sequence.
 */
#include "group/SurfaceAccess.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace DepthGroup
{
namespace
{
    float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }
} // namespace

Settings readSettings (const GroupSettings& record) noexcept
{
    Settings settings;
    settings.mute = load (record.mute) != 0;
    settings.trimDb = juce::jlimit (kMinTrimDb, kMaxTrimDb, finiteOr (load (record.trimDb), 0.0f));
    settings.interactionAmount = juce::jlimit (0.0f, 100.0f, finiteOr (load (record.interactionAmount), 0.0f));
    settings.x = finiteOr (load (record.positionX), 0.5f);
    settings.y = finiteOr (load (record.positionY), 0.0f);
    settings.z = finiteOr (load (record.positionZ), 0.0f);
    return settings;
}

float interactionWeight (const Settings& own, const Settings& other) noexcept
{
    const float dx = other.x - own.x, dy = other.y - own.y, dz = other.z - own.z;
    const float distance = std::sqrt (dx * dx + dy * dy + dz * dz);
    // Coincident groups (closer than 0.01) weigh 0.985; otherwise weight falls linearly, e.g.
    // distance 0.2 gives 1 - 0.3 = 0.7, reaching 0 at 2/3.
    const float weight = juce::jlimit (0.0f, 1.0f, distance < 0.01f ? 0.985f : 1.0f - 1.5f * distance);
    return weight < 0.01f ? 0.0f : weight;
}

void issueCommand (SurfaceCommand& command, float plainValue) noexcept
{
    store (command.plainValue, plainValue);
    // Sequence 0 means never issued, so wrapping past the maximum goes to 1.
    const auto next = load (command.sequence) + 1;
    store (command.sequence, next == 0 ? 1u : next);
}
} // namespace DepthGroup
