#pragma once

#include "group/GroupMembership.h"

namespace DepthGroup
{
/** A group's settings record read as instances use it (see Settings): a
    reader never gets a number that is not finite or out of range. */
Settings readSettings (const GroupSettings& record) noexcept;

/** How strongly a group at `other` pulls one at `own` through the
    interaction filter: 1 - 1.5 times their distance, 0.985 when they are
    within 0.01 of each other, limited to 0..1; below 0.01 it is 0 (no pull). */
float interactionWeight (const Settings& own, const Settings& other) noexcept;

/** Positions are meant for 0..1 on each axis: beyond that every distance
    to another group is past the reach of the interaction. */
constexpr float kMinPosition = 0.0f;
constexpr float kMaxPosition = 1.0f;

/** Issues a surface command as every control surface must: the value
    first, then a new sequence, never 0 (which means never issued). */
void issueCommand (SurfaceCommand& command, float plainValue) noexcept;
} // namespace DepthGroup
