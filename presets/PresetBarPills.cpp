/*
 * Draws the bar's pills and keeps them in step with their state. A pill first turns its state into
 * a PillLook and a text, then hands both to one shared paint routine. PillToggle reads its button
 * toggle state directly. ChoicePill mirrors its parameter in an atomic index: a click writes the
 * parameter, the listener stores the new index, and a later poll triggers the repaint.
 */
#include "presets/PresetBarPills.h"

#include "presets/PresetBarStyle.h"

namespace velmar::gui
{
juce::Colour pillTextColourOn (juce::Colour fill) noexcept
{
    // Alpha is left out of the sum, so a translucent fill is judged as if opaque. The accent
    // colour comes to about 0.71 and gets black text; linkBlue comes to about 0.39 and gets white.
    const float luma = 0.299f * fill.getFloatRed() + 0.587f * fill.getFloatGreen() + 0.114f * fill.getFloatBlue();
    return luma > 0.55f ? juce::Colour (0xff000000u) : juce::Colour (0xffffffffu);
}

void paintPill (juce::Graphics& g, juce::Rectangle<int> bounds, const PillLook& look, const juce::String& text)
{
    const auto b = juce::Rectangle<float> ((float) bounds.getX() + 2.0f, (float) bounds.getY() + 2.0f,
                                           (float) juce::jmax (bounds.getWidth() - 4, 0),
                                           (float) juce::jmax (bounds.getHeight() - 4, 0));
    const float corner = b.getHeight() / 2.0f;
    g.setColour (look.fill);
    g.fillRoundedRectangle (b, corner);

    g.setColour (look.outline);
    // The half-pixel inset keeps the one-pixel stroke inside the filled body instead of straddling
    // its edge.
    g.drawRoundedRectangle ({ b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f),
                              juce::jmax (b.getHeight() - 1.0f, 0.0f) },
                            corner, 1.0f);

    g.setColour (look.text);
    // The font follows the full bounds, not the inset body: a height of 24 gives 10.08, rounded to
    // 10, and low pills stop at 9.
    g.setFont (barFont ((float) scaledSize (0.42 * bounds.getHeight(), 1.0, 9)));
    g.drawFittedText (text, bounds, juce::Justification::centred, 1);
}

namespace
{
    juce::Colour brightenedWhenTouched (juce::Colour fill, bool touched)
    {
        return touched ? fill.brighter (0.1f) : fill;
    }

    // Both pill kinds draw "off" the same way: the plain button body with a dim text.
    PillLook offLook (bool touched)
    {
        return { brightenedWhenTouched (barColours::buttonFill, touched), barColours::outline, barColours::dimText };
    }

    PillLook colouredLook (juce::Colour colour, bool touched)
    {
        // Brightening comes before the text colour is picked, so the text suits the fill actually
        // painted. The outline keeps the colour at its original alpha.
        const auto fill = brightenedWhenTouched (colour.withMultipliedAlpha (0.85f), touched);
        return { fill, colour, pillTextColourOn (fill) };
    }
} // namespace

//==============================================================================
PillToggle::PillToggle (const juce::String& label, juce::Colour active)
    : PillToggle (label, label, active)
{
    // The delegated constructor has already set this to true, so it has to be cleared here, after
    // delegation.
    hasOffText = false;
}

PillToggle::PillToggle (const juce::String& on, const juce::String& off, juce::Colour active)
    : juce::Button (on), onText (on), offText (off), activeColour (active), inactiveColour (barColours::buttonFill),
      hasOffText (true)
{
    setClickingTogglesState (true);
}

PillToggle::PillToggle (const juce::String& on, const juce::String& off, juce::Colour active, juce::Colour inactive)
    : PillToggle (on, off, active)
{
    inactiveColour = inactive;
    hasInactiveColour = true;
}

juce::String PillToggle::getShownText() const
{
    return ! getToggleState() && hasOffText ? offText : onText;
}

PillLook PillToggle::getLook (bool touched) const
{
    const bool on = getToggleState();
    // With its own inactive colour, a pill is drawn as coloured in both states and never takes the
    // dim off look.
    if (hasInactiveColour)
        return colouredLook (on ? activeColour : inactiveColour, touched);
    return on ? colouredLook (activeColour, touched) : offLook (touched);
}

void PillToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintPill (g, getLocalBounds(), getLook (highlighted || down), getShownText());
}

//==============================================================================
ChoicePill::ChoicePill (juce::AudioProcessorValueTreeState& tree, const juce::String& id, const juce::StringArray& choiceLabels,
                        const juce::String& textPrefix, std::vector<juce::Colour> choiceColours)
    : juce::Button (choiceLabels.isEmpty() ? juce::String() : choiceLabels[0]), apvts (tree), parameterId (id),
      labels (choiceLabels), prefix (textPrefix), colours (std::move (choiceColours))
{
    // The listener reports only later changes, so the starting index is read here. If the
    // parameter is not found, the index stays 0.
    if (auto* p = apvts.getParameter (parameterId))
        currentIndex.store (juce::roundToInt (p->convertFrom0to1 (p->getValue())));
    paintedIndex = currentIndex.load();
    apvts.addParameterListener (parameterId, this);
}

ChoicePill::~ChoicePill()
{
    // The tree holds a plain pointer to this listener, so it must be removed before the pill is
    // gone. The tree therefore has to outlive the pill.
    apvts.removeParameterListener (parameterId, this);
}

juce::String ChoicePill::getShownText() const
{
    // One load serves both the range check and the lookup; a second load could return an index
    // changed by another thread in between. Out of range, only the prefix is shown.
    const int index = currentIndex.load();
    return juce::isPositiveAndBelow (index, labels.size()) ? prefix + labels[index] : prefix;
}

PillLook ChoicePill::getLook (bool touched) const
{
    const int index = currentIndex.load();
    const auto colour = juce::isPositiveAndBelow (index, (int) colours.size()) ? colours[(size_t) index] : barColours::accent;
    // A choice whose colour equals the plain button body is treated as the off state and gets dim
    // text.
    if (colour.getARGB() == barColours::buttonFill.getARGB())
        return offLook (touched);
    return colouredLook (colour, touched);
}

bool ChoicePill::pollParameter()
{
    const int index = currentIndex.load();
    // Several moves between two polls cost one repaint, and a move away and back costs none.
    if (index == paintedIndex)
        return false;
    paintedIndex = index;
    repaint();
    return true;
}

void ChoicePill::clicked()
{
    auto* p = apvts.getParameter (parameterId);
    if (p == nullptr || labels.size() < 2)
        return;
    const int count = labels.size();
    // The second modulo keeps the result in range even for a negative index: with 3 labels, 2
    // wraps to 0 and -5 gives 2. The index is not stored here; it comes back through
    // parameterChanged.
    const int next = ((currentIndex.load() + 1) % count + count) % count;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 ((float) next));
    p->endChangeGesture();
}

void ChoicePill::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintPill (g, getLocalBounds(), getLook (highlighted || down), getShownText());
}

void ChoicePill::parameterChanged (const juce::String&, float newValue)
{
    // The tree passes the value in the parameter's own range, not 0 to 1, so rounding alone yields
    // the index.
    currentIndex.store (juce::roundToInt (newValue));
}
} // namespace velmar::gui
