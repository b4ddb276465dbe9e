// velmar_render: an offline host. It does what a host wrapper does (probe instance, layout, rate,
// prepareToPlay, blocks under the callback lock) and writes the processed audio to a WAV file. It can
// also open the editor off-screen, as a host would after that audio, and write a picture of it.
#include "presets/PresetFile.h"
#include "presets/PresetFolders.h"
#include "processor/ChangeSuppression.h"
#include "processor/Velmar212Processor.h"
#include "tools/TestSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ctime>
#include <iostream>

namespace
{
// Filled by parseOptions and only read after that. An empty file or string and a zero stand for
// "not given"; the two given flags exist because output and seconds have real defaults, which
// would otherwise look the same as a value the user typed.
struct Options
{
    juce::File input, output { juce::File::getCurrentWorkingDirectory().getChildFile ("velmar-render.wav") };
    double sampleRate = 0.0;      // 0: the input file's rate, or 48000 for the test signal
    int blockSize = 512;
    double seconds = 8.0;         // length of the test signal
    int channels = 2;             // channels of the test signal
    bool bypassed = false;
    juce::StringPairArray parameters;
    juce::File state, preset, saveState;
    juce::String program;         // an index or a name; empty for none
    juce::String seed;            // the instance seed in hexadecimal; empty: the instance's own
    bool outputGiven = false;
    bool secondsGiven = false;
    juce::File snapshot;          // PNG of the editor; empty for none
    juce::String skin;            // "amok" or "nevy"; empty: the state's choice
    int editorWidth = 0;          // 0: the width the editor opens with
    juce::File resources;         // the installed data folder to use; empty: the built one
};

void printUsage()
{
    std::cout <<
        "usage: velmar_render [options]\n"
        "  --in FILE          WAV file to process (default: the built-in test signal)\n"
        "  --out FILE         WAV file to write (default: velmar-render.wav)\n"
        "  --rate HZ          sample rate (default: the input's, or 48000)\n"
        "  --block N          host block size (default 512)\n"
        "  --seconds S        length of the test signal (default 8)\n"
        "  --channels 1|2     channels of the test signal (default 2)\n"
        "  --bypass           deliver the blocks as host-bypassed\n"
        "  --state FILE       restore a saved state chunk before preparing\n"
        "  --program N|NAME   select a factory program by index or name\n"
        "  --preset FILE      load a .vlm212preset file\n"
        "  --set ID=VALUE     set a parameter in its own units, a choice by text or index,\n"
        "                     a switch by on/off (repeatable)\n"
        "  --save-state FILE  write the state chunk after rendering\n"
        "  --seed HEX         the instance seed of the component tolerances (a state brings its own)\n"
        "  --snapshot FILE    write a PNG of the editor after the audio (no WAV unless --out is given;\n"
        "                     the test signal is 2 s long unless --seconds is given)\n"
        "  --skin amok|nevy   the skin the editor opens with\n"
        "  --width N          the editor's width in pixels (kept within its limits)\n"
        "  --resources DIR    the installed data folder (skins, configs); default: the build's\n"
        "  The state, program, preset and --set values apply in that order.\n";
}

// Reads the arguments left to right, so a repeated option keeps its last value. An unknown option
// makes it return false, which main answers with the usage text and exit code 2. Text that is no
// number reads as 0: "--block abc" then fails the last check, while "--rate abc" falls back to the
// default rate.
bool parseOptions (const juce::StringArray& args, Options& o)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Takes the option's value by moving i on, so the loop does not read that value as an
        // option. After the last argument it gives an empty string and leaves i alone.
        auto next = [&]() -> juce::String { return i + 1 < args.size() ? args[++i] : juce::String(); };

