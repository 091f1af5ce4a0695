#include "presets/PresetFormats.h"

#include <juce_data_structures/juce_data_structures.h>

namespace PresetFormats
{
namespace
{
    // JUCE's LV2 wrapper names its properties after the plug-in's URI.
    const char* const kStateStringSuffix = ":StateString";

    // JUCE's VST3 wrapper marks the end of its private data with this text.
    const char* const kJucePrivateDataIdentifier = "JUCEPrivateData";

    juce::String turtleString (const juce::String& text)
    {
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    void writeChunkId (juce::MemoryOutputStream& out, const char* id) { out.write (id, 4); }
} // namespace

juce::String lv2PresetUri (const juce::String& pluginUri, const juce::String& presetName)
{
    juce::String slug;
    for (const auto character : presetName.toLowerCase())
    {
        if (juce::CharacterFunctions::isLetterOrDigit (character) && character < 128)
            slug += juce::String::charToString (character);
        else if (slug.isNotEmpty() && ! slug.endsWithChar ('-'))
            slug += "-";
    }
    return pluginUri + "/presets/" + slug.trimCharactersAtEnd ("-");
}

juce::String makeLv2Manifest (const std::vector<PresetState>& presets, const juce::String& pluginUri)
{
    juce::String text;
    text << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

    for (const auto& preset : presets)
    {
        text << "\n<" << lv2PresetUri (pluginUri, preset.name) << ">\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
             << "\trdfs:label " << turtleString (preset.name) << " ;\n"
             << "\tstate:state [\n"
             << "\t\t<" << pluginUri << kStateStringSuffix << "> " << turtleString (preset.state.toBase64Encoding())
             << "\n"
             << "\t] .\n";
    }
    return text;
}

juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& pluginState)
{
    juce::MemoryOutputStream out;
    out.write (pluginState.getData(), pluginState.getSize());

    // Laid out as the wrapper's getStateInformation writes it, so a host
    // reads the preset exactly as a state the plug-in saved.
    const auto start = out.getDataSize();
    out.writeInt64 (0);
    juce::ValueTree privateData (kJucePrivateDataIdentifier);
    privateData.setProperty ("Bypass", juce::var (false), nullptr);
    privateData.writeToStream (out);
    out.writeInt64 (static_cast<juce::int64> (out.getDataSize() - start - sizeof (juce::int64)));
    out << kJucePrivateDataIdentifier;
    return out.getMemoryBlock();
}

juce::MemoryBlock makeVst3Preset (const juce::MemoryBlock& componentState, const juce::String& classId)
{
    jassert (classId.length() == 32);

    // Header: id, format version, class id, offset of the chunk list; then
    // the chunks; then the list naming each chunk's offset and size. All
    // numbers are little-endian.
    juce::MemoryOutputStream out;
    writeChunkId (out, "VST3");
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    const auto listOffsetPosition = out.getPosition();
    out.writeInt64 (0);

    const auto chunkOffset = out.getPosition();
    out.write (componentState.getData(), componentState.getSize());

    const auto listOffset = out.getPosition();
    writeChunkId (out, "List");
    out.writeInt (1);
    writeChunkId (out, "Comp");
    out.writeInt64 (chunkOffset);
    out.writeInt64 (static_cast<juce::int64> (componentState.getSize()));

    out.setPosition (listOffsetPosition);
    out.writeInt64 (listOffset);
    return out.getMemoryBlock();
}

juce::String vst3ComponentClassId (juce::uint32 manufacturerCode, juce::uint32 pluginCode)
{
    // DECLARE_CLASS_IID (JuceVST3Component, 0xABCDEF01, 0x9182FAEB, manufacturer, plug-in),
    // printed the way the VST3 SDK prints an ID outside Windows.
    return juce::String::formatted ("%08X%08X%08X%08X", 0xABCDEF01u, 0x9182FAEBu, manufacturerCode, pluginCode);
}
} // namespace PresetFormats
