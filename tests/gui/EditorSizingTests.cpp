// Editor sizing: the opening width, the limits and the smallest scale the skin toggle allows, when
// widths are reported to the processor, the correction of a host that answers a corner drag with
// another size, restored widths taken over while open, and a width surviving the host's state.
#include "tests/gui/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace velmar::gui
{
namespace
{
    using guitest::EditorHarness;
    using guitest::ScopedResources;
    using guitest::SkinFolderBuilder;

    /** "nevy" on the default canvas, with the skin toggle at `toggleY` when given. */
    void writeDefaultCanvasSkins (const juce::File& skins, std::optional<int> toggleY = std::nullopt)
    {
        SkinFolderBuilder (skins, "amok").element ("faceplate", 0, 0, 10, 10).write();
        SkinFolderBuilder nevy (skins, "nevy");
        nevy.withoutCanvas().element ("faceplate", 0, 0, 2776, 1372, juce::Colours::darkgrey);
        if (toggleY)
            nevy.element ("output-handle-bonus-skin-click-area", 2600, *toggleY, 100, 40);
        nevy.write();
    }

    juce::MouseEvent cornerEvent (juce::Component& handle, juce::Point<float> screen, bool dragged)
    {
        return guitest::mouseAt (handle, screen - handle.getScreenBounds().getPosition().toFloat(), dragged);
    }
} // namespace

TEST (EditorSizing, OpeningWidthFollowsTheStoredWidthWithinTheLimits)
{
    struct Case { int stored; int width, height; };
    const Case cases[] = {
        { 0, 1388, 686 },     // none stored: half the canvas
        { 5000, 3470, 1715 }, // five quarters of the canvas at most
        { 100, 694, 343 },    // a quarter at least
        { 1000, 1000, 494 },
        { -20, 1388, 686 },   // not a width
    };
    for (const auto& c : cases)
    {
        const ScopedResources resources;
        writeDefaultCanvasSkins (resources.skins());
        EditorHarness harness;
        harness.storedWidth = c.stored;
        auto& editor = harness.open();
        SCOPED_TRACE (c.stored);
        ASSERT_TRUE (editor.getSkin().loaded);
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_TRUE (harness.reportedWidths.empty()) << "construction reports no width";

        editor.timerCallback();
        EXPECT_EQ (editor.getWidth(), c.width) << "the first tick keeps a width already in place";
    }
}

TEST (EditorSizing, SkinToggleUnderThePresetBarRaisesTheSmallestScale)
{
    struct Case { std::optional<int> toggleY; float minScale; int minimumWidth; };
    const Case cases[] = {
        { 100, 0.35f, 972 }, // the first of 0.25, 0.255, ... with 100 s - (bar bottom at s) >= 1
        { 40, 0.295f, 819 },
        { 84, 0.5f, 1388 },  // never below the bar: the largest smallest scale
        { 200, 0.25f, 694 },
        { 0, 0.25f, 694 },   // at the top edge: not searched
        { std::nullopt, 0.25f, 694 },
    };
    for (const auto& c : cases)
    {
        const ScopedResources resources;
        writeDefaultCanvasSkins (resources.skins(), c.toggleY);
        EditorHarness harness;
        auto& editor = harness.open();
        SCOPED_TRACE (c.toggleY.value_or (-1));
        EXPECT_NEAR (editor.getMinScale(), c.minScale, 1.0e-4f);

        editor.setEditorWidth (1);
        EXPECT_EQ (editor.getWidth(), c.minimumWidth);
        ASSERT_NE (editor.getConstrainer(), nullptr);
        EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), c.minimumWidth);
        EXPECT_EQ (editor.getConstrainer()->getMaximumWidth(), 3470);
        EXPECT_NEAR (editor.getConstrainer()->getFixedAspectRatio(), 2776.0 / 1372.0, 1.0e-12);
    }
}

TEST (EditorSizing, WidthsAreReportedOnceTheEditorIsBuilt)
{
    const ScopedResources resources;
    writeDefaultCanvasSkins (resources.skins());
    EditorHarness harness;
    auto& editor = harness.open();
    ASSERT_TRUE (harness.reportedWidths.empty());

    editor.setEditorWidth (2001);
    ASSERT_FALSE (harness.reportedWidths.empty());
    EXPECT_EQ (harness.reportedWidths.back(), 2001);
    EXPECT_EQ (editor.getHeight(), 989); // 2001 x 1372 / 2776 = 988.96

    editor.setSize (1500, 741); // a host resizing the window
    EXPECT_EQ (harness.reportedWidths.back(), 1500);
}

