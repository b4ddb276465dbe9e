/*
 * Turns a choice parameter into a knob with one angle per position, stepped by dragging or by the
 * wheel. Both inputs read the current choice, let stepChoice() find the neighbour by angle and
 * send it through sendIndex(), inside a host gesture that a drag holds from press to release. The
 * display goes the other way: parameterChanged() raises a flag, refreshFromParameter() takes it
 * and repaints, and paint() reads the index afresh.
 */
#include "gui/widgets/VelmarSelector.h"

#include <algorithm>
#include <numeric>

namespace velmar::gui
{
namespace
{
    // Only the first eight angles take part in stepping.
    constexpr int maximumPositions = 8;

    int roundedChoice (const juce::AudioParameterChoice& choice)
    {
        // The cast goes through the base class because AudioParameterChoice declares its
        // getValue() private.
        return juce::roundToInt (choice.convertFrom0to1 (static_cast<const juce::RangedAudioParameter&> (choice).getValue()));
    }
} // namespace

VelmarSelector::VelmarSelector (juce::AudioProcessorValueTreeState& state, const SelectorSpec& selectorSpec,
                                const SkinElement& skinElement)
    : apvts (state), spec (selectorSpec), element (skinElement)
{
    parameter = apvts.getParameter (spec.paramId);
    rawValue = apvts.getRawParameterValue (spec.paramId);
    apvts.addParameterListener (spec.paramId, this);

    setInterceptsMouseClicks (true, false);
    setPaintingIsUnclipped (true);

    // Set before the timer starts, so the first refresh does not see a difference that is not
    // there.
    shownIndex = currentIndex();
    refreshTimer.startTimerHz (refreshHz);
}

VelmarSelector::~VelmarSelector()
{
    refreshTimer.stopTimer();
    apvts.removeParameterListener (spec.paramId, this);
}

juce::AudioParameterChoice* VelmarSelector::choiceParameter() const
{
    return dynamic_cast<juce::AudioParameterChoice*> (parameter);
}

int VelmarSelector::currentIndex() const
{
    if (rawValue == nullptr)
        return 0;
    const int index = juce::roundToInt (rawValue->load());
    // With no angles this is -1, and the limits below still return 0.
    const int last = (int) spec.angles.size() - 1;
    return juce::jmax (0, juce::jmin (index, last));
}

// Steps through the positions in order of angle, not of index. For angles 30, -30, 0 the order is
// 1, 2, 0, so one step up from index 2 gives index 0. Equal angles keep their index order.
int VelmarSelector::stepChoice (const std::vector<float>& angles, int current, int step, bool clamp)
{
    const int m = juce::jmin ((int) angles.size(), maximumPositions);
    if (m < 2)
        return current;

    std::vector<int> order ((size_t) m);
    std::iota (order.begin(), order.end(), 0);
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return angles[(size_t) a] < angles[(size_t) b]; });

    const auto found = std::find (order.begin(), order.end(), current);
    // An index outside the sorted positions is treated as standing at the lowest angle.
    const int position = found != order.end() ? (int) (found - order.begin()) : 0;

    int next = position + step;
    // Without clamping the position wraps. Adding m handles a negative remainder: one step down
    // from position 0 of 5 gives 4.
    if (clamp)
        next = juce::jlimit (0, m - 1, next);
    else
        next = ((next % m) + m) % m;
    return order[(size_t) next];
}

//==============================================================================
void VelmarSelector::parameterChanged (const juce::String&, float)
{
    // Relaxed order is enough because the flag guards no other data; the index is read from its
    // own atomic.
    repaintPending.store (true, std::memory_order_relaxed);
}

void VelmarSelector::refreshFromParameter()
{
    const int index = currentIndex();
    // The exchange stands first so that the flag is cleared even when the index has changed too.
    if (repaintPending.exchange (false, std::memory_order_relaxed) || index != shownIndex)
    {
        shownIndex = index;
        repaint();
    }
}

