/*
 * Drives the plug-in editor through its child components, found by component ID. It checks size,
 * which controls exist, their bounds and stacking order, accents and bipolar flags, the scene
 * buttons, both reset paths, the settings overlay, impulse-response loading and parameter
 * bindings. Two lifetime tests check that repeated editors leave no heap growth and that a pending
 * file chooser outlives its editor. EditorFixture owns a processor and the editor it creates, and
 * offers typed lookups by ID, a plain-value reader and a synthetic mouse press. Posted work such
 * as triggerClick only completes once pumpMessages drains the queue, so tests that depend on it
 * call it after acting.
 */
#include "editor/Colors.h"
#include "editor/PluginEditor.h"
#include "helpers/AllocationCounter.h"
#include "helpers/TestHelpers.h"
#include "processor/ParameterLayout.h"

namespace Colors = QuillmarAudio::Colors;
using namespace TestHelpers;

namespace juce
{
// JUCE's own message-queue step (Linux); plug-in builds have no modal loops
// to run the queue with, so the tests drive it directly.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Delivers every message waiting in the queue (async updates, clicks). */
void pumpMessages()
{
    // Passing true makes each call return instead of waiting when nothing is pending, so the loop
    // ends once the queue is empty. The cap of 10000 stops a message that keeps posting new ones
    // from hanging the test.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

struct EditorFixture : ::testing::Test
{
    VeltraneProcessor processor;
    // Declared after processor, so it is destroyed first, while the processor it came from still
    // exists. It is null if createEditor returns another editor type, which the first test asserts
    // against.
    std::unique_ptr<VeltraneEditor> editor { dynamic_cast<VeltraneEditor*> (processor.createEditor()) };

    // findChildWithID searches only the editor's direct children and returns null when no child
    // has the ID.
    juce::Component* child (const char* id) { return editor->findChildWithID (id); }
    // Null when the ID is missing or the child is not a Slider; knob and button below both return
    // null in either case.
    juce::Slider* knob (const char* id) { return dynamic_cast<juce::Slider*> (child (id)); }
    juce::TextButton* button (const char* id) { return dynamic_cast<juce::TextButton*> (child (id)); }
    QuillmarAudio::SettingsOverlay& overlay()
    {
        // Requires a direct child with ID settings of type SettingsOverlay.
        return *dynamic_cast<QuillmarAudio::SettingsOverlay*> (child ("settings"));
    }
    // Reads the parameter in its own units, not the normalised 0 to 1 value.
    float plain (const char* id) { return ParameterValues::getPlainValue (processor.parameters, id); }

    static void pressAt (juce::Component& component, juce::Point<float> position)
    {
        const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), position, {}, 1.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), position,
                                      juce::Time::getCurrentTime(), 1, false);
        // Only mouseDown is sent, with a click count of 1 and no release, so callers test what a
        // bare press does.
        component.mouseDown (press);
    }
};

// The fourteen knob IDs, listed in the child order that the z-order test expects.
const char* const kKnobIds[] = { "inputGain", "outputGain", "mix",   "depth",  "room", "size", "early",
                                 "late",      "absorp",     "irMix", "dampen", "air",  "tone", "glue" };
} // namespace

TEST_F (EditorFixture, FourteenKnobsAndNothingForTheHiddenParameters)
{
    // ASSERT ends the test here so the checks below never dereference a null editor.
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 720);
    EXPECT_EQ (editor->getHeight(), 540);
    EXPECT_FALSE (editor->isResizable());

    int sliders = 0;
    // Counts direct children only; exactly 14 means no slider exists beyond the listed knobs.
    for (auto* component : editor->getChildren())
        sliders += dynamic_cast<juce::Slider*> (component) != nullptr ? 1 : 0;
    EXPECT_EQ (sliders, 14);

    for (const auto* id : kKnobIds)
        EXPECT_NE (knob (id), nullptr) << id;
    // These parameters exist but must have no control in the window.
    for (const auto* id : { "pan", "width", "tilt", "group", "oversampling", "scene" })
        EXPECT_EQ (child (id), nullptr) << id;
}