TEST (EditorSizing, HostAnsweringACornerDragWithAnotherSizeIsPutBack)
{
    const ScopedResources resources;
    SkinFolderBuilder (resources.skins(), "amok").element ("faceplate", 0, 0, 10, 10).write();
    SkinFolderBuilder (resources.skins(), "nevy").element ("faceplate", 0, 0, 800, 400).write();
    EditorHarness harness;
    auto& editor = harness.open();
    ASSERT_EQ (editor.getWidth(), 400);
    auto& handle = *editor.getCornerHandle();

    // Drag the grip 100 px right and 20 px down: the aspect ratio turns that into 500 x 250.
    const auto start = handle.getScreenBounds().getCentre().toFloat();
    handle.mouseDown (cornerEvent (handle, start, false));
    handle.mouseDrag (cornerEvent (handle, start + juce::Point<float> (100.0f, 20.0f), true));
    EXPECT_EQ (editor.getWidth(), 500);
    EXPECT_EQ (editor.getHeight(), 250);
    EXPECT_EQ (harness.reportedWidths.back(), 500);
    harness.clockMs = 50000;
    handle.mouseUp (cornerEvent (handle, start + juce::Point<float> (100.0f, 20.0f), true));

    // Within 400 ms a host's size 3 px off is corrected, once the posted call runs.
    harness.clockMs = 50399;
    const auto reportsBefore = harness.reportedWidths.size();
    editor.setSize (503, 251);
    editor.setSize (504, 252);
    EXPECT_EQ (harness.reportedWidths.size(), reportsBefore) << "a size to be corrected is not reported";
    guitest::drainMessageQueue();
    EXPECT_EQ (editor.getWidth(), 500);
    EXPECT_EQ (editor.getHeight(), 250);
    EXPECT_EQ (harness.reportedWidths.back(), 500);

    // Two pixels off is left alone.
    editor.setSize (502, 251);
    guitest::drainMessageQueue();
    EXPECT_EQ (editor.getWidth(), 502);
    EXPECT_EQ (harness.reportedWidths.back(), 502);

    // After 400 ms the host's size stands.
    harness.clockMs = 50400;
    editor.setSize (540, 270);
    guitest::drainMessageQueue();
    EXPECT_EQ (editor.getWidth(), 540);
    EXPECT_EQ (harness.reportedWidths.back(), 540);
}

TEST (EditorSizing, FirstTickAndRestoredStatesSetTheWidth)
{
    const ScopedResources resources;
    writeDefaultCanvasSkins (resources.skins());
    EditorHarness harness;
    auto& editor = harness.open();

    editor.setSize (1100, 544); // the host gave the window another size before the first tick
    editor.timerCallback();
    EXPECT_EQ (editor.getWidth(), 1388) << "the first tick re-applies the opening width";

    harness.storedWidth = 2000;
    editor.timerCallback();
    EXPECT_EQ (editor.getWidth(), 1388) << "a stored width alone is not taken while open";

    ++harness.restoreCount;
    editor.timerCallback();
    EXPECT_EQ (editor.getWidth(), 2000) << "a restored state brings its width";
    EXPECT_EQ (editor.getHeight(), 988);

    harness.storedWidth = 9000;
    ++harness.restoreCount;
    editor.timerCallback();
    EXPECT_EQ (editor.getWidth(), 3470);
}

TEST (EditorSizing, WidthsTheEditorSetsSurviveTheHostState)
{
    const ScopedResources resources;
    writeDefaultCanvasSkins (resources.skins(), 100); // smallest scale 0.35

    for (const int asked : { 1, 1234, 99999 })
    {
        Velmar212Processor first;
        std::unique_ptr<juce::AudioProcessorEditor> editor (first.createEditorIfNeeded());
        auto* velmar = dynamic_cast<VelmarEditor*> (editor.get());
        ASSERT_NE (velmar, nullptr);
        velmar->stopTimer();
        velmar->setEditorWidth (asked);
        const int width = velmar->getWidth();
        editor.reset();

        Velmar212Processor second;
        const auto chunk = test::chunkOf (first);
        test::restore (second, chunk);
        std::unique_ptr<juce::AudioProcessorEditor> reopened (second.createEditorIfNeeded());
        EXPECT_EQ (reopened->getWidth(), width) << asked;
        reopened.reset();
    }
}
} // namespace velmar::gui
