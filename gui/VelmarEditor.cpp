// The editor window: construction, skin loading and switching, painting of the faceplate and its
// sprites, layout, sizing at the canvas's aspect ratio, the corner grip and the 30 Hz meter feed.
#include "gui/VelmarEditor.h"

#include "presets/ConfigsFolder.h"
#include "processor/DebugLog.h"

#include <cmath>

namespace velmar::gui
{
namespace
{
    // The constructor listens to these ids and the destructor lets them go. A change to one of
    // them raises the repaint flag, so the id of every lit picture must stand here, or its sprite
    // would keep showing the old state until something else repaints the window.
    // "hfsoftclip-model" is in this list but not in the table below, because it is a choice and
    // buildPaintPlan() binds it separately.
    constexpr const char* faceplateParameterIds[] = {
        "filter-sharp", "filter-pretx", "subcomp-soft", "subcomp-postcomp", "hfcomp-soft", "hfcomp-postcomp",
        "hfsoftclip-soft", "hfsoftclip-postcomp", "hfsoftclip-model", "compressor-soft", "eq-sharp", "eq-precomp",
    };

    // Faceplate switches whose lit picture is a sprite of their own, drawn while the switch is on.
    struct LitSprite { const char* key; const char* paramId; };
    // Keys are compared whole. An element whose key is missing here is planned as a plain sprite
    // and so is drawn whatever its switch says.
    constexpr LitSprite litSpriteBindings[] = {
        { "filter-sharp-button", "filter-sharp" },
        { "filter-pretx-button", "filter-pretx" },
        { "subcomp-soft-button", "subcomp-soft" },
        { "subcomp-postcomp-button", "subcomp-postcomp" },
        { "hfcomp-soft-button", "hfcomp-soft" },
        { "hfcomp-postcomp-button", "hfcomp-postcomp" },
        { "hfsoftclip-soft-button", "hfsoftclip-soft" },
        { "hfsoftclip-postcomp-button", "hfsoftclip-postcomp" },
        { "compressor-soft-button", "compressor-soft" },
        { "eq-sharp-button", "eq-sharp" },
        { "eq-precomp-button", "eq-precomp" },
    };

    constexpr const char* skinToggleKey = "output-handle-bonus-skin-click-area";
    // How long after the grip is released a size coming from outside is still held against the
    // width the drag asked for.
    constexpr juce::uint32 cornerDragGraceMs = 400;

    // The guide is laid out on a fixed canvas and shown scaled into the window.
    constexpr int guideWidth = 1388;
    constexpr int guideHeight = 686;

    // Fractions are kept here, while layOutWidgets() rounds to whole pixels because component
    // bounds are integers.
    juce::Rectangle<float> scaled (const SkinElement& e, float scale) noexcept
    {
        return { (float) e.x * scale, (float) e.y * scale, (float) e.width * scale, (float) e.height * scale };
    }

