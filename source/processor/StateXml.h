#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/** The XML of the host's saved state: the parameter tree under the root
    "Parameters", with the impulse-response path as its "irPath" attribute
    and the receiver settings as a last child "OSCConfig". Neither of those
    two ever lives in the parameter tree itself. */
namespace StateXml
{
/** The root's tag, which is also the parameter tree's type. */
inline const juce::Identifier kRootType { "Parameters" };

/** The state to save: a copy of the parameter tree, the path when a
    response is loaded (empty otherwise) and the port. Null when the tree
    cannot be written. */
std::unique_ptr<juce::XmlElement> write (const juce::ValueTree& parameterTree, const juce::String& irPath, int port);

/** What a saved state restores, each part on its own: a part that is
    missing or unusable leaves the others. */
struct Contents
{
    /** One PARAM per parameter and nothing else: each found by its id like
        the framework does, limited to its range, the default when missing
        or not a finite number. They come in the order of the instance's own
        tree, whatever the order saved, so that what is restored saves the
        same bytes again. */
    juce::ValueTree parameterTree;
    /** An absolute path saved with the state, not yet checked on disk. */
    std::optional<juce::File> impulseResponse;
    /** The port of the first "OSCConfig" (case ignored), read like atoi but
        saturated at the int range; the default port when it has none. */
    std::optional<int> port;
};

/** Null when the element is not a saved state (another root tag).
    `currentTree` is the parameter tree the instance holds now: its PARAM
    order is the order restored; a parameter it lacks follows in the order
    of `parameters`. */
std::optional<Contents> read (const juce::XmlElement& root, const juce::ValueTree& currentTree,
                              const juce::Array<juce::AudioProcessorParameter*>& parameters, int defaultPort);
} // namespace StateXml
