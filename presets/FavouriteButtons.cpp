/*
 * Draws the favourite controls and keeps the state of assign mode. One FavouriteAssignMode is
 * shared by reference: the bar enters, ticks and exits it, while the heart and the slots read it
 * when they paint. Nothing here repaints on a change, so the owner has to call repaint after
 * entering, leaving or ticking the mode.
 */
#include "presets/FavouriteButtons.h"

#include "presets/PresetBarStyle.h"

#include <cmath>

namespace velmar::gui
{
// Expects the mode to be inactive, because exit detaches the listener from the latest target
// alone. A null topLevel still activates the mode, with nothing to listen to.
void FavouriteAssignMode::enter (juce::Component* topLevel, juce::MouseListener& listener)
{
    active = true;
    pulsePhase = 0.0;
    target = topLevel;
    if (topLevel != nullptr)
        topLevel->addMouseListener (&listener, true);
}

bool FavouriteAssignMode::exit (juce::MouseListener& listener)
{
    if (! active)
        return false;
    active = false;
    // The window may have been deleted while the mode lasted; the SafePointer then gives null and
    // there is nothing to detach from.
    if (auto* c = target.getComponent())
        c->removeMouseListener (&listener);
    target = nullptr;
    return true;
}

void FavouriteAssignMode::advancePulse() noexcept
{
    // 42 steps make one cycle, so a 30 Hz timer gives a pulse of 1.4 seconds. The step is below 1,
    // so one subtraction is enough to wrap.
    pulsePhase += 0.02380952380952381;
    if (pulsePhase >= 1.0)
        pulsePhase -= 1.0;
}

float FavouriteAssignMode::pulseAlpha (double phase) noexcept
{
    // Runs from 0.35 to 0.9: phase 0 gives 0.625, 0.25 gives 0.9 and 0.75 gives 0.35.
    return (float) (0.625 + 0.275 * std::sin (2.0 * juce::MathConstants<double>::pi * phase));
}

//==============================================================================
namespace
{
    juce::Rectangle<float> bodyOf (juce::Rectangle<int> bounds)
    {
        return { (float) bounds.getX() + 2.0f, (float) bounds.getY() + 2.0f, (float) juce::jmax (bounds.getWidth() - 4, 0),
                 (float) juce::jmax (bounds.getHeight() - 4, 0) };
    }

    juce::Rectangle<float> outlineOf (juce::Rectangle<float> b)
    {
        // A stroke is centred on its path, so half a pixel of inset keeps a 1-pixel line inside
        // the body: 26 x 16 at (2, 2) becomes 25 x 15 at (2.5, 2.5).
        return { b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f), juce::jmax (b.getHeight() - 1.0f, 0.0f) };
    }
} // namespace

juce::Path makeHeartPath (juce::Rectangle<float> b)
{
    const float x0 = b.getX() + 5.0f, y0 = b.getY() + 5.0f;
    const float w = juce::jmax (b.getWidth() - 10.0f, 0.0f), h = juce::jmax (b.getHeight() - 10.0f, 0.0f);
    const float cx = x0 + 0.5f * w;

    juce::Path heart;
    heart.startNewSubPath (cx, y0 + 0.92f * h);
    // Two mirrored curves run from tip to notch and back. Their control points lie outside the
    // box, yet each side bulges to about 0.47 w from the centre, so the heart stays within its
    // width.
    heart.cubicTo (cx - 0.672f * w, y0 + 0.6f * h, cx - 0.588f * w, y0 - 0.1f * h, cx, y0 + 0.35f * h);
    heart.cubicTo (cx + 0.588f * w, y0 - 0.1f * h, cx + 0.672f * w, y0 + 0.6f * h, cx, y0 + 0.92f * h);
    heart.closeSubPath();
    return heart;
}

HeartButton::HeartButton (const FavouriteAssignMode& mode) : juce::Button ("Heart"), assignMode (mode) {}

void HeartButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto b = bodyOf (getLocalBounds());
    g.setColour (barColours::buttonFill);
    g.fillRoundedRectangle (b, 3.0f);
    if (highlighted || down)
    {
        g.setColour (barColours::buttonFillOn);
        g.fillRoundedRectangle (b, 3.0f);
    }
    g.setColour (barColours::outline);
    g.drawRoundedRectangle (b, 3.0f, 1.0f);

    const auto heart = makeHeartPath (b);
    if (assignMode.isActive())
    {
        g.setColour (barColours::accent);
        g.fillPath (heart);
        g.setColour (barColours::accent.darker (0.3f));
        g.strokePath (heart, juce::PathStrokeType (1.4f));
    }
    else
    {
        g.setColour (barColours::heartOutline);
        g.strokePath (heart, juce::PathStrokeType (1.6f));
    }
}

//==============================================================================
SlotButton::SlotButton (const FavouriteAssignMode& mode, const PresetBarHookCalls& h, int number)
    : juce::Button (juce::String (number)), assignMode (mode), hooks (h), slotNumber (number)
{
}

juce::Colour SlotButton::numberColour() const
{
    return hooks.favouriteSlot (slotNumber).occupied ? barColours::buttonText : barColours::dimText;
}

void SlotButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool occupied = hooks.favouriteSlot (slotNumber).occupied;
    auto fill = occupied ? barColours::slotFillOccupied : barColours::slotFillEmpty;
    if (highlighted || down)
        fill = fill.brighter (0.1f);
    const auto b = bodyOf (getLocalBounds());
    g.setColour (fill);
    g.fillRoundedRectangle (b, 3.0f);

    if (assignMode.isActive())
    {
        g.setColour (barColours::slotPulse.withAlpha (FavouriteAssignMode::pulseAlpha (assignMode.getPulsePhase())));
        g.drawRoundedRectangle (outlineOf (b), 3.0f, 2.0f);
    }
    else
    {
        g.setColour (barColours::slotOutline);
        g.drawRoundedRectangle (outlineOf (b), 3.0f, 1.0f);
    }

    g.setColour (numberColour());
    g.setFont (barFont ((float) scaledSize (0.55 * getHeight(), 1.0, 9)));
    g.drawFittedText (juce::String (slotNumber), getLocalBounds(), juce::Justification::centred, 1);
}
} // namespace velmar::gui
