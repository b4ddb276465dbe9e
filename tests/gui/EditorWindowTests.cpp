// The editor window: which skin is shown when the chosen one is missing, switching skins through the
// toggle area, what the faceplate pass paints and skips, repaints and log lines from parameter
// changes on any thread, posted calls outliving the editor, and the guide with its veil.
#include "tests/gui/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmar::gui
{
namespace
{
    using guitest::EditorHarness;
    using guitest::ScopedResources;
    using guitest::SkinFolderBuilder;

    // Each sprite gets a solid colour of its own, so one probed pixel tells which element was
    // painted there. Probes compare exactly, so a sprite added at a probed place needs a colour
    // different from the faceplate's.
    const auto faceplateColour = juce::Colour (80, 80, 80);
    const auto litColour = juce::Colour (220, 30, 30);
    const auto switchColour = juce::Colour (30, 200, 60);
    const auto decorColour = juce::Colour (40, 60, 230);

    /** "amok" with a faceplate of its own colour, and "nevy" (when asked for) with the toggle. */
    void writeSkins (const juce::File& skins, bool withNevy)
    {
        // The two faceplates differ in width, 1000 against 800, so at half size the editor is 500
        // or 400 pixels wide and its width shows which skin was laid out.
        SkinFolderBuilder (skins, "amok", 1000, 500)
            .element ("faceplate", 0, 0, 1000, 500, juce::Colours::white)
            .element ("output-handle-bonus-skin-click-area", 900, 420, 60, 40)
            .write();
        // Without this folder the harness's default choice, "nevy", cannot be loaded, which is how
        // the tests reach the fallback.
        if (withNevy)
            SkinFolderBuilder (skins, "nevy")
                .element ("faceplate", 0, 0, 800, 400, faceplateColour)
                .element ("output-handle-bonus-skin-click-area", 700, 300, 40, 20)
                .write();
    }

    // Alpha is forced to full so that comparisons look at red, green and blue alone, whatever
    // pixel format the image has.
    juce::Colour pixel (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).withAlpha ((juce::uint8) 255);
    }

    /** The editor's own painting, without its children. */
    juce::Image paintOnly (VelmarEditor& editor)
    {
        // The image starts cleared to black, so a place the editor leaves unpainted reads as black
        // and not as leftover memory. It has the editor's size, so probes are in editor pixels,
        // after the skin's scaling.
        juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        editor.paint (g);
        return image;
    }

    // The cast is to a reference, so a handle of another type throws std::bad_cast and fails the
    // test instead of giving a meaningless colour.
    juce::Colour cornerColourOf (VelmarEditor& editor)
    {
        return dynamic_cast<VelmarEditor::CornerResizeHandle&> (*editor.getCornerHandle()).colour;
    }
} // namespace

TEST (EditorSkinChoice, MissingChosenSkinShowsAmokAndKeepsTheChoice)
{
    // Both ways of loading skins must behave alike. Resources and harness are built anew in each
    // round, so the list of saved skins starts empty both times.
    for (const bool withCache : { true, false })
    {
        SCOPED_TRACE (withCache ? "with the cache" : "loading on its own");
        const ScopedResources resources;
        writeSkins (resources.skins(), false);
        EditorHarness harness;
        auto& editor = harness.open (withCache);

        ASSERT_TRUE (editor.getSkin().loaded);
        EXPECT_EQ (editor.getSkin().skinName, "amok");
        // Two names are kept apart here: getSkin().skinName is the skin on show, getSkinName() the
        // one asked for. They differ for as long as the fallback is in use.
        EXPECT_EQ (editor.getSkinName(), "nevy") << "the fallback does not change the choice";
        // The handle's colour follows the chosen name, not the skin on show: "amok" is visible
        // both here and after the toggle, yet the colour is white now and black once "amok" is
        // also the choice.
        EXPECT_EQ (cornerColourOf (editor), juce::Colours::white.withAlpha (0.3f));
        EXPECT_EQ (editor.getWidth(), 500) << "sized from the skin on show";

        editor.toggleSkin(); // "nevy" was asked for, so the toggle goes to "amok" and reloads it
        EXPECT_EQ (editor.getSkinName(), "amok");
        EXPECT_EQ (harness.savedSkins, juce::StringArray ("amok"));
        EXPECT_EQ (cornerColourOf (editor), juce::Colours::black.withAlpha (0.35f));

        // A toggle whose target cannot be loaded must leave the choice, the skin on show and the
        // saved setting as they were, so the list still holds the one entry from the first toggle.
        editor.toggleSkin(); // "nevy" is still missing: nothing changes
        EXPECT_EQ (editor.getSkinName(), "amok");
        EXPECT_EQ (editor.getSkin().skinName, "amok");
        EXPECT_EQ (harness.savedSkins.size(), 1);
    }
}