TEST_F (EditorFixture, EveryBoundMatchesTheLayout)
{
    struct Case
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        { "gear", { 678, 9, 22, 22 } },          { "reset", { 616, 8, 48, 24 } },
        { "settings", { 0, 0, 720, 540 } },      { "inputGain", { 20, 102, 56, 56 } },
        { "mix", { 644, 102, 56, 56 } },         { "outputGain", { 576, 102, 56, 56 } },
        { "outdoor", { 180, 108, 72, 26 } },     { "indoor", { 258, 108, 72, 26 } },
        { "loadIR", { 370, 108, 60, 26 } },      { "irMix", { 436, 98, 46, 46 } },
        { "irName", { 370, 136, 120, 16 } },     { "depthEnable", { 217, 205, 12, 12 } },
        { "spaceEnable", { 450, 205, 12, 12 } }, { "characterEnable", { 684, 205, 12, 12 } },
        { "depth", { 87, 219, 78, 78 } },        { "early", { 320, 219, 78, 78 } },
        { "air", { 554, 219, 78, 78 } },         { "room", { 50, 323, 44, 44 } },
        { "size", { 104, 323, 44, 44 } },        { "dampen", { 158, 323, 44, 44 } },
        { "late", { 307, 323, 44, 44 } },        { "absorp", { 367, 323, 44, 44 } },
        { "tone", { 541, 323, 44, 44 } },        { "glue", { 601, 323, 44, 44 } },
    };
    for (const auto& c : cases)
    {
        // ASSERT stops before getBounds is called on a missing child.
        ASSERT_NE (child (c.id), nullptr) << c.id;
        EXPECT_EQ (child (c.id)->getBounds(), c.bounds) << c.id;
    }

    std::vector<juce::Rectangle<int>> panels;
    for (auto* component : editor->getChildren())
        if (dynamic_cast<QuillmarAudio::SectionPanel*> (component) != nullptr)
            panels.push_back (component->getBounds());
    ASSERT_EQ (panels.size(), 3u);
    // The panels are compared in child order, left to right at x 14, 247 and 480; the third is one
    // pixel wider than the others.
    EXPECT_EQ (panels[0], juce::Rectangle<int> (14, 195, 225, 269));
    EXPECT_EQ (panels[1], juce::Rectangle<int> (247, 195, 225, 269));
    EXPECT_EQ (panels[2], juce::Rectangle<int> (480, 195, 226, 269));
}

TEST_F (EditorFixture, KnobRowsAndZOrder)
{
    for (const auto* id : kKnobIds)
    {
        const bool gain = juce::String (id).endsWith ("Gain");
        // Example: irMix is in the Space list, so it must be mint and, not ending in Gain, not
        // bipolar; inputGain is teal and bipolar.
        const bool space = juce::StringArray { "early", "late", "absorp", "irMix" }.contains (id);
        const bool character = juce::StringArray { "air", "tone", "glue" }.contains (id);
        const auto accent = space ? Colors::mint : (character ? Colors::warm : Colors::teal);
        EXPECT_EQ (knob (id)->findColour (juce::Slider::rotarySliderFillColourId), accent) << id;
        EXPECT_EQ (static_cast<bool> (knob (id)->getProperties()["bipolar"]), gain) << id;
    }

    // Bottom to top: knobs, load button, name, scene buttons, panels,
    // toggles, gear, reset, settings panel.
    juce::StringArray order;
    // Children without an ID, such as the panels and the tooltip window, are left out of the order
    // string.
    for (auto* component : editor->getChildren())
        if (component->getComponentID().isNotEmpty())
            order.add (component->getComponentID());
    EXPECT_EQ (order.joinIntoString (" "),
               "inputGain outputGain mix depth room size early late absorp irMix dampen air tone glue loadIR irName "
               "outdoor indoor depthEnable spaceEnable characterEnable gear reset settings");
    // Only the tooltip window, invisible until a tooltip shows, sits above the panel.
    for (int i = editor->getIndexOfChildComponent (child ("settings")) + 1; i < editor->getNumChildComponents(); ++i)
        EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (editor->getChildComponent (i)), nullptr);
}

TEST_F (EditorFixture, SceneButtonsFollowAndSetTheScene)
{
    // A scene button counts as active when its off-state text colour is teal.
    const auto isActive = [&] (const char* id)
    { return button (id)->findColour (juce::TextButton::textColourOffId) == Colors::teal; };

    EXPECT_TRUE (isActive ("indoor"));
    EXPECT_FALSE (isActive ("outdoor"));
    // refreshFromProcessor returns whether anything changed, false right after construction.
    EXPECT_FALSE (editor->refreshFromProcessor()) << "nothing new, nothing to repaint";

    // 49.9 is just under the default of 50, which shows as indoor; this value flips the display to
    // outdoor.
    setPlain (processor, "scene", 49.9f);
    EXPECT_TRUE (editor->refreshFromProcessor());
    // A second refresh with no new value reports nothing changed.
    EXPECT_FALSE (editor->refreshFromProcessor());
    EXPECT_TRUE (isActive ("outdoor"));
    EXPECT_EQ (button ("outdoor")->findColour (juce::TextButton::buttonColourId),
               Colors::teal.withAlpha ((juce::uint8) 0x40));
    EXPECT_EQ (button ("indoor")->findColour (juce::TextButton::textColourOffId), Colors::textMuted);

    button ("indoor")->triggerClick();
    // triggerClick posts the click, so the queue must be pumped before the scene reads 100.
    pumpMessages();
    EXPECT_FLOAT_EQ (plain ("scene"), 100.0f);
    EXPECT_TRUE (isActive ("indoor"));
    // Calling onClick directly runs at once with no pumping needed.
    button ("outdoor")->onClick();
    EXPECT_FLOAT_EQ (plain ("scene"), 0.0f);
    EXPECT_TRUE (isActive ("outdoor"));
    // Activity is shown by colour only; the buttons never take the toggle state.
    EXPECT_FALSE (button ("outdoor")->getToggleState());
}

