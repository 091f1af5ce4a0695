// Loads the built plug-in binaries the way a host does and checks what the
// host sees: name, parameters, layouts and audio.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const char* const kParameterNames[] = {
    "Input Gain", "Output Gain", "Mix",   "Depth",    "Reflections", "Size",         "Air",          "Tone",
    "Early",      "Late",        "Glue",  "Dampen",   "Absorp",      "Scene",        "IR Mix",       "Pan",
    "Width",      "Tilt",        "Group", "Depth On", "Space On",    "Character On", "Oversampling",
};

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& formatName)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::AudioPluginFormat* format = nullptr;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (formats.getFormat (i)->getName() == formatName)
            format = formats.getFormat (i);
    if (format == nullptr)
        return nullptr;

    juce::OwnedArray<juce::PluginDescription> descriptions;
    if (formatName == "VST3")
    {
        format->findAllTypesForFile (descriptions, juce::File (VELTRANE_VST3_BUNDLE).getFullPathName());
    }
    else
    {
        // LV2 plug-ins are named by URI; the bundle folder must be read first.
        format->searchPathsForPlugins (juce::FileSearchPath (juce::File (VELTRANE_LV2_FOLDER).getFullPathName()), true,
                                       false);
        format->findAllTypesForFile (descriptions, VELTRANE_LV2_URI);
    }

    if (descriptions.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = formats.createPluginInstance (*descriptions[0], 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

struct BuiltPlugin : ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (BuiltPlugin, LoadsWithItsNameAndParameters)
{
    auto plugin = loadPlugin (GetParam());
    ASSERT_NE (plugin, nullptr) << "could not load the " << GetParam() << " build";

    EXPECT_EQ (plugin->getName(), "Veltrane");

    // Both wrappers add a host bypass parameter of their own.
    const auto& parameters = plugin->getParameters();
    const int expected = static_cast<int> (std::size (kParameterNames));
    ASSERT_EQ (parameters.size(), expected + 1);

    juce::StringArray names;
    for (auto* parameter : parameters)
        names.add (parameter->getName (100));
    EXPECT_TRUE (names.contains ("Bypass"));
    names.removeString ("Bypass");

    juce::StringArray wanted (kParameterNames, expected);
    if (juce::String (GetParam()) == "LV2")
    {
        // LV2 names parameters by URI and JUCE's LV2 host lists them sorted.
        names.sort (false);
        wanted.sort (false);
    }
    EXPECT_EQ (names.joinIntoString (", "), wanted.joinIntoString (", "));
}

TEST_P (BuiltPlugin, AcceptsTheSameLayoutsAsThePlugin)
{
    auto plugin = loadPlugin (GetParam());
    ASSERT_NE (plugin, nullptr);

    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    // An LV2 bundle declares fixed ports, the default stereo pair; VST3
    // negotiates and offers the mono layouts as well.
    const bool negotiates = juce::String (GetParam()) == "VST3";
    EXPECT_EQ (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())), negotiates);
    EXPECT_EQ (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())), negotiates);
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::create5point1(), Set::create5point1())));
}

TEST_P (BuiltPlugin, ProcessesABlock)
{
    auto plugin = loadPlugin (GetParam());
    ASSERT_NE (plugin, nullptr);

    plugin->setRateAndBufferSizeDetails (48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (5);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (channel, i, random.nextFloat() - 0.5f);
    const auto input = buffer;

    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        buffer.makeCopyOf (input);
        plugin->processBlock (buffer, midi);
    }

    // Default settings are neutral, so the block comes back unchanged.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (buffer.getSample (channel, i), input.getSample (channel, i), 1.0e-5f);

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, BuiltPlugin, ::testing::Values ("VST3", "LV2"));
