// Loads the built VST3 and LV2 through JUCE's plug-in hosting and checks what a host sees.
#include "../common/ExpectedParameters.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

using namespace velmar::test;

namespace
{
juce::String str (std::string_view s) { return juce::String (s.data(), s.size()); }

struct Hosted
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
};

Hosted load (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    Hosted hosted;
    if (found.isEmpty())
        return hosted;

    hosted.description = *found[0];
    juce::String error;
    hosted.instance = format.createInstanceFromDescription (hosted.description, 48000.0, 512, error);
    return hosted;
}

Hosted loadVst3 (juce::VST3PluginFormat& format) { return load (format, VELMAR_VST3_BUNDLE); }

Hosted loadLv2 (juce::LV2PluginFormat& format)
{
    const auto bundle = juce::File (VELMAR_LV2_BUNDLE);
    format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    return load (format, VELMAR_LV2_URI);
}

void checkDescription (const Hosted& h)
{
    ASSERT_NE (h.instance, nullptr);
    EXPECT_EQ (h.description.name, juce::String ("Velmar 212"));
    EXPECT_EQ (h.description.manufacturerName, juce::String ("Orvane"));
    EXPECT_FALSE (h.description.isInstrument);
}

juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// The plug-in publishes its 85 parameters first, in order; the wrapper may add its own bypass after
// them. A host that re-sorts them (JUCE's LV2 hosting orders by URI) is checked by name instead.
// LV2 control ports carry real ranges without skew, so its normalised default is the linear position.
void checkParameters (juce::AudioPluginInstance& plugin, bool hostKeepsOrder, bool formatShowsSteps, bool formatKeepsSkew)
{
    const auto& params = plugin.getParameters();
    ASSERT_GE (params.size(), (int) expectedParameters.size());
    ASSERT_LE (params.size(), (int) expectedParameters.size() + 2);

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (std::string (e.id));
        auto* p = hostKeepsOrder ? params[(int) i] : findByName (plugin, str (e.name));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), str (e.name));
        auto unskewed = e;
        unskewed.skew = 1.0f;
        EXPECT_NEAR (p->getDefaultValue(), expectedNormalised (formatKeepsSkew ? e : unskewed, e.defaultValue), 1.0e-4f);
        if (formatShowsSteps && e.kind != Kind::Float)
            EXPECT_EQ (p->getNumSteps(), (int) std::lround ((e.end - e.start) / e.step) + 1);
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            EXPECT_TRUE (withId->getParameterID().isNotEmpty());
    }
}

void checkLayouts (juce::AudioPluginInstance& plugin, bool formatOffersMono)
{
    using Set = juce::AudioChannelSet;
    auto layoutOf = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    };
    EXPECT_TRUE (plugin.checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    if (formatOffersMono)
        EXPECT_TRUE (plugin.checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_FALSE (plugin.checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
}

void checkProcessesFinite (juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (block * 512 + i)));
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    plugin.releaseResources();
}

// Renders a WAV file through the hosted plug-in the way a command-line host does: read, process in
// blocks, write, then read the result back.
juce::File renderWavThrough (juce::AudioPluginInstance& plugin, const juce::File& input, const juce::File& output)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (input.createInputStream().release(), true));
    if (reader == nullptr)
        return {};

    const int channels = (int) reader->numChannels, length = (int) reader->lengthInSamples, block = 512;
    juce::AudioBuffer<float> audio (channels, length);
    reader->read (&audio, 0, length, 0, true, true);

    plugin.setPlayConfigDetails (channels, channels, reader->sampleRate, block);
    plugin.prepareToPlay (reader->sampleRate, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        const int n = juce::jmin (block, length - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), channels, start, n);
        plugin.processBlock (view, midi);
    }
    plugin.releaseResources();

    output.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (output.createOutputStream().release(), reader->sampleRate, (unsigned) channels, 32, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, length))
        return {};
    return output;
}

juce::File writeTestWav (const juce::File& file, int length)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
    {
        audio.setSample (0, i, 0.3f * std::sin (0.0575f * (float) i));
        audio.setSample (1, i, 0.2f * std::sin (0.0131f * (float) i));
    }
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    return file;
}

class HostedPlugin : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI framework;
};
} // namespace

TEST_F (HostedPlugin, Vst3LoadsWithNameVersionParametersAndLayouts)
{
    juce::VST3PluginFormat format;
    auto hosted = loadVst3 (format);
    checkDescription (hosted);
    ASSERT_NE (hosted.instance, nullptr);
    EXPECT_EQ (hosted.description.version, juce::String ("1.8.2"));
    EXPECT_TRUE (hosted.description.category.contains ("EQ"));
    EXPECT_TRUE (hosted.description.category.contains ("Dynamics"));
    checkParameters (*hosted.instance, true, true, true);
    // The VST3 wrapper adds its own bypass and, for the program list, a program-change parameter.
    const auto& all = hosted.instance->getParameters();
    ASSERT_EQ (all.size(), 87);
    juce::StringArray extras;
    for (int i = 85; i < all.size(); ++i)
        extras.add (all[i]->getName (100));
    EXPECT_TRUE (extras.contains ("Bypass")) << extras.joinIntoString (", ");
    checkLayouts (*hosted.instance, true);
    checkProcessesFinite (*hosted.instance);
}

