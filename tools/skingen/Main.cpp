// velmar_skingen: draws the skins "amok" and "nevy" and writes each into its own folder.
//
//   velmar_skingen --out FOLDER [--preview FOLDER]
//
// FOLDER/amok and FOLDER/nevy receive "gui_layout.json" and one PNG per drawn element. With --preview,
// "preview-amok.png" and "preview-nevy.png" show each panel as the editor composes it at full size.

#include "SkinBuilder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: velmar_skingen --out FOLDER [--preview FOLDER]\n";
    return 2;
}

bool writePreview (const velmar::skingen::Skin& skin, const juce::File& folder)
{
    folder.createDirectory();
    const auto file = folder.getChildFile ("preview-" + skin.name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (velmar::skingen::renderPreview (skin), out);
}
} // namespace

int main (int argc, char** argv)
{
    juce::File outFolder, previewFolder;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if ((arg == "--out" || arg == "--preview") && i + 1 < argc)
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
            (arg == "--out" ? outFolder : previewFolder) = folder;
        }
        else
            return usage();
    }
    if (outFolder == juce::File())
        return usage();

    // Fonts and images need the framework's GUI side; no window is ever opened.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto& layout = velmar::skingen::panelLayout();
    for (const auto& style : { velmar::skingen::makeAmokStyle(), velmar::skingen::makeNevyStyle() })
    {
        const auto skin = velmar::skingen::buildSkin (style, layout);
        juce::String error;
        if (! velmar::skingen::writeSkin (skin, outFolder.getChildFile (skin.name), error))
        {
            std::cerr << "velmar_skingen: " << error << "\n";
            return 1;
        }
        if (previewFolder != juce::File() && ! writePreview (skin, previewFolder))
        {
            std::cerr << "velmar_skingen: cannot write the preview of " << skin.name << "\n";
            return 1;
        }
        std::cout << "velmar_skingen: " << skin.name << ", " << skin.elements.size() << " elements\n";
    }
    return 0;
}
