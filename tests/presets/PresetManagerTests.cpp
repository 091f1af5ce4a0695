/*
 * Constructing a VeltraneProcessor writes the eight factory presets as XML files into the user
 * preset folder, and these tests check that under a temporary home folder. PresetFixture points
 * HOME at a fresh folder before each test and restores it afterwards, so every test starts with an
 * empty ~/.config. kFactoryPresets and storedValues give the values each file must hold, and
 * kCinematicFarField gives the exact bytes of one file. The tests cover which files appear, their
 * values, attributes and order, what a second construction does to edited or deleted files, and
 * that a folder that cannot be written still leaves audio processing working.
 */
#include "helpers/TestHelpers.h"
#include "presets/PresetManager.h"

#include <cstdlib>
#include <map>

using namespace TestHelpers;

namespace
{
/** Gives one test a fresh home folder, so the user application-data
    folder (~/.config here) starts empty. */
struct PresetFixture : ::testing::Test
{
    // gtest constructs the fixture before SetUp, so this folder already exists when HOME is
    // pointed at it.
    TemporaryFolder temp;
    // Read at construction, before SetUp changes HOME, so it holds the caller's home and not the
    // temporary one.
    juce::String previousHome = std::getenv ("HOME");

    // The overwrite flag of 1 replaces any existing HOME, so "~" paths the processor resolves
    // during the test land inside temp.
    void SetUp() override { setenv ("HOME", temp.folder.getFullPathName().toRawUTF8(), 1); }
    // Restoring HOME keeps later tests in the same process from writing into a folder that temp
    // removes.
    void TearDown() override { setenv ("HOME", previousHome.toRawUTF8(), 1); }

    // Two levels below this, kept separate so the unwritable-folder test can block the path
    // partway down.
    juce::File configFolder() const { return temp.folder.getChildFile (".config"); }
    juce::File presetFolder() const { return configFolder().getChildFile ("QuillmarAudio/Veltrane/Presets"); }
};

// The factory presets in order, with the twelve values that differ between
// them; every one stores 0 dB gains, mix 100, irMix 0 and tilt 0.
struct FactoryRow
{
    const char* name;
    // Plain parameter values in file units, in the field order of the aggregate initialisers
    // below, which is not the order the files store them in.
    float depth, room, size, dampen, early, late, air, tone, glue, pan, width, scene;
};
// Row order must match FactoryPresets::kPresets, because EveryFactoryPresetStoresItsValues pairs
// them by index.
const FactoryRow kFactoryPresets[] = {
    { "Default", 0, 0, 0, 0, 0, 0, 0, 50, 0, 50, 50, 50 },
    { "Subtle Depth Glue", 12, 18, 10, 5, 15, 20, 8, 50, 25, 50, 50, 55 },
    { "Forward Vocal", 8, 12, 5, 0, 18, 8, 15, 58, 10, 50, 50, 70 },
    { "Mid-Distance Vocal", 35, 35, 20, 15, 35, 25, 25, 45, 20, 50, 50, 65 },
    { "Cinematic Far Field", 75, 60, 35, 35, 50, 70, 55, 35, 45, 50, 55, 75 },
    { "Airy Open Scene", 25, 15, 55, 10, 18, 35, 45, 52, 20, 50, 60, 15 },
    { "Closed Indoor Room", 30, 50, 15, 20, 50, 35, 12, 45, 30, 50, 48, 85 },
    { "Atmospheric Wash", 60, 70, 40, 40, 30, 80, 65, 38, 65, 50, 65, 70 },
};

/** The 17 stored values of a row by parameter id. */
std::map<juce::String, float> storedValues (const FactoryRow& row)
{
    // Keyed by id, so the comparison does not depend on the order of the PARAM elements; the five
    // values every preset shares are filled in here.
    return { { "inputGain", 0.0f }, { "outputGain", 0.0f }, { "mix", 100.0f },        { "depth", row.depth },
             { "room", row.room },  { "size", row.size },   { "dampen", row.dampen }, { "early", row.early },
             { "late", row.late },  { "irMix", 0.0f },      { "air", row.air },       { "tone", row.tone },
             { "glue", row.glue },  { "pan", row.pan },     { "width", row.width },   { "tilt", 0.0f },
             { "scene", row.scene } };
}

// Written out by hand from the preset file format.
const char* const kCinematicFarField =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "\r\n"
    "<Parameters presetName=\"Cinematic Far Field\" pluginVersion=\"1.0.0\" isFactory=\"1\">\r\n"
    "  <PARAM id=\"inputGain\" value=\"0.0\"/>\r\n"
    "  <PARAM id=\"outputGain\" value=\"0.0\"/>\r\n"
    "  <PARAM id=\"mix\" value=\"100.0\"/>\r\n"
    "  <PARAM id=\"depth\" value=\"75.0\"/>\r\n"
    "  <PARAM id=\"room\" value=\"60.0\"/>\r\n"
    "  <PARAM id=\"size\" value=\"35.0\"/>\r\n"
    "  <PARAM id=\"dampen\" value=\"35.0\"/>\r\n"
    "  <PARAM id=\"early\" value=\"50.0\"/>\r\n"
    "  <PARAM id=\"late\" value=\"70.0\"/>\r\n"
    "  <PARAM id=\"irMix\" value=\"0.0\"/>\r\n"
    "  <PARAM id=\"air\" value=\"55.0\"/>\r\n"
    "  <PARAM id=\"tone\" value=\"35.0\"/>\r\n"
    "  <PARAM id=\"glue\" value=\"45.0\"/>\r\n"
    "  <PARAM id=\"pan\" value=\"50.0\"/>\r\n"
    "  <PARAM id=\"width\" value=\"55.0\"/>\r\n"
    "  <PARAM id=\"tilt\" value=\"0.0\"/>\r\n"
    "  <PARAM id=\"scene\" value=\"75.0\"/>\r\n"
    "</Parameters>\r\n";
} // namespace

