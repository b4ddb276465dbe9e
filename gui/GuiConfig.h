#pragma once

// The editor's built-in control tables (knob geometry and value formats, selector angles, VU geometry
// per skin) and the optional "gui_controls.json" that overrides them.

#include <juce_core/juce_core.h>

#include <vector>

namespace velmar::gui
{
struct KnobSpec
{
    juce::String paramId;
    juce::String knobName;
    float imageAngleDeg = 0.0f; // where the pointer is drawn in the image, degrees clockwise from up
    float minAngleDeg = 0.0f;
    float maxAngleDeg = 0.0f;
    juce::String suffix;
    int decimals = 0;
    bool isFrequency = false;
};

struct SelectorSpec
{
    juce::String paramId;
    juce::String selectorName;
    std::vector<float> angles; // pointer angle per choice index
};

struct VuGeometry
{
    float minAngleDeg = 0.0f;
    float maxAngleDeg = 135.0f;
    float inputPivotOffsetX = 25.0f;
    float inputPivotOffsetY = 7.0f;
    float outputPivotOffsetX = 25.0f;
    float outputPivotOffsetY = 7.0f;
};

/** Knob angle overrides accumulate for the life of the process; the VU map is replaced by every
    successful read. A missing file or one that is not a JSON object changes nothing. Numbers that
    are not finite are ignored. Message thread only. */
void loadGuiControls (const juce::File& configurationFile);

const KnobSpec* findKnobSpec (const juce::String& parameterId);
const SelectorSpec* findSelectorSpec (const juce::String& elementKey);
VuGeometry getVuGeometry (const juce::String& skinName);

/** The process-wide tables, in their fixed row order. */
const std::vector<KnobSpec>& getKnobSpecs();
const std::vector<SelectorSpec>& getSelectorSpecs();

/** Puts the knob table back to its built-in values and empties the VU map (tests and tools). */
void resetGuiControls();
} // namespace velmar::gui
