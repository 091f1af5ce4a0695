#pragma once

#include "group/SharedGroupMemory.h"
#include "helpers/TestHelpers.h"

#include <sys/wait.h>
#include <unistd.h>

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

/** One instance in another process (veltrane-group-helper hold), in a group. */
struct HeldInstance
{
    juce::ChildProcess process;
    int slot = -1;
    int pid = 0;

    /** Returns once the other process has claimed its slot and run a block.
        A foreign owner names no process here, as one in another pid namespace. */
    bool start (int group, float depth, const juce::File& stopFile, bool foreignOwner = false)
    {
        juce::StringArray arguments { VELTRANE_GROUP_HELPER_PATH, "hold", juce::String (group), juce::String (depth),
                                      stopFile.getFullPathName() };
        if (foreignOwner)
            arguments.add ("foreign");
        if (! process.start (arguments))
            return false;

        const auto slotLine = readLine();
        const auto pidLine = readLine();
        if (! slotLine.startsWith ("slot ") || ! pidLine.startsWith ("pid "))
            return false;
        slot = slotLine.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        pid = pidLine.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        return true;
    }

    /** SIGKILL: the instance gets no chance to release its slot. */
    void killAndReap()
    {
        process.kill();
        process.waitForProcessToFinish (20000);
    }

private:
    // One byte at a time: a read waits until it has all it asked for.
    juce::String readLine()
    {
        juce::String line;
        char byte = 0;
        while (process.readProcessOutput (&byte, 1) == 1 && byte != '\n')
            line += juce::String::charToString (byte);
        return line;
    }
};

/** The id of a process that has just ended and been reaped, so that no
    process carries it (until the system hands it out again). */
inline int endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    int status = 0;
    ::waitpid (child, &status, 0);
    return static_cast<int> (child);
}
