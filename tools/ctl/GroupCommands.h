#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

/** `veltrane-ctl groups` and `veltrane-ctl surface`: the control surface's
    side of the shared group file. Both return the process exit status. */
namespace GroupCommands
{
int listGroups (bool asJson);

struct SurfaceRequest
{
    int group = 0;
    std::vector<std::pair<int, float>> commands; // linked parameter index, plain value
    std::optional<bool> mute;
    std::optional<float> trimDb;
    std::optional<float> interaction;
    std::optional<std::array<float, 3>> position;
};

int applySurface (const SurfaceRequest& request);
} // namespace GroupCommands
