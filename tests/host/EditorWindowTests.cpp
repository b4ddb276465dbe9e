// The VST3's editor in a real window on an X display, as a host shows it: the host's window embeds
// the plug-in's own, and the X server's pointer and keyboard (XTest) drive it, so each check passes
// through the embedding, the plug-in's event handling and its edit controller back to the host.
//
// The plug-in carries its own copy of the framework, so its component tree is out of the host's
// reach: a widget is found by its element key in the installed skin's layout file, which is where
// the editor places it (scaled by the window's width over the canvas width).
//
// Needs a display with XTest: ctest runs these under tests/host/with-display.sh (xvfb-run -a when
// there is no DISPLAY).
#include "XServerInput.h"
#include "../common/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>

using velmar::hosttest::XServerInput;

namespace
{
constexpr int canvasWidth = 2776, canvasHeight = 1372;

juce::File installedResources() { return juce::File (VELMAR_VST3_BUNDLE).getChildFile ("Contents/Resources"); }

/** An element's rectangle on the canvas, by key, from a skin installed with the plug-in. */
juce::Rectangle<int> elementOnCanvas (const juce::String& skin, const juce::String& key)
{
    const auto layout = juce::JSON::parse (installedResources().getChildFile ("skins/" + skin + "/gui_layout.json"));
    if (const auto* elements = layout["elements"].getArray())
        for (const auto& e : *elements)
            if (e["name"].toString() == skin + "-" + key)
                return { (int) e["x"], (int) e["y"], (int) e["width"], (int) e["height"] };
    return {};
}

/** Runs the host's message loop, which also serves the plug-in's window and timers, until the
    condition holds or the deadline passes; returns the condition's last answer. */
bool pumpUntil (const std::function<bool()>& condition, int deadlineMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Lets the queued X events and the calls they post run, when nothing visible marks their end. */
void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (60); }

/** What the host hears from the plug-in's edit controller, per parameter index. */
struct HostSideLog : public juce::AudioProcessorListener
{
    struct Entry
    {
        int begins = 0, ends = 0, changes = 0;
        float last = -1.0f;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        auto& e = entries[index];
        ++e.changes;
        e.last = value;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++entries[index].begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++entries[index].ends; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int gesturesOutside (std::initializer_list<int> indices) const
    {
        int count = 0;
        for (const auto& [index, e] : entries)
            if (std::find (indices.begin(), indices.end(), index) == indices.end())
                count += e.begins + e.ends;
        return count;
    }

    std::map<int, Entry> entries;
};

/** The plug-in's own state root inside the host's chunk: the host keeps the plug-in's chunk in base64
    inside an XML of its own, both in the framework's binary XML form. */
std::unique_ptr<juce::XmlElement> pluginStateRoot (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostChunk;
    instance.getStateInformation (hostChunk);
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostChunk.getData(), (int) hostChunk.getSize());
    if (wrapper == nullptr || wrapper->getChildByName ("IComponent") == nullptr)
        return {};
    juce::MemoryBlock chunk;
    if (! chunk.fromBase64Encoding (wrapper->getChildByName ("IComponent")->getAllSubText()))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

float brightnessOf (const juce::Image& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    const int samples = ((image.getHeight() + 3) / 4) * ((image.getWidth() + 3) / 4);
    return samples > 0 ? (float) (sum / samples) : 0.0f;
}

class HostedEditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (x.isAvailable()) << "needs an X display with the XTest extension (tests/host/with-display.sh)";
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, VELMAR_VST3_BUNDLE);
        ASSERT_FALSE (found.isEmpty());
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> loadInstance()
    {
        juce::String error;
        return format.createInstanceFromDescription (description, 48000.0, 512, error);
    }

