// veltrane-stage: the control surface for Veltrane's instance groups. Shows
// which instances sit in which group, where the groups stand and how loud
// each member is, and moves them: positions, mute, trim, interaction, and
// commands for the linked parameters of a whole group.

#include "common/CommandLine.h"
#include "common/X11Errors.h"
#include "editor/Colors.h"
#include "group/SharedGroupMemory.h"
#include "stage/StageComponent.h"

#include <cstdio>

namespace
{
const char* const kTool = "veltrane-stage";
const char* const kUsage = "Usage: veltrane-stage [-h|--help]\n"
                           "\n"
                           "Opens Veltrane Stage, the control surface for the instance groups that share\n"
                           "the group file $HOME/.quillmar_depth_groups.shm: drag a group to place it,\n"
                           "set its mute, trim, interaction and linked values. Ctrl+Z undoes an edit,\n"
                           "Ctrl+Shift+Z redoes it.\n"
                           "\n"
                           "Exit status: 0 when the window was closed, 2 on bad arguments.\n";

/** The application's one window; closing it ends the program. */
class StageWindow : public juce::DocumentWindow
{
public:
    StageWindow()
        : DocumentWindow ("Veltrane Stage", QuillmarAudio::Colors::bgDeep, DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new StageComponent (DepthGroup::getShmFilePath()), false);
        setResizable (true, true);
        setResizeLimits (900, 600, 8192, 8192);
        centreWithSize (1280, 800);
        setVisible (true);
        getContentComponent()->grabKeyboardFocus();
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};
} // namespace

int main (int argc, char* argv[])
{
    const auto arguments = CommandLine::argumentsOf (argc, argv);
    if (arguments.size() == 1 && CommandLine::asksForHelp (arguments))
    {
        std::fputs (kUsage, stdout);
        return 0;
    }
    if (! arguments.isEmpty())
    {
        CommandLine::printUsageError (kTool, "unknown argument '" + arguments[0] + "'");
        return CommandLine::kExitUsage;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    X11Errors::ignore();
    StageWindow window;
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