TEST_F (HostedPlugin, Lv2LoadsWithNameParametersAndLayouts)
{
    juce::LV2PluginFormat format;
    auto hosted = loadLv2 (format);
    checkDescription (hosted);
    ASSERT_NE (hosted.instance, nullptr);
    checkParameters (*hosted.instance, false, false, false);
    // An LV2 plug-in describes one fixed port set (the default stereo layout) in its TTL files.
    checkLayouts (*hosted.instance, false);
    checkProcessesFinite (*hosted.instance);
}

// lv2apply cannot run JUCE's LV2 wrapper (it leaves the wrapper's required atom ports unconnected),
// so the file render goes through JUCE's lilv-based LV2 hosting instead.
TEST_F (HostedPlugin, Lv2RendersAWavFileToFiniteAudioOfTheSameLength)
{
    juce::LV2PluginFormat format;
    auto hosted = loadLv2 (format);
    ASSERT_NE (hosted.instance, nullptr);

    const auto folder = juce::File::createTempFile ("velmar-lv2-render");
    folder.createDirectory();
    const int length = 48000 + 123;
    const auto output = renderWavThrough (*hosted.instance, writeTestWav (folder.getChildFile ("in.wav"), length),
                                          folder.getChildFile ("out.wav"));
    ASSERT_TRUE (output.existsAsFile());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (output.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, length);
    juce::AudioBuffer<float> audio ((int) reader->numChannels, length);
    reader->read (&audio, 0, length, 0, true, true);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));
    folder.deleteRecursively();
}

// Some wrappers exchange parameter values with the plug-in only around a processed block.
void runOneBlock (juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    plugin.releaseResources();
}

