/*
 * Keeps the value in a hidden juce::Slider bound to the parameter, while the component around it
 * draws the image, handles the mouse and shows the read-out. Drag, wheel, typed text and alt-click
 * each work out a target, check through legalValue() that it would move the slider, and set it
 * between a drag start and a drag end. Slider changes, from here or from the host, come back
 * through sliderValueChanged(). History has a fixed order: the previous value is recorded before a
 * change and the baseline after it. While the text field is open the knob also listens to the
 * whole window, so the mouse handlers check which component an event belongs to.
 */
#include "gui/widgets/VelmarKnob.h"

#include <cmath>

namespace velmar::gui
{
namespace
{
    // Canvas pixels the editor adds around the element on each side; they never take clicks.
    constexpr float marginX = 30.0f;
    // The 60 and 16 in scaleX(), scaleY() and hitTest() are twice these margins, so they must
    // change together.
    constexpr float marginY = 8.0f;

    // At this rate 250 pixels cover the whole range.
    constexpr double dragSensitivity = 0.004; // of the span per pixel
    // A tenth of the normal rate: the whole range takes 2500 pixels.
    constexpr double fineDragSensitivity = 0.0004;
    // In the parameter's units. The history hooks carry float while the slider holds double, so
    // togglePreviousValue() compares with this slack instead of testing for equality.
    constexpr double valueTolerance = 0.0001;

    // The mapping must stay symmetrical, so that either knob can lead the other. An empty result
    // means the parameter has no partner.
    juce::String partnerIdFor (const juce::String& id)
    {
        if (id == "input-gain")
            return "output-gain";
        if (id == "output-gain")
            return "input-gain";
        return {};
    }

    juce::RangedAudioParameter* findPartner (juce::AudioProcessorValueTreeState& apvts, const juce::String& id)
    {
        const auto partnerId = partnerIdFor (id);
        return partnerId.isNotEmpty() ? apvts.getParameter (partnerId) : nullptr;
    }
} // namespace

// The class declares history before partner, so history is already constructed when it is passed
// to partner here.
VelmarKnob::VelmarKnob (juce::AudioProcessorValueTreeState& apvts, const KnobSpec& knobSpec, const SkinElement& skinElement)
    : spec (knobSpec),
      element (skinElement),
      partner (findPartner (apvts, knobSpec.paramId), partnerIdFor (knobSpec.paramId), history)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Added without being made visible, so the slider receives no mouse events and this component
    // interprets them itself.
    addChildComponent (slider);

    // An unknown id leaves parameter null and creates no attachment. The slider then keeps its own
    // default range, and legalValue() and proportionOf() fall back to that range.
    parameter = apvts.getParameter (spec.paramId);
    if (parameter != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, spec.paramId, slider);
    // Registered after the attachment is built, so the attachment's initial value does not run
    // sliderValueChanged() during construction.
    slider.addListener (this);

    setInterceptsMouseClicks (true, true);

    valueEditor.onCommit = [this] { commitValueEditor(); };
    // A commit holds closingEditor true while the field is being shut. A cancel raised by that
    // shutting is ignored here, or the field would be closed a second time from inside the first
    // close.
    valueEditor.onCancel = [this] { if (! closingEditor) closeValueEditor(); };
}

VelmarKnob::~VelmarKnob()
{
    // The window may already be gone. The SafePointer is null in that case and there is no
    // listener to remove.
    if (auto* target = clickWatchTarget.getComponent())
        target->removeMouseListener (this);
    clickWatchTarget = nullptr;

    partner.release();
    hideValueTooltip();
    valueEditor.close();
    closeDragNotification(); // the host must not be left with the parameter touched
    slider.removeListener (this);
    // Must follow closeDragNotification(): the attachment turns the slider's drag end into the
    // host's gesture end, so dropping it first would leave the gesture open.
    attachment.reset();
}

void VelmarKnob::setPreviousValueHooks (std::function<float (const juce::String&)> getPrevious,
                                        std::function<void (const juce::String&, float)> setPrevious,
                                        std::function<float (const juce::String&)> getBaseline,
                                        std::function<void (const juce::String&, float)> setBaseline)
{
    // The values passed through these hooks are in the parameter's own units. The baseline is
    // where the knob last left the parameter; the previous value is where alt-click can return to.
    history.setHooks ({ std::move (getPrevious), std::move (setPrevious), std::move (getBaseline), std::move (setBaseline) });
}

