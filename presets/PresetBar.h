#pragma once

// The strip across the top of the editor: the shown preset name with its menu, Save / Save As / Load,
// the favourite heart and five slots, and pill switches for noise, the four stereo links, the mains
// frequency and the output termination. It reaches the processor only through the parameter tree and
// the preset-bar hooks, any of which may be empty, so it also works on its own.

#include "presets/DelayedModifiedReset.h"
#include "presets/FavouriteButtons.h"
#include "presets/PresetBarHookCalls.h"
#include "presets/PresetBarPills.h"
#include "presets/PresetBarServices.h"
#include "presets/PresetMenu.h"
#include "presets/PresetNamePanel.h"
#include "presets/PresetSession.h"
#include "processor/EditorHooks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace velmar::gui
{
class PresetBar : public juce::Component, public juce::Timer
{
public:
    PresetBar (juce::AudioProcessorValueTreeState& apvts, PresetBarHooks hooks);
    /** With a clock, suppression window, factory registry, message queue and dialogs of the caller's
        choosing (missing services fall back to the standard ones). */
    PresetBar (juce::AudioProcessorValueTreeState& apvts, PresetBarHooks hooks, PresetBarServices services,
               std::unique_ptr<PresetBarDialogs> dialogs);
    ~PresetBar() override;

    /** Clamped to 0.6..2.4; the editor calls it on every layout. */
    void setUiScale (float scale);
    float getUiScale() const noexcept { return uiScale; }

    /** The shown preset name ("Default" when there is none), with " *" while modified. */
    juce::String getDisplayName() const;

    // Preset menu and file actions
    void rebuildPresetList();
    const std::vector<PresetListEntry>& getPresetList() const noexcept { return presetList; }
    void showPresetPopup();
    bool isMenuOpen() const noexcept { return menuOpen; }
    void loadUserPresetFile (const juce::File& file);
    void loadFactoryPresetFromBar (int registryIndex, const juce::String& name);
    void scheduleDelayedModifiedReset();
    void handleSavePressed();
    void handleSaveAsPressed();
    void handleLoadPressed();

    // Favourites
    void toggleAssignMode();
    void exitAssignMode();
    bool isAssignMode() const noexcept { return assignMode.isActive(); }
    const FavouriteAssignMode& getAssignMode() const noexcept { return assignMode; }
    void slotClicked (int slotNumber);
    void assignFavouriteSlot (int slotNumber);
    void recallFavouriteSlot (int slotNumber);

    // Inline rename and deletion
    void beginInlineRename();
    void commitInlineRename();
    void cancelInlineRename();
    bool isRenaming() const noexcept { return renaming; }
    juce::TextEditor* getRenameEditor() const noexcept { return renameEditor.get(); }
    void showDeleteConfirm (const juce::File& file, juce::Rectangle<int> crossScreenArea);
    void deleteUserPresetFile (const juce::File& file);

    // Children
    PresetNamePanel& getNamePanel() noexcept { return namePanel; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getSaveAsButton() noexcept { return saveAsButton; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }
    HeartButton& getHeartButton() noexcept { return *heartButton; }
    SlotButton& getSlotButton (int slotNumber) noexcept { return *slotButtons[(size_t) slotNumber - 1]; }
    PillToggle& getNoisePill() noexcept { return *noisePill.toggle; }
    PillToggle& getMainsPill() noexcept { return *mainsPill.toggle; }
    PillToggle& getLinkPill (int index) noexcept;
    ChoicePill& getTerminationPill() noexcept { return *terminationPill; }
    const PresetSession& getSession() const noexcept { return session; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    struct BoundPill
    {
        std::unique_ptr<PillToggle> toggle;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    void addPill (BoundPill& pill, std::unique_ptr<PillToggle> toggle, const char* parameterId);
    void handleNamePanelMouseUp (const juce::MouseEvent&);
    void handleMenuResult (int itemId, const std::vector<PresetListEntry>& listAtOpening);
    void saveTo (const PresetSession::SaveTarget& target);
    void writeSave (const PresetSession::SaveTarget& target);
    void showLoadedPreset();
    void repaintSlots();
    void retireRenameEditor();

    juce::AudioProcessorValueTreeState& apvts;
    PresetBarHookCalls hooks;
    PresetBarServices services;
    std::unique_ptr<PresetBarDialogs> dialogs;
    PresetSession session;
    FavouriteAssignMode assignMode;
    DelayedModifiedReset delayedReset;

    PresetNamePanel namePanel;
    juce::TextButton saveButton { "Save" }, saveAsButton { "Save As" }, loadButton { "Load" };
    std::unique_ptr<HeartButton> heartButton;
    std::array<std::unique_ptr<SlotButton>, 5> slotButtons;
    BoundPill noisePill, subLinkPill, hfLinkPill, hfSoftClipLinkPill, compLinkPill, mainsPill;
    std::unique_ptr<ChoicePill> terminationPill;
    juce::Label linkLabel;
    std::unique_ptr<juce::TextEditor> renameEditor, retiredRenameEditor;
    bool renaming = false;
    float uiScale = 1.0f;
    bool shownModified = false;
    bool menuOpen = false;
    std::vector<PresetListEntry> presetList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace velmar::gui