        // getChildFile resolves a relative path against the working directory and takes an
        // absolute one as it stands.
        if (a == "--in") o.input = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (a == "--out")
        {
            o.output = juce::File::getCurrentWorkingDirectory().getChildFile (next());
            o.outputGiven = true;
        }
        else if (a == "--snapshot") o.snapshot = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (a == "--resources") o.resources = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (a == "--width")
        {
            o.editorWidth = next().getIntValue();
            // Zero is refused here because elsewhere it means that the editor opens at its own
            // width.
            if (o.editorWidth <= 0)
                return false;
        }
        else if (a == "--skin")
        {
            o.skin = next();
            if (o.skin != "amok" && o.skin != "nevy")
                return false;
        }
        else if (a == "--rate") o.sampleRate = next().getDoubleValue();
        else if (a == "--block") o.blockSize = next().getIntValue();
        else if (a == "--seconds")
        {
            o.seconds = next().getDoubleValue();
            o.secondsGiven = true;
        }
        else if (a == "--channels") o.channels = next().getIntValue();
        else if (a == "--bypass") o.bypassed = true;
        else if (a == "--state") o.state = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (a == "--preset") o.preset = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (a == "--seed") o.seed = next();
        else if (a == "--save-state") o.saveState = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (a == "--program")
        {
            o.program = next();
            if (o.program.isEmpty())
                return false;
        }
        else if (a == "--set")
        {
            const auto pair = next();
            if (! pair.contains ("="))
                return false;
            // The split is at the first "=", so a value may contain more of them. Setting the same
            // ID again replaces its value: "a=1" followed by "a=2" leaves only 2.
            o.parameters.set (pair.upToFirstOccurrenceOf ("=", false, false).trim(),
                              pair.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else
            return false;
    }
    // Decided after the loop, so that it makes no difference whether --seconds comes before or
    // after --snapshot.
    if (o.snapshot != juce::File() && ! o.secondsGiven)
        o.seconds = 2.0;
    // The render loop in run advances by blockSize and would never end with 0. The channel count
    // has to be 1 or 2 because run only builds mono and stereo layouts.
    return o.blockSize > 0 && o.seconds > 0.0 && (o.channels == 1 || o.channels == 2);
}

// Sets one parameter from text, as a user would type it; false when the id or value is unknown.
bool setParameter (velmar::Velmar212Processor& processor, const juce::String& id, const juce::String& text)
{
    auto* param = processor.getValueTreeState().getParameter (id);
    if (param == nullptr)
        return false;

    float normalised = 0.0f;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        // The text of a choice is tried first, ignoring case, and digits count as an index only
        // when no text matches. A choice that is itself written in digits is therefore found by
        // its text.
        int index = choice->choices.indexOf (text, true);
        if (index < 0 && text.containsOnly ("0123456789"))
            index = text.getIntValue();
        if (index < 0 || index >= choice->choices.size())
            return false;
        // The host interface takes values from 0 to 1, so the index is scaled by the parameter's
        // range: index 2 of five choices becomes 2 / 4 = 0.5.
        normalised = choice->convertTo0to1 ((float) index);
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
    {
        const auto t = text.toLowerCase();
        if (t != "on" && t != "off" && t != "true" && t != "false" && t != "1" && t != "0")
            return false;
        normalised = (t == "on" || t == "true" || t == "1") ? 1.0f : 0.0f;
    }
    else
    {
        // This only checks the characters; getFloatValue then reads the number, so "1.5e1" gives
        // 15. convertTo0to1 brings a number beyond the range to the nearest limit, so it is not
        // reported as an error.
        if (! text.containsOnly ("0123456789.-+eE"))
            return false;
        normalised = param->convertTo0to1 (text.getFloatValue());
    }

    // JUCE expects a host-notifying change to sit between the begin and end of a gesture, as when
    // a user moves a control.
    param->beginChangeGesture();
    param->setValueNotifyingHost (normalised);
    param->endChangeGesture();
    return true;
}

// Returns the program's index, or -1 when there is none. Text made of digits is always taken as an
// index, so a program named only with digits is not found by name. The text must not be empty,
// since an empty string passes the digit test and reads as 0; parseOptions and applyLoads both
// keep it out.
int findProgram (velmar::Velmar212Processor& processor, const juce::String& text)
{
    if (text.containsOnly ("0123456789"))
        return text.getIntValue() < processor.getNumPrograms() ? text.getIntValue() : -1;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        if (processor.getProgramName (i).equalsIgnoreCase (text))
            return i;
    return -1;
}

// The state, program and preset the options name, in that order; false after reporting a failure.
bool applyLoads (const Options& o, velmar::Velmar212Processor& processor)
{
    if (o.state != juce::File())
    {
        juce::MemoryBlock chunk, before;
        if (! o.state.loadFileAsData (chunk) || chunk.isEmpty())
        {
            std::cerr << "velmar_render: cannot read " << o.state.getFullPathName() << "\n";
            return false;
        }
        // setStateInformation returns nothing, so success is judged by comparing the state before
        // and after the call.
        processor.getStateInformation (before);
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        // An unchanged state means the chunk was not taken up, except when the chunk equals the
        // state the processor already had: restoring that changes nothing and is no failure.
        if (after == before && chunk != before)
        {
            std::cerr << "velmar_render: " << o.state.getFullPathName() << " is not a Velmar 212 state\n";
            return false;
        }
    }

    if (o.program.isNotEmpty())
    {
        const int index = findProgram (processor, o.program);
        if (index < 0)
        {
            std::cerr << "velmar_render: no factory program " << o.program << "\n";
            return false;
        }
        processor.setCurrentProgram (index);
    }

    if (o.preset != juce::File())
    {
        // Has to be a named object, so that it lives until the block ends and covers the whole
        // load. An unnamed temporary would be gone before loadPresetFile runs.
        const velmar::ScopedChangeSuppression suppress;
        if (! velmar::presets::loadPresetFile (o.preset, processor.getValueTreeState()))
        {
            std::cerr << "velmar_render: cannot load the preset " << o.preset.getFullPathName() << "\n";
            return false;
        }
    }
    return true;
}

// Fills audio and sets the rate that the rest of the run uses. On false, audio and rate are not to
// be relied on.
bool readInput (const Options& o, juce::AudioBuffer<float>& audio, double& rate)
{
    if (o.input == juce::File())
    {
        rate = o.sampleRate > 0.0 ? o.sampleRate : 48000.0;
        audio = velmar::tools::makeTestSignal (rate, o.seconds, o.channels);
        return true;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (o.input));
    // The reader is null when the file can't be opened or no registered format recognises it. A
    // file without channels or samples is turned away too, as there would be nothing to render.
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1)
        return false;

