#pragma once

#include "group/GroupFileLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string_view>

namespace ParameterLayout
{
/** Every parameter, one row each, in host order. Everything else that lists
    parameters (the identifiers, the index enum, the layout, the cached
    values, the smoothers) is expanded from these rows, so adding a parameter
    means adding one row here.

    Columns: identifier (stored in saved state, presets, the group file and
    bridge messages, so it must never change), display name, kind, minimum,
    maximum, default, unit label, smoothing time constant in seconds (0: read
    raw, no smoother).

    Continuous parameters step by 0.1, so hosts show one decimal place.
    Choices run from index 0 to the maximum: "Off", then the numbers 1 up to
    the maximum, except for oversampling, whose texts are kOversamplingChoices. Switches glide too, so
    a section fades rather than clicks. */
#define VELTRANE_PARAMETERS(ROW)                                                                                       \
    ROW (inputGain, "Input Gain", continuous, -12.0f, 12.0f, 0.0f, "dB", 0.05f)                                        \
    ROW (outputGain, "Output Gain", continuous, -12.0f, 12.0f, 0.0f, "dB", 0.05f)                                      \
    ROW (mix, "Mix", continuous, 0.0f, 100.0f, 100.0f, "%", 0.02f)                                                     \
    ROW (depth, "Depth", continuous, 0.0f, 100.0f, 0.0f, "%", 0.1f)                                                    \
    ROW (room, "Reflections", continuous, 0.0f, 100.0f, 0.0f, "%", 0.1f)                                               \
    ROW (size, "Size", continuous, 0.0f, 100.0f, 0.0f, "%", 0.1f)                                                      \
    ROW (air, "Air", continuous, 0.0f, 100.0f, 0.0f, "%", 0.08f)                                                       \
    ROW (tone, "Tone", continuous, 0.0f, 100.0f, 50.0f, "%", 0.08f)                                                    \
    ROW (early, "Early", continuous, 0.0f, 100.0f, 0.0f, "%", 0.08f)                                                   \
    ROW (late, "Late", continuous, 0.0f, 100.0f, 0.0f, "%", 0.08f)                                                     \
    ROW (glue, "Glue", continuous, 0.0f, 100.0f, 0.0f, "%", 0.08f)                                                     \
    ROW (dampen, "Dampen", continuous, 0.0f, 100.0f, 0.0f, "%", 0.08f)                                                 \
    ROW (absorp, "Absorp", continuous, 0.0f, 100.0f, 0.0f, "%", 0.08f)                                                 \
    ROW (scene, "Scene", continuous, 0.0f, 100.0f, 50.0f, "%", 0.1f)                                                   \
    ROW (irMix, "IR Mix", continuous, 0.0f, 100.0f, 0.0f, "%", 0.05f)                                                  \
    ROW (pan, "Pan", continuous, 0.0f, 100.0f, 50.0f, "%", 0.05f)                                                      \
    ROW (width, "Width", continuous, 0.0f, 100.0f, 50.0f, "%", 0.05f)                                                  \
    ROW (tilt, "Tilt", continuous, -100.0f, 100.0f, 0.0f, "", 0.08f)                                                   \
    ROW (group, "Group", choice, 0.0f, float (DepthGroup::kNumGroups), 0.0f, "", 0.0f)                                 \
    ROW (depthEnable, "Depth On", toggle, 0.0f, 1.0f, 1.0f, "", 0.035f)                                                \
    ROW (spaceEnable, "Space On", toggle, 0.0f, 1.0f, 1.0f, "", 0.035f)                                                \
    ROW (characterEnable, "Character On", toggle, 0.0f, 1.0f, 1.0f, "", 0.035f)                                        \
    ROW (oversampling, "Oversampling", choice, 0.0f, 2.0f, 0.0f, "", 0.0f)

enum class Kind
{
    continuous,
    choice,
    toggle
};

/** Index of a parameter in host order. */
enum Index : int
{
#define VELTRANE_PARAMETER_INDEX(id, ...) id,
    VELTRANE_PARAMETERS (VELTRANE_PARAMETER_INDEX)
#undef VELTRANE_PARAMETER_INDEX
        kNumParameters
};

struct ParameterRow
{
    std::string_view id;
    const char* name;
    Kind kind;
    float minimum, maximum, defaultValue;
    const char* unit;
    float smoothingSeconds;

    constexpr bool isSmoothed() const noexcept { return smoothingSeconds > 0.0f; }
};

constexpr std::array<ParameterRow, kNumParameters> kParameters { {
#define VELTRANE_PARAMETER_ROW(id, name, kind, minimum, maximum, defaultValue, unit, smoothing)                        \
    { #id, name, Kind::kind, minimum, maximum, defaultValue, unit, smoothing },
    VELTRANE_PARAMETERS (VELTRANE_PARAMETER_ROW)
#undef VELTRANE_PARAMETER_ROW
} };

/** Choice texts that are not "Off" followed by numbers. */
constexpr std::array<const char*, 3> kOversamplingChoices { "Off", "2x", "4x" };

/** The parameter identifiers as strings, named like the identifier they hold. */
namespace IDs
{
#define VELTRANE_PARAMETER_ID(id, ...) inline const juce::String id { #id };
    VELTRANE_PARAMETERS (VELTRANE_PARAMETER_ID)
#undef VELTRANE_PARAMETER_ID
} // namespace IDs

/** Every parameter carries this version hint in its ParameterID. */
constexpr int kVersionHint = 1;

constexpr const ParameterRow& rowOf (Index index) noexcept { return kParameters[static_cast<size_t> (index)]; }

/** The index of an identifier, or -1 (compile time or run time). */
constexpr int indexOf (std::string_view id) noexcept
{
    for (size_t i = 0; i < kParameters.size(); ++i)
        if (kParameters[i].id == id)
            return static_cast<int> (i);
    return -1;
}

/** The identifier of a parameter as the framework takes it. */
inline juce::String idOf (Index index) { return { rowOf (index).id.data(), rowOf (index).id.size() }; }

/** True when `indices` names the parameters `ids` in the same order: pins
    index lists to the identifier lists that files and peers rely on. */
template <size_t N>
constexpr bool sameOrder (const std::array<Index, N>& indices, const std::array<const char*, N>& ids) noexcept
{
    for (size_t i = 0; i < N; ++i)
        if (rowOf (indices[i]).id != std::string_view (ids[i]))
            return false;
    return true;
}

/** The parameters linked across a group, in the group file's slot order. */
constexpr std::array<Index, DepthGroup::kNumLinked> kLinkedParameters { depth, room, size,   air, tone,  early,
                                                                        late,  glue, dampen, pan, width, tilt };
static_assert (sameOrder (kLinkedParameters, DepthGroup::kLinkedParams));

/** Every parameter identifier, in host order. */
juce::StringArray allParameterIds();

/** The parameters in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace ParameterLayout
