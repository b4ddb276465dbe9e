#pragma once

// The preset bar's way into the processor. Any hook may be empty (a bar shown on its own has none):
// a missing query answers empty text, false or an empty slot, and a missing action does nothing.

#include "processor/EditorHooks.h"

namespace velmar::gui
{
class PresetBarHookCalls
{
public:
    explicit PresetBarHookCalls (PresetBarHooks h) : hooks (std::move (h)) {}

    bool hasLastPresetName() const noexcept { return static_cast<bool> (hooks.getLastPresetName); }
    juce::String lastPresetName() const { return hooks.getLastPresetName ? hooks.getLastPresetName() : juce::String(); }
    void setLastPresetName (const juce::String& name) const { if (hooks.setLastPresetName) hooks.setLastPresetName (name); }
    juce::String lastPresetSource() const { return hooks.getLastPresetSource ? hooks.getLastPresetSource() : juce::String(); }
    void setLastPresetSource (const juce::String& source) const { if (hooks.setLastPresetSource) hooks.setLastPresetSource (source); }
    bool isPresetModified() const { return hooks.isPresetModified && hooks.isPresetModified(); }
    void setPresetModified (bool modified) const { if (hooks.setPresetModified) hooks.setPresetModified (modified); }

    PresetBarHooks::FavouriteSlotView favouriteSlot (int slot) const
    {
        return hooks.getFavouriteSlot ? hooks.getFavouriteSlot (slot) : PresetBarHooks::FavouriteSlotView {};
    }
    bool canStoreFavourites() const noexcept { return static_cast<bool> (hooks.storeFavouriteSlot); }
    bool canReadFavourites() const noexcept { return static_cast<bool> (hooks.getFavouriteSlot); }
    void storeFavouriteSlot (int slot, const juce::String& name, const juce::ValueTree& state) const
    {
        if (hooks.storeFavouriteSlot)
            hooks.storeFavouriteSlot (slot, name, state);
    }

    /** Opens a load towards the audio thread: the load pair when it exists, else the plain change mark.
        True when the load pair was opened and endLoad must close it. */
    bool beginLoad() const
    {
        if (hooks.beginPresetLoad)
        {
            hooks.beginPresetLoad();
            return static_cast<bool> (hooks.endPresetLoad);
        }
        if (hooks.markParametersChanging)
            hooks.markParametersChanging();
        return false;
    }
    void endLoad() const { if (hooks.endPresetLoad) hooks.endPresetLoad(); }

    void resetPreviousValues() const { if (hooks.resetPreviousValues) hooks.resetPreviousValues(); }

private:
    PresetBarHooks hooks;
};
} // namespace velmar::gui