TEST (EditorSkinChoice, OnlyTheTwoSkinNamesAreTakenFromTheProcessor)
{
    const ScopedResources resources;
    // Both skins exist, so a result of "nevy" comes from rejecting the stored name and not from a
    // missing folder.
    writeSkins (resources.skins(), true);
    for (const auto* stored : { "amok", "nevy", "Amok", "../amok", "" })
    {
        EditorHarness harness;
        harness.selectedSkin = stored;
        auto& editor = harness.open();
        // The comparison is case-sensitive: "Amok" and the path "../amok" both count as unknown
        // and give "nevy", so a stored value cannot lead the loader out of the skins folder.
        const juce::String expected = juce::String (stored) == "amok" ? "amok" : "nevy";
        EXPECT_EQ (editor.getSkinName(), expected) << stored;
        EXPECT_EQ (editor.getSkin().skinName, expected) << stored;
    }
}

TEST (EditorSkinChoice, WithoutAnySkinOnlyTheMessageIsPainted)
{
    const ScopedResources resources;
    EditorHarness harness;
    auto& editor = harness.open();

    EXPECT_FALSE (editor.getSkin().loaded);
    // With no faceplate to take a size from, the editor falls back to 1388 x 686, the same size as
    // the guide's canvas.
    EXPECT_EQ (editor.getWidth(), 1388);
    EXPECT_EQ (editor.getHeight(), 686);
    // Sizes cannot be negative, so a sum of zero proves that each of the seven lists is empty.
    EXPECT_EQ (editor.getKnobs().size() + editor.getLeds().size() + editor.getButtons().size() + editor.getSelectors().size()
                   + editor.getVuNeedles().size() + editor.getVuCoverLayers().size() + editor.getTransformerVisuals().size(),
               0);
    EXPECT_NE (editor.getPresetBar(), nullptr);

    const auto image = paintOnly (editor);
    int orange = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = pixel (image, x, y);
            // The range accepts strong orange. Glyph edges blended into the dark background may
            // fall outside it, so the count is a lower bound on the painted text.
            if (c.getRed() > 200 && c.getGreen() > 100 && c.getGreen() < 200 && c.getBlue() < 60)
            {
                ++orange;
                // 694 and 343 are the halves of 1388 and 686. Each orange pixel must lie near that
                // centre, so orange drawn elsewhere fails as well.
                EXPECT_NEAR (x, 694, 300);
                EXPECT_NEAR (y, 343, 30);
            }
        }
    // Without this count the loop above would also pass on an image with no message, since its
    // checks run only for orange pixels.
    EXPECT_GT (orange, 50) << "the message is drawn in the middle";
    // This point is far from the text. The expected dark grey differs from the black the image was
    // cleared to, so it proves that the background was filled.
    EXPECT_EQ (pixel (image, 5, 600), juce::Colour (18, 18, 18));

    editor.toggleSkin();
    EXPECT_EQ (editor.getSkinName(), "nevy");
    EXPECT_TRUE (harness.savedSkins.isEmpty());
}

