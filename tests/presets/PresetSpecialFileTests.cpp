// Checks that entries named like presets which are no regular file (a FIFO, a device) or far too
// large are left out of the listings and refused by the readers without being opened or read.
#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolders.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/processor/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace velmar::test;
namespace presets = velmar::presets;

namespace
{
// A FIFO named like a preset, with a writer that hands a valid preset to every reader that opens it.
// A reader that wrongly opens it therefore gets a preset and returns (the checks see the load), and
// a correct one never opens it, which the count of served readers shows; nothing can hang either
// way, since the destructor opens the reading end itself to release the waiting writer.
class PresetFifo
{
public:
    PresetFifo (const juce::File& fifoFile, const juce::String& presetText)
        : file (fifoFile), text (presetText.toStdString())
    {
        // A reader that closes before the writer has written must not end the test process.
        previousPipeHandler = std::signal (SIGPIPE, SIG_IGN);
        created = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
        if (created)
            writer = std::thread ([this] { serve(); });
    }

    ~PresetFifo()
    {
        if (created)
        {
            stopping = true;
            const int releaser = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
            writer.join();
            if (releaser >= 0)
                ::close (releaser);
            file.deleteFile();
        }
        std::signal (SIGPIPE, previousPipeHandler);
    }

    bool isReady() const { return created; }
    int readersServed() const { return served.load(); }

private:
    void serve()
    {
        while (! stopping)
        {
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY); // waits for a reader
            if (fd < 0)
                return;
            if (! stopping)
            {
                ++served;
                [[maybe_unused]] const auto written = ::write (fd, text.data(), text.size());
            }
            ::close (fd);
        }
    }

    juce::File file;
    std::string text;
    bool created = false;
    void (*previousPipeHandler) (int) = SIG_DFL;
    std::atomic<bool> stopping { false };
    std::atomic<int> served { 0 };
    std::thread writer;
};

// A valid preset document that sets "input-gain" to 9 dB, padded with trailing spaces to at least
// `size` bytes.
juce::String presetSettingGain (ProcessorHarness& source, const juce::File& scratch, juce::int64 size = 0)
{
    source.set ("input-gain", 9.0f);
    presets::writePresetFile (scratch, "Named Inside", "", source.processor.getValueTreeState(), "");
    auto text = scratch.loadFileAsString();
    scratch.deleteFile();
    const auto bytes = (juce::int64) text.getNumBytesAsUTF8();
    if (size > bytes)
        text += juce::String::repeatedString (" ", (int) (size - bytes));
    return text;
}

juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileName());
    return names;
}
} // namespace

// A FIFO in a preset folder: listed by no one, refused by both readers, skipped by a registry built
// from a list that names it anyway, and a factory entry that became one falls back to the built-in
// preset at its position ("Init").
TEST (PresetSpecialFiles, AFifoIsNeverOpened)
{
    TempFolder t;
    ProcessorHarness source;
    const auto fifoFile = t.folder.getChildFile ("Pipe.vlm212preset");
    PresetFifo fifo (fifoFile, presetSettingGain (source, t.folder.getChildFile ("scratch.xml")));
    ASSERT_TRUE (fifo.isReady());
    ASSERT_TRUE (presets::writePresetFile (t.folder.getChildFile ("Real.vlm212preset"), "Real", "",
                                           source.processor.getValueTreeState(), ""));

    EXPECT_FALSE (presets::isRegularFile (fifoFile));
    EXPECT_EQ (namesOf (presets::findPresetFiles (t.folder)), juce::StringArray ({ "Real.vlm212preset" }));

    ProcessorHarness h;
    EXPECT_FALSE (presets::loadPresetFile (fifoFile, h.processor.getValueTreeState()));
    EXPECT_EQ (realValue (h.processor, "input-gain"), 0.0f);
    EXPECT_EQ (presets::readPresetInfo (fifoFile).name, "");

    juce::Array<juce::File> listed;
    listed.add (fifoFile);
    const auto registry = presets::makeFactoryPresetRegistry (listed);
    ASSERT_EQ (registry.entries.size(), 1u);
    EXPECT_EQ (registry.entries[0].name, "Pipe") << "named after the file, as an unreadable one is";

    h.set ("compressor-model", 1.0f);
    presets::loadFactoryPreset (h.processor.getValueTreeState(), registry, 0);
    EXPECT_EQ (realValue (h.processor, "compressor-model"), 0.0f) << "the built-in \"Init\" applied";
    EXPECT_EQ (realValue (h.processor, "input-gain"), 0.0f);

    EXPECT_EQ (fifo.readersServed(), 0) << "the FIFO was opened for reading";
}

// A device behind a preset name is treated like the FIFO (the device is /dev/null rather than one
// that never ends, so that a reader which wrongly reads it fails the test instead of exhausting
// the machine's memory); a link to a real preset file is still a preset.
TEST (PresetSpecialFiles, ALinkToADeviceIsLeftOutAndALinkToAFileKept)
{
    TempFolder t;
    ProcessorHarness source;
    const auto real = t.folder.getChildFile ("elsewhere/Real.vlm212preset");
    real.getParentDirectory().createDirectory();
    ASSERT_TRUE (presets::writePresetFile (real, "Real", "", source.processor.getValueTreeState(), ""));
    const auto folder = t.folder.getChildFile ("presets");
    folder.createDirectory();
    const auto device = folder.getChildFile ("Device.vlm212preset");
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (device, false));
    ASSERT_TRUE (real.createSymbolicLink (folder.getChildFile ("Linked.vlm212preset"), false));

    EXPECT_EQ (namesOf (presets::findPresetFiles (folder)), juce::StringArray ({ "Linked.vlm212preset" }));
    ProcessorHarness h;
    EXPECT_FALSE (presets::isRegularFile (device));
    EXPECT_FALSE (presets::loadPresetFile (device, h.processor.getValueTreeState()));
    EXPECT_EQ (presets::readPresetInfo (device).name, "");
    EXPECT_EQ (presets::readPresetInfo (folder.getChildFile ("Linked.vlm212preset")).name, "Real");
}

// The size cap: a preset padded beyond 4 MB is refused unread, one padded to 1 MB still loads.
TEST (PresetSpecialFiles, AFileBeyondTheSizeCapIsRefused)
{
    struct Case { juce::int64 size; bool loads; };
    const std::array<Case, 3> cases { { { 1024 * 1024, true },
                                        { presets::maxPresetFileBytes, true },
                                        { presets::maxPresetFileBytes + 1, false } } };
    TempFolder t;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        ProcessorHarness source;
        const auto file = t.folder.getChildFile ("Padded.vlm212preset");
        const auto text = presetSettingGain (source, t.folder.getChildFile ("scratch.xml"), c.size);
        ASSERT_TRUE (file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        ASSERT_EQ (file.getSize(), c.size);

        ProcessorHarness h;
        EXPECT_EQ (presets::loadPresetFile (file, h.processor.getValueTreeState()), c.loads);
        EXPECT_EQ (realValue (h.processor, "input-gain"), c.loads ? 9.0f : 0.0f);
        EXPECT_EQ (presets::readPresetInfo (file).name, c.loads ? "Named Inside" : "");
        EXPECT_EQ (presets::findPresetFiles (t.folder).size(), 1) << "still listed: it is a regular file";
    }
}
