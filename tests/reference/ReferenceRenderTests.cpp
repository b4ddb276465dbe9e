// Checks that fixed-seed renders through the whole processor stay within 1e-6 of the stored references,
// for the default settings, every model of every stage and the factory programs, at every
// oversampling factor. The references guard optimisations: they must not change the sound.
//
// Regenerate them (only after a deliberate change of the sound) with
//     VELMAR_WRITE_REFERENCES=1 build/tests/velmar_reference_tests
// which rewrites tests/reference/renders/ from the current code.
#include "tests/processor/ProcessorHarness.h"
#include "tools/TestSignal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace velmar::test
{
namespace
{
    // Fixed so that each render gets the same seed; the stored files hold only for this value, as
    // for the rate, block size and length below.
    constexpr std::uint64_t referenceSeed = 0x1234abcdULL;
    constexpr double referenceRate = 48000.0;
    constexpr int referenceBlock = 512;
    // At 48 kHz this is 4800 samples per channel, or nine blocks of 512 with 192 samples over.
    constexpr double referenceSeconds = 0.1;
    constexpr double tolerance = 1.0e-6;

    struct ReferenceCase
    {
        // Not owned, so it must point at storage that outlives the case; string literals do. It
        // also forms the file name, so renaming a case means its stored render is no longer found.
        const char* name;
        // Runs on a fresh harness before prepare, once per render.
        std::function<void (ProcessorHarness&)> configure;
    };

    // One case per model index: every section on and every switchable stage at model k (wrapping
    // where a stage has fewer), with settings that make the dynamics and the saturation work, so
    // five cases cover every model of every stage.
    void allModels (ProcessorHarness& h, int k)
    {
        for (const char* id : { "input-enable", "inputtransformer-enable", "filter-enable", "subcomp-enable",
                                "hfcomp-enable", "hfsoftclip-enable", "compressor-enable", "eq-enable",
                                "width-enable", "outputtransformer-enable" })
            h.set (id, 1.0f);

        // Indices are wrapped by each choice's own count, so the pairings shift: k = 0 gives
        // circuit 0 with varnex 0, while k = 4 gives circuit 0 with varnex 1.
        h.set ("input-circuit-selector", (float) (k % 4));
        h.set ("input-varnex", (float) (k % 3));
        h.set ("inputtransformer-model", (float) k);
        // Offset by two so the two transformers never share an index within a case: k = 0 pairs
        // input 0 with output 2, k = 4 pairs input 4 with output 1. All five output models are
        // still reached.
        h.set ("outputtransformer-model", (float) ((k + 2) % 5));
        h.set ("filter-model", (float) k);
        h.set ("subcomp-model", (float) k);
        h.set ("hfcomp-model", (float) k);
        h.set ("compressor-model", (float) k);
        h.set ("eq-model", (float) k);
        h.set ("hfsoftclip-model", (float) (k % 2));
        h.set ("output-termination", (float) (k % 3));
        h.set ("output-age", (float) (k % 4));
        h.set ("filter-sharp", (float) (k % 2));
        // Halving k first makes this switch change every second case. Together with filter-sharp,
        // k = 0 to 3 gives off/off, on/off, off/on and on/on.
        h.set ("filter-pretx", (float) ((k / 2) % 2));
        h.set ("eq-sharp", (float) ((k + 1) % 2));
        h.set ("eq-precomp", (float) (k % 2));
        h.set ("subcomp-postcomp", (float) ((k + 1) % 2));
        h.set ("hfcomp-postcomp", (float) (k % 2));
        h.set ("hfsoftclip-postcomp", (float) ((k / 2) % 2));
        h.set ("compressor-soft", (float) (k % 2));
        h.set ("output-mains-60hz", (float) (k % 2));
        h.set ("output-autogain", (float) ((k / 2) % 2));

        // From here on the values don't depend on k, so the five cases differ only in the models
        // and switches above.
        h.set ("input-gain", 6.0f);
        h.set ("inputtransformer-drive", 160.0f);
        h.set ("outputtransformer-drive", 170.0f);
        h.set ("filter-highcut", 18000.0f);
        h.set ("filter-lowcut", 40.0f);
        h.set ("subcomp-threshold", -14.0f);
        h.set ("hfcomp-threshold", -16.0f);
        h.set ("hfsoftclip-threshold", -12.0f);
        h.set ("compressor-threshold", -16.0f);
        h.set ("compressor-attack", 10.0f);
        h.set ("compressor-release", 120.0f);
        h.set ("compressor-ratio", 6.0f);
        h.set ("eq-hi-gain", 4.0f);
        h.set ("eq-mid-gain", -3.0f);
        h.set ("eq-midlow-gain", 2.5f);
        h.set ("eq-low-gain", 5.0f);
        h.set ("width-width", 40.0f);
        h.set ("width-space", -20.0f);
        h.set ("output-parallel-mix", 85.0f);
    }

    std::vector<ReferenceCase> referenceCases()
    {
        std::vector<ReferenceCase> cases;
        // Changes nothing, so this render has the harness's own starting settings apart from the
        // oversampling choice.
        cases.push_back ({ "default", [] (ProcessorHarness&) {} });
        static const char* const modelNames[] = { "models0", "models1", "models2", "models3", "models4" };
        // k is captured by value because the function runs long after this loop has ended. These
        // cases must directly follow the default one: the repeatability test picks models0 by its
        // position, index 1.
        for (int k = 0; k < 5; ++k)
            cases.push_back ({ modelNames[k], [k] (ProcessorHarness& h) { allModels (h, k); } });
        static const char* const programNames[] = { "program0", "program1", "program2", "program3",
                                                    "program4", "program5", "program6", "program7" };
        for (int p = 0; p < 8; ++p)
            cases.push_back ({ programNames[p], [p] (ProcessorHarness& h) { h.processor.setCurrentProgram (p); } });
        return cases;
    }

    // Each call builds its own harness, so no filter or dynamics state passes from one case to the
    // next.
    juce::AudioBuffer<float> renderCase (const ReferenceCase& c, int oversamplingIndex)
    {
        ProcessorHarness h (2, referenceRate, referenceBlock, referenceSeed);
        c.configure (h);
        // Set after the case's own configuration, so the factor under test wins over one that a
        // factory program may have chosen.
        h.set ("output-oversampling", (float) oversamplingIndex);
        h.prepare();
        auto audio = tools::makeTestSignal (referenceRate, referenceSeconds, 2);
        h.render (audio, referenceBlock);
        return audio;
    }

    juce::File referenceFile (const ReferenceCase& c, int oversamplingIndex)
    {
        // The index becomes the factor by shifting: 0 gives 2 and 3 gives 16, so models3 at index
        // 3 is models3-16x.f32.
        return juce::File (VELMAR_REFERENCE_DIR)
            .getChildFile (juce::String (c.name) + "-" + juce::String (2 << oversamplingIndex) + "x.f32");
    }

    // Interleaved little-endian 32-bit floats: enough for a 1e-6 comparison at the signal's levels.
    void writeReference (const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        juce::MemoryOutputStream out;
        // Channels vary fastest; readReference must walk the samples in this same order.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                out.writeFloat (audio.getSample (ch, i));
        file.getParentDirectory().createDirectory();
        file.replaceWithData (out.getData(), out.getDataSize());
    }

    // The caller sizes the buffer beforehand. On failure it returns false and leaves the buffer
    // untouched.
    bool readReference (const juce::File& file, juce::AudioBuffer<float>& audio)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return false;
        const int channels = audio.getNumChannels();
        // The file has no header, so its byte count is the only check on its shape: 4800 stereo
        // samples need 4800 * 2 * 4 = 38400 bytes.
        if ((int) data.getSize() != audio.getNumSamples() * channels * 4)
            return false;
        // Passing false makes the stream read the block in place without a copy, so data has to
        // outlive it.
        juce::MemoryInputStream in (data, false);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < channels; ++ch)
                audio.setSample (ch, i, in.readFloat());
        return true;
    }
} // namespace