//==============================================================================
void VelmarSelector::sendIndex (int index)
{
    if (auto* choice = choiceParameter())
    {
        const int n = choice->choices.size();
        // A single choice has nothing to select and would divide by zero. Index 2 of five choices
        // is sent as 0.5.
        if (n > 1)
            choice->setValueNotifyingHost ((float) juce::jlimit (0, n - 1, index) / (float) (n - 1));
    }
}

void VelmarSelector::mouseDown (const juce::MouseEvent& e)
{
    pressedLeftHalf = e.x < getWidth() / 2;
    pressY = e.y;
    startIndex = currentIndex();
    dragging = true;

    // Opened at the press, so all steps of one drag form a single gesture; mouseUp() ends it.
    if (parameter != nullptr)
        gesture.begin (*parameter);
}

void VelmarSelector::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const int d = e.y - pressY;
    if (std::abs (d) < pixelsPerStep)
        return;

    // Turns clockwise when dragged down on the right or up on the left, as if gripped at the press.
    const bool down = d >= 0;
    const int step = (down != pressedLeftHalf) ? 1 : -1;

    auto* choice = choiceParameter();
    if (! spec.angles.empty() && choice != nullptr && choice->choices.size() > 1 && gesture.isOpen())
    {
        const int c = roundedChoice (*choice);
        // With fewer than four positions the drag stops at the ends; with four or more it goes
        // round.
        const int next = stepChoice (spec.angles, c, step, spec.angles.size() < 4);
        if (next != c)
            sendIndex (next);
    }

    // Moved on even when no step was possible. One event gives at most one step, however far it
    // travelled.
    pressY = e.y; // each further 50 pixels from here give one more step
}

void VelmarSelector::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    if (! gesture.isOpen())
        return;

    // A drag that ends on another position sends its rounded index once more before the gesture
    // closes.
    if (currentIndex() != startIndex)
        if (auto* choice = choiceParameter())
            sendIndex (roundedChoice (*choice));
    gesture.end();
}

void VelmarSelector::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A horizontal scroll or a trackpad's momentum tail carries no vertical movement: it must not
    // switch the model. A drag already holds the parameter's gesture.
    if (wheel.deltaY == 0.0f || dragging)
        return;

    auto* choice = choiceParameter();
    if (spec.angles.empty() || choice == nullptr || choice->choices.size() < 2)
        return;

    const int c = roundedChoice (*choice);
    // The wheel wraps whatever the number of positions, unlike a drag.
    const int next = stepChoice (spec.angles, c, wheel.deltaY > 0.0f ? 1 : -1, false);
    if (next == c)
        return;

    // The unchanged case has returned already, so the host gets no empty gesture.
    choice->beginChangeGesture();
    sendIndex (next);
    choice->endChangeGesture();
}

//==============================================================================
void VelmarSelector::paint (juce::Graphics& g)
{
    if (! element.image.isValid() || spec.angles.empty())
        return;

    const float angle = spec.angles[(size_t) juce::jlimit (0, (int) spec.angles.size() - 1, currentIndex())];

    const int w = element.width, h = element.height;
    const int hx = (int) ((float) w * 0.5f);
    const int hy = (int) ((float) h * 0.3f);
    // The component is taken to be the element plus half its width on both sides: an element 100
    // wide in a component 300 wide gives a scale of 1.5. The same scale is used vertically, so the
    // image keeps its proportions.
    const int total = w + 2 * hx;
    const float f = total > 0 ? (float) getWidth() / (float) total : 1.0f;

    const float ox = (float) hx * f, oy = (float) hy * f;
    // Rotation comes last, about the pivot in component coordinates, so the offset has to be added
    // to the pivot as well.
    const auto transform = juce::AffineTransform::scale (f, f)
                               .translated (ox, oy)
                               .rotated (angle * 0.017453292f,
                                         (float) w * f * element.pivotX + ox, (float) h * f * element.pivotY + oy);
    g.drawImageTransformed (element.image, transform, false);
}
} // namespace velmar::gui