    /** Shows the instance's editor as a top-level window at the screen's top left corner and waits
        until the plug-in's panel is painted into it. */
    std::unique_ptr<juce::AudioProcessorEditor> openWindow (juce::AudioPluginInstance& instance)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (instance.createEditorIfNeeded());
        if (window == nullptr)
            return {};
        window->setTopLeftPosition (0, 0);
        window->addToDesktop (0);
        window->setVisible (true);
        // The host paints black until the plug-in's window shows over it.
        pumpUntil ([&] { return brightnessOf (screenOf (*window)) > 0.05f; });
        settle();
        return window;
    }

    juce::Image screenOf (juce::Component& window) { return x.grab (window.getScreenBounds()); }

    /** Where an element of the skin on show lies on the screen, for a window of that width. */
    juce::Rectangle<int> onScreen (juce::Component& window, const juce::String& skin, const juce::String& key)
    {
        const auto canvas = elementOnCanvas (skin, key);
        const float scale = (float) window.getWidth() / (float) canvasWidth;
        return (canvas.toFloat() * scale).toNearestInt() + window.getScreenPosition();
    }

    void click (juce::Point<int> p)
    {
        x.moveTo (p);
        settle();
        x.pressButton();
        settle();
        x.releaseButton();
        settle();
    }

    /** A press, a movement in steps of at most 10 pixels, a release. */
    void drag (juce::Point<int> from, juce::Point<int> by)
    {
        x.moveTo (from);
        settle();
        x.pressButton();
        settle();
        const int steps = juce::jmax (1, (juce::jmax (std::abs (by.x), std::abs (by.y)) + 9) / 10);
        for (int i = 1; i <= steps; ++i)
        {
            x.moveTo (from + juce::Point<int> (by.x * i / steps, by.y * i / steps));
            settle();
        }
        x.releaseButton();
        settle();
    }

    static int indexOf (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        const auto& params = instance.getParameters();
        for (int i = 0; i < params.size(); ++i)
            if (params[i]->getName (100) == name)
                return i;
        return -1;
    }

    // The display comes first: its atoms must exist before the framework makes any window.
    XServerInput x;
    bool atomsReady = x.isAvailable() && velmar::test::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI framework;
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};
} // namespace

TEST_F (HostedEditorWindow, OpensAtHalfTheCanvasAndAHostResizeKeepsTheAspectRatio)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    auto window = openWindow (*instance);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), 1388);
    EXPECT_EQ (window->getHeight(), 686);

    // The host asks for a shape of its own; the plug-in answers with its canvas's proportions, and
    // the width it settles on is the one it will store.
    for (const auto& asked : { juce::Point<int> (1000, 800), juce::Point<int> (2400, 700), juce::Point<int> (5000, 5000) })
    {
        SCOPED_TRACE (asked.toString());
        window->setSize (asked.x, asked.y);
        settle();
        const int w = window->getWidth(), h = window->getHeight();
        EXPECT_NEAR ((double) h, (double) w * canvasHeight / canvasWidth, 1.0) << w << " x " << h;
        EXPECT_GE (w, 694);
        EXPECT_LE (w, 3470);
        EXPECT_NE (w, 1388);
        const auto state = pluginStateRoot (*instance);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getIntAttribute ("editorWidth"), w);
    }
    EXPECT_EQ (x.errorCount(), 0);
}

// A 50-pixel upward drag on "input-gain" (-12..12 dB) raises it by 50 x 0.004 x 24 = 4.8 dB, from 0
// to normalised 0.7, inside one gesture; with shift held "output-gain" falls by as much.
TEST_F (HostedEditorWindow, DraggingAKnobReachesTheHostAsOneGesture)
{
    for (const bool shift : { false, true })
    {
        SCOPED_TRACE (shift ? "shift-drag" : "drag");
        auto instance = loadInstance();
        ASSERT_NE (instance, nullptr);
        const int input = indexOf (*instance, "Input Gain"), output = indexOf (*instance, "Output Gain");
        ASSERT_GE (input, 0);
        ASSERT_GE (output, 0);
        HostSideLog log;
        instance->addListener (&log);
        auto window = openWindow (*instance);
        ASSERT_NE (window, nullptr);

        const auto knob = onScreen (*window, "nevy", "input-gain-knob");
        ASSERT_FALSE (knob.isEmpty());
        if (shift)
            x.setShiftHeld (true);
        drag (knob.getCentre(), { 0, -50 });
        if (shift)
            x.setShiftHeld (false);
        pumpUntil ([&] { return log.entries[input].ends > 0; });

        EXPECT_NEAR (instance->getParameters()[input]->getValue(), 0.7f, 1.0e-4f);
        EXPECT_NEAR (log.entries[input].last, 0.7f, 1.0e-4f);
        EXPECT_EQ (log.entries[input].begins, 1);
        EXPECT_EQ (log.entries[input].ends, 1);
        if (shift)
        {
            EXPECT_NEAR (instance->getParameters()[output]->getValue(), 0.3f, 1.0e-4f);
            EXPECT_EQ (log.entries[output].begins, 1);
            EXPECT_EQ (log.entries[output].ends, 1);
        }
        else
        {
            EXPECT_NEAR (instance->getParameters()[output]->getValue(), 0.5f, 1.0e-4f);
            EXPECT_EQ (log.entries[output].begins + log.entries[output].ends, 0);
        }
        EXPECT_EQ (log.gesturesOutside ({ input, output }), 0);

        window.reset();
        instance->removeListener (&log);
    }
    EXPECT_EQ (x.errorCount(), 0);
}

