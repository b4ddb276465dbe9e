/*
 * Supplies the bar's real surroundings: process-wide services wrapped as callables, and dialogs
 * shown as desktop windows. Each dialog call returns at once and answers later through its
 * callback. The name question and the delete popup are remembered so that a repeated request or
 * shutdown can find them. Their ownership differs: the modal manager deletes the name window,
 * while this object owns the delete popup.
 */
#include "presets/PresetBarServices.h"

#include "presets/DeleteConfirmPopup.h"
#include "presets/PresetFolders.h"
#include "processor/ChangeSuppression.h"

namespace velmar::gui
{
PresetBarServices PresetBarServices::standard()
{
    PresetBarServices s;
    s.nowMilliseconds = [] { return juce::Time::getMillisecondCounterHiRes(); };
    s.suppressChangeNotifications = [] { velmar::suppressChangeNotifications(); };
    // The explicit return type matters: without it the lambda would deduce a value, and the
    // reference handed out would refer to a temporary.
    s.factoryPresets = []() -> const presets::FactoryPresetRegistry& { return presets::getFactoryPresets(); };
    s.callAsync = [] (std::function<void()> f) { juce::MessageManager::callAsync (std::move (f)); };
    return s;
}

namespace
{
    class DesktopDialogs : public PresetBarDialogs
    {
    public:
        ~DesktopDialogs() override { closeAll(); }

        void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> done) override
        {
            menu.showMenuAsync (options, std::move (done));
        }

        void dismissMenus() override { juce::PopupMenu::dismissAllActiveMenus(); }

        void askForPresetName (const juce::String& initialName, std::function<void (bool, const juce::String&)> done) override
        {
            // The safe pointer turns null when the window is deleted, so non-null means the
            // question is still open.
            if (saveAsDialog != nullptr)
            {
                saveAsDialog->toFront (true);
                return;
            }

            auto* window = new juce::AlertWindow ("Save preset as", "Enter a name for the new preset:",
                                                  juce::MessageBoxIconType::NoIcon, nullptr);
            window->addTextEditor ("name", initialName, {}, false);
            window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
            window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
            saveAsDialog = window;

            // The window is deleted only after this callback has run, so its text can still be read here.
            juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
            // Passing true at the end hands the window to the modal manager, which deletes it on
            // dismissal. The callback captures no `this`, so it can still run after this object is
            // gone. Cancel and closeAll both end with result 0, so `done` gets false.
            window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, done] (int result)
            {
                const auto typed = safeWindow != nullptr ? safeWindow->getTextEditorContents ("name") : juce::String();
                done (result == 1, typed);
            }), true);
        }

        void confirmReplace (const juce::String& presetName, std::function<void (bool)> done) override
        {
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::WarningIcon)
                                              .withTitle ("Replace preset?")
                                              .withMessage ("A user preset named \"" + presetName + "\" already exists. Replace it?")
                                              .withButton ("Replace")
                                              .withButton ("Cancel"),
                                          [done] (int result) { done (result == 1); });
        }

        void chooseFileToLoad (const juce::File& startFolder, std::function<void (const juce::File&)> done) override
        {
            // The chooser's own callback holds a shared reference to it. Otherwise it would be
            // destroyed when this function returns, while the dialog is still open.
            auto chooser = std::make_shared<juce::FileChooser> ("Load preset", startFolder,
                                                                juce::String ("*") + presets::presetFileExtension, true, false, nullptr);
            chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [chooser, done] (const juce::FileChooser& c) { done (c.getResult()); });
        }

        void confirmDelete (const juce::File& file, juce::Rectangle<int> cross, float uiScale, std::function<void()> onYes) override
        {
            // There is one popup slot, so an earlier question is closed before its pointer is
            // replaced.
            closeDeleteConfirm();

            std::optional<juce::Rectangle<int>> userArea;
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (cross.getTopLeft()))
                userArea = display->userArea;

            deleteConfirm = std::make_unique<DeleteConfirmPopup> (file, uiScale);
            // This closure is stored inside the popup it closes. Closing therefore defers the
            // deletion, or the closure would be destroyed while still running.
            deleteConfirm->onYes = [this, onYes]
            {
                onYes();
                closeDeleteConfirm();
            };
            deleteConfirm->onNo = [this] { closeDeleteConfirm(); };
            deleteConfirm->setBounds (DeleteConfirmPopup::placeNextTo (cross, uiScale, userArea));
            deleteConfirm->setAlwaysOnTop (true);
            deleteConfirm->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
            deleteConfirm->setVisible (true);
            deleteConfirm->toFront (true);
            // The last argument is false because deleteConfirm owns the popup; letting the modal
            // manager delete it too would free it twice.
            deleteConfirm->enterModalState (true, nullptr, false);
        }

        void closeDeleteConfirm() override { closeDeletePopup (true); }

        void closeAll() override
        {
            closeDeletePopup (false);
            // Leaving the modal state is enough here: the modal manager then deletes the window
            // and runs the callback with 0.
            if (saveAsDialog != nullptr)
                saveAsDialog->exitModalState (0);
        }

    private:
        // From the popup's own callbacks its deletion waits for the message loop, so nothing runs on
        // inside a destroyed component; when the bar goes away it is deleted at once.
        void closeDeletePopup (bool deferDeletion)
        {
            if (deleteConfirm == nullptr)
                return;
            // Moving the pointer out first leaves deleteConfirm null, so a nested close returns at
            // the check above. It becomes a shared pointer because the message callback must be
            // copyable, which a captured unique pointer would prevent.
            std::shared_ptr<DeleteConfirmPopup> popup (std::move (deleteConfirm));
            popup->exitModalState (0);
            popup->removeFromDesktop();
            popup->setVisible (false);
            if (deferDeletion)
                juce::MessageManager::callAsync ([popup] {});
        }

        std::unique_ptr<DeleteConfirmPopup> deleteConfirm;
        juce::Component::SafePointer<juce::AlertWindow> saveAsDialog;
    };
} // namespace

std::unique_ptr<PresetBarDialogs> makeDesktopPresetBarDialogs()
{
    return std::make_unique<DesktopDialogs>();
}
} // namespace velmar::gui
