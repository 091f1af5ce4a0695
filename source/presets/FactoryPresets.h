#pragma once

#include "processor/ParameterLayout.h"

#include <array>
#include <string_view>

namespace FactoryPresets
{
/** The parameters a preset stores, in file order. A preset never stores
    absorp, group, the section switches or oversampling. */
constexpr std::array<ParameterLayout::Index, 17> kStoredParameters {
    ParameterLayout::inputGain, ParameterLayout::outputGain, ParameterLayout::mix,    ParameterLayout::depth,
    ParameterLayout::room,      ParameterLayout::size,       ParameterLayout::dampen, ParameterLayout::early,
    ParameterLayout::late,      ParameterLayout::irMix,      ParameterLayout::air,    ParameterLayout::tone,
    ParameterLayout::glue,      ParameterLayout::pan,        ParameterLayout::width,  ParameterLayout::tilt,
    ParameterLayout::scene
};

struct Preset
{
    const char* name;
    std::array<float, kStoredParameters.size()> values; // in kStoredParameters order
};

// Every factory preset keeps the gains at 0 dB, mix at 100, irMix and tilt at 0.
//                      inGain outGain mix  depth room size dampen early late irMix air tone glue pan width tilt scene
constexpr std::array<Preset, 8> kPresets { {
    { "Default", { 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 50, 50, 0, 50 } },
    { "Subtle Depth Glue", { 0, 0, 100, 12, 18, 10, 5, 15, 20, 0, 8, 50, 25, 50, 50, 0, 55 } },
    { "Forward Vocal", { 0, 0, 100, 8, 12, 5, 0, 18, 8, 0, 15, 58, 10, 50, 50, 0, 70 } },
    { "Mid-Distance Vocal", { 0, 0, 100, 35, 35, 20, 15, 35, 25, 0, 25, 45, 20, 50, 50, 0, 65 } },
    { "Cinematic Far Field", { 0, 0, 100, 75, 60, 35, 35, 50, 70, 0, 55, 35, 45, 50, 55, 0, 75 } },
    { "Airy Open Scene", { 0, 0, 100, 25, 15, 55, 10, 18, 35, 0, 45, 52, 20, 50, 60, 0, 15 } },
    { "Closed Indoor Room", { 0, 0, 100, 30, 50, 15, 20, 50, 35, 0, 12, 45, 30, 50, 48, 0, 85 } },
    { "Atmospheric Wash", { 0, 0, 100, 60, 70, 40, 40, 30, 80, 0, 65, 38, 65, 50, 65, 0, 70 } },
} };

/** The factory preset of that name, or null. */
inline const Preset* find (const char* name)
{
    for (const auto& preset : kPresets)
        if (std::string_view (preset.name) == name)
            return &preset;
    return nullptr;
}
} // namespace FactoryPresets