//==============================================================================
float VelmarKnob::scaleX() const
{
    // Component width over unscaled width with both margins: an element 100 wide in a component
    // 320 wide gives 320 / 160 = 2.
    const int w = element.width + 60;
    return w > 0 ? (float) getWidth() / (float) w : 1.0f;
}

float VelmarKnob::scaleY() const
{
    const int h = element.height + 16;
    return h > 0 ? (float) getHeight() / (float) h : 1.0f;
}

int VelmarKnob::readoutTextHeight() const
{
    // Follows the horizontal scale only. At scale 0.2 the rounded height would be 6, so the floor
    // of 8 applies.
    return juce::jmax (8, juce::roundToInt (32.0f * scaleX()));
}

juce::Rectangle<float> VelmarKnob::getSpriteBounds() const
{
    const float sx = scaleX(), sy = scaleY();
    return { marginX * sx, marginY * sy, (float) element.width * sx, (float) element.height * sy };
}

double VelmarKnob::snapToInterval (double value, double interval) const
{
    // The grid is counted from the range start, not from zero: with start -60 and interval 0.5,
    // -12.3 lies 95.4 steps up and becomes -12.5. The interval must not be zero. If the span is no
    // whole number of intervals the result can pass the range end, and the slider then limits it.
    return rangeStart() + juce::roundToInt ((value - rangeStart()) / interval) * interval;
}

// Lets callers find out before opening a gesture whether a target would move the value. They
// compare the result with ==, so it has to round just as the slider does.
double VelmarKnob::legalValue (double target) const
{
    // What the slider will hold after setValue: the attachment gives it the parameter's own snapping.
    if (parameter != nullptr)
        return (double) parameter->getNormalisableRange().snapToLegalValue ((float) target);
    return juce::jlimit (rangeStart(), rangeEnd(), target);
}

// Goes through the parameter's own range, so a skewed parameter gives its skewed position. The
// fallback is linear and returns 0 for an empty span.
double VelmarKnob::proportionOf (double value) const
{
    if (parameter != nullptr)
        return (double) parameter->getNormalisableRange().convertTo0to1 ((float) value);
    const double span = rangeEnd() - rangeStart();
    return span > 0.0 ? (value - rangeStart()) / span : 0.0;
}

// Each half of the travel is scaled to its own limit. With limits of -120 and 150 degrees, a
// position of 0.25 gives -60 and 0.75 gives 75; the angle the image already has is then
// subtracted.
float VelmarKnob::getImageRotationDegrees() const
{
    const double v = juce::jlimit (0.0, 1.0, proportionOf (getValue()));
    // The middle of the travel always points straight up, whatever the two limits are.
    const double pointer = v > 0.5 ? (v - 0.5) * 2.0 * spec.maxAngleDeg : spec.minAngleDeg * (1.0 - 2.0 * v);
    return (float) pointer - spec.imageAngleDeg;
}

//==============================================================================
void VelmarKnob::paint (juce::Graphics& g)
{
    if (! element.image.isValid())
        return;

    const float sx = scaleX(), sy = scaleY();
    // Keeps the sizes at 1 or more, so the scale below never divides by zero or collapses the
    // image.
    auto atLeastOne = [] (int n) { return n < 2 ? 1 : n; };
    const int w = atLeastOne (juce::roundToInt ((float) element.width * sx));
    const int h = atLeastOne (juce::roundToInt ((float) element.height * sy));
    const int iw = atLeastOne (element.image.getWidth());
    const int ih = atLeastOne (element.image.getHeight());

    const float ox = marginX * sx, oy = marginY * sy;
    // The order matters: image pixels are scaled to the sprite size, moved past the margin and
    // only then rotated, so the pivot is given in component coordinates. A 100 by 100 sprite with
    // pivot 0.5, 0.5 at scale 1 turns about (80, 58). The factor 0.017453292 converts degrees to
    // radians.
    const auto transform = juce::AffineTransform::scale ((float) w / (float) iw, (float) h / (float) ih)
                               .translated (ox, oy)
                               .rotated (getImageRotationDegrees() * 0.017453292f,
                                         (float) w * element.pivotX + ox, (float) h * element.pivotY + oy);
    g.drawImageTransformed (element.image, transform, false);
}

