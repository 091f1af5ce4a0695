/*
 * Tests the saved state format and how restore treats good, unusual and damaged blocks. A save is
 * the framework's XML-in-binary block: a four-byte tag, a little-endian length, then UTF-8 XML
 * with a Parameters root. That root holds 23 PARAM children followed by an OSCConfig child
 * carrying the receiver port. The tests require byte-identical saves after any restore and
 * acceptance of reordered or lower-case input. They also require defaults for missing or
 * non-finite values, and that damaged, truncated or deeply nested blocks leave every value finite,
 * or unchanged when refused. The last test drives SafeXml directly: nestingDepth reports element
 * depth or -1, and parse refuses more than 32 levels.
 */
#include "helpers/TestHelpers.h"
#include "processor/ParameterLayout.h"
#include "processor/SafeXml.h"
#include "processor/StateBlock.h"

#include <algorithm>
#include <cstring>
#include <random>

using namespace TestHelpers;

namespace
{
juce::MemoryBlock saveState (VeltraneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The framework's reader returns null if the block cannot be unwrapped.
std::unique_ptr<juce::XmlElement> savedXml (VeltraneProcessor& processor)
{
    const auto block = saveState (processor);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

void restore (VeltraneProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Wraps hand-written XML the way a save does, so tests can feed restore any document they like.
juce::MemoryBlock blockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// The raw bytes as a string, so EXPECT_EQ compares whole blocks and prints them when they differ.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

/** Every parameter but "group" (which would join a group) to a value of its own. */
void setRandomValues (VeltraneProcessor& processor, juce::int64 seed)
{
    juce::Random random (seed);
    for (auto* parameter : processor.getParameters())
        if (dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID != ParameterLayout::IDs::group)
            parameter->setValueNotifyingHost (random.nextFloat());
}

// Plain values in ParameterLayout's ID order, so two instances or two moments can be compared as
// whole vectors.
std::vector<float> allPlainValues (VeltraneProcessor& processor)
{
    std::vector<float> values;
    for (const auto& id : ParameterLayout::allParameterIds())
        values.push_back (ParameterValues::getPlainValue (processor.parameters, id));
    return values;
}
} // namespace

TEST (State, FreshSaveHasTheWrappedXmlLayout)
{
    VeltraneProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();

    // At least the 8-byte header plus the terminating byte.
    ASSERT_GT (size, 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // Bytes 4 to 7 hold the XML length, little-endian. It equals the size minus 9: 8 header bytes
    // plus one trailing zero, which the next check finds as the last byte.
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    // The text starts right after the header. It is a declaration, then the root on the same line,
    // with neither a carriage return nor a newline anywhere.
    const juce::String text (reinterpret_cast<const char*> (bytes + 8), length);
    EXPECT_TRUE (text.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters)")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = savedXml (processor);
    EXPECT_FALSE (xml->hasAttribute ("irPath"));
    // 23 PARAM children plus OSCConfig as child 23, and no irPath on the root in a fresh save.
    EXPECT_EQ (xml->getNumChildElements(), 24);
    int params = 0;
    for (auto* child : xml->getChildIterator())
        params += child->hasTagName ("PARAM") ? 1 : 0;
    EXPECT_EQ (params, 23);
    EXPECT_EQ (xml->getChildElement (23)->getTagName(), "OSCConfig");
    EXPECT_EQ (xml->getChildElement (23)->getStringAttribute ("port"), "9002");
    EXPECT_EQ (xml->getChildByAttribute ("id", "mix")->getStringAttribute ("value"), "100.0");
}

TEST (State, RoundTripRestoresEveryParameter)
{
    VeltraneProcessor original;
    juce::Random random (7);
    for (auto* parameter : original.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());

    VeltraneProcessor restored;
    restore (restored, saveState (original));
    // Exact float equality: a save and restore must not round any value.
    EXPECT_EQ (allPlainValues (restored), allPlainValues (original));
}

TEST (State, SavingWhatWasRestoredGivesTheSameBytes)
{
    // Hosts compare state blocks to tell whether a project has changed.
    for (const juce::int64 seed : { 0, 11 })
    {
        SCOPED_TRACE (seed == 0 ? "defaults" : "changed values");
        VeltraneProcessor source;
        if (seed != 0)
            setRandomValues (source, seed);
        const auto saved = saveState (source);

        VeltraneProcessor other;
        restore (other, saved);
        // Both restoring into a different instance and restoring into the one that saved must give
        // the same bytes back.
        EXPECT_EQ (bytesOf (saveState (other)), bytesOf (saved)) << "restored into another instance";

        restore (source, saved);
        EXPECT_EQ (bytesOf (saveState (source)), bytesOf (saved)) << "restored into the same instance";
    }
}

TEST (State, ParamsInAnyOrderAreSavedInTheInstancesOwnOrder)
{
    VeltraneProcessor source;
    setRandomValues (source, 5);
    const auto saved = saveState (source);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);

    std::vector<const juce::XmlElement*> params;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        params.push_back (child);
    ASSERT_EQ (params.size(), 23u);

    // Reversed and shuffled copies of the PARAM list. The ASSERT_NE rules out the seeded shuffle
    // returning the original order.
    const auto reversed = std::vector (params.rbegin(), params.rend());
    auto shuffled = params;
    std::shuffle (shuffled.begin(), shuffled.end(), std::mt19937 (3));
    ASSERT_NE (shuffled, params);

    for (const auto& order : { reversed, shuffled })
    {
        juce::XmlElement reordered ("Parameters");
        for (const auto* param : order)
            reordered.addChildElement (new juce::XmlElement (*param));
        reordered.addChildElement (new juce::XmlElement (*xml->getChildByName ("OSCConfig")));
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (reordered, block);

        VeltraneProcessor restored;
        restore (restored, block);
        // Whatever the input order, the save must equal the original bytes, so saving follows the
        // instance's own parameter order and not the input's.
        EXPECT_EQ (bytesOf (saveState (restored)), bytesOf (saved));
    }
}

TEST (State, RootTagAndPrivateStateRules)
{
    VeltraneProcessor processor;

    // Lower-case root is accepted, and saved back under the proper name.
    restore (processor, blockFromXml (R"(<parameters><PARAM id="depth" value="42.0"/></parameters>)"));
    EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor.parameters, "depth"), 42.0f);
    EXPECT_EQ (savedXml (processor)->getTagName(), "Parameters");

    // Any other root is ignored completely.
    restore (processor, blockFromXml (R"(<State><PARAM id="depth" value="7.0"/><OSCConfig port="1"/></State>)"));
    // Depth stays at 42 and the port at 9002, so neither the PARAM nor the OSCConfig under the
    // foreign root was applied.
    EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor.parameters, "depth"), 42.0f);
    EXPECT_EQ (savedXml (processor)->getChildByName ("OSCConfig")->getStringAttribute ("port"), "9002");

    // irPath and OSCConfig never reach the parameter tree.
    restore (processor, blockFromXml (R"(<Parameters irPath="/nowhere/ir.wav"><PARAM id="depth" value="3.0"/>)"
                                      R"(<oscconfig port="9002"/><OSCConfig port="9002"/></Parameters>)"));
    // copyState gives the processor's parameter tree. Neither the root attribute nor either
    // spelling of OSCConfig may appear in it, yet the next save still has all 24 children.
    const auto tree = processor.parameters.copyState();
    EXPECT_FALSE (tree.hasProperty ("irPath"));
    EXPECT_FALSE (tree.getChildWithName ("OSCConfig").isValid());
    EXPECT_FALSE (tree.getChildWithName ("oscconfig").isValid());
    EXPECT_EQ (savedXml (processor)->getNumChildElements(), 24);
}