TEST_F (EditorFixture, BothResetsRestoreEveryDefaultAndKeepTheImpulseResponse)
{
    TemporaryFolder temp;
    const auto ir = temp.folder.getChildFile ("hall.wav");
    writeWav (ir, makeNoise (2, 480), 48000.0);
    // An impulse response is loaded first, so each reset can be checked to leave it in place.
    editor->loadImpulseResponseFile (ir);
    ASSERT_TRUE (processor.getIRLoader().isIRLoaded());

    // Pointers to both reset handlers; each pass scrambles every parameter and then runs one
    // handler.
    for (auto* resetClick : { &button ("reset")->onClick, &overlay().resetAllButton.onClick })
    {
        // A fixed seed of 3 makes the scrambled values the same on every run.
        juce::Random random (3);
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        // The overlay is opened so the test can check that resetting does not close it.
        overlay().setVisible (true);
        (*resetClick)();

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            // Compares normalised values, so every parameter type is checked against its own
            // default the same way.
            EXPECT_FLOAT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->getParameterID();
        }
        EXPECT_TRUE (overlay().isVisible()) << "the settings panel stays open";
        EXPECT_EQ (processor.getIRLoader().getIRPath(), ir.getFullPathName());
    }
    // In plain units after the reset, group is 0 and scene is 50.
    EXPECT_FLOAT_EQ (plain ("group"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("scene"), 50.0f);
}

TEST_F (EditorFixture, SettingsPanelOpensOnPressAndClosesOutsideTheCard)
{
    auto& gear = *child ("gear");
    ASSERT_FALSE (overlay().isVisible());
    // (11, 11) is the centre of the 22 x 22 gear.
    pressAt (gear, { 11.0f, 11.0f });
    EXPECT_TRUE (overlay().isVisible()) << "opens on press, before any release";

    // While open, every point of the window belongs to the panel.
    editor->setVisible (true);
    const auto overDepthKnob = child ("depth")->getBounds().getCentre();
    // The depth knob's centre hits the full-window overlay, not the knob beneath it.
    EXPECT_TRUE (editor->getComponentAt (overDepthKnob) == &overlay());

    const auto card = overlay().getCard();
    pressAt (overlay(), card.getCentre().toFloat());
    EXPECT_TRUE (overlay().isVisible()) << "a press inside the card keeps it open";
    // getRight is one past the card's last column, so this press at the top-right corner lands
    // outside the card.
    pressAt (overlay(), { static_cast<float> (card.getRight()), static_cast<float> (card.getY()) });
    EXPECT_FALSE (overlay().isVisible()) << "the right edge is already outside";

    overlay().setVisible (true);
    overlay().closeButton.onClick();
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_EQ (overlay().closeButton.getButtonText(), juce::String::fromUTF8 ("\xc3\x97"));
}

TEST_F (EditorFixture, ChosenFilesLoadOrShowTheirNameUntilTheNextTick)
{
    TemporaryFolder temp;
    auto* name = dynamic_cast<juce::Label*> (child ("irName"));
    // The label shows No IR while nothing is loaded.
    EXPECT_EQ (name->getText(), "No IR");

    // Cancelled, missing and folder choices change nothing.
    for (const auto& file : { juce::File(), temp.folder.getChildFile ("gone.wav"), temp.folder })
    {
        // Covers an empty File, a path that does not exist and a folder; none must load or change
        // the label.
        editor->loadImpulseResponseFile (file);
        EXPECT_EQ (name->getText(), "No IR");
        EXPECT_FALSE (processor.getIRLoader().isIRLoaded());
    }

    const auto junk = temp.folder.getChildFile ("broken.wav");
    junk.replaceWithText ("not audio");
    editor->loadImpulseResponseFile (junk);
    // A file that fails to load still shows its name, without the extension, for now.
    EXPECT_EQ (name->getText(), "broken");
    // The timer callback is called directly; on this tick the label falls back to the loader's
    // state.
    editor->timerCallback();
    EXPECT_EQ (name->getText(), "No IR");

    const auto good = temp.folder.getChildFile ("Cathedral.wav");
    writeWav (good, makeNoise (2, 480), 48000.0);
    editor->loadImpulseResponseFile (good);
    // After the tick the label shows the name the loader reports.
    editor->timerCallback();
    EXPECT_EQ (name->getText(), "Cathedral");
    EXPECT_EQ (processor.getIRLoader().getIRName(), "Cathedral");

    editor->loadImpulseResponseFile (junk);
    editor->timerCallback();
    // The refused file's name was shown until this tick, then replaced by the name of the file
    // still loaded.
    EXPECT_EQ (name->getText(), "Cathedral") << "a refused file leaves the loaded one";
}