    // Of a file with more than two channels, the first two are used, which keeps the buffer within
    // the layouts run can ask for.
    const int channels = juce::jmin (2, (int) reader->numChannels);
    audio.setSize (channels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, channels > 1);
    // A rate given by the user replaces the file's own without resampling. The samples stay as
    // they are, so 48000 of them count as 1 s at 48000 Hz but as 0.5 s at 96000 Hz.
    rate = o.sampleRate > 0.0 ? o.sampleRate : reader->sampleRate;
    return true;
}

bool writeOutput (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // A JUCE file stream opens an existing file at its end, so without this the new WAV data would
    // follow the old.
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    // At 32 bits JUCE writes floating-point samples, so peaks above full scale are kept and not
    // clipped. The writer takes over the stream only when it is created; on failure the unique_ptr
    // still holds the stream and deletes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now
    // The writer is destroyed on return, and that completes the WAV header and closes the file.
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// The data folder the plug-in would find installed beside it, for a render that opens the editor:
// the one given, else a temporary folder linking the source tree's data and the build's skins.
struct ResourcesForRender
{
    // Needed is true when an editor will be opened. A given folder is used whatever needed says,
    // and staged then stays empty, so the destructor leaves the user's folder alone.
    ResourcesForRender (const juce::File& given, bool needed)
    {
        if (given != juce::File())
        {
            velmar::presets::setBundleResourcesFolderOverride (given);
            return;
        }
       #if defined (VELMAR_RENDER_SKINS_DIR) && defined (VELMAR_RENDER_SOURCE_RESOURCES)
        if (! needed)
            return;
        staged = juce::File::createTempFile ("velmar-render-resources");
        staged.createDirectory();
        // Only the top-level folders are linked. A "skins" folder in the source tree is passed
        // over because the link to the built skins takes that name.
        for (const auto& entry : juce::File (VELMAR_RENDER_SOURCE_RESOURCES).findChildFiles (juce::File::findDirectories, false))
            if (entry.getFileName() != "skins")
                entry.createSymbolicLink (staged.getChildFile (entry.getFileName()), true);
        juce::File (VELMAR_RENDER_SKINS_DIR).createSymbolicLink (staged.getChildFile ("skins"), true);
        velmar::presets::setBundleResourcesFolderOverride (staged);
       #else
        juce::ignoreUnused (needed);
       #endif
    }

    ~ResourcesForRender()
    {
        // The override is cleared before the folder goes, so that it never names a folder that has
        // been deleted.
        velmar::presets::setBundleResourcesFolderOverride ({});
        if (staged != juce::File())
            staged.deleteRecursively (false); // removes the links, not what they point at
    }

    // Empty unless the constructor made a temporary folder; the destructor goes by this to know
    // whether there is one to remove.
    juce::File staged;
};

// Opens the editor the way a host does, lets its animated widgets settle on the meter readings the
// audio left, and writes what it shows.
bool writeEditorSnapshot (const Options& o, velmar::Velmar212Processor& processor)
{
    // The width a host's saved state would bring: the editor opens at it, within its limits.
    if (o.editorWidth > 0)
        processor.makeEditorHooks().skin.setEditorWidth (o.editorWidth);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return false;

    // JUCE timers and asynchronous updates need a running message loop, and this program has none
    // otherwise. Running it for 700 ms gives the widgets time to move before the picture is taken.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    // The caller owns the editor and has to delete it before the processor it belongs to. The
    // image is already drawn and does not need it any more.
    editor.reset();

    // As with the WAV file, the stream would append to an existing picture.
    o.snapshot.deleteFile();
    juce::FileOutputStream out (o.snapshot);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        return false;
    std::cout << "editor " << image.getWidth() << " x " << image.getHeight() << " written to "
              << o.snapshot.getFullPathName() << "\n";
    return true;
}

// CPU time of the calling thread, not time on the clock, so periods when the thread waits or is
// not scheduled don't count. 2 s and 500000000 ns give 2.5.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

// Runs one render from start to end and returns the exit code: 0 for success, 2 for a seed or
// parameter value that can't be used, 1 for the other failures it reports. The input is read first
// because its channel count decides the layout and its rate goes to prepareToPlay.
int run (const Options& o)
{
    juce::AudioBuffer<float> audio;
    double rate = 48000.0;
    if (! readInput (o, audio, rate))
    {
        std::cerr << "velmar_render: cannot read " << o.input.getFullPathName() << "\n";
        return 1;
    }

    // Declared before the plug-in instances, so the folder is in place when they are built and, as
    // locals are destroyed in reverse order, is removed only after the processor has gone.
    const ResourcesForRender resources (o.resources, o.snapshot != juce::File());

    // A host scans first: one probe instance is built and deleted before the real one.
    delete createPluginFilter();

    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    auto& processor = dynamic_cast<velmar::Velmar212Processor&> (*plugin);

    const auto set = audio.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
    {
        std::cerr << "velmar_render: layout refused\n";
        return 1;
    }

    // Comes before applyLoads so that a state, which brings its own seed, has the last word.
    // Sixteen hexadecimal digits fill exactly 64 bits, and more would not fit; "ff" gives 255.
    if (o.seed.isNotEmpty())
    {
        if (! o.seed.containsOnly ("0123456789abcdefABCDEF") || o.seed.length() > 16)
        {
            std::cerr << "velmar_render: the seed is up to 16 hexadecimal digits\n";
            return 2;
        }
        processor.setInstanceSeed ((std::uint64_t) o.seed.getHexValue64());
    }

    if (! applyLoads (o, processor))
        return 1;

    // Comes after the loads, so a single value can override what a state, program or preset has
    // set. The first failure ends the run.
    for (const auto& key : o.parameters.getAllKeys())
        if (! setParameter (processor, key, o.parameters[key]))
        {
            std::cerr << "velmar_render: cannot set " << key << " to " << o.parameters[key] << "\n";
            return 2;
        }

    // Also after the loads, so that the option wins over the skin chosen in a restored state.
    if (o.skin.isNotEmpty())
        processor.setSelectedSkin (o.skin);

    // prepareToPlay doesn't store these values in the JUCE base class. A host sets them first, so
    // that getSampleRate and getBlockSize answer correctly during the preparation and after it.
    processor.setRateAndBufferSizeDetails (rate, o.blockSize);
    processor.prepareToPlay (rate, o.blockSize);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (audio.getNumChannels(), o.blockSize);
    double cpuSeconds = 0.0;

    for (int start = 0; start < audio.getNumSamples(); start += o.blockSize)
    {
        // The last block may be shorter: 1000 samples at a block size of 512 are delivered as 512
        // and then 488.
        const int n = juce::jmin (o.blockSize, audio.getNumSamples() - start);
        // The last argument avoids reallocation, so a shorter block reuses the memory from the
        // start. The old content needn't be kept, because the copy below fills every sample.
        block.setSize (audio.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, audio, ch, start, n);

        // The clock is read right around the processing, which keeps the copying in and out of the
        // real-time factor.
        const double before = threadCpuSeconds();
        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            if (o.bypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }
        cpuSeconds += threadCpuSeconds() - before;

        // The result replaces the input in the same buffer. That works because this stretch has
        // already been read and later blocks only read further on. Nothing is shifted for latency,
        // so any delay the plug-in adds stays in the WAV file.
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.copyFrom (ch, start, block, ch, 0, n);
    }

    // Before releasing: that puts the meters back to rest.
    if (o.snapshot != juce::File() && ! writeEditorSnapshot (o, processor))
    {
        std::cerr << "velmar_render: cannot write the editor picture " << o.snapshot.getFullPathName() << "\n";
        return 1;
    }

    processor.releaseResources();

    if (o.saveState != juce::File())
    {
        juce::MemoryBlock chunk;
        processor.getStateInformation (chunk);
        // replaceWithData writes to a temporary file and then swaps it in, so a failed write
        // leaves an older state file as it was.
        if (! o.saveState.replaceWithData (chunk.getData(), chunk.getSize()))
        {
            std::cerr << "velmar_render: cannot write " << o.saveState.getFullPathName() << "\n";
            return 1;
        }
    }

    // A picture alone was asked for. This comes after the state has been saved, so --save-state
    // works together with --snapshot.
    if (o.snapshot != juce::File() && ! o.outputGiven)
        return 0;

    if (! writeOutput (o.output, audio, rate))
    {
        std::cerr << "velmar_render: cannot write " << o.output.getFullPathName() << "\n";
        return 1;
    }

    // Above 1 means faster than real time: 8 s of audio in 0.4 s of CPU time gives 20. If no CPU
    // time was measured, 0 is printed to avoid dividing by zero.
    const double audioSeconds = audio.getNumSamples() / rate;
    std::cout << "rendered " << audioSeconds << " s (" << audio.getNumChannels() << " ch, " << rate
              << " Hz, latency " << processor.getLatencySamples() << " samples) to "
              << o.output.getFullPathName() << "\n"
              << "real-time factor: " << (cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0) << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE's message manager, which the editor and its timers need. It has to outlive
    // them, and does, since everything run creates is gone before main returns.
    juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Checked before parsing, so asking for help works even beside options that would be refused,
    // and exits with 0.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        printUsage();
        return 0;
    }

    Options options;
    if (! parseOptions (args, options))
    {
        printUsage();
        return 2;
    }
    return run (options);
}
