/*
 * Tries two places in order and returns the first that is a directory, so a bundled folder hides
 * the user's own.
 */
#include "presets/ConfigsFolder.h"

#include "presets/PresetFolders.h"

namespace velmar::gui
{
juce::File findConfigsFolder()
{
    for (const auto& candidate : { presets::getBundleResourcesFolder().getChildFile ("configs"),
                                   presets::getApplicationDataFolder().getChildFile ("configs") })
        if (candidate.isDirectory())
            return candidate;
    return {};
}
} // namespace velmar::gui