// A single construction, without prepare or processing, is enough to create the folder and all
// eight files.
TEST_F (PresetFixture, FirstInstanceCreatesTheFolderAndEightFiles)
{
    // The fresh HOME from SetUp guarantees the folder is absent beforehand, so its presence
    // afterwards comes from the constructor.
    ASSERT_FALSE (presetFolder().exists());
    VeltraneProcessor processor;

    ASSERT_TRUE (presetFolder().isDirectory());
    // findFiles counts files only, so exactly eight means no extra file was written beside the
    // named ones.
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFiles), 8);
    for (const auto& row : kFactoryPresets)
        EXPECT_TRUE (presetFolder().getChildFile (juce::String (row.name) + ".xml").existsAsFile()) << row.name;
}

TEST_F (PresetFixture, EveryFactoryPresetStoresItsValues)
{
    VeltraneProcessor processor;
    // Guards the index loop below, which reads kPresets and kFactoryPresets at the same positions.
    ASSERT_EQ (FactoryPresets::kPresets.size(), std::size (kFactoryPresets));
    for (std::size_t i = 0; i < std::size (kFactoryPresets); ++i)
    {
        const auto& row = kFactoryPresets[i];
        SCOPED_TRACE (row.name);
        EXPECT_STREQ (FactoryPresets::kPresets[i].name, row.name) << "presets are written in this order";

        const auto xml = juce::parseXML (presetFolder().getChildFile (juce::String (row.name) + ".xml"));
        ASSERT_NE (xml, nullptr);
        const auto expected = storedValues (row);
        // With the child count equal to the 17 expected ids and each id checked below, a missing
        // or extra PARAM fails.
        ASSERT_EQ (xml->getNumChildElements(), static_cast<int> (expected.size()));
        for (const auto* param : xml->getChildIterator())
        {
            const auto id = param->getStringAttribute ("id");
            ASSERT_EQ (expected.count (id), 1u) << id;
            // juce::String (double, 1) gives one decimal place, so 75 becomes "75.0", matching how
            // the files write every value.
            EXPECT_EQ (param->getStringAttribute ("value"), juce::String (static_cast<double> (expected.at (id)), 1))
                << id;
        }
    }
}

