// The editor opened by the processor, as a host opens it, on the skins the build draws: every knob,
// selector and transformer layer of the vocabulary gets its widget, and both skins switch.
#include "gui/WidgetRules.h"
#include "tests/gui/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace velmar::gui
{
namespace
{
    /** A resources folder linking the generated skins and the committed configuration files. */
    struct InstalledResources
    {
        InstalledResources()
        {
           #if defined (VELMAR_GENERATED_SKINS_DIR) && defined (VELMAR_CONFIGS_DIR)
            // Without both build definitions this part is left out, available stays false and the
            // test skips itself.
            const juce::File skins (VELMAR_GENERATED_SKINS_DIR);
            // Both skins are required because the test switches from one to the other.
            available = skins.getChildFile ("amok").isDirectory() && skins.getChildFile ("nevy").isDirectory();
            skins.createSymbolicLink (temp.folder.getChildFile ("skins"), true);
            juce::File (VELMAR_CONFIGS_DIR).createSymbolicLink (temp.folder.getChildFile ("configs"), true);
           #endif
            presets::setBundleResourcesFolderOverride (temp.folder);
        }
        ~InstalledResources()
        {
            // The override is lifted before the temporary folder, a member, is destroyed, so it
            // never names a deleted folder.
            presets::setBundleResourcesFolderOverride ({});
            resetGuiControls();
        }

        test::TempFolder temp;
        bool available = false;
    };

    void expectFullVocabulary (const VelmarEditor& editor)
    {
        // Knobs are counted by parameter, so two knobs on the same parameter count once, and knobs
        // without a specification are passed over.
        std::set<juce::String> knobParameters;
        for (int i = 0; i < editor.getKnobs().size(); ++i)
            if (const auto* spec = findKnobSpecForElement (editor.getKnobs()[i]->getComponentID()))
                knobParameters.insert (spec->paramId);
        EXPECT_EQ (knobParameters.size(), (size_t) editorKnobParameterIds().size());
        EXPECT_EQ (editor.getSelectors().size(), 6);
        EXPECT_EQ (editor.getTransformerVisuals().size(), 30);
        EXPECT_EQ (editor.getDimmableLeds().size(), 10u);
        EXPECT_GE (editor.getVuNeedles().size(), 2);
        EXPECT_FALSE (editor.getLevelLedBindings().empty());
        EXPECT_FALSE (editor.getClipLedBindings().empty());
        EXPECT_FALSE (editor.getGainReductionLedBindings().empty());
        EXPECT_FALSE (editor.getWidthLeds().empty());
        // 0.25 is the lowest smallest scale; a toggle reaching under the preset bar would raise
        // it.
        EXPECT_FLOAT_EQ (editor.getMinScale(), 0.25f) << "the skin toggle lies clear of the preset bar";
    }
} // namespace

TEST (EditorOnInstalledSkins, BothSkinsBuildEveryWidgetAndSwitch)
{
    const InstalledResources resources;
    if (! resources.available)
        GTEST_SKIP() << "the generated skins are not there";

    Velmar212Processor processor;
    // The caller owns the editor, and it has to be gone before its processor is, which declaring
    // it after the processor also ensures.
    std::unique_ptr<juce::AudioProcessorEditor> opened (processor.createEditorIfNeeded());
    auto& editor = dynamic_cast<VelmarEditor&> (*opened);
    // No tick can now change the editor between the checks.
    editor.stopTimer();

    ASSERT_TRUE (editor.getSkin().loaded);
    EXPECT_EQ (editor.getSkin().skinName, "nevy");
    expectFullVocabulary (editor);

    editor.toggleSkin();
    EXPECT_EQ (editor.getSkin().skinName, "amok");
    EXPECT_EQ (processor.getSelectedSkin(), "amok");
    // The switch builds the widgets afresh, so the counts are checked again on the new skin.
    expectFullVocabulary (editor);

    const auto picture = editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_EQ (picture.getWidth(), editor.getWidth());
    // The editor reference is dangling from here on and must not be used.
    opened.reset();
}
} // namespace velmar::gui
