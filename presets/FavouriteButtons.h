#pragma once

// The heart that switches favourite assign mode, the five numbered slot buttons, and the assign mode
// itself: while it lasts the bar hears every mouse-down in the editor window, and the slots pulse.

#include "presets/PresetBarHookCalls.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmar::gui
{
class FavouriteAssignMode
{
public:
    bool isActive() const noexcept { return active; }
    double getPulsePhase() const noexcept { return pulsePhase; }

    /** Starts assign mode at pulse phase 0; `listener` then hears every mouse-down under `topLevel`. */
    void enter (juce::Component* topLevel, juce::MouseListener& listener);
    /** Ends it and stops listening; false when it was not active. */
    bool exit (juce::MouseListener& listener);
    /** One timer tick of the pulse (about 1/42 of a cycle), wrapped below 1. */
    void advancePulse() noexcept;

    bool isListeningTo (const juce::Component* c) const noexcept { return active && c != nullptr && target == c; }

    /** Outline alpha of a pulsing slot: 0.625 + 0.275 sin(2 pi phase). */
    static float pulseAlpha (double phase) noexcept;

private:
    bool active = false;
    juce::Component::SafePointer<juce::Component> target;
    double pulsePhase = 0.0;
};

/** The heart shape inside a button body, tip at the bottom. */
juce::Path makeHeartPath (juce::Rectangle<float> body);

class HeartButton : public juce::Button
{
public:
    explicit HeartButton (const FavouriteAssignMode& mode);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    const FavouriteAssignMode& assignMode;
};

class SlotButton : public juce::Button
{
public:
    SlotButton (const FavouriteAssignMode& mode, const PresetBarHookCalls& hooks, int slotNumber);
    int getSlotNumber() const noexcept { return slotNumber; }

    /** The colour the number is drawn in: bright for an occupied slot, dim for an empty one. */
    juce::Colour numberColour() const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    const FavouriteAssignMode& assignMode;
    const PresetBarHookCalls& hooks;
    int slotNumber;
};
} // namespace velmar::gui
