// veltrane-screenshot: renders the plug-in window off-screen, at its
// defaults and with the settings panel open, into PNG files.

#include "common/CommandLine.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <cstdio>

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
} // namespace

int main (int argc, char* argv[])
{
    const auto arguments = CommandLine::argumentsOf (argc, argv);
    const bool helpAsked = arguments.size() == 1 && CommandLine::asksForHelp (arguments);
    if (arguments.size() != 1 || helpAsked)
    {
        std::fputs ("Usage: veltrane-screenshot OUTPUT_FOLDER\n"
                    "Writes editor.png (defaults) and editor-settings.png (settings panel open).\n",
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

    if (! written)
    {
        CommandLine::printError (kTool, "cannot write the PNG files in " + folder.getFullPathName());
        return 1;
    }

    std::printf ("%s\n%s\n", plain.getFullPathName().toRawUTF8(), settings.getFullPathName().toRawUTF8());
    return 0;
}
