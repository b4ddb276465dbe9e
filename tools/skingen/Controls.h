#pragma once

// What the panel shows: the rotary parameters with their ranges and pointer angles, and the layout
// table that places every control of both skins on the 2776 x 1372 canvas.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace velmar::skingen
{
enum class Unit
{
    decibel,
    percent,
    hertz,
    milliseconds,
    ratio,
};

/** One rotary parameter: its range as the host sees it and the pointer angles the editor uses for it
    (degrees clockwise from straight up; the midpoint of the range always points straight up). */
struct KnobParameter
{
    const char* id;
    Unit unit;
    std::vector<float> marks;                                       // values printed on the scale
    float start = 0.0f, end = 1.0f, skew = 1.0f, defaultValue = 0.0f; // the host's, filled in
    float imageAngleDeg = 0.0f, minAngleDeg = 0.0f, maxAngleDeg = 0.0f; // the editor's, filled in

    float toNormalised (float value) const;
    float angleForValue (float value) const;
};

const KnobParameter& knobParameter (const juce::String& id);
juce::String formatMark (const KnobParameter& p, float value);
juce::String unitText (Unit unit);

struct Section
{
    juce::String title;
    juce::String subtitle;
    juce::Rectangle<int> bounds;
    int headerControlsLeft = 0; // the title band's controls start here; the subtitle ends before it
    int dividerY = 0;           // an engraved line between the knobs and the switches; 0 for none
};

struct KnobControl
{
    juce::String key; // element key, "<parameter id>-knob" (or the upper-mid band's "eq-midhigh-" form)
    juce::String parameterId;
    juce::String label;
    juce::Point<float> centre;
    float diameter;
};

struct SelectorControl
{
    juce::String key;
    juce::String parameterId;
    juce::String label;
    juce::Point<float> centre;
    float diameter;
    juce::StringArray choices;     // printed names, in the parameter's choice order
    juce::StringArray clickKeys;   // one click area per choice, same order
    std::vector<float> angles;     // pointer angle per choice
    int defaultIndex;
};

enum class KeyRole
{
    litSwitch, // lit sprite drawn while its switch is on
    radio,     // lamp of one choice, also its click area
    lampKey,   // a key whose lamp is a separate LED element on the same rectangle
    plain,     // click area only; its picture is part of the faceplate
};

struct KeyControl
{
    juce::String key;
    juce::String parameterId;
    juce::String label;
    juce::Rectangle<int> bounds;
    KeyRole role;
    bool defaultOn;
    juce::String ledKey; // lampKey only
};

/** A round illuminated section switch: the click area and the LED share one rectangle. */
struct SectionSwitch
{
    juce::String section;
    juce::Point<int> centre;
    int diameter;
    bool defaultOn;
    juce::String caption;
};

enum class LampKind
{
    clip,
    levelLow,
    levelMid,
    levelHigh,
    reduction,
    phase,
};

struct LampControl
{
    juce::String key;
    juce::Rectangle<int> bounds; // the element: the lamp plus room for its halo
    LampKind kind;
    bool round;
    float previewLevel; // brightness shown in the preview picture
};

/** A printed text on the faceplate. */
struct PlateText
{
    juce::String text;
    juce::Rectangle<float> area;
    juce::Justification justification;
    float height;
    bool bold;
    bool soft;           // printed in the secondary ink
    bool onBand = false; // printed on a section's dark title band
};

struct VuMeter
{
    juce::String side; // "input" or "output"
    juce::Rectangle<int> window;
    juce::Point<int> pivot;
    float needleLength;
    float previewDb;
};

struct TransformerWindow
{
    juce::String side; // "inputtransformer" or "outputtransformer"
    juce::Rectangle<int> bounds;
    int defaultModel;
    float defaultDrive;
};

struct ModelSwitch
{
    juce::Rectangle<int> slot;
    int defaultIndex;
};

struct PhaseMeter
{
    juce::Point<float> centre;
    float radius;
};

struct Badge
{
    juce::Rectangle<int> bounds; // the skin toggle
};

struct Layout
{
    int canvasWidth = 2776, canvasHeight = 1372;
    int reservedTop = 140; // the preset bar lies over this strip
    std::vector<Section> sections;
    std::vector<KnobControl> knobs;
    std::vector<SelectorControl> selectors;
    std::vector<KeyControl> keys;
    std::vector<SectionSwitch> switches;
    std::vector<LampControl> lamps;
    std::vector<PlateText> texts;
    std::vector<VuMeter> meters;
    std::vector<TransformerWindow> transformers;
    ModelSwitch modelSwitch;
    PhaseMeter phaseMeter;
    Badge skinToggle;
    juce::Rectangle<int> brandPlate;
};

/** The one layout both skins share. */
const Layout& panelLayout();

// Meter geometry shared by the needle painter, the faceplate scale and "gui_controls.json".
constexpr float vuMinAngleDeg = -45.0f;
constexpr float vuMaxAngleDeg = 45.0f;
float vuAngleForDb (float db);

/** Transformer model names in choice order, as printed and as used in element keys. */
const juce::StringArray& transformerModels();
} // namespace velmar::skingen
