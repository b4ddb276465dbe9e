// Shared pieces of the preset bar tests: dialogs answered by the test, a clock and a message queue the
// test drives, hooks that log what the bar asks of the processor, and synthesised mouse clicks.
#pragma once

#include "presets/PresetBar.h"
#include "presets/PresetBarStyle.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolders.h"
#include "processor/ChangeSuppression.h"
#include "processor/Velmar212Processor.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace velmar::test
{
/** What the bar asked its dialogs, with the answers still to give. */
struct DialogLog
{
    int menusShown = 0, menusDismissed = 0, closeAllCalls = 0, deleteClosed = 0;
    juce::PopupMenu lastMenu;
    std::function<void (int)> menuDone;

    int nameQuestions = 0;
    juce::String nameInitial;
    std::function<void (bool, const juce::String&)> nameDone;

    int replaceQuestions = 0;
    juce::String replaceName;
    std::function<void (bool)> replaceDone;

    int fileChoosers = 0;
    juce::File chooserFolder;
    std::function<void (const juce::File&)> fileDone;

    int deleteQuestions = 0;
    juce::File deleteFile;
    juce::Rectangle<int> deleteArea;
    std::function<void()> deleteYes;

    /** Answers the open name question; the callback is used once. */
    void answerName (bool ok, const juce::String& typed)
    {
        ASSERT_TRUE (nameDone != nullptr) << "no name question is open";
        auto done = std::exchange (nameDone, nullptr);
        done (ok, typed);
    }
    void answerReplace (bool replace)
    {
        ASSERT_TRUE (replaceDone != nullptr) << "no replace question is open";
        auto done = std::exchange (replaceDone, nullptr);
        done (replace);
    }
    void answerMenu (int itemId)
    {
        ASSERT_TRUE (menuDone != nullptr) << "no menu is open";
        auto done = std::exchange (menuDone, nullptr);
        done (itemId);
    }
};

class ScriptedDialogs : public gui::PresetBarDialogs
{
public:
    explicit ScriptedDialogs (std::shared_ptr<DialogLog> l) : log (std::move (l)) {}

    void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options&, std::function<void (int)> done) override
    {
        ++log->menusShown;
        log->lastMenu = std::move (menu);
        log->menuDone = std::move (done);
    }
    void dismissMenus() override
    {
        ++log->menusDismissed;
        if (auto done = std::exchange (log->menuDone, nullptr))
            done (0);
    }
    void askForPresetName (const juce::String& initial, std::function<void (bool, const juce::String&)> done) override
    {
        ++log->nameQuestions;
        if (log->nameDone != nullptr)
            return; // the open question is brought forward instead
        log->nameInitial = initial;
        log->nameDone = std::move (done);
    }
    void confirmReplace (const juce::String& name, std::function<void (bool)> done) override
    {
        ++log->replaceQuestions;
        log->replaceName = name;
        log->replaceDone = std::move (done);
    }
    void chooseFileToLoad (const juce::File& folder, std::function<void (const juce::File&)> done) override
    {
        ++log->fileChoosers;
        log->chooserFolder = folder;
        log->fileDone = std::move (done);
    }
    void confirmDelete (const juce::File& file, juce::Rectangle<int> area, float, std::function<void()> onYes) override
    {
        ++log->deleteQuestions;
        log->deleteFile = file;
        log->deleteArea = area;
        log->deleteYes = std::move (onYes);
    }
    void closeDeleteConfirm() override { ++log->deleteClosed; log->deleteYes = nullptr; }
    void closeAll() override { ++log->closeAllCalls; }

private:
    std::shared_ptr<DialogLog> log;
};

/** A clock and a message queue that move only when the test says so. */
struct TestTime
{
    double now = 10000.0;
    std::vector<std::function<void()>> posted;

    void runPosted()
    {
        auto pending = std::exchange (posted, {});
        for (auto& f : pending)
            f();
    }
};

/** Hooks that remember everything in plain fields, as a processor would, and log each call. */
struct FakeProcessorSide
{
    juce::String name, source;
    bool modified = false;
    std::array<gui::PresetBarHooks::FavouriteSlotView, 5> slots;
    std::vector<juce::String> calls;

