#include "ParameterCache.h"

#include "ParameterLayout.h"

namespace IDs = ParameterLayout::IDs;

ParameterCache::ParameterCache (juce::AudioProcessorValueTreeState& state)
    : inputGain (state.getRawParameterValue (IDs::inputGain)),
      outputGain (state.getRawParameterValue (IDs::outputGain)),
      mix (state.getRawParameterValue (IDs::mix)),
      depth (state.getRawParameterValue (IDs::depth)),
      room (state.getRawParameterValue (IDs::room)),
      size (state.getRawParameterValue (IDs::size)),
      air (state.getRawParameterValue (IDs::air)),
      tone (state.getRawParameterValue (IDs::tone)),
      early (state.getRawParameterValue (IDs::early)),
      late (state.getRawParameterValue (IDs::late)),
      glue (state.getRawParameterValue (IDs::glue)),
      dampen (state.getRawParameterValue (IDs::dampen)),
      pan (state.getRawParameterValue (IDs::pan)),
      width (state.getRawParameterValue (IDs::width)),
      tilt (state.getRawParameterValue (IDs::tilt)),
      scene (state.getRawParameterValue (IDs::scene)),
      irMix (state.getRawParameterValue (IDs::irMix)),
      group (state.getRawParameterValue (IDs::group)),
      oversampling (state.getRawParameterValue (IDs::oversampling)),
      absorp (state.getRawParameterValue (IDs::absorp)),
      depthEnable (state.getRawParameterValue (IDs::depthEnable)),
      spaceEnable (state.getRawParameterValue (IDs::spaceEnable)),
      characterEnable (state.getRawParameterValue (IDs::characterEnable))
{
}