TEST (State, MissingOrNonFiniteValuesFallBackToDefaults)
{
    VeltraneProcessor processor;
    // Values are first set away from their defaults so that any fallback is visible.
    setPlain (processor, { { "tilt", 50.0f }, { "depth", 20.0f }, { "room", 20.0f }, { "mix", 20.0f } });

    restore (processor, blockFromXml (R"(<Parameters><PARAM id="depth" value="nan"/>)"
                                      R"(<PARAM id="room" value="1e999"/><PARAM id="mix"/>)"
                                      R"(<PARAM id="size" value="12.5"/></Parameters>)"));

    // tilt is absent, depth is NaN, room overflows to infinity and mix has no value, so all four
    // return to their defaults of 0, 0, 0 and 100. size is finite and is taken as given.
    const std::pair<const char*, float> expected[] = {
        { "tilt", 0.0f }, { "depth", 0.0f }, { "room", 0.0f }, { "mix", 100.0f }, { "size", 12.5f }
    };
    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor.parameters, id), value) << id;
}

TEST (State, HostileBlocksNeverCrashOrLeaveNonFiniteValues)
{
    VeltraneProcessor source;
    juce::Random random (31);
    for (auto* parameter : source.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    // A save with random values, the source of every damaged copy below.
    const auto good = saveState (source);

    VeltraneProcessor processor;
    for (int round = 0; round < 400; ++round)
    {
        juce::MemoryBlock block (good);
        auto* bytes = static_cast<char*> (block.getData());
        // Four kinds of damage in turn: truncation to a random shorter length, one to six
        // single-bit flips, a random byte in the length field, and about one XML byte in fifty
        // replaced.
        switch (round % 4)
        {
            case 0:
                // nextInt(size) yields 0 to size - 1, so the block is always shorter and sometimes
                // empty.
                block.setSize (static_cast<size_t> (random.nextInt (static_cast<int> (good.getSize()))));
                break;
            case 1:
                for (int flips = 1 + random.nextInt (6); flips > 0; --flips)
                    bytes[random.nextInt (static_cast<int> (block.getSize()))] ^=
                        static_cast<char> (1 << random.nextInt (8));
                break;
            case 2:
                // Bytes 4 to 7 are the length field.
                bytes[4 + random.nextInt (4)] = static_cast<char> (random.nextInt (256));
                break;
            default:
                for (size_t i = 8; i < block.getSize(); ++i)
                    if (random.nextInt (50) == 0)
                        bytes[i] = static_cast<char> (random.nextInt (256));
                break;
        }

        const auto before = allPlainValues (processor);
        // StateBlock::read decides beforehand whether the block is readable, and a block it
        // refuses must leave every value as it was.
        const bool readable = StateBlock::read (block.getData(), static_cast<int> (block.getSize())) != nullptr;
        restore (processor, block);

        for (float value : allPlainValues (processor))
        {
            ASSERT_TRUE (std::isfinite (value)) << "round " << round;
        }
        if (! readable)
        {
            ASSERT_EQ (allPlainValues (processor), before) << "a rejected block changed something, round " << round;
        }
    }

    // An empty block, a tag with no length, and a header with zero length followed by one stray
    // byte: each must change nothing.
    for (const auto& tiny :
         { juce::MemoryBlock(), juce::MemoryBlock ("VC2!", 4), juce::MemoryBlock ("VC2!\0\0\0\0x", 9) })
    {
        const auto before = allPlainValues (processor);
        restore (processor, tiny);
        EXPECT_EQ (allPlainValues (processor), before);
    }
}

TEST (State, ChildrenAreScreenedByIdWhateverTheirTag)
{
    // The framework takes a child by its id whatever its tag; a NaN there
    // once crashed the early reflections or made the output NaN for good.
    const char* ids[] = { "depth", "mix",    "room",  "air", "tone",  "early",
                          "late",  "absorp", "scene", "pan", "width", "size" };
    for (const auto* id : ids)
    {
        SCOPED_TRACE (id);
        VeltraneProcessor processor;
        prepare (processor, 48000.0, 512);
        // A NaN under a tag other than PARAM, an unknown element, and a tilt PARAM with no value.
        restore (processor, blockFromXml (juce::String (R"(<Parameters><X id=")") + id +
                                          R"(" value="nan"/><Foreign a="1"/><PARAM id="tilt"/></Parameters>)"));

        auto buffer = makeNoise (2, 4096);
        // After processing 4096 samples in 512-sample blocks, every output sample must be finite.
        processInBlocks (processor, buffer, 512);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));

        // The next save is well formed: one valued PARAM per parameter, then OSCConfig.
        const auto xml = savedXml (processor);
        ASSERT_EQ (xml->getNumChildElements(), 24);
        // Each of the first 23 children must be a PARAM with a finite value attribute.
        for (int i = 0; i < 23; ++i)
        {
            const auto* child = xml->getChildElement (i);
            EXPECT_EQ (child->getTagName(), "PARAM");
            ASSERT_TRUE (child->hasAttribute ("value")) << child->getStringAttribute ("id");
            EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value")));
        }
    }

    // A valid value under a foreign tag is still found, as the framework would.
    VeltraneProcessor processor;
    restore (processor,
             blockFromXml (R"(<Parameters><X id="depth" value="30.0"/><PARAM id="room" value="1e30"/></Parameters>)"));
    EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor.parameters, "depth"), 30.0f);
    // room's 1e30 is finite, so it is accepted rather than refused, and it comes back as 100.
    EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor.parameters, "room"), 100.0f);
}