// The click area rebuilds every widget under the pointer (its own button included) and the host
// is told the new choice; the faceplates differ plainly (dark "nevy", light "amok").
TEST_F (HostedEditorWindow, TheSkinToggleSwitchesBothWaysAndTheChoiceIsStored)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    auto window = openWindow (*instance);
    ASSERT_NE (window, nullptr);
    const auto skinStored = [&]
    {
        const auto state = pluginStateRoot (*instance);
        return state != nullptr ? state->getStringAttribute ("selectedSkin") : juce::String ("(no state)");
    };
    ASSERT_EQ (skinStored(), "nevy");
    const float nevyBrightness = brightnessOf (screenOf (*window));

    click (onScreen (*window, "nevy", "output-handle-bonus-skin-click-area").getCentre());
    EXPECT_TRUE (pumpUntil ([&] { return skinStored() == "amok"; }));
    EXPECT_TRUE (pumpUntil ([&] { return brightnessOf (screenOf (*window)) > nevyBrightness + 0.3f; }))
        << nevyBrightness << " then " << brightnessOf (screenOf (*window));
    EXPECT_EQ (window->getWidth(), 1388);

    // Straight back, and the knobs built afresh still answer.
    click (onScreen (*window, "amok", "output-handle-bonus-skin-click-area").getCentre());
    EXPECT_TRUE (pumpUntil ([&] { return skinStored() == "nevy"; }));
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (brightnessOf (screenOf (*window)) - nevyBrightness) < 0.05f; }));

    const int input = indexOf (*instance, "Input Gain");
    drag (onScreen (*window, "nevy", "input-gain-knob").getCentre(), { 0, -50 });
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (instance->getParameters()[input]->getValue() - 0.7f) < 1.0e-4f; }));
    EXPECT_EQ (x.errorCount(), 0);
}

// The corner grip stretches the window from its lower right corner; the width it leaves travels in
// the host's chunk and a fresh instance opens at it.
TEST_F (HostedEditorWindow, AWidthSetByTheCornerComesBackInANewInstance)
{
    juce::MemoryBlock chunk;
    int draggedWidth = 0;
    {
        auto instance = loadInstance();
        ASSERT_NE (instance, nullptr);
        auto window = openWindow (*instance);
        ASSERT_NE (window, nullptr);
        const auto corner = window->getScreenBounds().getBottomRight() - juce::Point<int> (12, 12);
        drag (corner, { -300, -150 });
        ASSERT_TRUE (pumpUntil ([&] { return window->getWidth() < 1388; }));
        settle();
        draggedWidth = window->getWidth();
        EXPECT_NEAR (draggedWidth, 1088, 4);
        EXPECT_NEAR ((double) window->getHeight(), (double) draggedWidth * canvasHeight / canvasWidth, 1.0);
        window.reset();
        instance->getStateInformation (chunk);
    }

    auto restored = loadInstance();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (chunk.getData(), (int) chunk.getSize());
    auto window = openWindow (*restored);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), draggedWidth);
    EXPECT_NEAR ((double) window->getHeight(), (double) draggedWidth * canvasHeight / canvasWidth, 1.0);
    EXPECT_EQ (x.errorCount(), 0);
}
