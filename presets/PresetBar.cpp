/*
 * Connects the bar's buttons, menu, rename field and pills to the preset session. Preset actions
 * go to the session, and a success updates the display; dialogs and menus answer through callbacks
 * that hold a SafePointer, since the bar may be gone by then. A 30 Hz timer does the rest: it
 * deletes a retired rename field, clears the modified mark after a load, polls the modified flag
 * and the termination parameter, and drives the slot pulse.
 */
#include "presets/PresetBar.h"

#include "presets/InlineRenameEditor.h"
#include "presets/PresetBarLayout.h"
#include "presets/PresetBarStyle.h"
#include "presets/PresetFolders.h"

namespace velmar::gui
{
namespace
{
    PresetBarServices completed (PresetBarServices s)
    {
        // Fills each empty service on its own, so a caller can replace just the clock and keep the
        // standard rest; later code calls them without a check.
        const auto standard = PresetBarServices::standard();
        if (! s.nowMilliseconds)
            s.nowMilliseconds = standard.nowMilliseconds;
        if (! s.suppressChangeNotifications)
            s.suppressChangeNotifications = standard.suppressChangeNotifications;
        if (! s.factoryPresets)
            s.factoryPresets = standard.factoryPresets;
        if (! s.callAsync)
            s.callAsync = standard.callAsync;
        return s;
    }
} // namespace

PresetBar::PresetBar (juce::AudioProcessorValueTreeState& tree, PresetBarHooks h)
    : PresetBar (tree, std::move (h), PresetBarServices::standard(), makeDesktopPresetBarDialogs())
{
}

// Members are built in the order the class declares them: hooks and services have to precede
// session, which is constructed from them, and assignMode has to outlive the heart and slots,
// which keep references to it. Null dialogs fall back to the desktop ones.
PresetBar::PresetBar (juce::AudioProcessorValueTreeState& tree, PresetBarHooks h, PresetBarServices s,
                      std::unique_ptr<PresetBarDialogs> d)
    : apvts (tree), hooks (std::move (h)), services (completed (std::move (s))),
      dialogs (d != nullptr ? std::move (d) : makeDesktopPresetBarDialogs()), session (apvts, hooks, services),
      namePanel ({ [this] { return getDisplayName(); }, [this] { return hooks.isPresetModified(); }, [this] { return renaming; },
                   [this] { return uiScale; }, [this] (const juce::MouseEvent& e) { handleNamePanelMouseUp (e); },
                   [this] { beginInlineRename(); } })
{
    setInterceptsMouseClicks (true, true);
    addAndMakeVisible (namePanel);

    saveButton.onClick = [this] { handleSavePressed(); };
    saveAsButton.onClick = [this] { handleSaveAsPressed(); };
    loadButton.onClick = [this] { handleLoadPressed(); };
    for (auto* b : { &saveButton, &saveAsButton, &loadButton })
    {
        styleBarTextButton (*b);
        addAndMakeVisible (*b);
    }

    heartButton = std::make_unique<HeartButton> (assignMode);
    heartButton->onClick = [this] { toggleAssignMode(); };
    addAndMakeVisible (*heartButton);

    for (int n = 1; n <= (int) slotButtons.size(); ++n)
    {
        auto& slot = slotButtons[(size_t) n - 1];
        slot = std::make_unique<SlotButton> (assignMode, hooks, n);
        slot->onClick = [this, n] { slotClicked (n); };
        addAndMakeVisible (*slot);
    }

    addPill (noisePill, std::make_unique<PillToggle> ("NOISE ON", "NOISE OFF", barColours::accent), "output-noise-enabled");
    addPill (subLinkPill, std::make_unique<PillToggle> ("SUB COMP", barColours::linkBlue), "subcomp-link");
    addPill (hfLinkPill, std::make_unique<PillToggle> ("HF COMP", barColours::linkBlue), "hfcomp-link");
    addPill (hfSoftClipLinkPill, std::make_unique<PillToggle> ("HF SOFTCLIP", barColours::linkBlue), "hfsoftclip-link");
    addPill (compLinkPill, std::make_unique<PillToggle> ("COMP", barColours::linkBlue), "compressor-link");
    addPill (mainsPill, std::make_unique<PillToggle> ("MAINS: 60HZ", "MAINS: 50HZ", barColours::accent, barColours::linkBlue),
             "output-mains-60hz");

    terminationPill = std::make_unique<ChoicePill> (apvts, "output-termination", juce::StringArray { "600", "150", "OPEN" }, "OHM: ",
                                                    std::vector<juce::Colour> { barColours::accent, barColours::linkBlue, barColours::buttonFill });
    addAndMakeVisible (*terminationPill);

    linkLabel.setText ("Link L/R:", juce::dontSendNotification);
    linkLabel.setColour (juce::Label::textColourId, barColours::nameText);
    linkLabel.setJustificationType (juce::Justification::centredRight);
    linkLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (linkLabel);

    namePanel.repaint();
    // Taken before the timer starts, so the first tick compares against the real state and not the
    // declared default of false.
    shownModified = hooks.isPresetModified();
    startTimerHz (30);
}

PresetBar::~PresetBar()
{
    // The order matters: no tick may run during teardown, and the bar has to leave the window's
    // listener list while heartButton and the slots still exist, because exitAssignMode repaints
    // them.
    stopTimer();
    exitAssignMode();
    dialogs->closeAll();
    if (menuOpen)
        dialogs->dismissMenus();
    presetList.clear();
}

void PresetBar::addPill (BoundPill& pill, std::unique_ptr<PillToggle> toggle, const char* parameterId)
{
    // The toggle has to exist before its attachment and outlive it. BoundPill declares the toggle
    // first, so the attachment is destroyed first.
    pill.toggle = std::move (toggle);
    addAndMakeVisible (*pill.toggle);
    // A tree without the parameter (a bar shown over another processor) leaves the pill unbound.
    if (apvts.getParameter (parameterId) != nullptr)
        pill.attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, parameterId, *pill.toggle);
}