TEST (EditorSkinChoice, ToggleAreaSwitchesSkinsAfterItsClickAndTheBarStaysOnTop)
{
    const ScopedResources resources;
    // "amok" is written twice: first by the helper, then again below with an extra element near
    // the top, where the preset bar lies.
    writeSkins (resources.skins(), true);
    // A click area under the preset bar in the skin switched to.
    SkinFolderBuilder (resources.skins(), "amok", 1000, 500)
        .element ("faceplate", 0, 0, 1000, 500, juce::Colours::white)
        .element ("eq-sharp-button", 10, 10, 400, 60)
        .element ("output-handle-bonus-skin-click-area", 900, 420, 60, 40)
        .write();

    EditorHarness harness;
    auto& editor = harness.open();
    ASSERT_EQ (editor.getSkinName(), "nevy");
    auto* toggle = harness.child ("output-handle-bonus-skin-click-area");
    ASSERT_NE (toggle, nullptr);

    // The press posts the switch to the message queue. Running it inside the handler could replace
    // the skin's widgets while the pressed one is still handling its own click.
    toggle->mouseDown (guitest::mouseAt (*toggle, { 1.0f, 1.0f }));
    EXPECT_EQ (editor.getSkinName(), "nevy") << "the switch waits until the click has left the button";
    toggle->mouseUp (guitest::mouseAt (*toggle, { 1.0f, 1.0f }));
    // The posted switch runs here. The toggle pointer belongs to the old skin's widgets and is not
    // used again; the test looks up its next widget by name.
    guitest::drainMessageQueue();
    EXPECT_EQ (editor.getSkinName(), "amok");
    EXPECT_EQ (harness.savedSkins, juce::StringArray ("amok"));

    auto* underBar = harness.child ("eq-sharp-button");
    ASSERT_NE (underBar, nullptr);
    const auto* bar = editor.getPresetBar();
    // The probe sits 20 pixels in from the bar's left edge at half its height. The assertion below
    // makes sure the skin's button really reaches under it; otherwise the hit test would prove
    // nothing.
    const auto probe = bar->getBounds().getCentre().withX (bar->getX() + 20);
    ASSERT_TRUE (underBar->getBounds().contains (probe));
    // getComponentAt returns the deepest component at the point, which may be a child of the bar,
    // so the bar itself and its descendants are both accepted.
    auto* hit = editor.getComponentAt (probe);
    EXPECT_TRUE (hit == bar || bar->isParentOf (hit)) << "the preset bar takes the clicks over widgets under it";
    // Among siblings a higher child index means further to the front, so this checks the order
    // directly, beyond the single probed point.
    EXPECT_GT (editor.getIndexOfChildComponent (bar), editor.getIndexOfChildComponent (underBar));
}

TEST (EditorPaint, LitSpritesFollowTheirParameters)
{
    const ScopedResources resources;
    writeSkins (resources.skins(), false);
    SkinFolderBuilder (resources.skins(), "nevy")
        .element ("faceplate", 0, 0, 800, 400, faceplateColour)
        .element ("eq-sharp-button", 100, 200, 40, 40, litColour)
        .element ("hfsoftclip-model-switch", 200, 200, 40, 40, switchColour)
        .element ("decor", 300, 200, 40, 40, decorColour)
        .write();

    EditorHarness harness;
    auto& editor = harness.open();
    // 800 pixels become 400, so every skin coordinate halves: the sprite at (100, 200) of size 40
    // covers x 50 to 69 and y 100 to 119, and (60, 110) is its centre.
    ASSERT_EQ (editor.getWidth(), 400); // scale 0.5
    auto snapshot = [&] { return editor.createComponentSnapshot (editor.getLocalBounds()); };

    // Both switches are turned off explicitly, so the first picture does not depend on the
    // parameters' default values.
    harness.setParameter ("eq-sharp", 0.0f);
    harness.setParameter ("hfsoftclip-model", 0.0f);
    auto image = snapshot();
    EXPECT_EQ (pixel (image, 60, 110), faceplateColour);
    EXPECT_EQ (pixel (image, 110, 110), faceplateColour);
    EXPECT_EQ (pixel (image, 160, 110), decorColour) << "a key no rule knows is a static sprite";

    harness.setParameter ("eq-sharp", 1.0f);
    harness.setParameter ("hfsoftclip-model", 1.0f);
    image = snapshot();
    EXPECT_EQ (pixel (image, 60, 110), litColour);
    EXPECT_EQ (pixel (image, 110, 110), switchColour);
    // The point is 5 pixels right of the sprite's last column and one row below its last row. A
    // sprite painted unscaled or too large would colour it.
    EXPECT_EQ (pixel (image, 75, 120), faceplateColour) << "the sprite fills its own scaled rectangle only";
}

