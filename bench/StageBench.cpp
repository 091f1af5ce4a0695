#include "BenchSupport.h"
#include "common/X11Errors.h"
#include "stage/StageComponent.h"

#include <benchmark/benchmark.h>

namespace
{
/** Flips the output peak of every slot each tick, as 64 playing instances
    do, so that every meter moves. */
class PeakMover : private juce::Timer
{
public:
    explicit PeakMover (DepthGroup::GroupFile& fileToMove)
        : file (fileToMove)
    {
    }
    ~PeakMover() override { stopTimer(); }

    void start() { startTimerHz (StageComponent::kRefreshHz); }

private:
    void timerCallback() override
    {
        loud = ! loud;
        for (int i = 0; i < DepthGroup::kNumSlots; ++i)
            DepthGroup::store (file.slots[i].outputPeak, loud ? 0.9f : 0.05f * static_cast<float> (i % 8));
    }

    DepthGroup::GroupFile& file;
    bool loud = false;
};

// Veltrane Stage in a window, with all 64 slots claimed by live owners
// (this process holds their locks) in eight groups: what the process
// spends, as a share of one core, while nothing changes, and while every
// member's meter moves.
void stageOnScreen (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("no X display: run under xvfb-run -a (make bench does when DISPLAY is unset)");
        return;
    }
    X11Errors::ignore();

    const juce::TemporaryFile groupFile (".shm");
    DepthGroup::SharedGroupMemory members;
    if (! members.open (groupFile.getFile().getFullPathName().toRawUTF8()))
    {
        state.SkipWithError ("cannot make the group file");
        return;
    }
    for (int i = 0; i < DepthGroup::kNumSlots; ++i)
    {
        auto& slot = members.file()->slots[i];
        DepthGroup::store (slot.active, 1u);
        DepthGroup::store (slot.owner, std::uint64_t { 0x10000ull } + static_cast<std::uint64_t> (i));
        DepthGroup::store (slot.groupNumber, 1 + i % 8);
        DepthGroup::store (slot.outputPeak, 0.25f);
        members.lockSlot (i);
    }

    StageComponent stage (groupFile.getFile().getFullPathName().toStdString());
    juce::DocumentWindow window ("Veltrane Stage", juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setContentNonOwned (&stage, false);
    window.centreWithSize (1280, 800);
    window.setVisible (true);

    PeakMover mover (*members.file());
    if (state.range (0) != 0)
        mover.start();

    // Mapping the window and the first full paint are not the steady state.
    BenchSupport::runMessageLoop (1000);
    const auto share = BenchSupport::measureCoreShare (state, BenchSupport::runMessageLoop);
    state.counters["core_percent"] = share.process;
    state.counters["message_thread_percent"] = share.thisThread;
    window.clearContentComponent();
}
} // namespace

BENCHMARK (stageOnScreen)
    ->ArgName ("meters_moving")
    ->Arg (0)
    ->Arg (1)
    ->Iterations (3)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
