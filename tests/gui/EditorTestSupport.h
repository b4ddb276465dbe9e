// Shared helpers of the editor tests: fixture skins written to temporary folders, the resources
// folder pointed at them, an editor opened on a processor's parameter tree with hooks the test
// controls, synthesised mouse events and a non-waiting drain of the message queue.
#pragma once

#include "tests/gui/MessageQueue.h"
#include "gui/VelmarEditor.h"
#include "presets/PresetFolders.h"
#include "processor/DebugLog.h"
#include "processor/Velmar212Processor.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace velmar::guitest
{
using namespace velmar::gui;

inline juce::Image solidImage (juce::Colour colour, int w = 8, int h = 8)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), false);
    image.clear (image.getBounds(), colour);
    return image;
}

inline bool writePng (const juce::File& file, const juce::Image& image)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

/** One skin folder: a layout file and, for elements given a colour, a solid image of that colour. */
class SkinFolderBuilder
{
public:
    SkinFolderBuilder (juce::File skinsFolder, juce::String name, int canvasWidth = 800, int canvasHeight = 400)
        : folder (skinsFolder.getChildFile (name)), skinName (std::move (name))
    {
        canvas = new juce::DynamicObject();
        canvas->setProperty ("width", canvasWidth);
        canvas->setProperty ("height", canvasHeight);
    }

    /** An element named "<skin>-<key>"; with a colour it gets the image "<skin>-<key>_1.png". */
    SkinFolderBuilder& element (const juce::String& key, int x, int y, int w, int h,
                                std::optional<juce::Colour> colour = std::nullopt)
    {
        auto* e = new juce::DynamicObject();
        const auto name = skinName + "-" + key;
        e->setProperty ("name", name);
        e->setProperty ("x", x);
        e->setProperty ("y", y);
        e->setProperty ("width", w);
        e->setProperty ("height", h);
        elements.add (juce::var (e));
        if (colour)
            images.push_back ({ name + "_1.png", solidImage (*colour, juce::jmin (w, 64), juce::jmin (h, 64)) });
        return *this;
    }

    SkinFolderBuilder& withoutCanvas()
    {
        canvas = nullptr;
        return *this;
    }

    void write() const
    {
        folder.createDirectory();
        auto* root = new juce::DynamicObject();
        root->setProperty ("skin", skinName);
        if (canvas != nullptr)
            root->setProperty ("canvas", juce::var (canvas.get()));
        root->setProperty ("elements", elements);
        folder.getChildFile ("gui_layout.json").replaceWithText (juce::JSON::toString (juce::var (root)));
        for (const auto& [fileName, image] : images)
            writePng (folder.getChildFile (fileName), image);
    }

    juce::File folder;

private:
    juce::String skinName;
    juce::DynamicObject::Ptr canvas;
    juce::Array<juce::var> elements;
    std::vector<std::pair<juce::String, juce::Image>> images;
};

/** Points the installed resources folder at a fresh temporary folder for the scope. */
struct ScopedResources
{
    ScopedResources() { presets::setBundleResourcesFolderOverride (temp.folder); }
    ~ScopedResources() { presets::setBundleResourcesFolderOverride ({}); }

    juce::File skins() const { return temp.folder.getChildFile ("skins"); }
    juce::File configs() const { return temp.folder.getChildFile ("configs"); }

    test::TempFolder temp;
};

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> local, bool dragged = false)
{
    const auto time = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), local, juce::ModifierKeys::leftButtonModifier,
             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, local, time, 1, dragged };
}

/** An editor on a real processor's parameter tree, with meter taps and skin hooks the test drives.
    It sits in a large parent (as in a host window), its timer is stopped so ticks run only when the
    test calls them, and its clock reads `clockMs`. */
struct EditorHarness
{
    EditorHarness() { host.setBounds (0, 0, 8000, 8000); }
    ~EditorHarness() { close(); }

    SkinHooks makeSkinHooks()
    {
        SkinHooks h;
        h.getSelectedSkin = [this] { return selectedSkin; };
        h.setSelectedSkin = [this] (const juce::String& name) { savedSkins.add (name); };
        h.getEditorWidth = [this] { return storedWidth; };
        h.setEditorWidth = [this] (int width) { reportedWidths.push_back (width); };
        h.getStateRestoreCount = [this] { return restoreCount; };
        return h;
    }

    VelmarEditor& open (bool withCache = true)
    {
        editor = std::make_unique<VelmarEditor> (processor, processor.getValueTreeState(), taps, makeSkinHooks(),
                                                 PreviousValueHooks {}, PresetBarHooks {},
                                                 withCache ? &cache : nullptr, log != nullptr ? log : &quietLog);
        editor->stopTimer();
        editor->setMillisecondClock ([this] { return clockMs; });
        host.addAndMakeVisible (*editor);
        return *editor;
    }

    void close() { editor.reset(); }

    void setParameter (const char* id, float realValue)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }

    /** The component with that ID among the editor's children, or null. */
    juce::Component* child (const juce::String& id) const
    {
        for (auto* c : editor->getChildren())
            if (c->getComponentID() == id)
                return c;
        return nullptr;
    }

    Velmar212Processor processor;
    SkinCache cache;
    MeteringTaps taps;
    juce::String selectedSkin;
    int storedWidth = 0;
    unsigned restoreCount = 0;
    std::vector<int> reportedWidths;
    juce::StringArray savedSkins;
    juce::uint32 clockMs = 100000;
    DebugLog quietLog { juce::File(), juce::File() };
    DebugLog* log = nullptr;
    juce::Component host;
    std::unique_ptr<VelmarEditor> editor;
};
} // namespace velmar::guitest