    void drawStretched (juce::Graphics& g, const SkinElement& e, float scale)
    {
        if (e.image.isValid())
            g.drawImage (e.image, scaled (e, scale), juce::RectanglePlacement::stretchToFit);
    }
} // namespace

//==============================================================================
VuNeedleCoverLayer::VuNeedleCoverLayer (const SkinElement& e) : element (e)
{
    setInterceptsMouseClicks (false, false);
}

void VuNeedleCoverLayer::paint (juce::Graphics& g)
{
    if (element.image.isValid())
        g.drawImage (element.image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void VelmarEditor::DimVeil::paint (juce::Graphics& g)
{
    // The cast picks the 0 to 255 overload of withAlpha, so 170 is about two thirds opaque.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 170));
}

//==============================================================================
VelmarEditor::CornerResizeHandle::CornerResizeHandle (VelmarEditor& e, juce::ComponentBoundsConstrainer* c)
    : juce::ResizableCornerComponent (&e, c), colour (juce::Colours::black.withAlpha (0.35f)), editor (&e), constrainer (c)
{
}

namespace
{
    juce::Point<float> screenPositionOf (const juce::MouseEvent& e)
    {
        // Screen coordinates are needed because the grip moves with the window's corner during the
        // drag. A position relative to the grip would shift under a mouse that is standing still.
        return e.eventComponent != nullptr ? e.eventComponent->localPointToGlobal (e.position) : e.position;
    }
} // namespace

void VelmarEditor::CornerResizeHandle::mouseDown (const juce::MouseEvent& e)
{
    // Position and bounds are taken once, and each drag event measures from them, so rounding and
    // clamping in one event don't add up over the next ones.
    dragStartPosition = screenPositionOf (e);
    dragStartBounds = editor->getBounds();
    if (constrainer != nullptr)
        constrainer->resizeStart();
    // From here until the grace period after mouseUp() ends, reportOrCorrectWidth() compares sizes
    // from outside with requestedWidth. It starts at the present width so that a press without
    // movement asks for no change.
    editor->cornerDragging = true;
    editor->requestedWidth = editor->getWidth();
}

void VelmarEditor::CornerResizeHandle::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = screenPositionOf (e);
    // With a start width of 694, a mouse that went from x 1000 to 1050 asks for 744. The floor of
    // 0 keeps a drag far past the top left corner from giving a negative size.
    const int w = juce::jmax (0, juce::roundToInt (p.x - dragStartPosition.x) + dragStartBounds.getWidth());
    const int h = juce::jmax (0, juce::roundToInt (p.y - dragStartPosition.y) + dragStartBounds.getHeight());
    const juce::Rectangle<int> target (dragStartBounds.getX(), dragStartBounds.getY(), w, h);
    {
        // While this flag is set, the resized() call caused by the new bounds counts as the
        // editor's own sizing and its width is passed on for storing. The setter puts the old
        // value back when the block ends.
        const juce::ScopedValueSetter<bool> own (editor->settingOwnSize, true);
        // The four flags stand for top, left, bottom and right. Only the last two are set, so the
        // top left corner stays put while the constrainer applies the limits and the aspect ratio.
        if (constrainer != nullptr)
            constrainer->setBoundsForComponent (editor, target, false, false, true, true);
        else
            editor->setBounds (target);
    }
    // The width is read back rather than taken from the target, because the constrainer may have
    // changed it.
    editor->requestedWidth = editor->getWidth();
}

void VelmarEditor::CornerResizeHandle::mouseUp (const juce::MouseEvent&)
{
    if (constrainer != nullptr)
        constrainer->resizeEnd();
    editor->cornerDragging = false;
    editor->lastCornerDragEndMs = editor->now();
}

void VelmarEditor::CornerResizeHandle::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (colour);
    for (int i = 1; i <= 3; ++i)
    {
        // Each diagonal runs from the bottom edge to the right edge. For a grip of 36 pixels the
        // offsets are 6.12, 15.12 and 24.12. The same offset, taken from the width, serves both
        // edges, so the lines lie at 45 degrees only while the grip is square, as layOutOverlays()
        // makes it.
        const float d = (float) i * w * 0.25f - w * 0.08f;
        g.drawLine (d, h, w, d, juce::jmax (w * 0.1f, 1.5f));
    }
}

//==============================================================================
VelmarEditor::VelmarEditor (juce::AudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& tree,
                            MeteringTaps taps, SkinHooks skinHooksIn, PreviousValueHooks previousValues,
                            PresetBarHooks barHooks, SkinCache* cache, DebugLog* log)
    : juce::AudioProcessorEditor (processorToEdit),
      apvts (tree),
      meteringTaps (std::move (taps)),
      skinHooks (std::move (skinHooksIn)),
      previousValueHooks (std::move (previousValues)),
      skinCache (cache != nullptr ? cache : &ownSkins),
      debugLog (log != nullptr ? *log : DebugLog::getInstance()),
      millisecondClock ([] { return juce::Time::getMillisecondCounter(); }),
      presetBarHooks (std::move (barHooks))
{
    safeThis = this;

    // With no hook, or with a name other than these two, skinName keeps its initial "nevy".
    if (skinHooks.getSelectedSkin)
        if (const auto chosen = skinHooks.getSelectedSkin(); chosen == "amok" || chosen == "nevy")
            skinName = chosen;

    loadGuiControls (findConfigsFolder().getChildFile ("gui_controls.json"));

    // The chosen skin, else "amok"; the name asked for stays, so the toggle and the corner colours
    // still follow the choice.
    if (! loadSkin (skinName))
        skinCache->getOrLoad ("amok", skin);

    for (const auto* id : faceplateParameterIds)
        apvts.addParameterListener (id, this);

    // Only with the log enabled are the other parameters listened to as well. Faceplate ids are
    // left out because they were registered just above. The added ids are remembered, so the
    // destructor removes exactly these without asking the log again.
    if (debugLog.isEnabled())
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (const auto id = ranged->getParameterID(); ! isFaceplateParameter (id))
                {
                    apvts.addParameterListener (id, this);
                    debugListenedIds.add (id);
                }
    }