TEST (State, LengthFieldIsUnsignedAndBoundedByTheBlock)
{
    const auto good = blockFromXml (R"(<Parameters><PARAM id="depth" value="33.0"/></Parameters>)");
    // A length beyond the block is cut to it; a shorter one is all that is
    // read, whatever follows (here the text is cut inside its declaration),
    // and a zero length holds no text: those blocks are refused.
    const std::pair<juce::uint32, float> cases[] = {
        { 0x80000010u, 33.0f }, { 0xffffffffu, 33.0f }, { 0x7fffffffu, 33.0f }, { 10u, 0.0f }, { 0u, 0.0f },
    };
    // An expected depth of 33 means the block was read, and 0, the default, means it was refused.
    // The top-bit lengths would be negative if read as signed, yet they are cut to the block just
    // like 0x7fffffff.
    for (const auto& [length, depth] : cases)
    {
        juce::MemoryBlock block (good);
        // swapIfBigEndian makes the stored bytes little-endian whatever the machine's byte order.
        const auto bytes = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (static_cast<char*> (block.getData()) + 4, &bytes, 4);

        VeltraneProcessor processor;
        restore (processor, block);
        EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor.parameters, "depth"), depth) << length;
    }
}

TEST (State, DeeplyNestedDocumentsAreRefusedBeforeParsing)
{
    VeltraneProcessor processor;
    setPlain (processor, "depth", 12.0f);

    // One valid PARAM, then 50000 unclosed elements. Depth stays at 12 only if the whole block is
    // refused before that PARAM is applied.
    juce::String deep ("<Parameters><PARAM id=\"depth\" value=\"90.0\"/>");
    for (int i = 0; i < 50000; ++i)
        deep << "<a>";
    deep << "</Parameters>";
    const auto utf8 = deep.toStdString();
    juce::MemoryBlock block;
    // A hand-made header of two little-endian words, the second being the text length including
    // its terminating zero, so the block passes the length checks.
    const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian (0x21324356u),
                                     juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (utf8.size() + 1)) };
    block.append (header, sizeof (header));
    block.append (utf8.c_str(), utf8.size() + 1);

    restore (processor, block);
    EXPECT_FLOAT_EQ (ParameterValues::getPlainValue (processor.parameters, "depth"), 12.0f);
}

