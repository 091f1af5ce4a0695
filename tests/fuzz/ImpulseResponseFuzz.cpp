// libFuzzer target for impulse-response files: any bytes written to a file
// with one of the readable extensions, loaded as the editor's load button
// does, then audio through the instance with the response blended in. Run
// with -malloc_limit_mb so that reading more than a file can hold is a finding.

#include "fuzz/FuzzSupport.h"

namespace
{
VeltraneProcessor* processor = nullptr;
const char* const kExtensions[] = { ".wav", ".aiff", ".flac", ".ogg" };
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialise();
    processor = new VeltraneProcessor();
    FuzzSupport::prepare (*processor);
    processor->parameters.getParameter ("irMix")->setValueNotifyingHost (1.0f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    const auto file = FuzzSupport::home().getChildFile (juce::String ("response") + kExtensions[data[0] % 4]);
    file.replaceWithData (data + 1, size - 1);

    processor->loadImpulseResponse (file);

    FuzzSupport::processAndCheck (*processor, 2);
    file.deleteFile();
    return 0;
}
