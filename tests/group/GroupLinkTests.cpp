/*
 * Checks how one VeltraneProcessor and the control surface's view of the group file exchange
 * parameter values. LinkFixture gives each test a freshly removed group file and a prepared
 * processor. Tests then write commands through command(), run 64-sample blocks with runBlock(),
 * and read back both the processor's plain values and its slot in the file. The cases cover when a
 * command is taken (on joining, on a new sequence, never at sequence 0), how out-of-range values
 * end up, and when the instance's own values reach its slot.
 */
#include "group/GroupTestSupport.h"

using namespace DepthGroup;
using namespace TestHelpers;

namespace
{
struct LinkFixture : GroupFixture
{
    std::unique_ptr<VeltraneProcessor> processor;

    void SetUp() override
    {
        // The base SetUp runs first, so the group file is already gone before the processor is
        // built.
        GroupFixture::SetUp();
        processor = std::make_unique<VeltraneProcessor>();
        prepare (*processor, 48000.0, 64);
    }

    // One silent stereo block of 64 samples, matching prepare; the tests rely on each call taking
    // pending commands and republishing the slot.
    void runBlock()
    {
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;
        processor->processBlock (block, midi);
    }

    float plain (const char* id) { return ParameterValues::getPlainValue (processor->parameters, id); }
    // Indexes by the processor's slot index, so it needs the processor to hold a slot.
    InstanceSlot& slot() { return surface().slots[processor->getGroupMembership().getSlotIndex()]; }
};
} // namespace

TEST_F (LinkFixture, JoiningAGroupAdoptsItsCommandsOnce)
{
    command (3, "depth", 40.0f, 7);
    setPlain (*processor, "room", 12.0f);

    setPlain (*processor, "group", 3.0f);
    EXPECT_EQ (load (slot().groupNumber), 3) << "the slot follows the group at once";

    runBlock();
    EXPECT_FLOAT_EQ (plain ("depth"), 40.0f);
    EXPECT_FLOAT_EQ (plain ("room"), 12.0f) << "never commanded, so the instance keeps its own";
    // After the first block the command has moved depth but the slot still shows 0; the next
    // publishing step shows the new value.
    EXPECT_EQ (load (slot().values[0]), 0.0f) << "a command is not published as the instance's own change";
    EXPECT_FALSE (processor->getGroupMembership().isApplyingGroupValues()) << "only while a command is applied";

    runBlock();
    EXPECT_EQ (load (slot().values[0]), 40.0f) << "the next publishing step shows it";

    // The same sequence is not applied again, even after a user change,
    // nor is a value rewritten without a new sequence.
    setPlain (*processor, "depth", 10.0f);
    // commands[2] is group 3's row because command() indexes group - 1; this record gets a new
    // value but keeps sequence 7, so nothing is taken.
    DepthGroup::store (surface().commands[2][0].plainValue, 90.0f);
    runBlock();
    EXPECT_FLOAT_EQ (plain ("depth"), 10.0f);
}

TEST_F (LinkFixture, CommandRulesAsATable)
{
    struct Case
    {
        const char* name;
        const char* id;
        float value;
        std::uint32_t sequence;
        float expected;
    };
    // Rows run in order and the depth rows share one record, so each depth expectation depends on
    // the row before: the NaN row expects the 0 left by the clamped -5, and repeating sequence 3
    // with 80 leaves depth there.
    const Case cases[] = {
        { "applied", "depth", 30.0f, 9, 30.0f },
        { "counter wraps back", "depth", 35.0f, 1, 35.0f },
        { "above the range", "tilt", 150.0f, 4, 100.0f },
        { "below the range", "depth", -5.0f, 2, 0.0f },
        { "not a number", "depth", std::nanf (""), 3, 0.0f },
        { "infinite", "width", INFINITY, 5, 50.0f },
        { "unchanged sequence", "depth", 80.0f, 3, 0.0f },
        { "pan", "pan", 20.0f, 1, 20.0f },
    };

    setPlain (*processor, "group", 5.0f);
    for (const auto& c : cases)
    {
        command (5, c.id, c.value, c.sequence);
        runBlock();
        EXPECT_FLOAT_EQ (plain (c.id), c.expected) << c.name;
    }
}

