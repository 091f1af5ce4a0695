// libFuzzer target for a saved state's whole path: any bytes handed to
// setStateInformation, then audio through the instance, then a save that
// must be a well-formed block again.

#include "fuzz/FuzzSupport.h"
#include "processor/StateBlock.h"

#include <cmath>

namespace
{
// The one instance every input goes through, created once and left to the end of the process, so
// each input's state is loaded over whatever the previous input left behind.
VeltraneProcessor* processor = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialise();
    processor = new VeltraneProcessor();
    FuzzSupport::prepare (*processor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Inputs over 1 MiB (1 << 20 bytes) are skipped, which also keeps size well inside the int
    // that setStateInformation takes.
    if (size > (1u << 20))
        return 0;

    processor->setStateInformation (data, static_cast<int> (size));
    FuzzSupport::processAndCheck (*processor, 2);

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    // The save is read back with the StateBlock reader, so whatever state was loaded,
    // getStateInformation must again write a block whose root is a Parameters element.
    const auto xml = StateBlock::read (saved.getData(), static_cast<int> (saved.getSize()));
    FuzzSupport::require (xml != nullptr && xml->hasTagName ("Parameters"), "the save does not read back");

    int params = 0;
    for (auto* child : xml->getChildIterator())
    {
        if (! child->hasTagName ("PARAM"))
            continue;
        ++params;
        FuzzSupport::require (child->hasAttribute ("value") && std::isfinite (child->getDoubleAttribute ("value")),
                              "a saved parameter without a finite value");
    }
    // Comparing the count of PARAM children with the processor's parameter count catches a save
    // that drops or repeats a parameter.
    FuzzSupport::require (params == processor->getParameters().size(), "the save does not hold every parameter once");
    // With N parameters the save must hold N + 1 children, with OSCConfig at index N and last, so
    // every PARAM comes before it.
    FuzzSupport::require (xml->getChildElement (params) != nullptr &&
                              xml->getChildElement (params)->hasTagName ("OSCConfig") &&
                              xml->getNumChildElements() == params + 1,
                          "the save does not end with OSCConfig");
    return 0;
}