// A host stores the instance's chunk with its project and gives it to a fresh instance on reopening.
void checkStateRoundTrip (const std::function<Hosted()>& loadInstance)
{
    const std::pair<const char*, float> changes[] = { { "Comp Ratio", 0.8f }, { "EQ Model", 0.75f }, { "Width", 0.2f },
                                                      { "Circuit", 1.0f } };
    auto first = loadInstance();
    ASSERT_NE (first.instance, nullptr);
    for (const auto& [name, normalised] : changes)
    {
        auto* p = findByName (*first.instance, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (normalised);
    }
    runOneBlock (*first.instance);

    std::vector<float> saved;
    for (const auto& change : changes)
        saved.push_back (findByName (*first.instance, change.first)->getValue());
    juce::MemoryBlock chunk;
    first.instance->getStateInformation (chunk);
    ASSERT_GT (chunk.getSize(), 8u);

    auto second = loadInstance();
    ASSERT_NE (second.instance, nullptr);
    second.instance->setStateInformation (chunk.getData(), (int) chunk.getSize());
    runOneBlock (*second.instance);
    for (size_t i = 0; i < std::size (changes); ++i)
    {
        SCOPED_TRACE (changes[i].first);
        // The plug-in snaps values to their steps, which a host may only see after the restore.
        EXPECT_NEAR (findByName (*second.instance, changes[i].first)->getValue(), saved[i], 2.0e-3f);
        EXPECT_GT (std::abs (saved[i] - findByName (*second.instance, changes[i].first)->getDefaultValue()), 0.01f);
    }
}

// The host sees the whole-chain oversampler's latency for each factor (one more sample at 16x).
TEST_F (HostedPlugin, Vst3ReportsTheLatencyOfEachOversamplingFactor)
{
    juce::VST3PluginFormat format;
    for (int choice = 0; choice < 4; ++choice)
    {
        SCOPED_TRACE (choice);
        auto hosted = loadVst3 (format);
        ASSERT_NE (hosted.instance, nullptr);
        findByName (*hosted.instance, "Oversampling")->setValueNotifyingHost ((float) choice / 3.0f);
        hosted.instance->setPlayConfigDetails (2, 2, 48000.0, 512);
        hosted.instance->prepareToPlay (48000.0, 512);

        juce::dsp::Oversampling<double> os (2, (size_t) choice + 1,
                                            juce::dsp::Oversampling<double>::filterHalfBandPolyphaseIIR, true, true);
        os.initProcessing (512);
        const int expected = (int) std::round (os.getLatencyInSamples()) + (choice == 3 ? 1 : 0);
        // The wrapper reports a latency change to the host asynchronously, on the message thread.
        for (int i = 0; i < 100 && hosted.instance->getLatencySamples() != expected; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (hosted.instance->getLatencySamples(), expected);
        hosted.instance->releaseResources();
    }
}

TEST_F (HostedPlugin, Vst3SavesAndRestoresItsState)
{
    juce::VST3PluginFormat format;
    checkStateRoundTrip ([&] { return loadVst3 (format); });
}

TEST_F (HostedPlugin, Lv2SavesAndRestoresItsState)
{
    juce::LV2PluginFormat format;
    checkStateRoundTrip ([&] { return loadLv2 (format); });
}

// What a host reads for the plug-in's own 85 parameters, compared with what it should read.
juce::StringArray misread (juce::AudioPluginInstance& plugin, const std::vector<float>& expected)
{
    juce::StringArray wrong;
    const auto& params = plugin.getParameters();
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::abs (params[(int) i]->getValue() - expected[i]) > 1.0e-4f)
            wrong.add (str (expectedParameters[i].id) + " " + juce::String (params[(int) i]->getValue()) + " (want "
                       + juce::String (expected[i]) + ")");
    return wrong;
}

// The plug-in passes values on from its own message thread: run the host's loop until the host reads
// what it should, or three seconds have passed.
juce::StringArray misreadAfterWaiting (juce::AudioPluginInstance& plugin, const std::vector<float>& expected)
{
    for (int i = 0; i < 300 && ! misread (plugin, expected).isEmpty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return misread (plugin, expected);
}

// Moves every control, as automation may, to a position that need not be a legal value. The master
// and section switches stay on (their own logic would otherwise switch the others off).
void moveEverything (juce::AudioPluginInstance& plugin, juce::Random& random)
{
    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        plugin.getParameters()[(int) i]->setValueNotifyingHost (e.meta ? 0.5f + 0.5f * random.nextFloat() : random.nextFloat());
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

TEST_F (HostedPlugin, Vst3HostReadsEveryValueOfAProgramItSelects)
{
    juce::VST3PluginFormat format;
    auto hosted = loadVst3 (format);
    ASSERT_NE (hosted.instance, nullptr);
    juce::Random random (0x5eed);
    moveEverything (*hosted.instance, random);

    // The program brings every default but its circuit; the oversampling factor stays as it was.
    std::vector<float> expected;
    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        const float now = hosted.instance->getParameters()[(int) i]->getValue();
        expected.push_back (e.id == "input-circuit-selector" ? expectedNormalised (e, 1.0f)
                            : e.id == "output-oversampling"   ? expectedNormalised (e, std::round (now * e.end))
                                                              : expectedNormalised (e, e.defaultValue));
    }

    hosted.instance->setCurrentProgram (2);
    EXPECT_EQ (hosted.instance->getProgramName (hosted.instance->getCurrentProgram()), juce::String ("Nevy Default"));
    const auto wrong = misreadAfterWaiting (*hosted.instance, expected);
    EXPECT_TRUE (wrong.isEmpty()) << wrong.joinIntoString (", ");
}

// A switch the host left at 0.27 is off for the plug-in; restoring a state in which it is off must
// still bring the host to exactly 0.
TEST_F (HostedPlugin, Vst3HostReadsEveryRestoredValueEvenWhereItHeldAnotherPositionOfIt)
{
    juce::VST3PluginFormat format;
    juce::Random random (0xc0ffee);

    auto saving = loadVst3 (format);
    ASSERT_NE (saving.instance, nullptr);
    std::vector<float> saved;
    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        const int steps = (int) std::lround ((e.end - e.start) / e.step);
        const float value = e.meta ? 1.0f : e.start + (float) random.nextInt (steps + 1) * e.step;
        saved.push_back (expectedNormalised (e, value));
        saving.instance->getParameters()[(int) i]->setValueNotifyingHost (saved.back());
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    juce::MemoryBlock chunk;
    saving.instance->getStateInformation (chunk);

    auto restoring = loadVst3 (format);
    ASSERT_NE (restoring.instance, nullptr);
    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const bool isSwitch = expectedParameters[i].kind == Kind::Bool;
        restoring.instance->getParameters()[(int) i]->setValueNotifyingHost (
            isSwitch ? (saved[i] > 0.5f ? 0.73f : 0.27f) : random.nextFloat());
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    restoring.instance->setStateInformation (chunk.getData(), (int) chunk.getSize());
    const auto wrong = misreadAfterWaiting (*restoring.instance, saved);
    EXPECT_TRUE (wrong.isEmpty()) << wrong.joinIntoString (", ");
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The plug-in reads and writes its user folders under HOME: keep every test out of the real
    // one (the X server's cookie stays where it was).
    if (std::getenv ("DISPLAY") != nullptr && std::getenv ("XAUTHORITY") == nullptr && std::getenv ("HOME") != nullptr)
        ::setenv ("XAUTHORITY", (juce::String (std::getenv ("HOME")) + "/.Xauthority").toRawUTF8(), 1);
    const auto home = juce::File::createTempFile ("home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const int result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
