// veltrane-screenshot: renders the plug-in window off-screen, at its
// defaults and with the settings panel open, and Veltrane Stage on a fixture
// group file, into PNG files.

#include "common/CommandLine.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "stage/StageComponent.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const char* const kTool = "veltrane-screenshot";

bool writePng (juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}
/** A group file in a temporary folder with a few groups, their members and
    their levels, the same every time. The live members' slot locks are held
    through `memory` for as long as it is open; slot 4's owner has ended. */
void writeStageFixture (DepthGroup::SharedGroupMemory& memory, const juce::File& file)
{
    using namespace DepthGroup;
    if (! memory.open (file.getFullPathName().toRawUTF8()))
        return;
    auto& groupFile = *memory.file();

    struct Fixture
    {
        int group;
        const char* name;
        float x, y, z, interaction, trimDb;
        bool mute;
    };
    const Fixture groups[] = {
        { 3, "Strings", 0.32f, 0.10f, 0.42f, 60.0f, 0.0f, false },
        { 5, "Brass", 0.60f, 0.00f, 0.62f, 0.0f, 0.0f, false },
        { 7, "Choir", 0.50f, 0.35f, 0.88f, 0.0f, -2.0f, true },
        { 12, "Percussion", 0.80f, 0.00f, 0.26f, 40.0f, -3.0f, false },
    };
    for (const auto& g : groups)
    {
        auto& settings = groupFile.settings[g.group - 1];
        std::memcpy (settings.surfaceBytes, g.name, std::strlen (g.name));
        store (settings.positionX, g.x);
        store (settings.positionY, g.y);
        store (settings.positionZ, g.z);
        store (settings.interactionAmount, g.interaction);
        store (settings.trimDb, g.trimDb);
        store (settings.mute, g.mute ? 1u : 0u);
    }

    struct Member
    {
        int slot, group;
        float depth, room, peak;
        bool live;
    };
    const Member members[] = {
        { 0, 3, 35.0f, 40.0f, 0.50f, true },  { 1, 3, 35.0f, 55.0f, 0.22f, true }, { 2, 5, 60.0f, 30.0f, 0.71f, true },
        { 3, 7, 80.0f, 70.0f, 0.0f, true },   { 4, 3, 20.0f, 10.0f, 0.0f, false }, { 5, 12, 15.0f, 20.0f, 0.93f, true },
        { 6, 12, 25.0f, 20.0f, 1.05f, true },
    };
    for (const auto& m : members)
    {
        auto& slot = groupFile.slots[m.slot];
        store (slot.active, 1u);
        store (slot.owner,
               static_cast<std::uint64_t> (0x7fff0000'00000000ull) + static_cast<std::uint64_t> (m.slot + 1));
        store (slot.groupNumber, m.group);
        for (int i = 0; i < kNumLinked; ++i)
            store (slot.values[i],
                   ParameterLayout::rowOf (ParameterLayout::kLinkedParameters[static_cast<size_t> (i)]).defaultValue);
        store (slot.values[0], m.depth);
        store (slot.values[1], m.room);
        store (slot.outputPeak, m.peak);
        store (slot.inputChannels, 2u);
        if (m.live)
            memory.lockSlot (m.slot);
    }
}

/** Veltrane Stage at its usual size on the fixture file, group 3 selected.
    The file sits where the stage would find it in a temporary HOME, so
    the window shows the path every user sees. */
bool writeStagePng (const juce::File& png)
{
    const juce::TemporaryFile home;
    const auto groupFile = home.getFile().getChildFile (".quillmar_depth_groups.shm");
    if (! home.getFile().createDirectory() || setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1) != 0)
        return false;

    bool written = false;
    {
        DepthGroup::SharedGroupMemory fixture;
        writeStageFixture (fixture, groupFile);
        StageComponent stage (groupFile.getFullPathName().toStdString());
        stage.setSize (1280, 800);
        stage.refreshNow();
        stage.selectGroup (3);
        written = writePng (stage, png);
    }
    home.getFile().deleteRecursively();
    return written;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto arguments = CommandLine::argumentsOf (argc, argv);
    const bool helpAsked = arguments.size() == 1 && CommandLine::asksForHelp (arguments);
    if (arguments.size() != 1 || helpAsked)
    {
        std::fputs ("Usage: veltrane-screenshot OUTPUT_FOLDER\n"
                    "Writes editor.png (defaults), editor-settings.png (settings panel open)\n"
                    "and stage.png (Veltrane Stage on a fixture group file).\n",
                    helpAsked ? stdout : stderr);
        return helpAsked ? 0 : 2;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0]);
    if (! folder.createDirectory())
    {
        CommandLine::printError (kTool, "cannot create " + folder.getFullPathName());
        return 2;
    }

    // The editor needs an instance, not its receiver, group file or presets.
    const juce::TemporaryFile presets;
    VeltraneProcessor processor { ProcessorEnvironment::isolated (presets.getFile()) };
    presets.getFile().deleteRecursively(); // written on construction, never read again
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    const auto plain = folder.getChildFile ("editor.png");
    const auto settings = folder.getChildFile ("editor-settings.png");
    bool written = writePng (*editor, plain);

    if (auto* overlay = editor->findChildWithID ("settings"))
        overlay->setVisible (true);
    written = writePng (*editor, settings) && written;

    const auto stage = folder.getChildFile ("stage.png");
    written = writeStagePng (stage) && written;

    if (! written)
    {
        CommandLine::printError (kTool, "cannot write the PNG files in " + folder.getFullPathName());
        return 1;
    }

    std::printf ("%s\n%s\n%s\n", plain.getFullPathName().toRawUTF8(), settings.getFullPathName().toRawUTF8(),
                 stage.getFullPathName().toRawUTF8());
    return 0;
}
