/*
 * Implements the listing and control-surface commands on the shared group file mapped by
 * SharedGroupMemory. listGroups opens the file read-only, walks every slot, turns each active slot
 * into JSON and collects the groups held by slots that are not stale, then prints either a table
 * or JSON that also holds those groups' settings. applySurface opens the file for writing, issues
 * each requested command into the group's command cells and stores whichever settings were given.
 * Group numbers are 1-based, while the settings and commands arrays are indexed by group - 1.
 */
#include "ctl/GroupCommands.h"

#include "common/CommandLine.h"
#include "group/SharedGroupMemory.h"
#include "group/SurfaceAccess.h"

#include <cmath>
#include <cstdio>

namespace GroupCommands
{
namespace
{
    using namespace DepthGroup;

    // For example, a peak of 0.5 gives 20 * log10(0.5) ≈ -6.02 dB. Zero or a negative peak gives a
    // void var, which JSON writes as null.
    juce::var peakInDecibels (float peak)
    {
        return peak > 0.0f ? juce::var (20.0 * std::log10 (static_cast<double> (peak))) : juce::var();
    }

    /** A claimed slot whose owner ended without releasing it (nothing holds
        the slot's lock, wherever the owner ran): the next instance to start
        takes it over. */
    bool isStale (const SharedGroupMemory& memory, int index)
    {
        // All three conditions must hold: the slot is active, it has a nonzero owner, and a probe
        // finds its lock free.
        const auto& slot = memory.view()->slots[index];
        return load (slot.active) != 0 && load (slot.owner) != 0 &&
               memory.probeSlot (index) == SharedGroupMemory::SlotLock::free;
    }

    juce::var slotToJson (const SharedGroupMemory& memory, int index)
    {
        const auto& slot = memory.view()->slots[index];
        const int pid = ownerProcessId (load (slot.owner));

        // The var that wraps the object holds a reference to it, so it is never deleted by hand
        // here.
        auto* values = new juce::DynamicObject();
        // Entry i of slot.values belongs to kLinkedParams[i], so the JSON keys follow the same
        // order.
        for (std::size_t i = 0; i < kLinkedParams.size(); ++i)
            values->setProperty (kLinkedParams[i], load (slot.values[i]));

        auto* object = new juce::DynamicObject();
        object->setProperty ("slot", index);
        object->setProperty ("active", load (slot.active) != 0);
        object->setProperty ("stale", isStale (memory, index));
        // A pid of 0 is written as null rather than 0.
        object->setProperty ("owner_pid", pid != 0 ? juce::var (pid) : juce::var());
        object->setProperty ("group", load (slot.groupNumber));
        object->setProperty ("values", juce::var (values));
        object->setProperty ("output_peak_dbfs", peakInDecibels (load (slot.outputPeak)));
        object->setProperty ("input_channels", static_cast<int> (load (slot.inputChannels)));
        return juce::var (object);
    }

    juce::var settingsToJson (int group, const GroupSettings& settings)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("group", group);
        object->setProperty ("mute", load (settings.mute) != 0);
        object->setProperty ("trim_db", load (settings.trimDb));
        object->setProperty ("interaction", load (settings.interactionAmount));
        // The position is written as a three-element array in the order x, y, z.
        object->setProperty ("position", juce::Array<juce::var> { load (settings.positionX), load (settings.positionY),
                                                                  load (settings.positionZ) });
        return juce::var (object);
    }

    juce::String formatPeak (float peak)
    {
        // Shown to one decimal place, and as "-inf" when the peak is silent or negative.
        return peak > 0.0f ? juce::String (20.0 * std::log10 (static_cast<double> (peak)), 1) : juce::String ("-inf");
    }

    void printTable (const SharedGroupMemory& memory, const juce::Array<int>& groupsInUse)
    {
        const auto& file = *memory.view();
        juce::String header = "slot group ";
        // Each id is right-aligned in 7 columns, so the values printed with the same width line up
        // under it.
        for (const auto* id : kLinkedParams)
            header << juce::String (id).paddedLeft (' ', 7);
        std::printf ("%s  peak dBFS  inputs\n", header.toRawUTF8());

        for (int i = 0; i < kNumSlots; ++i)
        {
            const auto& slot = file.slots[i];
            // Inactive slots are skipped. Stale slots are still printed, with a marker at the end
            // of the row.
            if (load (slot.active) == 0)
                continue;

            juce::String row =
                juce::String (i).paddedLeft (' ', 4) + juce::String (load (slot.groupNumber)).paddedLeft (' ', 6) + " ";
            for (const auto& value : slot.values)
                row << juce::String (load (value), 1).paddedLeft (' ', 7);
            // The widths match the header: %9s sits under "peak dBFS" and %6u under "inputs".
            std::printf ("%s  %9s  %6u%s\n", row.toRawUTF8(), formatPeak (load (slot.outputPeak)).toRawUTF8(),
                         load (slot.inputChannels), isStale (memory, i) ? "  stale (owner process gone)" : "");
        }

        for (const int group : groupsInUse)
        {
            // groupsInUse holds only groups from 1 to kNumGroups, so group - 1 stays inside the
            // array.
            const auto& settings = file.settings[group - 1];
            std::printf ("group %d: mute %s, trim %.1f dB, interaction %.1f %%, position %.2f,%.2f,%.2f\n", group,
                         load (settings.mute) != 0 ? "on" : "off", load (settings.trimDb),
                         load (settings.interactionAmount), load (settings.positionX), load (settings.positionY),
                         load (settings.positionZ));
        }
    }