void VelmarKnob::resized()
{
    slider.setBounds (getLocalBounds());
}

bool VelmarKnob::hitTest (int x, int y)
{
    // JUCE asks a parent's hitTest() before it looks at the children, so the open field must be
    // claimed here or its part over the margins would get no clicks.
    if (auto* ed = valueEditor.get())
        if (ed->getBounds().contains (x, y))
            return true;

    if (element.width + 60 <= 0 || element.height + 16 <= 0)
        return true;

    return getSpriteBounds().contains ((float) x, (float) y);
}

//==============================================================================
void VelmarKnob::openDragNotification()
{
    // The old notification must end before the new one begins, or the host sees nested gestures.
    dragNotification.reset();
    // Construction sends the slider's drag start and destruction its drag end; the attachment
    // passes both on to the host as one gesture.
    dragNotification = std::make_unique<juce::Slider::ScopedDragNotification> (slider);
}

void VelmarKnob::closeDragNotification()
{
    dragNotification.reset();
}

bool VelmarKnob::applyAsGesture (double target, const std::function<void()>& insideGesture)
{
    // Returning before anything is opened spares the host an empty gesture. It also means
    // insideGesture does not run, so callers' baseline updates happen only after a real change.
    if (legalValue (target) == slider.getValue())
        return false;

    closeDragNotification();
    const juce::Slider::ScopedDragNotification gesture (slider);
    // Synchronous, so the parameter already has the new value when insideGesture runs. The gesture
    // stays open until this function returns.
    slider.setValue (target, juce::sendNotificationSync);
    if (insideGesture != nullptr)
        insideGesture();
    return true;
}

//==============================================================================
void VelmarKnob::mouseEnter (const juce::MouseEvent& e)
{
    // Events of other components reach this handler while the knob listens to the window, and they
    // must not count as hovering.
    if (e.eventComponent != this)
        return;
    hovered = true;
    showValueTooltip();
}

void VelmarKnob::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    hovered = false;
    // A drag often leaves the sprite, and the read-out has to stay until mouseUp() decides about
    // it.
    if (! dragging)
        hideValueTooltip();
}

void VelmarKnob::mouseDown (const juce::MouseEvent& e)
{
    // While the field is open the knob watches the whole window: a press anywhere else commits it.
    if (valueEditor.isOpen())
    {
        if (! valueEditor.holds (e.eventComponent))
            commitValueEditor();
        // A press inside the field belongs to the text, and one outside only commits, so neither
        // starts a drag.
        return;
    }

    if (e.eventComponent != this)
        return;

    if (dragging) // a press without the release of the last one: close that gesture first
    {
        dragging = false;
        closeDragNotification();
        partner.release();
    }

    // Returns with dragging still false, so the movement and release that follow this press change
    // nothing.
    if (e.mods.isAltDown())
    {
        togglePreviousValue();
        return;
    }

    dragging = true;
    dragStartValue = getValue();
    dragStartY = e.y;
    // A press alone records no history; mouseDrag() sets this at the first real move.
    previousRecorded = false;
    openDragNotification();
    showValueTooltip();
}

void VelmarKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || e.eventComponent != this)
        return;

    const bool shift = e.mods.isShiftDown();
    const bool linked = shift && partner.available();
    // Shift means fine control only when there is no partner to link. In a range of 0 to 10,
    // dragging 50 pixels up from 5 gives 7 at the normal rate and 5.2 at the fine one.
    const double sensitivity = (shift && ! linked) ? fineDragSensitivity : dragSensitivity;
    const double span = rangeEnd() - rangeStart();

    // Measured from the press, so changing shift mid-drag rescales the whole movement.
    double target = juce::jlimit (rangeStart(), rangeEnd(),
                                  dragStartValue + (double) (dragStartY - e.y) * sensitivity * span);
    if (rangeInterval() > 0.0)
        target = snapToInterval (target, rangeInterval());

    // The partner is engaged with the value from before this move and follows with the value after
    // it, so these calls must stay on either side of setValue(). Letting go of shift ends the link
    // at the next movement.
    if (linked)
        partner.engage (getValue(), true);
    else
        partner.release();

    // Runs once per drag and before setValue(), so alt-click returns to the value at the press and
    // not to a step along the way.
    if (! previousRecorded && legalValue (target) != getValue())
    {
        history.recordPreviousFromBaseline (spec.paramId, dragStartValue);
        previousRecorded = true;
    }

    slider.setValue (target, juce::sendNotificationSync);
    partner.follow (getValue());
    repaint();
}