    gui::PresetBarHooks hooks()
    {
        gui::PresetBarHooks h;
        h.getLastPresetName = [this] { return name; };
        h.setLastPresetName = [this] (const juce::String& n) { name = n; calls.push_back ("setName " + n); };
        h.getLastPresetSource = [this] { return source; };
        h.setLastPresetSource = [this] (const juce::String& s) { source = s; calls.push_back ("setSource " + s); };
        h.isPresetModified = [this] { return modified; };
        h.setPresetModified = [this] (bool m) { modified = m; };
        h.getFavouriteSlot = [this] (int n) { return n >= 1 && n <= 5 ? slots[(size_t) n - 1] : gui::PresetBarHooks::FavouriteSlotView {}; };
        h.storeFavouriteSlot = [this] (int n, const juce::String& slotName, const juce::ValueTree& state)
        {
            calls.push_back ("store " + juce::String (n));
            if (n >= 1 && n <= 5)
                slots[(size_t) n - 1] = { state.isValid(), slotName, state.createCopy() };
        };
        h.clearFavouriteSlot = [this] (int) { calls.push_back ("clear"); };
        h.markParametersChanging = [this] { calls.push_back ("mark"); };
        h.beginPresetLoad = [this] { calls.push_back ("begin"); };
        h.endPresetLoad = [this] { calls.push_back ("end"); };
        h.resetPreviousValues = [this] { calls.push_back ("resetPrevious"); };
        return h;
    }

    int count (const juce::String& call) const { return (int) std::count (calls.begin(), calls.end(), call); }
};

/** Wraps real hooks so the order of the load frame, relative to the suppression window, can be read back. */
inline gui::PresetBarHooks loggedLoadFrame (gui::PresetBarHooks real, std::vector<juce::String>& log)
{
    auto wrap = [&log] (std::function<void()> f, const char* name)
    {
        return [f, name, &log] { log.push_back (name); if (f) f(); };
    };
    real.beginPresetLoad = wrap (real.beginPresetLoad, "begin");
    real.endPresetLoad = wrap (real.endPresetLoad, "end");
    real.markParametersChanging = wrap (real.markParametersChanging, "mark");
    real.resetPreviousValues = wrap (real.resetPreviousValues, "resetPrevious");
    return real;
}

/** The eight built-in presets, whatever the installed factory folder holds. */
inline const presets::FactoryPresetRegistry& builtInRegistry()
{
    static const auto registry = presets::makeFactoryPresetRegistry ({});
    return registry;
}

/** A bar wired to test-driven dialogs, clock and queue. */
struct BarRig
{
    BarRig (juce::AudioProcessorValueTreeState& tree, gui::PresetBarHooks hooks,
            const presets::FactoryPresetRegistry* registry = &builtInRegistry())
        : dialogs (std::make_shared<DialogLog>()), time (std::make_shared<TestTime>()), suppressLog (std::make_shared<std::vector<juce::String>>())
    {
        gui::PresetBarServices services;
        auto t = time;
        services.nowMilliseconds = [t] { return t->now; };
        services.callAsync = [t] (std::function<void()> f) { t->posted.push_back (std::move (f)); };
        auto log = suppressLog;
        services.suppressChangeNotifications = [log] { log->push_back ("suppress"); velmar::suppressChangeNotifications(); };
        if (registry != nullptr)
            services.factoryPresets = [registry]() -> const presets::FactoryPresetRegistry& { return *registry; };
        bar = std::make_unique<gui::PresetBar> (tree, std::move (hooks), services, std::make_unique<ScriptedDialogs> (dialogs));
        bar->setBounds (0, 0, 1300, 34);
    }

    std::shared_ptr<DialogLog> dialogs;
    std::shared_ptr<TestTime> time;
    std::shared_ptr<std::vector<juce::String>> suppressLog;
    std::unique_ptr<gui::PresetBar> bar;
};

inline juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position, int clicks = 1,
                                      juce::Component* originator = nullptr)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, originator != nullptr ? originator : &c, now, position, now, clicks, false);
}

/** A press and release in the middle of the component, as the mouse would deliver them. */
inline void clickOn (juce::Component& c)
{
    const auto e = mouseEventOn (c, c.getLocalBounds().getCentre().toFloat());
    c.mouseDown (e);
    c.mouseUp (e);
}

inline juce::File userFolder() { return presets::getUserPresetsFolder(); }

inline juce::File userFile (const juce::String& relativePath)
{
    return userFolder().getChildFile (relativePath + presets::presetFileExtension);
}

/** Writes the live sound of the tree as a preset file with the given stored name. */
inline juce::File writePreset (juce::AudioProcessorValueTreeState& tree, const juce::File& file, const juce::String& storedName)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (presets::writePresetFile (file, storedName, {}, tree, {}));
    return file;
}

inline float valueOf (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* p = tree.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

inline void setValue (juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    auto* p = tree.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

/** The stored sound's value of one parameter, or NaN when the file holds no such "PARAM". */
inline double storedValue (const juce::File& file, const char* id)
{
    auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return std::nan ("");
    if (auto* state = xml->getChildByName ("VelmarState"))
        if (auto* tree = state->getFirstChildElement())
            for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == id)
                    return param->getDoubleAttribute ("value");
    return std::nan ("");
}

/** Every test starts with an empty user presets folder. */
class UserFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { userFolder().deleteRecursively(); }
    void TearDown() override { userFolder().deleteRecursively(); }
};
} // namespace velmar::test