    buildChildren();

    dimVeil = std::make_unique<DimVeil>();
    dimVeil->setInterceptsMouseClicks (true, false);
    addChildComponent (*dimVeil);

    guidePopup = std::make_unique<VelmarGuidePopup>();
    addChildComponent (*guidePopup);
    // The popup's visibility drives the veil: componentVisibilityChanged() shows and hides it, so
    // code that opens the guide need not know about the veil.
    guidePopup->addComponentListener (this);

    presetBar = std::make_unique<PresetBar> (apvts, presetBarHooks);
    addAndMakeVisible (*presetBar);
    presetBar->toFront (false);

    // Taking the count now makes the timer react only to restores that happen after the editor was
    // opened.
    if (skinHooks.getStateRestoreCount)
        lastRestoreCount = skinHooks.getStateRestoreCount();

    const int storedWidth = skinHooks.getEditorWidth ? skinHooks.getEditorWidth() : 0;
    // A stored width of 0 or less counts as none, and the window then opens at half the canvas
    // width, for example 1000 for a canvas of 2000.
    initialWidth = storedWidth > 0 ? storedWidth : juce::roundToInt ((float) canvasSize().getWidth() * 0.5f);

    cornerHandle = std::make_unique<CornerResizeHandle> (*this, getConstrainer());
    addAndMakeVisible (*cornerHandle);
    cornerHandle->setAlwaysOnTop (true);

    // The second argument turns off JUCE's own corner resizer, since cornerHandle does that work.
    setResizable (true, false);
    // The limits come first because they set minScale, which setEditorWidth() clamps with.
    updateResizeLimits();
    setEditorWidth (initialWidth);
    resized();
    setOpaque (true);

    showFirstReadings();

    // From now on size changes reach the width hook. The timer starts last, when everything its
    // callback uses has been built.
    constructed = true;
    startTimerHz (30);
}

VelmarEditor::~VelmarEditor()
{
    // The callbacks are cut off before any member is destroyed. parameterChanged() may arrive on
    // another thread, so the listeners have to be gone while the flag and the log reference it
    // uses still exist.
    stopTimer();
    for (const auto* id : faceplateParameterIds)
        apvts.removeParameterListener (id, this);
    if (guidePopup != nullptr)
        guidePopup->removeComponentListener (this);
    for (const auto& id : debugListenedIds)
        apvts.removeParameterListener (id, this);
}

bool VelmarEditor::isFaceplateParameter (const juce::String& parameterId)
{
    for (const auto* id : faceplateParameterIds)
        if (parameterId == id)
            return true;
    return false;
}

void VelmarEditor::setMillisecondClock (std::function<juce::uint32()> clock)
{
    millisecondClock = std::move (clock);
}

juce::uint32 VelmarEditor::now() const
{
    // An empty function handed to setMillisecondClock() falls back to the real clock.
    return millisecondClock ? millisecondClock() : juce::Time::getMillisecondCounter();
}

juce::Component* VelmarEditor::getDimVeil() const noexcept { return dimVeil.get(); }
juce::Component* VelmarEditor::getCornerHandle() const noexcept { return cornerHandle.get(); }

juce::Rectangle<int> VelmarEditor::canvasSize() const noexcept
{
    // Without a loaded skin the default size stands in, so the layout and the limits still have a
    // canvas to work from.
    if (skin.loaded)
        return { skin.canvasWidth, skin.canvasHeight };
    return { defaultCanvasWidth, defaultCanvasHeight };
}

//==============================================================================
bool VelmarEditor::loadSkin (const juce::String& name)
{
    if (! skinCache->getOrLoad (name, skin))
        return false;
    // The name changes only after a successful load. The widgets are not touched here, so a caller
    // that already has some must follow with rebuildChildren(), as setSkin() and toggleSkin() do.
    skinName = name;
    return true;
}

