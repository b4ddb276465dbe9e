// The bar's real dialogs on a desktop: one Save As window at a time, pre-filled, and the delete question
// placed as a window of its own and closed again. They open real windows, so they run only when asked
// (VELMAR_DESKTOP_TESTS=1) on a display; the window manager's atoms are interned first, as a bare
// virtual display has none.
#include "tests/common/WindowManagerAtoms.h"
#include "tests/gui/PresetBarTestSupport.h"

#include "presets/DeleteConfirmPopup.h"

namespace velmar::test
{
namespace
{
    bool haveDisplay()
    {
        return juce::SystemStats::getEnvironmentVariable ("VELMAR_DESKTOP_TESTS", {}) == "1"
               && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
               && internWindowManagerAtoms()
               && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    template <typename Type>
    Type* topModal()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < manager->getNumModalComponents(); ++i)
            if (auto* c = dynamic_cast<Type*> (manager->getModalComponent (i)))
                return c;
        return nullptr;
    }
} // namespace

TEST (PresetBarDesktopDialogs, SaveAsOpensOneWindowAtATimePrefilledWithTheName)
{
    if (! haveDisplay())
        GTEST_SKIP() << "set VELMAR_DESKTOP_TESTS=1 on a display";

    auto dialogs = gui::makeDesktopPresetBarDialogs();
    int answers = 0;
    dialogs->askForPresetName ("Warm Vintage", [&] (bool, const juce::String&) { ++answers; });
    dialogs->askForPresetName ("Other", [&] (bool, const juce::String&) { ++answers; });

    auto* window = topModal<juce::AlertWindow>();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    EXPECT_EQ (window->getName(), "Save preset as");
    EXPECT_EQ (window->getTextEditorContents ("name"), "Warm Vintage");
    EXPECT_EQ (window->getNumButtons(), 2);

    dialogs->closeAll();
    EXPECT_FALSE (window->isCurrentlyModal());
    EXPECT_EQ (answers, 0); // the answer arrives later, through the message loop
}

TEST (PresetBarDesktopDialogs, DeleteQuestionIsAModalWindowBesideTheCrossAndClosesOnNo)
{
    if (! haveDisplay())
        GTEST_SKIP() << "set VELMAR_DESKTOP_TESTS=1 on a display";

    auto dialogs = gui::makeDesktopPresetBarDialogs();
    int yes = 0;
    const juce::Rectangle<int> cross (600, 100, 22, 24);
    dialogs->confirmDelete (juce::File ("/tmp/x.vlm212preset"), cross, 1.0f, [&] { ++yes; });

    auto* popup = topModal<gui::DeleteConfirmPopup>();
    ASSERT_NE (popup, nullptr);
    EXPECT_TRUE (popup->isOnDesktop());
    EXPECT_EQ (popup->getScreenBounds().getRight(), cross.getRight());
    EXPECT_EQ (popup->getScreenBounds().getY(), cross.getBottom() + 4);

    // A second question replaces the first.
    dialogs->confirmDelete (juce::File ("/tmp/y.vlm212preset"), cross, 1.0f, [&] { ++yes; });
    auto* second = topModal<gui::DeleteConfirmPopup>();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getFile(), juce::File ("/tmp/y.vlm212preset"));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    clickOn (second->getNoButton());
    EXPECT_EQ (topModal<gui::DeleteConfirmPopup>(), nullptr);
    EXPECT_EQ (yes, 0);

    dialogs->confirmDelete (juce::File ("/tmp/z.vlm212preset"), cross, 1.0f, [&] { ++yes; });
    clickOn (topModal<gui::DeleteConfirmPopup>()->getYesButton());
    EXPECT_EQ (yes, 1);
    EXPECT_EQ (topModal<gui::DeleteConfirmPopup>(), nullptr);
}
} // namespace velmar::test
