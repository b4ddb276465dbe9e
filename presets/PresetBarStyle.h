#pragma once

// Colours, fonts and the one sizing rule shared by every part of the preset bar.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmar::gui
{
namespace barColours
{
    inline const juce::Colour barFill { 0xdc1a1c1fu };
    inline const juce::Colour barOutline { 0xff3a3d42u };
    inline const juce::Colour buttonFill { 0xff2e3138u };
    inline const juce::Colour buttonFillOn { 0xff3b3f47u };
    inline const juce::Colour buttonText { 0xffd8dbe0u };
    inline const juce::Colour dimText { 0xff7a7d82u };
    inline const juce::Colour popupFill { 0xff23252au };
    inline const juce::Colour popupOutline { 0xff505358u };
    inline const juce::Colour popupText { 0xffedeff2u };
    inline const juce::Colour deleteCross { 0xff8a8c90u };
    inline const juce::Colour deleteCrossHover { 0xffd8dbe0u };
    inline const juce::Colour accent { 0xffe7b04du };
    inline const juce::Colour heartOutline { 0xff9b9ea3u };
    inline const juce::Colour nameFill { 0xff2a2d32u };
    inline const juce::Colour outline { 0xff505358u };
    inline const juce::Colour nameFillHover { 0xff35383eu };
    inline const juce::Colour nameTextModified { 0xffd8aa48u };
    inline const juce::Colour nameText { 0xffedeff2u };
    inline const juce::Colour slotOutline { 0xff505358u };
    inline const juce::Colour slotFillEmpty { 0xff23252au };
    inline const juce::Colour slotFillOccupied { 0xff33383fu };
    inline const juce::Colour slotPulse { 0xffe7b04du };
    inline const juce::Colour linkBlue { 0xff3c6ba0u };
    inline const juce::Colour renameHighlight { juce::uint8 (76), juce::uint8 (118), juce::uint8 (168) };
    inline const juce::Colour renameFocusedOutline { juce::uint8 (108), juce::uint8 (156), juce::uint8 (220) };
} // namespace barColours

/** The interface typeface: the first of "SF Pro Display", "Helvetica Neue" and "Inter" that is
    installed, else the framework's default sans-serif; chosen once per process. */
juce::String chooseUiTypeface();

/** The same choice made from a given list of installed typeface names (exact, case-sensitive). */
juce::String chooseUiTypefaceFrom (const juce::StringArray& installedNames);

/** A plain font of the interface typeface. */
juce::Font barFont (float height);

/** A bar size: round(k x scale), halves to even, never below `floor`. */
int scaledSize (double k, double scale, int floor) noexcept;

/** The bar's own way of applying a body colour to the text buttons, shared by the confirmation popup. */
void styleBarTextButton (juce::TextButton& button);
} // namespace velmar::gui