void VelmarEditor::setSkin (const juce::String& name)
{
    // Unlike toggleSkin(), this neither passes the choice to the hook nor notifies the host.
    if (name != skinName && loadSkin (name))
        rebuildChildren();
}

void VelmarEditor::toggleSkin()
{
    // Any name other than "nevy" toggles to "nevy". If the load fails, nothing is rebuilt and the
    // stored choice stays as it was.
    const juce::String other = skinName == "nevy" ? "amok" : "nevy";
    if (! loadSkin (other))
        return;
    rebuildChildren();
    if (skinHooks.setSelectedSkin)
        skinHooks.setSelectedSkin (skinName);
    processor.updateHostDisplay();
}

void VelmarEditor::rebuildChildren()
{
    deleteWidgets();
    buildChildren();

    // Widgets built now would lie above the preset bar and take its clicks: raise it again, under
    // the overlays, as on first opening.
    for (juce::Component* c : { (juce::Component*) presetBar.get(), (juce::Component*) dimVeil.get(),
                                (juce::Component*) guidePopup.get(), (juce::Component*) cornerHandle.get() })
        if (c != nullptr)
            c->toFront (false);

    // The new skin may have another canvas size. This call keeps the present width where the
    // limits allow it and derives the height again.
    updateResizeLimits();
    // A direct call is needed because JUCE calls resized() only when the size changes, and the new
    // widgets need their bounds even if it did not.
    resized();
    showFirstReadings();
    repaint();
}

//==============================================================================
void VelmarEditor::buildPaintPlan()
{
    // The plan stores indexes into skin.elements, so it must be built again after each skin
    // change. It also needs leds.areas filled beforehand: an element counts as an LED when its
    // rectangle equals one of those areas, and without them the LED pictures would be painted here
    // too.
    paintPlan.clear();
    if (! skin.loaded)
        return;

    for (size_t i = 0; i < skin.elements.size(); ++i)
    {
        const auto& e = skin.elements[i];
        if (! e.image.isValid())
            continue;
        const auto& key = e.key;

        // This test comes before the others, so a key containing "faceplate" goes to the first
        // paint pass and lies under the sprites wherever it stands in the skin.
        if (key.contains ("faceplate"))
        {
            paintPlan.push_back ({ i, PaintItem::Kind::faceplate, nullptr });
            continue;
        }

        // Elements their widgets draw.
        if (key.contains ("vuneedlecover-visualfix") || key.endsWith ("-knob") || key.contains ("vuneedle-meter")
            || findSelectorSpec (key) != nullptr
            || (key.endsWith ("-visual") && (key.contains ("-cold-") || key.contains ("-warm-") || key.contains ("-hot-")))
            || std::find (leds.areas.begin(), leds.areas.end(), e.getBounds()) != leds.areas.end())
            continue;

        PaintItem item { i, PaintItem::Kind::sprite, nullptr };
        const char* litBy = nullptr;
        for (const auto& lit : litSpriteBindings)
            if (key == lit.key)
            {
                item.kind = PaintItem::Kind::litSwitch;
                litBy = lit.paramId;
            }
        if (key == "hfsoftclip-model-switch")
        {
            item.kind = PaintItem::Kind::litChoice;
            litBy = "hfsoftclip-model";
        }

        if (litBy != nullptr)
        {
            // The pointer is looked up once, so painting needs only an atomic load instead of a
            // search by id.
            item.value = apvts.getRawParameterValue (litBy);
            if (item.value == nullptr)
                continue; // a lit sprite without its parameter is never drawn
        }
        paintPlan.push_back (item);
    }
}

bool VelmarEditor::drawsLitSprite (const PaintItem& item) const noexcept
{
    switch (item.kind)
    {
        // Both lit kinds can use the pointer unchecked because buildPaintPlan() drops those
        // without a parameter. A switch is lit from 0.5 upwards; a choice is lit only at index 1,
        // so 0 and 2 leave it dark.
        case PaintItem::Kind::litSwitch: return item.value->load() >= 0.5f;
        case PaintItem::Kind::litChoice: return juce::roundToInt (item.value->load()) == 1;
        case PaintItem::Kind::faceplate:
        case PaintItem::Kind::sprite: break;
    }
    return true;
}

