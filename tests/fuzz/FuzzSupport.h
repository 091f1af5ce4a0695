#pragma once

// What every fuzz target needs: the framework running, HOME in a temporary
// folder (the targets create instances, which write presets and map the
// group file), and checks that a processed block is finite.

#include "processor/PluginProcessor.h"

#include <cstdint>
#include <cstdlib>

// libFuzzer's entry points, defined by each target.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace FuzzSupport
{
/** Points HOME and XDG_CONFIG_HOME at a fresh temporary folder and starts
    the framework; call once from LLVMFuzzerInitialize. */
void initialise();

/** The temporary HOME made by initialise(). */
juce::File home();

/** Prepares a stereo instance at 48 kHz with 256-sample blocks. */
void prepare (VeltraneProcessor& processor);

/** Runs a few blocks of noise through the instance and aborts if any output
    sample or parameter value is not a finite number. */
void processAndCheck (VeltraneProcessor& processor, int blocks = 3);

/** Aborts with a message when the condition is false: a finding. */
void require (bool condition, const char* what);
} // namespace FuzzSupport
