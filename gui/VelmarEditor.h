#pragma once

// The plug-in's editor: one skin drawn as a bitmap front panel scaled to the window, the widgets built
// from the skin's element keys, the preset bar across the top, the guide popup with its dimming veil
// and a corner grip. The window keeps the skin's aspect ratio between a quarter (more when the skin
// toggle would sit under the preset bar) and five quarters of the canvas.

#include "gui/GuiConfig.h"
#include "gui/Skin.h"
#include "gui/widgets/VelmarButton.h"
#include "gui/widgets/VelmarGuidePopup.h"
#include "gui/widgets/VelmarKnob.h"
#include "gui/widgets/VelmarLED.h"
#include "gui/widgets/VelmarSelector.h"
#include "gui/widgets/VelmarTransformerVisual.h"
#include "gui/widgets/VelmarVUNeedle.h"
#include "presets/PresetBar.h"
#include "processor/EditorHooks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace velmar
{
class DebugLog;
}

namespace velmar::gui
{
struct LedPlan;

/** One LED the editor's timer feeds, and the reading it passes on (may be empty). */
struct LedBinding
{
    VelmarLED* led = nullptr;
    std::function<float()> source;
};

/** The glass over the VU needles: its element's image stretched over the layer; never takes clicks. */
struct VuNeedleCoverLayer : public juce::Component
{
    explicit VuNeedleCoverLayer (const SkinElement& element);
    ~VuNeedleCoverLayer() override = default;
    void paint (juce::Graphics&) override;

    SkinElement element;
};

/** One of the editor's widget groups: the widgets it owns, each with its element's canvas rectangle
    (the layout widens it for the widgets that draw beyond their element). */
template <typename Widget>
struct WidgetGroup
{
    juce::OwnedArray<Widget> widgets;
    std::vector<juce::Rectangle<int>> areas;

    Widget* add (juce::Component& parent, std::unique_ptr<Widget> widget, juce::Rectangle<int> area)
    {
        auto* w = widgets.add (widget.release());
        areas.push_back (area);
        parent.addAndMakeVisible (w);
        return w;
    }

    void clear()
    {
        widgets.clear();
        areas.clear();
    }