void VelmarEditor::paint (juce::Graphics& g)
{
    // The constructor declares the editor opaque, so paint() has to cover the whole area,
    // including places no picture reaches.
    g.fillAll (juce::Colour (18, 18, 18));

    if (! skin.loaded)
    {
        g.setColour (juce::Colour (255, 165, 0));
        g.setFont (18.0f);
        g.drawFittedText ("Velmar 212 - skin 'amok' not found", getLocalBounds(), juce::Justification::centred, 2, 0.0f);
        return;
    }

    for (const auto& item : paintPlan)
        if (item.kind == PaintItem::Kind::faceplate)
            drawStretched (g, skin.elements[item.element], scale);

    for (const auto& item : paintPlan)
        if (item.kind != PaintItem::Kind::faceplate && drawsLitSprite (item))
            drawStretched (g, skin.elements[item.element], scale);
}

//==============================================================================
bool VelmarEditor::withinCornerDragGrace() const
{
    // The unsigned difference stays right when the counter wraps. With a drag ending at 4294967200
    // and a present time of 100 it gives 196, which is still within the grace period.
    return cornerDragging || (juce::uint32) (now() - lastCornerDragEndMs) < cornerDragGraceMs;
}

void VelmarEditor::reportOrCorrectWidth()
{
    if (! constructed)
        return; // the constructor's own sizing must never overwrite the stored width

    const int width = getWidth();
    // Only a size the editor did not set itself, arriving during a drag or its grace period, can
    // be a mismatch. With 800 requested, 790 is corrected and not stored, while 798 is within the
    // tolerance and is stored. Outside that period a size from the host is accepted and passed on.
    const bool mismatch = ! settingOwnSize && withinCornerDragGrace() && requestedWidth > 0
                          && std::abs (width - requestedWidth) > 2;

    if (! mismatch)
    {
        if (skinHooks.setEditorWidth && width > 0)
            skinHooks.setEditorWidth (width);
        return;
    }

    // The correction is posted because this runs inside resized(), where setting another size
    // would nest one resize in another. The flag keeps a burst of mismatches to one message, and
    // the safe pointer yields null if the editor is deleted before the message runs.
    if (! pendingWidthPosted)
    {
        pendingWidthPosted = true;
        juce::MessageManager::callAsync ([safe = safeThis]
        {
            if (auto* editor = safe.getComponent())
                editor->applyPendingWidth();
        });
    }
}

void VelmarEditor::applyPendingWidth()
{
    pendingWidthPosted = false;
    // The conditions are checked again because the grace period may have run out, or the width may
    // have been put right, while the message waited.
    if (withinCornerDragGrace() && requestedWidth > 0 && std::abs (getWidth() - requestedWidth) > 2)
        setEditorWidth (requestedWidth);
}

void VelmarEditor::layOutWidgets()
{
    // Works for any WidgetGroup because add() keeps widgets and areas at the same index. A knob
    // area at (100, 200) of 60 by 60 is widened to (70, 192) and 120 by 76, which at scale 0.5
    // gives bounds of (35, 96) and 60 by 38.
    auto place = [this] (auto& group, auto widen)
    {
        for (int i = 0; i < group.size(); ++i)
        {
            const auto r = widen (group.areas[(size_t) i]);
            group[i]->setBounds (juce::roundToInt ((float) r.getX() * scale), juce::roundToInt ((float) r.getY() * scale),
                                 juce::roundToInt ((float) r.getWidth() * scale),
                                 juce::roundToInt ((float) r.getHeight() * scale));
        }
    };
    const auto asIs = [] (juce::Rectangle<int> r) { return r; };

    place (knobs, [] (juce::Rectangle<int> r) { return r.expanded (30, 8); });
    place (leds, asIs);
    place (vuNeedles, [] (juce::Rectangle<int> r) { return r.expanded (80, 80); });
    place (vuCoverLayers, asIs);
    place (transformerVisuals, asIs);
    place (selectors, [] (juce::Rectangle<int> r)
    {
        // The margins are added on both sides, so an area of 40 by 50 becomes 80 by 80.
        return r.expanded ((int) ((float) r.getWidth() * 0.5f), (int) ((float) r.getHeight() * 0.3f));
    });
    place (buttons, asIs);
}

