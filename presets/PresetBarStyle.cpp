/*
 * Picks the interface typeface once and supplies the font, size rounding and button colours that
 * the bar's parts share.
 */
#include "presets/PresetBarStyle.h"

namespace velmar::gui
{
juce::String chooseUiTypefaceFrom (const juce::StringArray& installedNames)
{
    static const juce::StringArray preferred { "SF Pro Display", "Helvetica Neue", "Inter" };
    // The preferred list sets the priority, not the order of the installed names: with Inter and
    // Helvetica Neue both present, Helvetica Neue wins.
    for (const auto& name : preferred)
        if (installedNames.contains (name, false))
            return name;
    return juce::Font::getDefaultSansSerifFontName();
}

juce::String chooseUiTypeface()
{
    // The font scan runs on the first call only, so typefaces installed later go unnoticed until
    // the next start.
    static const juce::String chosen = chooseUiTypefaceFrom (juce::Font::findAllTypefaceNames());
    return chosen;
}

juce::Font barFont (float height)
{
    return juce::Font (chooseUiTypeface(), height, juce::Font::plain);
}

int scaledSize (double k, double scale, int floor) noexcept
{
    // roundToInt sends halves to the even neighbour, which is the rounding the bar's sizes use.
    return juce::jmax (floor, juce::roundToInt (k * scale));
}

void styleBarTextButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, barColours::buttonFill);
    button.setColour (juce::TextButton::buttonOnColourId, barColours::buttonFillOn);
    // Both text states share one colour, so toggling changes only the body.
    button.setColour (juce::TextButton::textColourOnId, barColours::buttonText);
    button.setColour (juce::TextButton::textColourOffId, barColours::buttonText);
}
} // namespace velmar::gui
