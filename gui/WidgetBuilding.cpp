// The editor's builders: each walks the skin's elements, creates the widget its key names and wires
// the LEDs to their meter taps. Every widget carries its element key as its component ID.
#include "gui/VelmarEditor.h"
#include "gui/WidgetRules.h"

namespace velmar::gui
{
// The gui:: qualifier picks the free function; without it the name would resolve to this member,
// which would call itself without end.
const KnobSpec* VelmarEditor::findKnobSpecForElement (const juce::String& key)
{
    return gui::findKnobSpecForElement (key);
}

// The binding, width and dimmable lists hold raw pointers to lamps that leds owns, so they are
// emptied in the same call and no stale pointer outlives it.
void VelmarEditor::deleteWidgets()
{
    knobs.clear();
    leds.clear();
    vuNeedles.clear();
    vuCoverLayers.clear();
    transformerVisuals.clear();
    buttons.clear();
    selectors.clear();
    levelLedBindings.clear();
    clipLedBindings.clear();
    gainReductionLedBindings.clear();
    widthLeds.clear();
    dimmableLeds.clear();
}

// Creation order is also stacking order, so the buttons come after the lamps and needles they may
// cover. Each widget builder empties its own list first, which lets this run again without
// duplicates.
void VelmarEditor::buildChildren()
{
    buildKnobs();
    buildLEDs();
    buildVUNeedles();
    buildTransformerVisuals();
    buildSelectors();
    buildButtons();
    buildPaintPlan();
}

void VelmarEditor::buildKnobs()
{
    knobs.clear();
    if (! skin.loaded)
        return;

    for (const auto& e : skin.elements)
    {
        const auto* spec = findKnobSpecForElement (e.key);
        if (spec == nullptr)
            continue;
        auto* knob = knobs.add (*this, std::make_unique<VelmarKnob> (apvts, *spec, e), e.getBounds());
        knob->setComponentID (e.key);
        knob->setPreviousValueHooks (previousValueHooks.getPreviousValue, previousValueHooks.setPreviousValue,
                                     previousValueHooks.getBaselineValue, previousValueHooks.setBaselineValue);
    }
}

// Builds the closure that yields one lamp's reading, or an empty function when the plan names no
// tap or the tap is unset now. The closures hold a pointer to the editor's meteringTaps and call
// the tap through it later, so a tap found here must stay set, and the editor alive, as long as
// the binding is in use.
std::function<float()> VelmarEditor::makeLedSource (const LedPlan& plan)
{
    const auto* taps = &meteringTaps;
    // In mono the right channel reads as silence (-120) for peaks and as no reduction (0).
    auto isMono = [taps] { return taps->isStereo && ! taps->isStereo(); };

    if (plan.peakTap != nullptr)
    {
        const auto tap = plan.peakTap;
        if (! (taps->*tap))
            return {};
        // With -6 on the left and -2 on the right, louder reads -2; in mono it reads -6 and
        // channel 1 is not asked.
        switch (plan.channel)
        {
            case PeakChannel::left:
                return [taps, tap] { return (taps->*tap) (0); };
            case PeakChannel::right:
                return [taps, tap, isMono] { return isMono() ? -120.0f : (taps->*tap) (1); };
            case PeakChannel::louder:
                return [taps, tap, isMono]
                {
                    const float left = (taps->*tap) (0);
                    return isMono() ? left : juce::jmax (left, (taps->*tap) (1));
                };
        }
        return {};
    }

    if (plan.stageTap == nullptr || ! (taps->*plan.stageTap))
        return {};

    const auto tap = plan.stageTap;
    // Looked up once: each tick then costs one atomic read.
    const auto* sectionSwitch = apvts.getRawParameterValue (plan.switchId);
    // A switch id the parameter tree does not know gives a null pointer, which counts as off, as
    // does a value below 0.5.
    auto switchedOff = [sectionSwitch] { return sectionSwitch == nullptr || sectionSwitch->load() < 0.5f; };

    if (plan.feed == LedFeed::gainReduction)
    {
        // Each side has its own reduction tap, so the channel matters here only for the mono
        // check: the left ladder goes on reading its tap in mono.
        const bool right = plan.channel == PeakChannel::right;
        return [taps, tap, right, isMono, switchedOff]
        {
            if ((right && isMono()) || switchedOff())
                return 0.0f;
            return (taps->*tap)();
        };
    }

    // Section clip lamps end here. Their taps take no channel, so only the switch can replace the
    // reading, with the same -120 that stands for silence above.
    return [taps, tap, switchedOff] { return switchedOff() ? -120.0f : (taps->*tap)(); };
}

void VelmarEditor::addLed (const SkinElement& e, const LedPlan& plan)
{
    auto* led = leds.add (*this, std::make_unique<VelmarLED> (apvts, e, plan.config), e.getBounds());
    led->setComponentID (e.key);
    if (plan.dimmable)
        dimmableLeds.push_back (led);

    switch (plan.feed)
    {
        case LedFeed::level: levelLedBindings.push_back ({ led, makeLedSource (plan) }); break;
        case LedFeed::clip: clipLedBindings.push_back ({ led, makeLedSource (plan) }); break;
        case LedFeed::gainReduction: gainReductionLedBindings.push_back ({ led, makeLedSource (plan) }); break;
        case LedFeed::width: widthLeds.push_back (led); break;
        case LedFeed::parameter: break;
    }
}

void VelmarEditor::buildLEDs()
{
    // The bindings point at the LEDs about to go.
    levelLedBindings.clear();
    clipLedBindings.clear();
    gainReductionLedBindings.clear();
    widthLeds.clear();
    dimmableLeds.clear();
    leds.clear();
    if (! skin.loaded)
        return;

    for (const auto& e : skin.elements)
        if (const auto plan = planLed (e.key))
            addLed (e, *plan);

    // Clip lamps lie above the other lamps.
    for (auto& binding : clipLedBindings)
        binding.led->toFront (false);
}

void VelmarEditor::buildVUNeedles()
{
    vuNeedles.clear();
    vuCoverLayers.clear();
    if (! skin.loaded)
        return;

    for (const auto& e : skin.elements)
    {
        if (! e.key.contains ("vuneedle-meter"))
            continue;
        // Stays empty when the tap is unset or the key has neither prefix; the needle is built all
        // the same.
        std::function<float()> source;
        // The needle gets a copy of the tap, so unlike the lamps it does not notice a later change
        // to meteringTaps.
        if (e.key.startsWith ("input-") && meteringTaps.getInputVuLevel)
            source = meteringTaps.getInputVuLevel;
        else if (e.key.startsWith ("output-") && meteringTaps.getOutputVuLevel)
            source = meteringTaps.getOutputVuLevel;
        auto* needle = vuNeedles.add (*this, std::make_unique<VelmarVUNeedle> (e, std::move (source), skin.skinName),
                                      e.getBounds());
        needle->setComponentID (e.key);
    }

    // Created after the needles, so the glass lies above them.
    for (const auto& e : skin.elements)
        if (e.key.contains ("vuneedlecover-visualfix"))
            vuCoverLayers.add (*this, std::make_unique<VuNeedleCoverLayer> (e), e.getBounds())->setComponentID (e.key);
}

void VelmarEditor::buildTransformerVisuals()
{
    transformerVisuals.clear();
    if (! skin.loaded)
        return;

    // Walks the fixed key table instead of the skin, so the layers are created in table order
    // whatever order the skin lists them in; a layer the skin lacks is skipped.
    for (const auto& k : transformerVisualKeys())
        if (const auto* e = skin.findElement (k.key))
            transformerVisuals.add (*this, std::make_unique<VelmarTransformerVisual> (apvts, *e, k.modelParamId,
                                                                                     k.driveParamId, k.modelIndex, k.heat),
                                    e->getBounds())
                ->setComponentID (e->key);
}

void VelmarEditor::buildSelectors()
{
    selectors.clear();
    if (! skin.loaded)
        return;

    for (const auto& e : skin.elements)
        if (const auto* spec = findSelectorSpec (e.key))
            selectors.add (*this, std::make_unique<VelmarSelector> (apvts, *spec, e), e.getBounds())->setComponentID (e.key);
}

void VelmarEditor::buildButtons()
{
    buttons.clear();
    if (! skin.loaded)
        return;

    for (const auto& e : skin.elements)
    {
        const auto plan = planButton (e.key);
        std::unique_ptr<VelmarButton> button;
        switch (plan.action)
        {
            case ButtonPlan::Action::none:
                // Skips the rest of this pass as well as the switch, so a key without a button
                // does not reach the add below with a null pointer.
                continue;
            case ButtonPlan::Action::toggleSkin:
                // Switching skins deletes this very button: run it from the message loop, after
                // the click has left the button's own handler.
                button = std::make_unique<VelmarButton> (e, [safe = safeThis]
                {
                    juce::MessageManager::callAsync ([safe]
                    {
                        // The editor may be closed before the message arrives; the safe pointer is
                        // then null and nothing happens.
                        if (auto* editor = safe.getComponent())
                            editor->toggleSkin();
                    });
                });
                break;
            case ButtonPlan::Action::toggleGuide:
                button = std::make_unique<VelmarButton> (e, [this]
                {
                    if (guidePopup != nullptr)
                        guidePopup->toggleVisible();
                });
                break;
            case ButtonPlan::Action::parameter:
                button = std::make_unique<VelmarButton> (apvts, e, plan.mode, plan.paramId, plan.choiceIndex);
                break;
        }
        auto* added = buttons.add (*this, std::move (button), e.getBounds());
        added->setComponentID (e.key);
        // Raised one by one, so of two overlapping buttons the later element lies on top; false
        // leaves the keyboard focus alone.
        added->toFront (false);
    }
}
} // namespace velmar::gui