PillToggle& PresetBar::getLinkPill (int index) noexcept
{
    // The order is sub, HF, HF soft clip, compressor; an index outside 0 to 3 is clamped, so 7
    // gives the compressor pill.
    BoundPill* pills[] = { &subLinkPill, &hfLinkPill, &hfSoftClipLinkPill, &compLinkPill };
    return *pills[juce::jlimit (0, 3, index)]->toggle;
}

//==============================================================================
void PresetBar::setUiScale (float scale)
{
    bool changed = false;
    uiScale = nextUiScale (uiScale, scale, changed);
    // The scale is set again on every editor layout; returning when it is unchanged avoids a
    // needless relayout and repaint.
    if (! changed)
        return;
    resized();
    repaint();
}

juce::String PresetBar::getDisplayName() const
{
    auto name = hooks.lastPresetName();
    if (name.isEmpty())
        name = "Default";
    // The star is added here and not to the stored name, so "Warm" shows as "Warm *" while rename
    // and Save As still start from "Warm".
    return hooks.isPresetModified() ? name + " *" : name;
}

void PresetBar::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (barColours::barFill);
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (barColours::barOutline);
    g.drawRoundedRectangle ({ b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f),
                              juce::jmax (b.getHeight() - 1.0f, 0.0f) },
                            4.0f, 1.0f);
}

void PresetBar::resized()
{
    const auto layout = layOutPresetBar (getLocalBounds(), uiScale);
    namePanel.setBounds (layout.name);
    saveButton.setBounds (layout.save);
    saveAsButton.setBounds (layout.saveAs);
    loadButton.setBounds (layout.load);
    heartButton->setBounds (layout.heart);
    for (size_t i = 0; i < slotButtons.size(); ++i)
        slotButtons[i]->setBounds (layout.slots[i]);
    linkLabel.setBounds (layout.caption);
    linkLabel.setFont (barFont ((float) layout.captionFontHeight));
    subLinkPill.toggle->setBounds (layout.subLink);
    hfLinkPill.toggle->setBounds (layout.hfLink);
    hfSoftClipLinkPill.toggle->setBounds (layout.hfSoftClipLink);
    compLinkPill.toggle->setBounds (layout.compLink);
    noisePill.toggle->setBounds (layout.noise);
    mainsPill.toggle->setBounds (layout.mains);
    terminationPill->setBounds (layout.termination);
    // An open rename field is a separate child lying over the name panel, so it has to be moved
    // along with it.
    if (renameEditor != nullptr)
        renameEditor->setBounds (renameEditorBounds (layout.name));
}

void PresetBar::timerCallback()
{
    retiredRenameEditor.reset();

    // Anything that marked the preset modified between a load and this moment is cleared here,
    // unless a recall or rename cancelled the reset. shownModified is set along with the flag so
    // the check below sees no false change.
    if (delayedReset.poll (services.nowMilliseconds()))
    {
        hooks.setPresetModified (false);
        shownModified = false;
        namePanel.repaint();
    }

    // The flag can change outside the bar, so it is compared on each tick and the name is
    // repainted on a difference.
    if (const bool modified = hooks.isPresetModified(); modified != shownModified)
    {
        shownModified = modified;
        namePanel.repaint();
    }

    terminationPill->pollParameter();

    if (assignMode.isActive())
    {
        assignMode.advancePulse();
        repaintSlots();
    }
}

void PresetBar::repaintSlots()
{
    for (auto& slot : slotButtons)
        slot->repaint();
}

//==============================================================================
void PresetBar::rebuildPresetList()
{
    presetList = buildPresetList (services.factoryPresets(), presets::listUserPresetFiles());
}

