// The chain's output for a few fixed settings, compared with a reference
// rendered once by the straightforward per-sample chain (before it was
// restructured for speed). Faster code may round differently, nothing more.
//
// To render the reference again (only after a deliberate change of sound):
//   VELTRANE_WRITE_CHAIN_REFERENCE=1 veltrane-tests --gtest_filter='ChainReference.*'

#include "helpers/TestHelpers.h"

#include <cstdlib>
#include <vector>

using namespace TestHelpers;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrames = 48000;
constexpr int kKeepEvery = 16; // the reference keeps every 16th frame
constexpr int kChangeAt = 12000;

using Settings = std::vector<std::pair<const char*, float>>;

const Settings kCinematicFarField { { "depth", 75 }, { "room", 60 }, { "size", 35 },  { "dampen", 35 },
                                    { "early", 50 }, { "late", 70 }, { "air", 55 },   { "tone", 35 },
                                    { "glue", 45 },  { "pan", 50 },  { "width", 55 }, { "scene", 75 } };

struct ReferenceCase
{
    const char* name;
    int channels;
    int blockSize;
    Settings start;
    Settings atChange; // set before the first block that starts at or after kChangeAt
};

void PrintTo (const ReferenceCase& c, std::ostream* out) { *out << c.name; }

Settings farFieldWith (Settings extra)
{
    auto settings = kCinematicFarField;
    settings.insert (settings.end(), extra.begin(), extra.end());
    return settings;
}

const ReferenceCase kCases[] {
    { "stereo defaults", 2, 512, {}, {} },
    { "stereo far field", 2, 512, kCinematicFarField, {} },
    { "mono far field", 1, 64, kCinematicFarField, {} },
    // Every control glides at once: block values change from block to block,
    // the second air stage and the damping switch on, the side delay grows.
    { "stereo glide",
      2,
      100,
      {},
      farFieldWith ({ { "absorp", 40 }, { "mix", 80 }, { "pan", 30 }, { "inputGain", -3 }, { "outputGain", 2 } }) },
    { "mono glide", 1, 333, farFieldWith ({ { "absorp", 70 } }), { { "depth", 10 }, { "spaceEnable", 0 } } },
};

/** Renders one second of noise and keeps every kKeepEvery-th frame. */
std::vector<float> render (const ReferenceCase& c)
{
    VeltraneProcessor processor;
    for (const auto& [id, value] : c.start)
        setPlain (processor, id, value);
    prepare (processor, kRate, c.blockSize, c.channels, c.channels);

    auto buffer = makeNoise (c.channels, kFrames, 11);
    juce::MidiBuffer midi;
    bool changed = false;
    for (int start = 0; start < kFrames; start += c.blockSize)
    {
        if (! changed && start >= kChangeAt)
        {
            for (const auto& [id, value] : c.atChange)
                setPlain (processor, id, value);
            changed = true;
        }
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), c.channels, start,
                                        juce::jmin (c.blockSize, kFrames - start));
        processor.processBlock (block, midi);
    }

    std::vector<float> kept;
    for (int channel = 0; channel < c.channels; ++channel)
        for (int i = 0; i < kFrames; i += kKeepEvery)
            kept.push_back (buffer.getSample (channel, i));
    return kept;
}

juce::File referenceFile (const ReferenceCase& c)
{
    return juce::File (VELTRANE_TEST_FIXTURES)
        .getChildFile ("chain-reference")
        .getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + ".f32");
}

bool writeRequested() { return std::getenv ("VELTRANE_WRITE_CHAIN_REFERENCE") != nullptr; }
} // namespace

class ChainReference : public testing::TestWithParam<ReferenceCase>
{
};

TEST_P (ChainReference, OutputMatchesTheReferenceWithinRounding)
{
    const auto& c = GetParam();
    const auto output = render (c);
    const auto file = referenceFile (c);

    if (writeRequested())
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (output.data(), output.size() * sizeof (float)));
        GTEST_SKIP() << "reference written to " << file.getFullPathName();
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (file.loadFileAsData (stored)) << file.getFullPathName();
    ASSERT_EQ (stored.getSize(), output.size() * sizeof (float));
    const auto* reference = static_cast<const float*> (stored.getData());

    // The noise peaks at 0.5, the output near 1; a few float steps at that
    // level allow for rounding differences carried along by the recursions.
    float largest = 0.0f, worst = 0.0f;
    for (std::size_t i = 0; i < output.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (output[i])) << i;
        worst = std::max (worst, std::abs (output[i] - reference[i]));
        largest = std::max (largest, std::abs (reference[i]));
    }
    EXPECT_LT (worst, 1.0e-6f);
    EXPECT_GT (largest, 0.1f); // the reference is real output, not silence
}

INSTANTIATE_TEST_SUITE_P (Chain, ChainReference, testing::ValuesIn (kCases),
                          [] (const testing::TestParamInfo<ReferenceCase>& param)
                          { return juce::String (param.param.name).replaceCharacter (' ', '_').toStdString(); });