    int size() const noexcept { return widgets.size(); }
    Widget* operator[] (int index) const noexcept { return widgets[index]; }
};

class VelmarEditor : public juce::AudioProcessorEditor,
                     public juce::Timer,
                     public juce::AudioProcessorValueTreeState::Listener,
                     public juce::ComponentListener
{
public:
    /** `debugLog` is where parameter lines go; null for the process-wide log. */
    VelmarEditor (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& apvts, MeteringTaps meteringTaps,
                  SkinHooks skinHooks, PreviousValueHooks previousValueHooks, PresetBarHooks presetBarHooks,
                  SkinCache* skinCache, DebugLog* debugLog = nullptr);
    ~VelmarEditor() override;

    void parentHierarchyChanged() override {}
    void paint (juce::Graphics&) override;
    void resized() override;

    /** 30 Hz: feeds the LEDs, re-applies the opening width once, follows restored widths and repaints
        the faceplate after a change of one of its switches. */
    void timerCallback() override;

    /** May run on any thread, the audio thread included: it only raises a flag and hands the line to
        the debug log, which drops it off the message thread before building anything. */
    void parameterChanged (const juce::String& parameterId, float newValue) override;

    void componentVisibilityChanged (juce::Component&) override;

    void setEditorWidth (int width);
    void updateResizeLimits();
    bool loadSkin (const juce::String& name);
    void setSkin (const juce::String& name);
    void toggleSkin();
    void rebuildChildren();

    void buildChildren();
    void buildKnobs();
    void buildLEDs();
    void buildVUNeedles();
    void buildTransformerVisuals();
    void buildSelectors();
    void buildButtons();

    static bool isFaceplateParameter (const juce::String& parameterId);
    static const KnobSpec* findKnobSpecForElement (const juce::String& key);

    /** The clock the corner-drag grace period is measured on (tests pass the time in). */
    void setMillisecondClock (std::function<juce::uint32()> clock);

    // What the editor shows and owns, for tests and tools.
    const SkinData& getSkin() const noexcept { return skin; }
    const juce::String& getSkinName() const noexcept { return skinName; }
    float getScale() const noexcept { return scale; }
    float getMinScale() const noexcept { return minScale; }
    int getRequestedWidth() const noexcept { return requestedWidth; }
    const WidgetGroup<VelmarKnob>& getKnobs() const noexcept { return knobs; }
    const WidgetGroup<VelmarLED>& getLeds() const noexcept { return leds; }
    const WidgetGroup<VelmarVUNeedle>& getVuNeedles() const noexcept { return vuNeedles; }
    const WidgetGroup<VuNeedleCoverLayer>& getVuCoverLayers() const noexcept { return vuCoverLayers; }
    const WidgetGroup<VelmarTransformerVisual>& getTransformerVisuals() const noexcept { return transformerVisuals; }
    const WidgetGroup<VelmarButton>& getButtons() const noexcept { return buttons; }
    const WidgetGroup<VelmarSelector>& getSelectors() const noexcept { return selectors; }
    const std::vector<LedBinding>& getLevelLedBindings() const noexcept { return levelLedBindings; }
    const std::vector<LedBinding>& getClipLedBindings() const noexcept { return clipLedBindings; }
    const std::vector<LedBinding>& getGainReductionLedBindings() const noexcept { return gainReductionLedBindings; }
    const std::vector<VelmarLED*>& getWidthLeds() const noexcept { return widthLeds; }
    const std::vector<VelmarLED*>& getDimmableLeds() const noexcept { return dimmableLeds; }
    PresetBar* getPresetBar() const noexcept { return presetBar.get(); }
    VelmarGuidePopup* getGuidePopup() const noexcept { return guidePopup.get(); }
    juce::Component* getDimVeil() const noexcept;
    juce::Component* getCornerHandle() const noexcept;
    /** How many faceplate repaints the timer has asked for. */
    int getFaceplateRepaintCount() const noexcept { return faceplateRepaints; }

    /** The dark overlay behind the guide: it takes the clicks meant for anything under it. */
    struct DimVeil : public juce::Component
    {
        void paint (juce::Graphics&) override;
    };

    /** The resize grip. A host may answer a drag with a window of another size; the editor puts it
        back to the size the drag asked for (see applyPendingWidth). */
    struct CornerResizeHandle : public juce::ResizableCornerComponent
    {
        CornerResizeHandle (VelmarEditor& editor, juce::ComponentBoundsConstrainer* constrainer);
        ~CornerResizeHandle() override = default;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        bool hitTest (int, int) override { return true; }
        void paint (juce::Graphics&) override;

        juce::Colour colour;
        VelmarEditor* editor = nullptr;
        juce::ComponentBoundsConstrainer* constrainer = nullptr;
        juce::Rectangle<int> dragStartBounds;
        juce::Point<float> dragStartPosition;
    };

private:
    /** What the faceplate and sprite passes draw, decided once per build. */
    struct PaintItem
    {
        enum class Kind { faceplate, sprite, litSwitch, litChoice };
        size_t element = 0;
        Kind kind = Kind::sprite;
        std::atomic<float>* value = nullptr; // the lit sprite's parameter
    };

    juce::Rectangle<int> canvasSize() const noexcept;
    juce::uint32 now() const;
    bool withinCornerDragGrace() const;
    void applyPendingWidth();
    void reportOrCorrectWidth();
    void layOutWidgets();
    void layOutOverlays();
    void buildPaintPlan();
    bool drawsLitSprite (const PaintItem&) const noexcept;
    void addLed (const SkinElement&, const LedPlan&);
    std::function<float()> makeLedSource (const LedPlan&);
    void deleteWidgets();
    /** Passes the meter readings to the LEDs: level, clip, gain-reduction and width lamps, and the
        section lamps dimmed while processing is off. */
    void feedLeds();
    /** Feeds the LEDs and shows the readings at once, so a panel just built never paints its lamps
        at the LEDs' starting level (0, which lights every level and clip lamp). */
    void showFirstReadings();

    juce::AudioProcessorValueTreeState& apvts;
    MeteringTaps meteringTaps;
    SkinHooks skinHooks;
    PreviousValueHooks previousValueHooks;
    SkinData skin;
    SkinCache ownSkins; // serves an editor that was given no shared cache
    SkinCache* skinCache = nullptr;
    DebugLog& debugLog;
    float scale = 0.5f;
    unsigned int lastRestoreCount = 0;
    bool constructed = false;
    int initialWidth = 0;
    bool firstTickDone = false;
    float minScale = 0.25f;
    bool cornerDragging = false;
    bool settingOwnSize = false;
    bool pendingWidthPosted = false;
    int requestedWidth = 0;
    juce::uint32 lastCornerDragEndMs = 0;
    std::function<juce::uint32()> millisecondClock;

    WidgetGroup<VelmarKnob> knobs;
    WidgetGroup<VelmarLED> leds;
    WidgetGroup<VelmarVUNeedle> vuNeedles;
    WidgetGroup<VuNeedleCoverLayer> vuCoverLayers;
    WidgetGroup<VelmarTransformerVisual> transformerVisuals;
    WidgetGroup<VelmarButton> buttons;
    WidgetGroup<VelmarSelector> selectors;
    juce::String skinName { "nevy" };
    std::unique_ptr<DimVeil> dimVeil;
    std::unique_ptr<CornerResizeHandle> cornerHandle;
    std::unique_ptr<VelmarGuidePopup> guidePopup;
    std::unique_ptr<PresetBar> presetBar;
    PresetBarHooks presetBarHooks;
    std::vector<LedBinding> levelLedBindings;
    std::vector<LedBinding> clipLedBindings;
    std::vector<LedBinding> gainReductionLedBindings;
    std::vector<VelmarLED*> widthLeds;
    std::vector<VelmarLED*> dimmableLeds;
    juce::StringArray debugListenedIds;

    std::vector<PaintItem> paintPlan;
    std::atomic<bool> faceplateRepaintPending { false };
    int faceplateRepaints = 0;

    // Made here, on the message thread, so no other thread ever creates the editor's weak reference.
    juce::Component::SafePointer<VelmarEditor> safeThis;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmarEditor)
};
} // namespace velmar::gui