void VelmarEditor::layOutOverlays()
{
    const int width = getWidth();
    const int height = getHeight();

    if (presetBar != nullptr)
    {
        // This is 1 when the window is half the canvas width, the default opening size.
        const float uiScale = scale + scale;
        // At scale 0.5 the bar is 34 high with a margin of 8; at 0.25 the minimums of 28 and 4
        // apply. updateResizeLimits() repeats these sums as 68 and 16 times the scale, so both
        // places must be changed together.
        const int barHeight = juce::jmax (28, juce::roundToInt (uiScale * 34.0f));
        const int margin = juce::jmax (4, juce::roundToInt (uiScale * 8.0f));
        presetBar->setUiScale (uiScale);
        presetBar->setBounds (margin, margin, juce::jmax (200, width - 2 * margin), barHeight);
    }

    if (dimVeil != nullptr)
        dimVeil->setBounds (getLocalBounds());

    if (cornerHandle != nullptr)
    {
        // Up to scale 0.5 the grip stays at 36 pixels, and it reaches 72 at scale 1.
        const int side = juce::jmax (36, juce::roundToInt (scale * 72.0f));
        cornerHandle->setBounds (width - side, height - side, side, side);
        cornerHandle->colour = skinName == "nevy" ? juce::Colours::white.withAlpha (0.3f)
                                                  : juce::Colours::black.withAlpha (0.35f);
    }

    if (guidePopup != nullptr)
    {
        const auto w = (float) width;
        const auto h = (float) height;
        // The smaller ratio makes the whole guide fit. In a window of 1000 by 600 the width
        // decides with about 0.72, and the transform leaves about 53 pixels free above and below.
        // The popup's own bounds stay at the fixed canvas size, so its inner layout does not
        // depend on the window.
        const float s = juce::jmin (h * (1.0f / (float) guideHeight), w * (1.0f / (float) guideWidth));
        guidePopup->setBounds (0, 0, guideWidth, guideHeight);
        guidePopup->setTransform (juce::AffineTransform::scale (s).translated ((w - s * (float) guideWidth) * 0.5f,
                                                                               (h - s * (float) guideHeight) * 0.5f));
    }
}

void VelmarEditor::resized()
{
    // The scale must be set before the two layout calls, which read it. It follows the width
    // alone.
    scale = (float) getWidth() / (float) juce::jmax (1, canvasSize().getWidth());
    reportOrCorrectWidth();
    layOutWidgets();
    layOutOverlays();
}

void VelmarEditor::setEditorWidth (int w)
{
    const auto canvas = canvasSize();
    const int cw = canvas.getWidth();
    const int ch = canvas.getHeight();
    const int minW = juce::roundToInt (juce::jmax (minScale, 0.25f) * (float) cw);
    const int maxW = juce::roundToInt ((float) cw * 1.25f);
    // Widths outside the limits are clamped, 0 and negative ones included. For a canvas of 2000 by
    // 1000 and a minScale of 0.25, a request for 300 gives 500 by 250 and one for 3000 gives 2500
    // by 1250.
    const int width = w < minW ? minW : juce::jmin (w, maxW);
    const int height = juce::roundToInt ((double) width * (double) ch / (double) cw);

    // Recorded even when the size stays the same, so a later comparison uses the clamped width and
    // not the one passed in.
    requestedWidth = width;
    if (width != getWidth() || height != getHeight())
    {
        const juce::ScopedValueSetter<bool> own (settingOwnSize, true);
        setSize (width, height);
        repaint();
    }
}

void VelmarEditor::updateResizeLimits()
{
    const auto canvas = canvasSize();
    const int cw = canvas.getWidth();
    const int ch = canvas.getHeight();

    // The smallest scale at which the skin toggle still lies below the preset bar.
    double found = 0.25;
    if (skin.loaded)
    {
        const auto it = std::find_if (skin.elements.begin(), skin.elements.end(),
                                      [] (const SkinElement& e) { return e.key == skinToggleKey; });
        if (it != skin.elements.end() && it->y > 0)
        {
            const double y = it->y;
            // At scale 0.5 the bar ends at 34 + 8 = 42. If the toggle lies at or below that, a gap
            // of 1 pixel is asked for; otherwise the goal is 1 pixel more than the negative gap at
            // half scale.
            const double target = juce::jmin (y * 0.5 - 42.0, 0.0) + 1.0;
            // Stays at one half if no smaller step reaches the goal. For a toggle at y 100 the
            // goal is 1: scale 0.345 leaves 34.5 - 33.52 = 0.98, too little, and 0.35 leaves 35 -
            // 33.6 = 1.4, so 0.35 is taken.
            found = 0.5;
            for (double s = 0.25; s <= 0.5; s += 0.005)
            {
                const double barBottom = juce::jmax (s * 68.0, 28.0) + juce::jmax (s * 16.0, 4.0);
                if (s * y - barBottom >= target)
                {
                    found = s;
                    break;
                }
            }
        }
    }
    minScale = juce::jmax ((float) found, 0.25f);

    // The upper factor of 1.25 is also used in setEditorWidth(), and the two must agree.
    setResizeLimits (juce::roundToInt ((float) cw * minScale), juce::roundToInt ((float) ch * minScale),
                     juce::roundToInt ((float) cw * 1.25f), juce::roundToInt ((float) ch * 1.25f));
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) cw / (double) ch);

    // Brings the present width within the new limits, or picks half the canvas if the editor has
    // no size yet.
    setEditorWidth (getWidth() > 0 ? getWidth() : juce::roundToInt ((float) cw * 0.5f));
}