void VelmarKnob::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;

    // Kept in a local because an alt-press or a double-click may have ended the drag already;
    // their release must not write a baseline.
    const bool wasDragging = dragging;
    dragging = false;
    if (wasDragging && previousRecorded)
        history.setBaseline (spec.paramId, getValue());
    closeDragNotification();
    previousRecorded = false;
    partner.release();

    // mouseExit() left the read-out up during the drag, so it is removed here unless the pointer
    // is still over the sprite.
    if (wasDragging && ! (hovered && hitTest (e.x, e.y)))
        hideValueTooltip();
    repaint();
}

void VelmarKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || clock.suppressed())
        return;

    if (auto* ed = valueEditor.get())
    {
        ed->selectAll();
        ed->grabKeyboardFocus();
        return;
    }

    if (dragging) // the second press of the double-click opened a drag
    {
        // Cleared here so that the release which follows the double-click is not taken for the end
        // of a drag. The gesture is closed as well, since committing the field opens its own.
        dragging = false;
        if (previousRecorded)
            history.setBaseline (spec.paramId, getValue());
        previousRecorded = false;
        closeDragNotification();
        partner.release();
    }

    openValueEditor();
}

void VelmarKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheelDetails)
{
    // While the field is open the knob also hears the window's events, so one notch would arrive
    // twice; a drag already holds the parameter's gesture.
    if (wheelDetails.deltaY == 0.0f || valueEditor.isOpen() || dragging || e.eventComponent != this)
        return;

    const double span = rangeEnd() - rangeStart();
    // A continuous parameter moves in hundredths of its span, so a range of 0 to 10 steps by 0.1.
    const double interval = rangeInterval() > 0.0 ? rangeInterval() : span * 0.01;
    const int steps = wheel.feed (clock.now(), (double) wheelDetails.deltaY, span, interval);
    if (steps == 0)
        return;

    const double before = getValue();
    // Snapping puts the value back on the grid: one step up from 5.04 with interval 0.1 gives
    // 5.14, then 5.1.
    const double target = snapToInterval (juce::jlimit (rangeStart(), rangeEnd(), before + steps * interval), interval);
    if (legalValue (target) == before)
        return; // pinned at an end: nothing to record, no gesture

    // Comes after the test for a pinned value, so a notch that moves nothing records nothing.
    if (wheel.takeFirstChange())
        history.recordPreviousFromBaseline (spec.paramId, before);

    const bool linked = e.mods.isShiftDown() && partner.available();
    if (linked)
        partner.engage (before, false);

    // A linked notch is complete in itself: the partner is engaged before the change, then follows
    // and is released while this knob's gesture is still open.
    applyAsGesture (target, [this, linked]
    {
        history.setBaseline (spec.paramId, getValue());
        if (linked)
        {
            partner.follow (getValue());
            partner.release();
        }
    });
}

//==============================================================================
void VelmarKnob::togglePreviousValue()
{
    const double current = getValue();
    const double baseline = history.baseline (spec.paramId, current);

    double target;
    // If the knob left the parameter at -6 and automation moved it to -2, the target is -6, which
    // is also stored as the previous value.
    if (std::abs (baseline - current) > valueTolerance)
    {
        // Moved since the knob last recorded where it stood (automation, a preset): go back there.
        history.setPrevious (spec.paramId, baseline);
        target = baseline;
    }
    else
    {
        target = history.previous (spec.paramId, current);
        if (std::abs (target - current) <= valueTolerance)
            return;
    }

    // The baseline is read back from the slider, so it holds the snapped value and the next
    // alt-click does not mistake rounding for an outside change.
    applyAsGesture (juce::jlimit (rangeStart(), rangeEnd(), target),
                    [this] { history.setBaseline (spec.paramId, getValue()); });
}

