#pragma once

// What the preset bar takes from its surroundings besides the parameter tree and the hooks: a clock,
// the change-suppression window, the factory registry, a way to run code later on the message thread,
// and its dialogs. The standard set is the real one; tests pass their own to drive time and dialogs.

#include "presets/FactoryPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace velmar::gui
{
struct PresetBarServices
{
    std::function<double()> nowMilliseconds;
    std::function<void()> suppressChangeNotifications;
    std::function<const presets::FactoryPresetRegistry&()> factoryPresets;
    std::function<void (std::function<void()>)> callAsync;

    /** The steady millisecond counter, the process-wide suppression window, the process-wide factory
        registry and the message queue. */
    static PresetBarServices standard();
};

/** The bar's menus, dialogs and file chooser. Every answer comes back through a callback on the message
    thread; the bar guards each callback itself, so an implementation need not know whether the bar
    still exists. */
class PresetBarDialogs
{
public:
    virtual ~PresetBarDialogs() = default;

    /** Shows the preset menu; `done` gets the chosen id, or 0 when the menu closed without a choice. */
    virtual void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> done) = 0;
    virtual void dismissMenus() = 0;

    /** Asks for a preset name, pre-filled. Only one such question is open at a time: asking again
        while it is open brings it forward and the second `done` is never called. */
    virtual void askForPresetName (const juce::String& initialName, std::function<void (bool ok, const juce::String& typed)> done) = 0;

    /** Asks whether an existing user preset of that name may be replaced. */
    virtual void confirmReplace (const juce::String& presetName, std::function<void (bool replace)> done) = 0;

    /** Lets the user pick a preset file anywhere; `done` gets an empty File on cancel. */
    virtual void chooseFileToLoad (const juce::File& startFolder, std::function<void (const juce::File&)> done) = 0;

    /** Asks, next to a menu row's delete cross (screen coordinates), whether to remove the file.
        `onYes` runs only for "Yes"; "No" or a click elsewhere just closes the question. */
    virtual void confirmDelete (const juce::File& file, juce::Rectangle<int> crossScreenArea, float uiScale, std::function<void()> onYes) = 0;
    virtual void closeDeleteConfirm() = 0;

    /** Ends every question still open (the bar is going away). */
    virtual void closeAll() = 0;
};

/** Desktop windows: the framework's alert windows, native file chooser and popup menus, and the bar's own
    delete confirmation. */
std::unique_ptr<PresetBarDialogs> makeDesktopPresetBarDialogs();
} // namespace velmar::gui
