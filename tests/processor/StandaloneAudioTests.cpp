// Checks that the Standalone can play through JACK as well as ALSA (JACK is loaded at run time).
#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

TEST (Standalone, OffersJackBesideAlsa)
{
    juce::AudioDeviceManager manager;
    juce::OwnedArray<juce::AudioIODeviceType> types; // created, not scanned: no server is needed
    manager.createAudioDeviceTypes (types);
    juce::StringArray names;
    for (auto* type : types)
        names.add (type->getTypeName());
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
}
