// Test entry point of the editor tests: the framework's GUI side must exist for components, images
// and fonts, and HOME points at a temporary folder so no test sees or writes the real user folders.
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    velmar::test::ScopedHome home;
    return RUN_ALL_TESTS();
}