TEST_F (PresetFixture, FileBytesFollowTheFormatExactly)
{
    VeltraneProcessor processor;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (presetFolder().getChildFile ("Cinematic Far Field.xml").loadFileAsData (bytes));
    // A byte-for-byte match also checks the XML declaration, the blank line, two-space indentation
    // and the CRLF line endings.
    EXPECT_EQ (bytes.toString(), juce::String (kCinematicFarField));

    // Every file: the three root attributes and the 17 parameters in order.
    for (const auto& preset : FactoryPresets::kPresets)
    {
        const auto xml = juce::parseXML (presetFolder().getChildFile (juce::String (preset.name) + ".xml"));
        ASSERT_NE (xml, nullptr) << preset.name;
        EXPECT_EQ (xml->getStringAttribute ("presetName"), preset.name);
        EXPECT_EQ (xml->getStringAttribute ("pluginVersion"), "1.0.0");
        EXPECT_EQ (xml->getStringAttribute ("isFactory"), "1");
        ASSERT_EQ (xml->getNumChildElements(), 17);
        // Ids must appear in kStoredParameters order, not merely as a set.
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ (xml->getChildElement (i)->getStringAttribute ("id"),
                       ParameterLayout::idOf (FactoryPresets::kStoredParameters[static_cast<size_t> (i)]));
    }
}

TEST_F (PresetFixture, DefaultPresetHoldsTheParameterDefaults)
{
    VeltraneProcessor processor;
    // Index 0 is Default, as the order check against kFactoryPresets confirms.
    const auto& preset = FactoryPresets::kPresets[0];
    // Read straight after construction, so getPlainValue returns the layout's defaults, which the
    // Default preset must reproduce exactly.
    for (size_t i = 0; i < FactoryPresets::kStoredParameters.size(); ++i)
        EXPECT_FLOAT_EQ (preset.values[i],
                         ParameterValues::getPlainValue (processor.parameters,
                                                         ParameterLayout::idOf (FactoryPresets::kStoredParameters[i])))
            << ParameterLayout::idOf (FactoryPresets::kStoredParameters[i]);
}

TEST_F (PresetFixture, EditedFilesStayAndDeletedOnesReturn)
{
    {
        // The inner scope destroys this instance before the files are touched, so the second
        // construction finds a complete folder.
        VeltraneProcessor first;
    }
    const auto edited = presetFolder().getChildFile ("Forward Vocal.xml");
    const auto deleted = presetFolder().getChildFile ("Default.xml");
    // An empty file is not valid XML, yet its size must still be 0 afterwards: an existing file is
    // left alone even when it cannot be read as a preset.
    edited.replaceWithText ("");
    deleted.deleteFile();

    VeltraneProcessor second;
    EXPECT_EQ (edited.getSize(), 0);
    ASSERT_TRUE (deleted.existsAsFile());
    // The recreated file is a full factory file again, carrying the Default name.
    EXPECT_EQ (juce::parseXML (deleted)->getStringAttribute ("presetName"), "Default");
}

TEST_F (PresetFixture, AnUnwritableFolderGivesNoPresetsAndNoTrouble)
{
    // A plain file where the folder should be cannot be written through,
    // whatever the user's rights are.
    configFolder().createDirectory();
    // A plain file named like the vendor folder means no directory can be created beneath it.
    configFolder().getChildFile ("QuillmarAudio").replaceWithText ("in the way");

    VeltraneProcessor processor;
    // Construction returns without creating the folder and without stopping the instance.
    EXPECT_FALSE (presetFolder().exists());
    prepare (processor, 48000.0, 256);
    auto block = makeNoise (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    // A finite first sample after a full prepare and process shows the failed preset setup left
    // the audio path working.
    EXPECT_TRUE (std::isfinite (block.getSample (0, 0)));
}
