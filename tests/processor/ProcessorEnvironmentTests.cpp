/*
 * Tests ProcessorEnvironment, the settings a VeltraneProcessor is built with. The default
 * environment names no preset folder, the shared group file and receiver port 9002. isolated()
 * binds no OSC port, maps no group file and writes its presets into the folder it is given. The
 * two helpers read and rewrite the port attribute of the OSCConfig child in a saved state, so a
 * test can check that a restored port is saved again without being bound. Tests that set a port or
 * group file use a free loopback port and a temporary file.
 */
#include "helpers/TestHelpers.h"
#include "remote/OscTestClient.h"

using namespace TestHelpers;

namespace
{
/** The state the processor saves, with its receiver port replaced. */
juce::MemoryBlock stateWithPort (VeltraneProcessor& processor, const juce::String& port)
{
    // Unwraps the saved block with the framework's reader, edits the attribute, then wraps it
    // again, so the result is a block setStateInformation accepts.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    xml->getChildByName ("OSCConfig")->setAttribute ("port", port);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    return edited;
}

int savedPort (VeltraneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    // Returns -1 if the saved OSCConfig has no port attribute.
    return xml->getChildByName ("OSCConfig")->getIntAttribute ("port", -1);
}
} // namespace

TEST (ProcessorEnvironment, DefaultsAreWhatEveryHostedInstanceUses)
{
    const ProcessorEnvironment environment;
    EXPECT_EQ (environment.presetFolder, juce::File());
    ASSERT_TRUE (environment.groupFile.has_value());
    EXPECT_EQ (*environment.groupFile, DepthGroup::getShmFilePath());
    EXPECT_EQ (environment.receiverPort, std::optional<int> (9002));
}

TEST (ProcessorEnvironment, IsolatedInstanceBindsNoPortMapsNoGroupFileAndKeepsPresetsWhereTold)
{
    TemporaryFolder temp;
    const auto presets = temp.folder.getChildFile ("presets");
    VeltraneProcessor processor { ProcessorEnvironment::isolated (presets) };

    EXPECT_FALSE (processor.getOscReceiver().isThreadRunning());
    EXPECT_EQ (processor.getOscReceiver().getBoundPort(), -1);
    EXPECT_FALSE (processor.getGroupMembership().isMapped());
    EXPECT_EQ (processor.getGroupMembership().getSlotIndex(), -1);
    // The isolated instance writes its presets into the given folder, and eight XML files are
    // expected there.
    EXPECT_EQ (presets.getNumberOfChildFiles (juce::File::findFiles, "*.xml"), 8);

    // It still processes, and joining a group without a file changes nothing.
    setPlain (processor, { { "group", 3.0f }, { "depth", 40.0f } });
    // Group 3 is set but there is no group file, so the slot index must stay -1 while audio still
    // passes through.
    prepare (processor, 48000.0, 256);
    auto buffer = makeNoise (2, 2048);
    processInBlocks (processor, buffer, 256);
    EXPECT_GT (buffer.getMagnitude (0, 2048), 0.0f);
    EXPECT_EQ (processor.getGroupMembership().getSlotIndex(), -1);
}

TEST (ProcessorEnvironment, WithoutReceiverARestoredPortIsSavedAgainButNeverBound)
{
    TemporaryFolder temp;
    VeltraneProcessor processor { ProcessorEnvironment::isolated (temp.folder) };
    const auto port = OscTest::freeLoopbackPort();

    // The isolated environment has no receiver port, so the restored port must only carry through
    // to the next save.
    const auto state = stateWithPort (processor, juce::String (port));
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    EXPECT_FALSE (processor.getOscReceiver().isThreadRunning());
    EXPECT_EQ (processor.getOscReceiver().getBoundPort(), -1);
    EXPECT_EQ (savedPort (processor), port);
}

TEST (ProcessorEnvironment, GivenPortAndGroupFileAreTheOnesUsed)
{
    TemporaryFolder temp;
    auto environment = ProcessorEnvironment::isolated (temp.folder.getChildFile ("presets"));
    const auto groupFile = temp.folder.getChildFile ("groups.shm");
    // Set after isolated(), so this processor maps the temporary file instead of the shared one.
    environment.groupFile = groupFile.getFullPathName().toStdString();
    environment.receiverPort = OscTest::freeLoopbackPort();

    VeltraneProcessor processor { environment };
    // The receiver is polled until it is bound, and its port must then equal the one requested.
    EXPECT_EQ (OscTest::waitUntilBound (processor.getOscReceiver()), *environment.receiverPort);
    EXPECT_TRUE (processor.getGroupMembership().isMapped());
    // Mapping the file claims a slot, so the index is non-negative and the file now exists on
    // disk.
    EXPECT_GE (processor.getGroupMembership().getSlotIndex(), 0);
    EXPECT_TRUE (groupFile.existsAsFile());
}