void PresetBar::handleNamePanelMouseUp (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() > 1 || renaming)
        return;
    if (assignMode.isActive())
    {
        exitAssignMode();
        return;
    }
    showPresetPopup();
}

void PresetBar::showPresetPopup()
{
    // The rows and the callback's list both come from this fresh presetList, so an item id means
    // the same entry in each.
    rebuildPresetList();
    const auto rows = buildPresetMenuRows (presetList, hooks.lastPresetName(), hooks.lastPresetSource());

    juce::Component::SafePointer<PresetBar> safe (this);
    auto menu = makePresetPopupMenu (rows, uiScale, [safe] (const juce::File& file, juce::Rectangle<int> cross)
    {
        if (safe != nullptr)
            safe->showDeleteConfirm (file, cross);
    });
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&namePanel)
                             .withDeletionCheck (*this)
                             .withMinimumWidth (juce::jmax (namePanel.getWidth(), scaledSize (260, uiScale, 1)));

    // Set before showMenu, because the result callback clears it; setting it afterwards would
    // leave it stuck if the answer came at once.
    menuOpen = true;
    // The choice is looked up in the list as it was when the menu opened.
    dialogs->showMenu (std::move (menu), options, [safe, list = presetList] (int itemId)
    {
        if (safe != nullptr)
            safe->handleMenuResult (itemId, list);
    });
}

void PresetBar::handleMenuResult (int itemId, const std::vector<PresetListEntry>& list)
{
    // Cleared before the range check, so a dismissed menu, which reports 0, also counts as closed.
    menuOpen = false;
    if (itemId <= 0 || itemId - 1 >= (int) list.size())
        return;
    // Item ids are list positions plus one, since a PopupMenu reserves 0 for no choice: id 3 means
    // list[2].
    const auto entry = list[(size_t) itemId - 1];
    if (entry.factoryIndex >= 0)
        loadFactoryPresetFromBar (entry.factoryIndex, entry.name);
    else
        loadUserPresetFile (entry.file);
}

// Runs after a successful load; a failed one leaves the name, the star and any pending reset as
// they were.
void PresetBar::showLoadedPreset()
{
    shownModified = false;
    namePanel.repaint();
    repaintSlots();
    scheduleDelayedModifiedReset();
}

void PresetBar::loadUserPresetFile (const juce::File& file)
{
    if (session.loadUserPresetFile (file))
        showLoadedPreset();
}

void PresetBar::loadFactoryPresetFromBar (int registryIndex, const juce::String& name)
{
    if (session.loadFactoryPreset (registryIndex, name))
        showLoadedPreset();
}

void PresetBar::scheduleDelayedModifiedReset()
{
    delayedReset.arm (services.nowMilliseconds());
}

//==============================================================================
void PresetBar::handleSavePressed()
{
    // Without a target for the shown preset, Save turns into Save As and asks for a name.
    if (const auto target = session.saveTargetForShownPreset())
        saveTo (*target);
    else
        handleSaveAsPressed();
}

void PresetBar::handleSaveAsPressed()
{
    juce::Component::SafePointer<PresetBar> safe (this);
    dialogs->askForPresetName (hooks.lastPresetName(), [safe] (bool ok, const juce::String& typed)
    {
        if (safe == nullptr || ! ok)
            return;
        if (const auto target = safe->session.saveTargetForNewName (typed))
            safe->saveTo (*target);
    });
}

void PresetBar::saveTo (const PresetSession::SaveTarget& target)
{
    // A target that replaces no other preset is written at once; otherwise a copy of it waits in
    // the dialog callback until the user agrees.
    if (! target.replacesAnotherPreset)
    {
        writeSave (target);
        return;
    }
    juce::Component::SafePointer<PresetBar> safe (this);
    dialogs->confirmReplace (target.name, [safe, target] (bool replace)
    {
        if (safe != nullptr && replace)
            safe->writeSave (target);
    });
}

void PresetBar::writeSave (const PresetSession::SaveTarget& target)
{
    // After a failed write the star and the list stay as they are.
    if (! session.save (target))
        return;
    shownModified = false;
    rebuildPresetList();
    namePanel.repaint();
}

void PresetBar::handleLoadPressed()
{
    juce::Component::SafePointer<PresetBar> safe (this);
    dialogs->chooseFileToLoad (presets::getUserPresetsFolder(), [safe] (const juce::File& file)
    {
        // An empty File, or one that has vanished since it was chosen, loads nothing.
        if (safe != nullptr && file != juce::File() && file.existsAsFile())
            safe->loadUserPresetFile (file);
    });
}

//==============================================================================
void PresetBar::toggleAssignMode()
{
    if (assignMode.isActive())
    {
        exitAssignMode();
        return;
    }
    // Listening on the top-level component makes presses anywhere in the window reach mouseDown,
    // so a click outside the bar ends the mode too.
    assignMode.enter (getTopLevelComponent(), *this);
    heartButton->repaint();
    repaintSlots();
}