//==============================================================================
void VelmarEditor::showFirstReadings()
{
    feedLeds();
    for (int i = 0; i < leds.size(); ++i)
        leds[i]->settle();
}

void VelmarEditor::timerCallback()
{
    feedLeds();

    if (! firstTickDone)
    {
        firstTickDone = true;
        // If something changed the width between construction and the first tick, the opening
        // width is put back, once.
        if (initialWidth > 0 && initialWidth != getWidth())
            setEditorWidth (initialWidth);
    }

    if (skinHooks.getStateRestoreCount && skinHooks.getEditorWidth)
    {
        const auto count = skinHooks.getStateRestoreCount();
        // Any difference counts as a restore. The new count is kept even when no usable width
        // comes with it, so each restore is handled once.
        if (count != lastRestoreCount)
        {
            lastRestoreCount = count;
            if (const int width = skinHooks.getEditorWidth(); width > 0)
                setEditorWidth (width);
        }
    }

    // Reading and clearing in one atomic step loses no change: one that arrives just afterwards
    // raises the flag again for the next tick. Several changes between two ticks cost a single
    // repaint.
    if (faceplateRepaintPending.exchange (false))
    {
        ++faceplateRepaints;
        repaint();
    }
}

void VelmarEditor::feedLeds()
{
    for (auto& binding : levelLedBindings)
        if (binding.led != nullptr && binding.source)
            binding.led->setLevel (binding.source());

    // Without this tap, processing counts as active.
    const bool active = meteringTaps.isProcessingActive ? meteringTaps.isProcessingActive() : true;

    for (auto& binding : clipLedBindings)
        if (binding.led != nullptr)
        {
            // While processing is off, the clip lamps get a fixed low level instead of their
            // source, so an old reading can't keep them lit.
            if (! active)
                binding.led->setLevel (-120.0f);
            else if (binding.source)
                binding.led->setLevel (binding.source());
        }

    for (auto* led : dimmableLeds)
        led->setDimmed (! active);

    for (auto& binding : gainReductionLedBindings)
        if (binding.led != nullptr && binding.source)
            binding.led->setLevel (binding.source());

    if (meteringTaps.getOutputCorrelation && ! widthLeds.empty())
    {
        // Read once, so all width lamps show the same moment.
        const float correlation = meteringTaps.getOutputCorrelation();
        for (auto* led : widthLeds)
            led->setLevel (correlation);
    }
}

void VelmarEditor::parameterChanged (const juce::String& parameterId, float newValue)
{
    debugLog.logParameter (parameterId, newValue);
    // Parameters listened to only for the log end here without causing a repaint.
    if (isFaceplateParameter (parameterId))
        faceplateRepaintPending.store (true);
}

void VelmarEditor::componentVisibilityChanged (juce::Component& component)
{
    if (dimVeil == nullptr || &component != guidePopup.get())
        return;

    if (guidePopup->isVisible())
    {
        dimVeil->setVisible (true);
        // The order matters: the guide is raised after the veil and so ends up above it, and both
        // lie over the preset bar. The corner grip is always on top, so it stays above them and
        // can still be dragged.
        dimVeil->toFront (false);
        guidePopup->toFront (false);
    }
    else
    {
        dimVeil->setVisible (false);
    }
}
} // namespace velmar::gui
