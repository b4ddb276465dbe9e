#pragma once

// Pictures of what the GUI tests draw, for a look by eye: written only when VELMAR_SNAPSHOT_DIR
// names a folder, never checked.

#include <juce_graphics/juce_graphics.h>

namespace velmar::guitest
{
inline void saveSnapshotIfAsked (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMAR_SNAPSHOT_DIR", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace velmar::guitest