void VelmarKnob::openValueEditor()
{
    // Remembered at opening, so the commit records this value as the previous one even if
    // automation moves the parameter while the user types.
    editStartValue = getValue();
    const auto initial = spec.isFrequency ? juce::String (juce::roundToInt (editStartValue))
                                          : formatKnobNumber (editStartValue, spec.decimals);
    const auto font = knobFont ((float) readoutTextHeight());

    valueEditor.open (*this, initial, font, minimumReadoutWidth (font));
    hideValueTooltip();

    auto* top = getTopLevelComponent();
    if (top != this) // a knob without a parent already hears its own events
    {
        // The second argument includes nested children, so a press on any control in the window
        // can commit the field.
        top->addMouseListener (this, true);
        clickWatchTarget = top;
    }
    repaint();
}

void VelmarKnob::commitValueEditor()
{
    // Shutting the field can raise its callbacks again; closingEditor stops such a second commit.
    if (! valueEditor.isOpen() || closingEditor)
        return;

    closingEditor = true;
    // Text that does not parse leaves the value alone and just closes the field. A number outside
    // the range is limited, so 15 in a range of 0 to 10 becomes 10.
    if (const auto typed = KnobValueEditor::parse (valueEditor.getText()))
    {
        const double target = juce::jlimit (rangeStart(), rangeEnd(), *typed);
        if (legalValue (target) != getValue())
        {
            history.recordPreviousFromBaseline (spec.paramId, editStartValue);
            applyAsGesture (target, [this] { history.setBaseline (spec.paramId, getValue()); });
        }
    }
    closeValueEditor();
}

void VelmarKnob::closeValueEditor()
{
    // Focus is given up while the field still exists, then the field is closed and the window
    // listener removed. closingEditor is cleared only after that, so late callbacks still find it
    // set.
    giveAwayKeyboardFocus();
    valueEditor.close();

    if (auto* target = clickWatchTarget.getComponent())
        target->removeMouseListener (this);
    clickWatchTarget = nullptr;

    closingEditor = false;
    if (hovered)
        showValueTooltip();
    repaint();
}

//==============================================================================
void VelmarKnob::sliderValueChanged (juce::Slider*)
{
    // Once the read-out exists, every change (automation included) brings it back with the new value.
    if (tooltip != nullptr)
        showValueTooltip();
    repaint();
}

void VelmarKnob::showValueTooltip()
{
    if (clock.suppressed())
        return;

    // Created on first use and kept afterwards, since hiding only detaches it.
    if (tooltip == nullptr)
        tooltip = std::make_unique<VelmarValueTooltip>();

    const float s = scaleX();
    const auto font = knobFont ((float) readoutTextHeight());
    // The floors keep the box readable on a small panel: at scale 0.2 the padding would be 3.2 by
    // 1.6 and becomes 4 by 2.
    const float padX = juce::jmax (16.0f * s, 4.0f);
    const float padY = juce::jmax (8.0f * s, 2.0f);
    const float corner = juce::jmax (4.0f * s * 2.6666667f, 1.5f);
    const auto text = VelmarValueTooltip::formatValue (spec, getValue());
    const float width = juce::jmax (font.getStringWidthFloat (text), minimumReadoutWidth (font)) + 2.0f * padX;
    const float height = font.getHeight() + 2.0f * padY;

    // The read-out is a child of the top-level component, so it can extend past the knob. Sprite
    // and limit are both converted to that component's coordinates before placing; the limit is
    // the plug-in editor's area when there is one.
    auto* top = getTopLevelComponent();
    const auto sprite = top->getLocalArea (this, getSpriteBounds().toNearestInt());
    auto limit = top->getLocalBounds();
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        limit = top->getLocalArea (editor, editor->getLocalBounds());

    tooltip->setContent (text, font, corner);
    tooltip->setBounds (VelmarValueTooltip::place (sprite, limit, width, height, s));

    // After hideValueTooltip(), or when the knob has moved to another window, the parent differs
    // and the read-out is added again.
    if (tooltip->getParentComponent() == top)
    {
        tooltip->setVisible (true);
    }
    else
    {
        top->addAndMakeVisible (*tooltip);
        tooltip->setAlwaysOnTop (true);
        tooltip->toFront (false);
    }
}

void VelmarKnob::hideValueTooltip()
{
    if (tooltip == nullptr)
        return;
    if (auto* parent = tooltip->getParentComponent())
        parent->removeChildComponent (tooltip.get());
    tooltip->setVisible (false);
}
} // namespace velmar::gui