TEST (SafeXml, NestingIsCountedAsTheParserReadsIt)
{
    struct Case
    {
        const char* text;
        int depth; // -1: refused outright
    };
    // Depth counts elements only: "/>" in text or inside a quoted attribute, comments and
    // processing instructions open or close nothing. For example, the two sibling <a> elements
    // give depth 1. A raw "<" in an attribute, an entity declaration, CDATA and an unterminated
    // quote are refused with -1.
    const Case cases[] = {
        { R"(<?xml version="1.0" encoding="UTF-8"?> <P><A id="x"/><A/></P>)", 2 },
        { "<a><b><c/></b></a>", 3 },
        { "<a>/></a><a>/></a>", 1 },
        { R"(<a x="/>"><b/></a>)", 2 },
        { "<a><!-- </a></a></a> --><b><c></c></b></a>", 3 },
        { "<a><? </a></a> ?><b><c/></b></a>", 3 },
        { R"(<a x="<"><b/></a>)", -1 },
        { R"(<!DOCTYPE a [<!ENTITY e "<b><b>">]><a>&e;</a>)", -1 },
        { "<a><![CDATA[</a>]]></a>", -1 },
        { "<a x='unterminated><b><b><b>", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SafeXml::nestingDepth (c.text), c.depth) << c.text;

    std::string deep;
    for (int i = 0; i <= SafeXml::kMaxDepth; ++i)
        deep += "<a>";
    // kMaxDepth + 1 unclosed levels are refused even though the document is not well formed
    // anyway.
    EXPECT_EQ (SafeXml::parse (deep), nullptr);

    // Well formed either way: 32 levels parse, one more is refused.
    const auto nested = [] (int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<a>";
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text;
    };
    EXPECT_NE (SafeXml::parse (nested (32)), nullptr);
    EXPECT_EQ (SafeXml::parse (nested (33)), nullptr);
    EXPECT_NE (SafeXml::parse ("<a><b/></a>"), nullptr);
    // Bytes that are not valid UTF-8 in an attribute value make parse return null.
    EXPECT_EQ (SafeXml::parse ("<a x=\"\xc0\x80\"/>"), nullptr);
}
