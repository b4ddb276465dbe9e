#pragma once

// The key vocabulary that links a skin to the editor's widgets: from an element key alone, which
// widget is built, on which parameter, and which meter tap feeds it. Pure decisions, no components;
// the editor's builders turn them into widgets and LED bindings.

#include "gui/GuiConfig.h"
#include "gui/widgets/VelmarLED.h"
#include "processor/EditorHooks.h"

#include <optional>

namespace velmar::gui
{
/** The knob spec a "-knob" key drives ("eq-midhigh-" keys drive the "eq-mid-" knobs), or null. */
const KnobSpec* findKnobSpecForElement (const juce::String& key);

/** The 43 knob parameter ids, in the order knob keys are matched against them. */
const juce::StringArray& editorKnobParameterIds();

/** What feeds an LED besides its own parameter. */
enum class LedFeed
{
    parameter,     // lit by its parameter; the editor feeds it nothing
    level,         // level ladder: a channel peak
    clip,          // clip lamp: a channel peak or a section's input peak
    gainReduction, // a section's left or right reduction
    width          // correlation ladder
};

/** Which channel of a two-channel peak tap an LED reads. */
enum class PeakChannel
{
    left,
    right,    // -120 (or 0 for a reduction) in mono
    louder    // the larger of the two; the left alone in mono
};

struct LedPlan
{
    LedConfig config;
    LedFeed feed = LedFeed::parameter;
    bool dimmable = false;
    std::function<float (int)> MeteringTaps::*peakTap = nullptr;  // input or output peak by channel
    std::function<float()> MeteringTaps::*stageTap = nullptr;     // a section's peak or reduction
    PeakChannel channel = PeakChannel::left;
    juce::String switchId; // the section switch that silences the reading; empty for none
};

/** The LED a key builds (the first rule that matches), or nothing. */
std::optional<LedPlan> planLed (const juce::String& key);

/** The value of the first "-"-separated token of the key made only of digits, else 0. */
int firstNumberToken (const juce::String& key);

/** The correlation ladder position of a "width-...-led" key; 0 for keys outside the ladder. */
int widthLadderIndex (const juce::String& key);

struct ButtonPlan
{
    enum class Action { none, parameter, toggleSkin, toggleGuide };
    Action action = Action::none;
    int mode = 0; // 0 toggle, 1 select, 2 cycle (parameter buttons)
    juce::String paramId;
    int choiceIndex = 0;
};

/** The click area a key builds (the first rule that matches); Action::none for no button. */
ButtonPlan planButton (const juce::String& key);

/** One transformer glow layer the editor looks for: its key and what it stands for. */
struct TransformerVisualKey
{
    juce::String key, modelParamId, driveParamId;
    int modelIndex = 0, heat = 0;
};

/** All 30 layer keys, side by side, then model, then heat. */
const std::vector<TransformerVisualKey>& transformerVisualKeys();
} // namespace velmar::gui
