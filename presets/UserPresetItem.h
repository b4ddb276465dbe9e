#pragma once

// One user row of the preset menu: tick, name and a delete cross at the right end. A click on the cross
// asks to delete the file and leaves the menu open; a click elsewhere chooses the row.

#include "presets/PresetMenu.h"

namespace velmar::gui
{
struct UserPresetItemGeometry
{
    int pad = 0, tickWidth = 0;
    juce::Rectangle<int> textArea, deleteArea;
};

UserPresetItemGeometry userPresetItemGeometry (juce::Rectangle<int> bounds, float uiScale);

class UserPresetItem : public juce::PopupMenu::CustomComponent
{
public:
    UserPresetItem (const juce::File& file, const juce::String& name, bool ticked, float uiScale, DeleteRequest onDelete);

    const juce::File& getFile() const noexcept { return file; }
    bool isTicked() const noexcept { return ticked; }

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

private:
    DeleteRequest onDelete;
    juce::File file;
    juce::String name;
    bool ticked = false;
    float uiScale = 1.0f;
};
} // namespace velmar::gui