TEST (EditorPaint, ElementsTheirWidgetsDrawAreSkipped)
{
    const ScopedResources resources;
    writeSkins (resources.skins(), false);
    SkinFolderBuilder nevy (resources.skins(), "nevy");
    nevy.element ("faceplate", 0, 0, 800, 400, faceplateColour);
    const char* drawnByWidgets[] = { "input-gain-knob", "filter-model-selector", "input-vuneedle-meter",
                                     "input-vuneedlecover-visualfix", "inputtransformer-m1166-warm-visual",
                                     "filter-enable-led" };
    int x = 20;
    for (const auto* key : drawnByWidgets)
    {
        // The six elements start at x = 20, 80, 140, 200, 260 and 320 in skin coordinates, which
        // leaves a gap of bare faceplate between neighbours.
        nevy.element (key, x, 200, 40, 40, litColour);
        x += 60;
    }
    // It shares x = 320 with "filter-enable-led", the last key of the list, so the probe for that
    // key checks the glow too.
    nevy.element ("filter-enable-glow", 320, 200, 40, 40, litColour); // the rectangle of an LED
    nevy.element ("eq-precomp-button", 500, 200, 40, 40, litColour);  // its switch is off
    nevy.element ("second-faceplate", 600, 200, 40, 40, switchColour);
    nevy.element ("input-m1166-visual", 700, 200, 40, 40, decorColour); // no heat in its key
    nevy.write();

    EditorHarness harness;
    auto& editor = harness.open();
    harness.setParameter ("eq-precomp", 0.0f);
    // Only the editor's own pass is painted. In a full snapshot the widgets would draw over these
    // places and hide whether the editor had painted them as well.
    const auto image = paintOnly (editor);
    // The probe is the centre of the scaled element: for i = 2 the element starts at 140, so the
    // point is 140 / 2 + 10 = 80, and y is (200 + 20) / 2 = 110.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (pixel (image, (20 + 60 * i) / 2 + 10, 110), faceplateColour) << drawnByWidgets[i];
    EXPECT_EQ (pixel (image, 260, 110), faceplateColour) << "a lit sprite whose switch is off";
    EXPECT_EQ (pixel (image, 310, 110), switchColour) << "every faceplate is drawn in the first pass";
    EXPECT_EQ (pixel (image, 360, 110), decorColour);
}

TEST (EditorPaint, FaceplateSwitchesRepaintWithinATickWhateverThreadChangesThem)
{
    const ScopedResources resources;
    writeSkins (resources.skins(), true);
    EditorHarness harness;
    auto& editor = harness.open();
    // Messages left over from opening run first, so repaints they cause are already in the
    // starting count.
    guitest::drainMessageQueue();
    const int before = editor.getFaceplateRepaintCount();

    std::thread automation ([&] { harness.setParameter ("eq-sharp", 1.0f); });
    // The thread has ended before the queue is drained, so anything it had posted would run now
    // and show up in the count.
    automation.join();
    guitest::drainMessageQueue();
    EXPECT_EQ (editor.getFaceplateRepaintCount(), before) << "nothing was posted from the other thread";

    // The timer callback is called directly, which gives exactly one tick without waiting on the
    // clock. This tick picks up the change made on the other thread.
    editor.timerCallback();
    EXPECT_EQ (editor.getFaceplateRepaintCount(), before + 1);
    // The first tick must use up the pending change; if it stayed set, each later tick would
    // repaint the whole faceplate again.
    editor.timerCallback();
    EXPECT_EQ (editor.getFaceplateRepaintCount(), before + 1) << "one change, one repaint";

    harness.setParameter ("input-gain", 3.0f);
    editor.timerCallback();
    EXPECT_EQ (editor.getFaceplateRepaintCount(), before + 1) << "other parameters leave the faceplate alone";
}

TEST (EditorLifecycle, DebugLogListensToEveryParameterOnlyWhileOpen)
{
    const ScopedResources resources;
    writeSkins (resources.skins(), true);
    const test::TempFolder configs, appData;
    // The log is switched on by this file, so it has to exist before the DebugLog is constructed
    // on the next line.
    configs.folder.getChildFile ("debug.conf").replaceWithText ("enabled=true");
    DebugLog log (configs.folder, appData.folder);
    ASSERT_TRUE (log.isEnabled());
    auto logText = [&] { return log.getLogFile().loadFileAsString(); };

    // The harness is declared after the log and is therefore destroyed first, so the editor cannot
    // outlive the log it writes to.
    EditorHarness harness;
    harness.log = &log;
    harness.open();

    harness.setParameter ("input-gain", 0.5f);
    harness.setParameter ("eq-sharp", 1.0f);
    // Values are written with four decimals, so 0.5 appears as 0.5000. One of the two parameters
    // belongs to a knob, the other to a faceplate switch.
    EXPECT_TRUE (logText().contains ("[param]   input-gain=0.5000"));
    EXPECT_TRUE (logText().contains ("[param]   eq-sharp=1.0000"));

    std::thread automation ([&] { harness.setParameter ("width-width", 50.0f); });
    automation.join();
    EXPECT_FALSE (logText().contains ("width-width=")) << "lines from other threads are dropped";

    harness.close();
    harness.setParameter ("output-gain", 2.0f);
    harness.setParameter ("eq-precomp", 1.0f);
    EXPECT_FALSE (logText().contains ("output-gain=")) << "the closed editor listens to nothing";
    EXPECT_FALSE (logText().contains ("eq-precomp="));
}

