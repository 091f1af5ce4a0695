#pragma once

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace BenchSupport
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** The benchmarks' instances exchange no datagrams, so they bind no port; the
    group file and the presets are the ones under the benchmark's own HOME. */
inline ProcessorEnvironment environment()
{
    ProcessorEnvironment environment;
    environment.receiverPort.reset();
    return environment;
}

/** As a host runs an instance, receiver included, but on a port the system
    chooses, so the benchmark never takes a live session's port. */
inline ProcessorEnvironment hostEnvironment()
{
    ProcessorEnvironment environment;
    environment.receiverPort = 0;
    return environment;
}

struct Setting
{
    const char* id;
    float value;
};

// The twelve values of the "Cinematic Far Field" factory preset: a heavy
// setting with every stage of the chain active.
inline const std::vector<Setting> kCinematicFarField {
    { "depth", 75 }, { "room", 60 }, { "size", 35 }, { "dampen", 35 }, { "early", 50 }, { "late", 70 },
    { "air", 55 },   { "tone", 35 }, { "glue", 45 }, { "pan", 50 },    { "width", 55 }, { "scene", 75 },
};

void apply (VeltraneProcessor& processor, const std::vector<Setting>& settings);

/** Sets a mono (1) or stereo (2) layout and prepares at 48 kHz for blocks of
    up to blockSize samples, as a host does. */
void prepare (VeltraneProcessor& processor, int numChannels, int blockSize = kBlock);

/** Times processBlock on fresh noise every block and reports the time per
    sample frame and the real-time factor. */
void timeBlocks (benchmark::State& state, VeltraneProcessor& processor, int numChannels, int blockSize = kBlock);

/** Shown as time per frame ("ns") and as seconds of audio per second of
    work, the real-time factor (shown with a "/s" suffix). */
void reportPerFrame (benchmark::State& state, double framesPerIteration);

/** CPU time used by the whole process so far, every thread included. */
double processCpuSeconds();

/** CPU time used by the calling thread so far. */
double threadCpuSeconds();

/** Shares of one core, in percent. */
struct CoreShare
{
    double process = 0.0;    // every thread of the process
    double thisThread = 0.0; // the calling thread alone
};

/** Calls wait (1000) once per iteration and returns what the process, and
    the calling thread, spent meanwhile as shares of one core. */
CoreShare measureCoreShare (benchmark::State& state, const std::function<void (int milliseconds)>& wait);

/** Runs the message loop on this, the message thread, for the given time.
    Between events it blocks in the queue's poll, as an application's loop
    does, so the loop itself costs nothing while nothing happens. */
void runMessageLoop (int milliseconds);

/** Sleeps a second per iteration and reports, as "core_percent", what the
    whole process spent meanwhile as a share of one core. */
void measureIdleCoreShare (benchmark::State& state);
} // namespace BenchSupport