    /** An empty path: HOME is too long for the whole path, and instances use no file. */
    bool hasPath()
    {
        // An empty path means HOME was too long to build the path.
        if (*getShmFilePath() != '\0')
            return true;
        std::fprintf (stderr, "veltrane-ctl: no group file: HOME is too long for its path (more than %d bytes)\n",
                      static_cast<int> (kMaxGroupFilePathBytes));
        return false;
    }

    bool openFile (SharedGroupMemory& memory)
    {
        if (! hasPath())
            return false;
        // This is the writable open used by applySurface. On failure a message names the path, and
        // the caller returns the failure exit status.
        if (memory.open (getShmFilePath()))
            return true;

        std::fprintf (stderr,
                      "veltrane-ctl: cannot use the group file %s (not a regular file of yours, or unwritable)\n",
                      getShmFilePath());
        return false;
    }

    /** A listing only ever reads: a file that is missing, short or of another
        layout is reported, never created, extended or initialised. */
    bool openFileForReading (SharedGroupMemory& memory)
    {
        if (! hasPath())
            return false;
        const char* path = getShmFilePath();
        switch (memory.openForReading (path))
        {
            // Only a mapped file lets the listing go on. Every other status prints its own message
            // and falls through to false.
            case SharedGroupMemory::ReadStatus::mapped:
                return true;
            case SharedGroupMemory::ReadStatus::unusable:
                std::fprintf (stderr,
                              "veltrane-ctl: cannot use the group file %s (missing, not a regular file of yours, or "
                              "unreadable)\n",
                              path);
                break;
            case SharedGroupMemory::ReadStatus::tooShort:
                std::fprintf (stderr,
                              "veltrane-ctl: the group file %s is too short (less than %d bytes): not initialised by "
                              "any instance yet\n",
                              path, static_cast<int> (kGroupFileSize));
                break;
            case SharedGroupMemory::ReadStatus::otherVersion:
                std::fprintf (stderr,
                              "veltrane-ctl: the group file %s is not initialised in layout version %u (it holds "
                              "version %u); the next instance to start initialises it\n",
                              path, kLayoutVersion, memory.foundVersion);
                break;
        }
        return false;
    }

} // namespace

int listGroups (bool asJson)
{
    SharedGroupMemory memory;
    // The reason has already been printed to stderr.
    if (! openFileForReading (memory))
        return CommandLine::kExitFailure;
    const auto& file = *memory.view();

    juce::Array<int> groupsInUse;
    juce::Array<juce::var> slots;
    for (int i = 0; i < kNumSlots; ++i)
    {
        const auto& slot = file.slots[i];
        if (load (slot.active) == 0)
            continue;
        // Every active slot is listed, including stale ones and those with an out-of-range group.
        slots.add (slotToJson (memory, i));
        const int group = load (slot.groupNumber);
        // Only in-range groups of live slots count as in use, so the settings index below stays
        // valid and groups whose owners have ended are left out.
        if (group >= 1 && group <= kNumGroups && ! isStale (memory, i))
            groupsInUse.addIfNotAlreadyThere (group);
    }
    // Sorting makes groups print in ascending number, not in the order their slots were found.
    groupsInUse.sort();

    if (! asJson)
    {
        printTable (memory, groupsInUse);
        return 0;
    }

    juce::Array<juce::var> groups;
    for (const int group : groupsInUse)
        groups.add (settingsToJson (group, file.settings[group - 1]));

    auto* root = new juce::DynamicObject();
    root->setProperty ("path", juce::String (getShmFilePath()));
    root->setProperty ("slots", slots);
    root->setProperty ("groups", groups);
    // Passing true makes JUCE write the JSON on one line, which suits scripts.
    std::printf ("%s\n", juce::JSON::toString (juce::var (root), true).toRawUTF8());
    return 0;
}

int applySurface (const SurfaceRequest& request)
{
    SharedGroupMemory memory;
    if (! openFile (memory))
        return CommandLine::kExitFailure;

    auto& file = *memory.file();
    // surfaceRequest in main has already checked that the group lies from 1 to kNumGroups.
    auto& settings = file.settings[request.group - 1];

    for (const auto& [index, value] : request.commands)
        issueCommand (file.commands[request.group - 1][index], value);

    // Only the optional fields that were given are written. Mute is stored as 1 or 0.
    if (request.mute)
        store (settings.mute, *request.mute ? 1u : 0u);
    if (request.trimDb)
        store (settings.trimDb, *request.trimDb);
    if (request.interaction)
        store (settings.interactionAmount, *request.interaction);
    if (request.position)
    {
        store (settings.positionX, (*request.position)[0]);
        store (settings.positionY, (*request.position)[1]);
        store (settings.positionZ, (*request.position)[2]);
    }

    // The count is of commands given, not of distinct parameters.
    std::printf ("group %d: %d command(s) issued%s\n", request.group, static_cast<int> (request.commands.size()),
                 request.mute || request.trimDb || request.interaction || request.position ? ", settings written" : "");
    return 0;
}
} // namespace GroupCommands
