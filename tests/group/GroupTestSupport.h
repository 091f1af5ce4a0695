#pragma once

#include "group/SharedGroupMemory.h"
#include "helpers/TestHelpers.h"

/** Every group test starts from no group file at the process's group path,
    and looks at the file the way the control surface does. */
struct GroupFixture : ::testing::Test
{
    void SetUp() override { ::unlink (DepthGroup::getShmFilePath()); }

    /** The control surface's view of the file (mapping it creates it). */
    DepthGroup::GroupFile& surface()
    {
        if (! surfaceMemory.isMapped())
        {
            EXPECT_TRUE (surfaceMemory.open (DepthGroup::getShmFilePath()));
        }
        return *surfaceMemory.file();
    }

    /** Issues a command the way the surface does: value first, then a new sequence. */
    void command (int group, const char* id, float value, std::uint32_t sequence)
    {
        auto& record = surface().commands[group - 1][DepthGroup::linkedIndexOf (id)];
        DepthGroup::store (record.plainValue, value);
        DepthGroup::store (record.sequence, sequence);
    }

    DepthGroup::SharedGroupMemory surfaceMemory;
};
