/*
 * Builds one section's panel and toggle from its config, binds the toggle to the enable parameter,
 * and sets its ID and tooltip.
 */
#include "editor/SectionControls.h"

namespace QuillmarAudio
{
SectionControls::SectionControls (const SectionConfig& row, juce::AudioProcessorValueTreeState& state)
    : config (row),
      panel (row.title, row.accent),
      toggle ("SectionToggle", row.accent),
      attachment (state, ParameterLayout::idOf (row.enable), toggle)
{
    toggle.setComponentID (ParameterLayout::idOf (row.enable));
    toggle.setTooltip (row.tooltip);
}
} // namespace QuillmarAudio