TEST_F (LinkFixture, LeavingAndRejoiningAppliesOnlyNewerCommands)
{
    command (5, "depth", 20.0f, 1);
    setPlain (*processor, "group", 5.0f);
    runBlock();
    ASSERT_FLOAT_EQ (plain ("depth"), 20.0f);

    // Leaving for group 0 stops polling, but the surface keeps issuing: room's record reaches
    // sequence 2 while the instance is away.
    setPlain (*processor, "group", 0.0f);
    command (5, "room", 10.0f, 1);
    command (5, "room", 15.0f, 2);
    setPlain (*processor, "depth", 60.0f);
    runBlock();
    EXPECT_FLOAT_EQ (plain ("room"), 0.0f) << "no polling outside the group";
    EXPECT_EQ (load (slot().groupNumber), 0);
    EXPECT_EQ (load (slot().values[0]), 60.0f) << "outside a group values still reach the slot every block";

    // On rejoin only room's latest value, 15 at sequence 2, is taken; depth's sequence 1 was seen
    // before leaving, so depth keeps the user's 60.
    setPlain (*processor, "group", 5.0f);
    runBlock();
    EXPECT_FLOAT_EQ (plain ("room"), 15.0f);
    EXPECT_FLOAT_EQ (plain ("depth"), 60.0f) << "the old depth command was already taken";
}

TEST_F (LinkFixture, UserChangesPublishAtOnceOnlyInsideAGroup)
{
    setPlain (*processor, "depth", 11.0f);
    EXPECT_EQ (load (slot().values[0]), 0.0f) << "outside a group: only at the next block";
    runBlock();
    EXPECT_EQ (load (slot().values[0]), 11.0f);

    setPlain (*processor, "group", 2.0f);
    setPlain (*processor, "depth", 22.0f);
    EXPECT_EQ (load (slot().values[0]), 22.0f) << "in a group: at once, from the changing thread";

    // Inside a group, publishing happens on whichever thread changes the value, here a second one;
    // the test reads width from values[10].
    std::thread other ([&] { setPlain (*processor, "width", 70.0f); });
    other.join();
    EXPECT_EQ (load (slot().values[10]), 70.0f);
}

TEST_F (LinkFixture, ReinitialisedFileMovesNoLinkedParameter)
{
    struct Commanded
    {
        const char* id;
        float value;
    };
    const Commanded commanded[] = { { "depth", 40.0f }, { "pan", 30.0f }, { "width", 80.0f }, { "tone", 25.0f } };

    setPlain (*processor, "group", 3.0f);
    std::uint32_t sequence = 5;
    for (const auto& c : commanded)
        command (3, c.id, c.value, sequence++);
    runBlock();
    for (const auto& c : commanded)
        ASSERT_FLOAT_EQ (plain (c.id), c.value) << c.id;

    // Another instance finds another layout version and initialises the
    // file: every command now reads sequence 0, value 0.
    store (surface().header.version, 2u);
    // Opening a second view after the version changed reinitialises the file, as the comment above
    // says; the next assert confirms that a command now reads sequence 0.
    SharedGroupMemory other;
    ASSERT_TRUE (other.open (getShmFilePath()));
    ASSERT_EQ (load (surface().commands[2][0].sequence), 0u);

    // Neither of these blocks may move a parameter to the zeroed values.
    runBlock();
    runBlock();
    for (const auto& c : commanded)
        EXPECT_FLOAT_EQ (plain (c.id), c.value) << c.id << ": sequence 0 means never issued";

    // A surface that starts counting again issues new commands.
    command (3, "depth", 60.0f, 1);
    // Sequence 1 is new against the 0 now stored, so depth moves; pan is not commanded again and
    // stays at 30.
    runBlock();
    EXPECT_FLOAT_EQ (plain ("depth"), 60.0f);
    EXPECT_FLOAT_EQ (plain ("pan"), 30.0f);
}

TEST_F (LinkFixture, EveryBlockPublishesTheWholeSlotAgain)
{
    setPlain (*processor, { { "group", 5.0f }, { "depth", 35.0f }, { "tilt", -20.0f } });
    runBlock();

    // Whatever another writer left in the slot, including a negative zero
    // where a zero belongs, the next block puts the instance's values back.
    store (slot().groupNumber, 0);
    for (auto& value : slot().values)
        store (value, -0.0f);
    runBlock();

    EXPECT_EQ (load (slot().groupNumber), 5);
    EXPECT_EQ (load (slot().values[0]), 35.0f);
    EXPECT_EQ (load (slot().values[11]), -20.0f);
    // EXPECT_EQ cannot tell -0 from +0, so the sign bit shows whether room's slot value was
    // rewritten.
    EXPECT_FALSE (std::signbit (load (slot().values[1]))) << "room is +0";
}