TEST (EditorLifecycle, PostedCallsArrivingAfterTheEditorIsGoneDoNothing)
{
    const ScopedResources resources;
    writeSkins (resources.skins(), true);
    EditorHarness harness;
    auto& editor = harness.open();

    auto* toggle = harness.child ("output-handle-bonus-skin-click-area");
    ASSERT_NE (toggle, nullptr);
    // Nothing drains the queue between here and close(), so the calls posted by these steps are
    // still waiting when the editor is destroyed.
    toggle->mouseDown (guitest::mouseAt (*toggle, { 1.0f, 1.0f }));   // posts the skin switch
    editor.getCornerHandle()->mouseUp (guitest::mouseAt (*editor.getCornerHandle(), {})); // a drag just ended
    editor.setSize (700, 350);                                         // posts a width correction
    harness.close();

    // The waiting calls are delivered now and have to notice that their editor is gone. An empty
    // list shows that the skin switch did nothing; the others must at least not touch the
    // destroyed editor.
    guitest::drainMessageQueue();
    EXPECT_TRUE (harness.savedSkins.isEmpty());
}

TEST (EditorLifecycle, GuideIsPlacedOnItsOwnCanvasWithTheVeilBehind)
{
    const ScopedResources resources;
    writeSkins (resources.skins(), true);
    SkinFolderBuilder (resources.skins(), "nevy")
        .element ("faceplate", 0, 0, 800, 400, faceplateColour)
        .element ("output-guide-click-area", 600, 300, 40, 20)
        .write();
    EditorHarness harness;
    harness.storedWidth = 694; // 694 x 347: the guide's canvas at half size
    auto& editor = harness.open();
    auto* guide = editor.getGuidePopup();
    auto* veil = editor.getDimVeil();
    ASSERT_NE (guide, nullptr);
    ASSERT_NE (veil, nullptr);

    // The guide keeps its own 1388 x 686 coordinates at any editor size. A transform does the
    // scaling, so its layout does not depend on the window.
    EXPECT_EQ (guide->getBounds(), juce::Rectangle<int> (0, 0, 1388, 686));
    const auto corner = juce::Point<float> (1388.0f, 686.0f).transformedBy (guide->getTransform());
    EXPECT_NEAR (corner.x, 694.0f, 0.01f);
    // At scale 0.5 the guide is 343 pixels high, which leaves 4 of the 347 spare: 2 above and 2
    // below, so its bottom edge lies at 345.
    EXPECT_NEAR (corner.y, 343.0f + 2.0f, 0.01f) << "centred in the 347 px height";
    EXPECT_FALSE (veil->isVisible());

    auto* area = harness.child ("output-guide-click-area");
    ASSERT_NE (area, nullptr);
    area->mouseDown (guitest::mouseAt (*area, { 1.0f, 1.0f }));
    // The queue is not drained before the checks, unlike for the skin toggle: the guide must be
    // visible as soon as the click ends.
    area->mouseUp (guitest::mouseAt (*area, { 1.0f, 1.0f }));
    ASSERT_TRUE (guide->isVisible());
    EXPECT_TRUE (veil->isVisible());
    EXPECT_EQ (veil->getBounds(), editor.getLocalBounds());
    // From back to front the order is preset bar, veil, guide. The veil thus dims the bar too,
    // while the guide stays bright above it.
    EXPECT_GT (editor.getIndexOfChildComponent (guide), editor.getIndexOfChildComponent (veil));
    EXPECT_GT (editor.getIndexOfChildComponent (veil), editor.getIndexOfChildComponent (editor.getPresetBar()));

    // The guide is hidden directly, not through the click area, so the veil has to follow the
    // guide's visibility itself.
    guide->setVisible (false);
    EXPECT_FALSE (veil->isVisible());
}
} // namespace velmar::gui
