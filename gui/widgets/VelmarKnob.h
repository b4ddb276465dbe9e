#pragma once

// The rotary control: one skin image turned to its parameter's position, changed by vertical
// dragging, the wheel, typing a value (double-click) and alt-click recall of the previous value.
// Every change it makes is one host gesture. Shift-dragging "input-gain" or "output-gain" moves the
// other one the opposite way.

#include "gui/GuiConfig.h"
#include "gui/Skin.h"
#include "gui/widgets/KnobGestures.h"
#include "gui/widgets/KnobValueEditor.h"
#include "gui/widgets/VelmarValueTooltip.h"
#include "gui/widgets/WidgetClock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace velmar::gui
{
class VelmarKnob : public juce::Component,
                   public juce::Slider::Listener
{
public:
    VelmarKnob (juce::AudioProcessorValueTreeState& apvts, const KnobSpec& spec, const SkinElement& element);
    ~VelmarKnob() override;

    void setPreviousValueHooks (std::function<float (const juce::String&)> getPrevious,
                                std::function<void (const juce::String&, float)> setPrevious,
                                std::function<float (const juce::String&)> getBaseline,
                                std::function<void (const juce::String&, float)> setBaseline);

    /** Replaces the millisecond counter and the change-suppression test (tests step time by hand). */
    void setClock (WidgetClock newClock) { clock = std::move (newClock); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;

    /** The value in the parameter's own units. */
    double getValue() const { return slider.getValue(); }
    /** How far the image is turned from its own orientation, degrees clockwise. */
    float getImageRotationDegrees() const;
    /** The sprite's rectangle in knob coordinates (the margins around it take no clicks). */
    juce::Rectangle<float> getSpriteBounds() const;

    bool isValueEditorOpen() const noexcept { return valueEditor.isOpen(); }
    juce::TextEditor* getValueEditor() const noexcept { return valueEditor.get(); }
    /** The read-out, once it has been shown (it stays owned by the knob). */
    VelmarValueTooltip* getTooltip() const noexcept { return tooltip.get(); }

private:
    float scaleX() const;
    float scaleY() const;
    int readoutTextHeight() const;
    double rangeStart() const { return slider.getMinimum(); }
    double rangeEnd() const { return slider.getMaximum(); }
    double rangeInterval() const { return slider.getInterval(); }
    double snapToInterval (double value, double interval) const;
    /** The value the slider ends up with when set to target. */
    double legalValue (double target) const;
    double proportionOf (double value) const;

    void openDragNotification();
    void closeDragNotification();
    /** Sets the value as one complete gesture; false when the value would not move. */
    bool applyAsGesture (double target, const std::function<void()>& insideGesture = {});

    void togglePreviousValue();
    void openValueEditor();
    void commitValueEditor();
    void closeValueEditor();
    void showValueTooltip();
    void hideValueTooltip();

    KnobSpec spec;
    SkinElement element;
    juce::Slider slider;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    std::unique_ptr<juce::Slider::ScopedDragNotification> dragNotification;
    bool hovered = false;
    bool dragging = false;
    double dragStartValue = 0.0;
    int dragStartY = 0;
    KnobValueEditor valueEditor;
    double editStartValue = 0.0;
    bool closingEditor = false;
    std::unique_ptr<VelmarValueTooltip> tooltip;
    juce::Component::SafePointer<juce::Component> clickWatchTarget;
    PreviousValueBook history;
    bool previousRecorded = false;
    WheelBurst wheel;
    PartnerLink partner;
    WidgetClock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmarKnob)
};
} // namespace velmar::gui
