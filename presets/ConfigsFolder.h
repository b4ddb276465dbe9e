#pragma once

#include <juce_core/juce_core.h>

namespace velmar::gui
{
/** The configs folder: "configs" in the installed resources folder, else "configs" in the user's
    "Velmar 212" application-data folder; an empty File when neither is a directory. Looked up anew
    on every call, so a folder made while the plug-in runs is seen. */
juce::File findConfigsFolder();
} // namespace velmar::gui
