// Veltrane Stage in a real window (under Xvfb) against a real instance in
// this process: what the user does with the mouse lands in the group file,
// and the instance follows from its next block.

#include "common/X11Errors.h"
#include "group/GroupTestSupport.h"
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"
#include "stage/StageComponent.h"

using namespace DepthGroup;

namespace
{
// The group the instance joins in SetUp; its record in the file is settings[kGroup - 1].
constexpr int kGroup = 3;

// One instance and one stage window share the fixture's group file; TearDown destroys the window
// before the instance it shows.
struct StageWindowFixture : GroupFixture
{
    TestHelpers::TemporaryFolder presets;
    std::unique_ptr<VeltraneProcessor> processor;
    std::unique_ptr<StageComponent> stage;

    void SetUp() override
    {
        GroupFixture::SetUp();
        X11Errors::ignore();

        // Maps the group file like any instance; binds no port.
        auto environment = ProcessorEnvironment::isolated (presets.folder);
        // This points the instance at the same file the stage opens below.
        environment.groupFile = getShmFilePath();
        processor = std::make_unique<VeltraneProcessor> (environment);
        TestHelpers::prepare (*processor, 48000.0, 512);
        // The group is set and one block is run before the stage exists, so the stage's first
        // refresh finds the group in use and selects it.
        TestHelpers::setPlain (*processor, "group", static_cast<float> (kGroup));
        runBlock();

        stage = std::make_unique<StageComponent> (getShmFilePath());
        stage->setSize (1280, 800);
        // addToDesktop gives the stage the peer that mouse() sends its events through.
        stage->addToDesktop (0);
        stage->setVisible (true);
        // Reads the file before any test inspects the stage.
        stage->refreshNow();
    }

    void TearDown() override
    {
        stage.reset();
        processor.reset();
    }

    /** A block of noise through the instance; returns its output. */
    juce::AudioBuffer<float> runBlock()
    {
        auto block = TestHelpers::makeNoise (2, 512);
        juce::MidiBuffer midi;
        processor->processBlock (block, midi);
        return block;
    }

    /** A mouse event as the window system delivers it, at a point of `component`. */
    void mouse (juce::Component& component, juce::Point<float> position, bool buttonDown)
    {
        auto* peer = stage->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto modifiers = buttonDown ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys();
        // currentModifiers is set to match the event, so code that reads the current modifiers
        // during handling sees the same button.
        juce::ModifierKeys::currentModifiers = modifiers;
        // The point is converted into stage coordinates, which are the peer's own because the
        // stage is its top-level component.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                stage->getLocalPoint (&component, position), modifiers,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    void click (juce::Component& component)
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        mouse (component, centre, true);
        mouse (component, centre, false);
    }

    void drag (juce::Component& component, juce::Point<float> from, juce::Point<float> to)
    {
        mouse (component, from, true);
        // Ten steps, with step 5 at the midpoint, end exactly at the target before the release.
        for (int step = 1; step <= 10; ++step)
            mouse (component, from + (to - from) * (static_cast<float> (step) / 10.0f), true);
        mouse (component, to, false);
    }
};
} // namespace

TEST_F (StageWindowFixture, DraggingAGroupMovesItForItsInstances)
{
    ASSERT_EQ (stage->getSelectedGroup(), kGroup) << "the group in use is selected";
    auto& view = stage->getStageView();
    const auto before = processor->getGroupMembership().settingsOf (kGroup);

    // toScreen maps a group's x and z to a point in the view; the drag starts on the group and
    // ends at x 0.2, z 0.7.
    drag (view, view.toScreen (before.x, before.z), view.toScreen (0.2f, 0.7f));

    const auto& settings = surface().settings[kGroup - 1];
    EXPECT_NEAR (load (settings.positionX), 0.2f, 0.01f);
    EXPECT_NEAR (load (settings.positionZ), 0.7f, 0.01f);
    // The instance reads the same position from the file through its membership.
    const auto seen = processor->getGroupMembership().settingsOf (kGroup);
    EXPECT_NEAR (seen.x, 0.2f, 0.01f);
    EXPECT_NEAR (seen.z, 0.7f, 0.01f);

    // One drag is one edit: undo puts the group back where it stood.
    EXPECT_TRUE (stage->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    // Undo restores the earlier values exactly, and shift-command-z redoes the drag.
    EXPECT_EQ (load (settings.positionX), before.x);
    EXPECT_EQ (load (settings.positionZ), before.z);
    EXPECT_TRUE (stage->keyPressed (
        juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NEAR (load (settings.positionX), 0.2f, 0.01f);
}

TEST_F (StageWindowFixture, TheDepthControlAndMuteReachTheInstanceAtItsNextBlock)
{
    auto& depth = stage->getGroupPanel().linkedSlider (linkedIndexOf ("depth"));
    // A click on the track where the slider puts 40.
    const juce::Point<float> at (static_cast<float> (depth.getPositionOfValue (40.0)), depth.getHeight() * 0.5f);
    mouse (depth, at, true);
    mouse (depth, at, false);
    // A tolerance of 0.5 allows for the pixel step of the click.
    EXPECT_NEAR (depth.getValue(), 40.0, 0.5);

    // The next block takes the slider's value into the instance's depth parameter.
    runBlock();
    EXPECT_NEAR (ParameterValues::getPlainValue (processor->parameters, "depth"), depth.getValue(), 0.05);

    click (stage->getGroupPanel().muteButton());
    EXPECT_EQ (load (surface().settings[kGroup - 1].mute), 1u);
    const auto muted = runBlock();
    // The muted instance's next block is exactly silent.
    EXPECT_EQ (muted.getMagnitude (0, muted.getNumSamples()), 0.0f);
}

TEST_F (StageWindowFixture, AMemberWhoseProcessEndedIsShownStale)
{
    const TestHelpers::TemporaryFolder folder;
    HeldInstance other;
    // A helper instance joins the same group with depth 10; killAndReap then ends its process
    // while its slot stays claimed.
    ASSERT_TRUE (other.start (kGroup, 10.0f, folder.folder.getChildFile ("stop")));
    other.killAndReap();

    // Waits kLivenessSeconds plus 50 ms, so the liveness interval has run out before the refresh.
    juce::Thread::sleep (static_cast<int> (StageModel::kLivenessSeconds * 1000.0) + 50);
    stage->refreshNow();
    const auto& shown = stage->getMemberList().getShownGroup();
    ASSERT_EQ (shown.number, kGroup);
    // The helper's member is found by slot number, so the test does not depend on the list's
    // order.
    const auto stale = std::find_if (shown.members.begin(), shown.members.end(),
                                     [&] (const auto& member) { return member.slot == other.slot; });
    ASSERT_NE (stale, shown.members.end());
    EXPECT_TRUE (stale->stale);
    EXPECT_EQ (shown.liveMembers, 1) << "this process's instance is still live";
}
