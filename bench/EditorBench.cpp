#include "BenchSupport.h"
#include "common/X11Errors.h"
#include "editor/PluginEditor.h"
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using BenchSupport::runMessageLoop;

/** Moves the depth knob's parameter back and forth once per editor tick, as
    automation would, so the editor has something to repaint every tick. */
class DepthMover : private juce::Timer
{
public:
    explicit DepthMover (juce::AudioProcessorValueTreeState& state)
        : parameters (state)
    {
    }
    ~DepthMover() override { stopTimer(); }

    void start (int intervalMs) { startTimer (intervalMs); }

private:
    void timerCallback() override
    {
        up = ! up;
        ParameterValues::setPlainValue (parameters, "depth", up ? 60.0f : 40.0f);
    }

    juce::AudioProcessorValueTreeState& parameters;
    bool up = false;
};

enum class Content
{
    emptyWindow, // a bare component of the editor's size: the framework's own cost of a window
    idleEditor,
    editorWithAKnobMoving,
};

// A prepared instance and a window of the editor's size on the desktop, as
// the Standalone shows it, with the message loop running: what the process
// spends as a share of one core, and how much of that is the message thread's.
void openWindow (benchmark::State& state, Content content)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("no X display: run under xvfb-run -a (make bench does when DISPLAY is unset)");
        return;
    }

    X11Errors::ignore();

    VeltraneProcessor processor { BenchSupport::environment() };
    BenchSupport::prepare (processor, 2);
    std::unique_ptr<juce::Component> shown;
    if (content == Content::emptyWindow)
    {
        shown = std::make_unique<juce::Component>();
        shown->setSize (VeltraneEditor::kWidth, VeltraneEditor::kHeight);
    }
    else
    {
        shown.reset (processor.createEditorIfNeeded());
    }

    juce::DocumentWindow window ("Veltrane", juce::Colours::black,
                                 juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton);
    window.setContentNonOwned (shown.get(), true);
    window.centreWithSize (window.getWidth(), window.getHeight());
    window.setVisible (true);

    DepthMover mover (processor.parameters);
    if (content == Content::editorWithAKnobMoving)
        mover.start (VeltraneEditor::kTimerIntervalMs);

    // Mapping the window, the first full paint and loading the fonts are not
    // the steady state being measured.
    runMessageLoop (1000);
    if (! shown->isShowing())
    {
        state.SkipWithError ("the window did not come up on the display");
        return;
    }

    const auto share = BenchSupport::measureCoreShare (state, runMessageLoop);
    state.counters["core_percent"] = share.process;
    state.counters["message_thread_percent"] = share.thisThread;
}

void emptyWindowOnScreen (benchmark::State& state) { openWindow (state, Content::emptyWindow); }
void idleEditorOnScreen (benchmark::State& state) { openWindow (state, Content::idleEditor); }
void editorOnScreenWithAKnobMovingEveryTick (benchmark::State& state)
{
    openWindow (state, Content::editorWithAKnobMoving);
}
} // namespace

BENCHMARK (emptyWindowOnScreen)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (idleEditorOnScreen)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (editorOnScreenWithAKnobMovingEveryTick)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