TEST_F (EditorFixture, TooltipsAndToggleBindings)
{
    EXPECT_EQ (knob ("depth")->getTooltip(),
               "How far back the sound sits - higher pushes it further away, lower keeps it up front");
    EXPECT_EQ (knob ("inputGain")->getTooltip(), "Level going into Veltrane");
    EXPECT_EQ (button ("loadIR")->getTooltip(), "Load a space to colour the sound");
    EXPECT_EQ (button ("reset")->getTooltip(), "Reset all parameters to default");

    auto* toggle = dynamic_cast<juce::Button*> (child ("spaceEnable"));
    EXPECT_EQ (toggle->getTooltip(), "Switches the whole Space section on or off");
    EXPECT_TRUE (toggle->getToggleState());
    // sendNotificationSync makes the toggle's binding update the parameter before the next line
    // reads it.
    toggle->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain ("spaceEnable"), 0.0f);

    setPlain (processor, "depth", 42.0f);
    // The knob reflects the new value with no message pumping.
    EXPECT_DOUBLE_EQ (knob ("depth")->getValue(), 42.0);
}

TEST_F (EditorFixture, EveryKnobFollowsAndMovesItsOwnParameter)
{
    for (const auto* id : kKnobIds)
    {
        // indexOf returns a negative index for an ID not in the layout, which the ASSERT rejects.
        const auto index = ParameterLayout::indexOf (id);
        ASSERT_GE (index, 0) << id;
        const auto& row = ParameterLayout::kParameters[static_cast<size_t> (index)];
        const float span = row.maximum - row.minimum;

        // Example: for a 0 to 100 range this sets 25, then moves the knob to 75; the tolerance is
        // 0.051 in plain units.
        setPlain (processor, id, row.minimum + 0.25f * span);
        EXPECT_NEAR (knob (id)->getValue(), row.minimum + 0.25f * span, 0.051) << id;

        knob (id)->setValue (row.minimum + 0.75f * span, juce::sendNotificationSync);
        EXPECT_NEAR (plain (id), row.minimum + 0.75f * span, 0.051) << id;
    }
}

TEST (EditorLifetime, OpeningAndClosingManyTimesLeavesNothingBehind)
{
    VeltraneProcessor processor;
    // Each cycle creates an editor, moves the depth knob, draws a snapshot, destroys the editor
    // and drains the queue.
    const auto cycle = [&]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* depth = dynamic_cast<juce::Slider*> (editor->findChildWithID ("depth"));
        depth->setValue (depth->getValue() + 1.0);
        EXPECT_TRUE (editor->createComponentSnapshot (editor->getLocalBounds()).isValid());
        editor.reset();
        pumpMessages();
    };
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        cycle(); // fills the process-wide font and glyph caches once

    // liveHeapAllocations is sampled after the warm-up, so caches filled once do not count.
    const auto before = liveHeapAllocations();
    for (int i = 0; i < 40; ++i)
    {
        cycle();
    }
    // 40 cycles against a margin of 20: even one allocation left behind per editor would exceed
    // it.
    EXPECT_LT (std::abs (liveHeapAllocations() - before), 20) << "a leak would grow with every one of 40 editors";
}

TEST (EditorLifetime, DestroyingWithAFileChooserPendingIsSafe)
{
    VeltraneProcessor processor;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* load = dynamic_cast<juce::TextButton*> (editor->findChildWithID ("loadIR"));
        ASSERT_NE (load, nullptr);
        // onClick is called directly to open the chooser without a real press.
        load->onClick(); // launches the chooser and returns at once
        pumpMessages();
    }
    pumpMessages(); // nothing of the chooser may call back into the editor now
    // With the editor gone, no impulse response ends up loaded.
    EXPECT_FALSE (processor.getIRLoader().isIRLoaded());
}