void PresetBar::exitAssignMode()
{
    if (! assignMode.exit (*this))
        return;
    heartButton->repaint();
    repaintSlots();
}

void PresetBar::mouseDown (const juce::MouseEvent& e)
{
    // A press on the bar itself can arrive twice, as its own event and through the listener; the
    // second finds the mode ended and returns.
    if (! assignMode.isActive())
        return;
    // The heart and the slots finish assign mode through their own click, which follows.
    for (auto* c = e.originalComponent; c != nullptr; c = c->getParentComponent())
    {
        // Ending the mode on this press would change what the click does: the heart would switch
        // the mode on again, and a slot would recall its favourite instead of storing one.
        if (c == heartButton.get())
            return;
        for (auto& slot : slotButtons)
            if (c == slot.get())
                return;
    }
    exitAssignMode();
}

void PresetBar::slotClicked (int slotNumber)
{
    if (assignMode.isActive())
    {
        assignFavouriteSlot (slotNumber);
        exitAssignMode();
    }
    else
    {
        recallFavouriteSlot (slotNumber);
    }
}

void PresetBar::assignFavouriteSlot (int slotNumber)
{
    session.assignFavourite (slotNumber);
    // Slot numbers start at 1, the array at 0; a number outside 1 to 5 repaints nothing.
    if (slotNumber >= 1 && slotNumber <= (int) slotButtons.size())
        slotButtons[(size_t) slotNumber - 1]->repaint();
}

void PresetBar::recallFavouriteSlot (int slotNumber)
{
    // A recall that fails returns before the cancel, so an earlier load keeps its pending reset.
    if (! session.recallFavourite (slotNumber))
        return;
    // The recall leaves the preset marked modified on purpose; a pending clear from an earlier load
    // must not take that mark away.
    delayedReset.cancel();
    shownModified = hooks.isPresetModified();
    namePanel.repaint();
    repaintSlots();
}

//==============================================================================
void PresetBar::beginInlineRename()
{
    if (renaming)
        return;
    renaming = true;

    const auto text = hooks.hasLastPresetName() ? hooks.lastPresetName() : juce::String ("Default");
    renameEditor = makeInlineRenameEditor (text, uiScale);
    renameEditor->onReturnKey = [this] { commitInlineRename(); };
    renameEditor->onEscapeKey = [this] { cancelInlineRename(); };
    // Leaving the field discards the typed text; of these three callbacks Return alone commits.
    renameEditor->onFocusLost = [this] { cancelInlineRename(); };
    addAndMakeVisible (*renameEditor);
    renameEditor->setBounds (renameEditorBounds (namePanel.getBounds()));
    // A component has to be showing to take keyboard focus, so the field is added and placed
    // first.
    renameEditor->grabKeyboardFocus();
    namePanel.repaint();
}

void PresetBar::retireRenameEditor()
{
    // Cleared before the field is removed: losing focus on removal can call cancelInlineRename,
    // which then returns instead of retiring the field twice.
    renaming = false;
    // These run inside the field's own callbacks, so the field is deleted on the next timer tick.
    removeChildComponent (renameEditor.get());
    retiredRenameEditor = std::move (renameEditor);
}

void PresetBar::commitInlineRename()
{
    if (! renaming || renameEditor == nullptr)
        return;
    // Read before retiring, which moves the field out of renameEditor and leaves it null.
    const auto typed = renameEditor->getText();
    retireRenameEditor();
    if (session.renameShownPreset (typed))
        delayedReset.cancel(); // the new name's mark stays
    namePanel.repaint();
}

void PresetBar::cancelInlineRename()
{
    if (! renaming)
        return;
    retireRenameEditor();
    namePanel.repaint();
}

void PresetBar::showDeleteConfirm (const juce::File& file, juce::Rectangle<int> crossScreenArea)
{
    juce::Component::SafePointer<PresetBar> safe (this);
    dialogs->confirmDelete (file, crossScreenArea, uiScale, [safe, file]
    {
        if (safe != nullptr)
            safe->deleteUserPresetFile (file);
    });
}

void PresetBar::deleteUserPresetFile (const juce::File& file)
{
    // The session works from presetList as it stood before the deletion, so the rebuild has to
    // come after it.
    session.deleteListedUserPreset (file, presetList);
    rebuildPresetList();
    namePanel.repaint();

    // The open menu still shows the deleted row: close it and open a fresh one once it has gone.
    dialogs->dismissMenus();
    juce::Component::SafePointer<PresetBar> safe (this);
    services.callAsync ([safe]
    {
        if (safe != nullptr)
            safe->showPresetPopup();
    });
}
} // namespace velmar::gui