class ReferenceRenders : public ::testing::TestWithParam<int>
{
};

TEST_P (ReferenceRenders, WholeProcessorMatchesTheStoredRender)
{
    const int oversamplingIndex = GetParam();
    // Only the variable's presence counts; setting it to 0 also turns writing on.
    const bool writing = std::getenv ("VELMAR_WRITE_REFERENCES") != nullptr;

    for (const auto& c : referenceCases())
    {
        const auto rendered = renderCase (c, oversamplingIndex);
        const auto file = referenceFile (c, oversamplingIndex);

        // In this mode nothing is compared.
        if (writing)
        {
            writeReference (file, rendered);
            continue;
        }

        // Shaped after the fresh render, so a render whose total size has changed fails in the
        // read, before any samples are compared.
        juce::AudioBuffer<float> stored (rendered.getNumChannels(), rendered.getNumSamples());
        // A missing or wrongly sized file ends the test for this factor, whereas a difference
        // above the tolerance is recorded and the remaining cases still run.
        ASSERT_TRUE (readReference (file, stored)) << file.getFullPathName();
        EXPECT_LE (maxAbsDifference (rendered, stored), tolerance) << c.name << " at " << (2 << oversamplingIndex) << "x";
    }
}

TEST_P (ReferenceRenders, SameSeedAndBlocksGiveBitIdenticalOutput)
{
    // Kept in a local because c refers into this vector.
    const auto cases = referenceCases();
    const auto& c = cases[1]; // every stage running
    const auto first = renderCase (c, GetParam());
    const auto second = renderCase (c, GetParam());
    // Exact equality, unlike the stored comparison: both renders come from the same build and
    // machine, so rounding gives no reason for a difference.
    EXPECT_EQ (maxAbsDifference (first, second), 0.0);
}

// The parameters are oversampling indices, not factors; the name generator turns them into the
// suffixes 2x, 4x, 8x and 16x, matching the file names.
INSTANTIATE_TEST_SUITE_P (EveryFactor, ReferenceRenders, ::testing::Values (0, 1, 2, 3),
                          [] (const ::testing::TestParamInfo<int>& factor) { return std::to_string (2 << factor.param) + "x"; });
} // namespace velmar::test
