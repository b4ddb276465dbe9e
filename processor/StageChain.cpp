// The stage chain at the stage rate, on stereo pairs of doubles: filter (before or after the input
// transformer), input transformer, input circuit (on the whole block), the fixed transformer of
// circuit 3, the dynamics and the equaliser in their placement, width, output transformer, hum,
// rail currents, crosstalk, rail update, circuit level, output gain and sag. Stages with a running
// model switch also run their shadow and blend the two.
//
// Everything the settings decide is decided once per stage block: the placements pick one of a
// set of compiled chains in which every placement test has folded away, and while no model switch
// crossfades the chain calls the live stages without looking at a fade at all.
#include "processor/Velmar212Processor.h"

#include <cmath>
#include <utility>

#if defined(__GNUC__) || defined(__clang__)
    #define VELMAR_OUT_OF_LINE __attribute__ ((noinline))
#elif defined(_MSC_VER)
    #define VELMAR_OUT_OF_LINE __declspec (noinline)
#else
    #define VELMAR_OUT_OF_LINE
#endif

namespace velmar
{
namespace
{
    using circuits::Lane2;

    constexpr double humScale = 0.07246376811594203;

    double blendWeight (const ShadowFade& fade) noexcept
    {
        return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * fade.position / fade.length);
    }

    // The shadow rule for one stage sample: the shadow alone during the hold, then a raised-cosine
    // blend into the live stage; the record ends when the blend is complete. Out of line: it runs
    // only for the few thousand samples of a model switch, and inlined it would make every
    // ordinary stage call save and restore what the blend needs.
    template <typename Stage>
    VELMAR_OUT_OF_LINE void runShadowed (Stage& live, Stage& shadow, ShadowFade& fade, double& l, double& r) noexcept
    {
        double sl = l, sr = r;
        shadow.processSample (sl, sr);
        live.processSample (l, r);

        if (fade.holdRemaining > 0)
        {
            --fade.holdRemaining;
            l = sl;
            r = sr;
            return;
        }

        if (++fade.position < fade.length)
        {
            const double w = blendWeight (fade);
            l = w * l + (1.0 - w) * sl;
            r = w * r + (1.0 - w) * sr;
        }
        else
            fade.active = false;
    }

    template <typename Stage>
    inline void runWithShadow (Stage& live, Stage& shadow, ShadowFade& fade, double& l, double& r) noexcept
    {
        if (! fade.active)
            live.processSample (l, r);
        else
            runShadowed (live, shadow, fade, l, r);
    }

    // One stage of the chain: the bare live stage while no crossfade can run in this block.
    template <bool Fading, typename Stage>
    inline void runStage (Stage& live, Stage& shadow, ShadowFade& fade, double& l, double& r) noexcept
    {
        if constexpr (Fading)
            runWithShadow (live, shadow, fade, l, r);
        else
            live.processSample (l, r);
    }

    // Advances the input path's crossfade by one stage sample: 0 while the shadow is heard alone, 1
    // once the blend is over.
    double nextCircuitWeight (ShadowFade& fade) noexcept
    {
        if (! fade.active)
            return 1.0;
        if (fade.holdRemaining > 0)
        {
            --fade.holdRemaining;
            return 0.0;
        }
        if (++fade.position < fade.length)
            return blendWeight (fade);
        fade.active = false;
        return 1.0;
    }

    // Where the movable stages sit, one bit each.
    enum Placement : unsigned
    {
        filterBeforeTransformer = 1u << 0,
        eqBeforeCompressor = 1u << 1,
        subCompAfterCompressor = 1u << 2,
        hfCompAfterCompressor = 1u << 3,
        softClipAfterCompressor = 1u << 4,
        numPlacements = 1u << 5
    };

    // A placement known when compiling (each test folds to a constant) or read at run time.
    template <unsigned Bits>
    struct FixedPlacement
    {
        static constexpr bool has (unsigned bit) noexcept { return (Bits & bit) != 0; }
    };

    struct RuntimePlacement
    {
        unsigned bits;
        bool has (unsigned bit) const noexcept { return (bits & bit) != 0; }
    };

    // Calls run (FixedPlacement<bits>) for the run-time value of bits.
    template <typename Run, unsigned... Bits>
    void withFixedPlacement (unsigned bits, Run&& run, std::integer_sequence<unsigned, Bits...>)
    {
        [[maybe_unused]] const bool found = ((bits == Bits && (run (FixedPlacement<Bits> {}), true)) || ...);
    }

    // What the end of the chain takes from the rail for sample `index`, when the rail stood there.
    struct ChainEnd
    {
        double modulation = 0.0, load = 0.0, gain = 1.0;
        int index = 0;
    };

    // The output transformer's sample in flight while the next sample's stages run.
    struct OutputInFlight
    {
        circuits::TransformerStage::SampleInFlight transformer;
        ChainEnd end;
        int nextStep = 1; // past the last sub-step, the finish is due
        bool pending = false;
    };

    // Peak k: the running maximum of |L| and |R| entering stage k, both channels at once; the two
    // lanes are reduced once per block. The magnitude comes first, so a NaN sample leaves the
    // peak as it was, as the scalar maximum does. L and R stay two separate variables: the stages
    // store them one by one, and one wide load of both would wait for the two stores to reach the
    // cache instead of taking them from the store buffer.
    inline void takePeak (Lane2& peak, double l, double r) noexcept
    {
        peak = circuits::maxOf (circuits::abs (Lane2 (l, r)), peak);
    }
} // namespace

// A compressor that attacked fast while its new model settled returns to its own attack once
// its shadow's hold is over.
void Velmar212Processor::releaseFastAttacks()
{
    const auto release = [] (auto& stage, const ShadowFade& fade, bool& pendingMark) {
        if (pendingMark && (! fade.active || fade.holdRemaining <= 0))
        {
            stage.setFastAttack (false);
            pendingMark = false;
        }
    };
    release (subComp, subCompFade, subCompFastAttackPending);
    release (hfComp, hfCompFade, hfCompFastAttackPending);
    release (compressor, compressorFade, compressorFastAttackPending);
}

template <typename Sample>
void Velmar212Processor::runInputCircuit (juce::dsp::AudioBlock<Sample>& block, int numChannels, bool shadowPath)
{
    const int h = (int) block.getNumSamples();
    if (shadowPath)
    {
        double* shadowChannels[] = { shadowCircuitLeft.data(), shadowCircuitRight.data() };
        inputCircuitShadow.processBuffers (shadowChannels, numChannels, h);
        if (fixedTransformerShadowActive)
            for (int j = 0; j < h; ++j)
            {
                double l = shadowCircuitLeft[(size_t) j], r = numChannels > 1 ? shadowCircuitRight[(size_t) j] : l;
                fixedTransformerShadow.processSample (l, r);
                shadowCircuitLeft[(size_t) j] = l;
                if (numChannels > 1)
                    shadowCircuitRight[(size_t) j] = r;
            }
    }

    Sample* channels[] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    if constexpr (std::is_same_v<Sample, float>)
        inputCircuit.processFloatBuffers (channels, numChannels, h);
    else
        inputCircuit.processBuffers (channels, numChannels, h);
}

// Filter (when before the transformer), the input transformer and, while the circuit crossfades,
// the shadow input path, per stage sample; the transformer's currents and magnetisation are kept
// for the rest of the chain.
template <bool ShadowPath, bool PreFilter, typename Sample>
void Velmar212Processor::runInputTransformerLoop (Sample* left, Sample* right, int h)
{
    double* const txCurrent = inputTxCurrent.data();
    double* const txSignedCurrent = inputTxSignedCurrent.data();
    double* const magnetisationLeft = inputTxMagnetisationLeft.data();
    double* const magnetisationRight = inputTxMagnetisationRight.data();
    Lane2& transformerPeak = stagePeakLanes[0];
    Lane2& filterPeak = stagePeakLanes[1];

    if constexpr (! ShadowPath)
    {
        // Each sample's output side runs between the next sample's sub-steps: the sub-steps are
        // the one chain that waits on itself from sample to sample, and the core overlaps the
        // output side with it only when the two stand close together in the instruction stream.
        circuits::TransformerStage::SampleInFlight inFlight[2];
        const int steps = inputTransformer.subSteps();
        const int firstHalf = juce::jmax (1, steps / 2);
        const auto finish = [&] (int j) {
            double l, r;
            inputTransformer.finishSample (inFlight[j & 1], l, r);
            left[j] = (Sample) l;
            if (right != nullptr)
                right[j] = (Sample) r;
        };
        for (int j = 0; j < h; ++j)
        {
            double l = (double) left[j];
            double r = right != nullptr ? (double) right[j] : l;
            if constexpr (PreFilter)
            {
                takePeak (filterPeak, l, r);
                runWithShadow (filter, filterShadow, filterFade, l, r);
            }
            takePeak (transformerPeak, l, r);

            auto& sample = inFlight[j & 1];
            inputTransformer.startSample (l, r, sample);
            txCurrent[j] = inputTransformer.deferredCurrent;
            txSignedCurrent[j] = inputTransformer.deferredSignedCurrent;
            inputTransformer.magnetise (sample, 1, firstHalf);
            if (j > 0)
                finish (j - 1);
            inputTransformer.magnetise (sample, firstHalf + 1, steps);
            magnetisationLeft[j] = inputTransformer.leftCore().magnetisation();
            magnetisationRight[j] = inputTransformer.rightCore().magnetisation();
        }
        if (h > 0)
            finish (h - 1);
        return;
    }

    for (int j = 0; j < h; ++j)
    {
        double l = (double) left[j];
        double r = right != nullptr ? (double) right[j] : l;
        [[maybe_unused]] const double dryL = l, dryR = r;

        if constexpr (PreFilter)
        {
            takePeak (filterPeak, l, r);
            runWithShadow (filter, filterShadow, filterFade, l, r);
        }
        takePeak (transformerPeak, l, r);

        if constexpr (ShadowPath)
        {
            double sl = l, sr = r;
            if (preTxSwitchActive)
            {
                sl = dryL;
                sr = dryR;
                if (! preTxSwitchTarget) // the old placement was before the transformer
                    preTxFilterShadow.processSample (sl, sr);
            }
            inputTransformerShadow.processSample (sl, sr);
            shadowCircuitLeft[(size_t) j] = sl;
            shadowCircuitRight[(size_t) j] = sr;
        }

        inputTransformer.processSample (l, r);
        double current = inputTransformer.deferredCurrent, signedCurrent = inputTransformer.deferredSignedCurrent;
        if constexpr (ShadowPath)
        {
            const double w = circuitFadeWeights[(size_t) j];
            current = (1.0 - w) * inputTransformerShadow.deferredCurrent + w * current;
            signedCurrent = (1.0 - w) * inputTransformerShadow.deferredSignedCurrent + w * signedCurrent;
        }
        txCurrent[j] = current;
        txSignedCurrent[j] = signedCurrent;
        magnetisationLeft[j] = inputTransformer.leftCore().magnetisation();
        magnetisationRight[j] = inputTransformer.rightCore().magnetisation();

        left[j] = (Sample) l;
        if (right != nullptr)
            right[j] = (Sample) r;
    }
}

// From the filter (when after the transformer) to the end of the chain, per stage sample, with
// the stages in the given placement. Fading: some model switch may crossfade in this block, so
// every stage that has a shadow looks at its fade.
//
// Without a crossfade the output transformer runs one sample behind, in pieces between the next
// sample's stages: nothing of the next sample waits on it (the rail takes its current at its
// start), and the core overlaps two chains only where they stand close together in the
// instruction stream. Its end (hum, crosstalk, gain) uses what the rail held at its own sample, so
// the results are those of the plain order to the bit.
template <bool Fading, typename Placed, typename Sample>
void Velmar212Processor::runMainLoop (Placed placed, const StageBlock<Sample>& block)
{
    Sample* const left = block.left;
    Sample* const right = block.right;
    const double* const circuitCurrent = block.circuitCurrent;
    const double* const circuitSignedCurrent = block.circuitSignedCurrent;
    const double* const txCurrent = inputTxCurrent.data();
    const double* const txSignedCurrent = inputTxSignedCurrent.data();
    const double* const magnetisationLeft = inputTxMagnetisationLeft.data();
    const double* const magnetisationRight = inputTxMagnetisationRight.data();
    auto& peaks = stagePeakLanes;

    // Circuit level and output gain: while neither moves, their product is one constant.
    const bool gainsMoving = circuitLevelSmoother.isSmoothing() || outputGainSmoother.isSmoothing();
    const double steadyGain = circuitLevelSmoother.getTargetValue() * outputGainSmoother.getTargetValue();

    const double humCoefficientHere = humCoefficient;
    double humMeanHere = humMean;

    // The rail's sample, with what the end of the chain needs of it kept in the record: the supply
    // modulation and the load before the rail moves on, the gain after.
    const auto stepRail = [&] (int j, ChainEnd& record) {
        record.modulation = supplyRail.supplyModulation();
        supplyRail.addCurrent (circuitCurrent[j] + txCurrent[j], circuitSignedCurrent[j] + txSignedCurrent[j]);
        record.load = supplyRail.smoothedLoad();
        supplyRail.processSample();
        const double level = gainsMoving ? circuitLevelSmoother.getNextValue() * outputGainSmoother.getNextValue() : steadyGain;
        record.gain = level * supplyRail.sagFactor();
        record.index = j;
    };
    // Hum (the rail's supply modulation, high-passed at 5 Hz), crosstalk, level and sag.
    const auto endChain = [&] (const ChainEnd& record, double l, double r) {
        const double x = humScale * record.modulation;
        humMeanHere += (x - humMeanHere) * humCoefficientHere;
        l += x - humMeanHere;
        r += x - humMeanHere;
        crosstalk.setSupplyLoad (record.load);
        crosstalk.processSample (l, r);
        left[record.index] = (Sample) (l * record.gain);
        if (right != nullptr)
            right[record.index] = (Sample) (r * record.gain);
    };

    OutputInFlight flight;
    const int outputSteps = outputTransformer.subSteps();
    const auto finishOutput = [&] {
        double l, r;
        outputTransformer.finishSample (flight.transformer, l, r);
        endChain (flight.end, l, r);
        flight.pending = false;
    };
    // The next piece of the sample in flight: a sub-step, then its finish.
    const auto overlap = [&] {
        if constexpr (! Fading)
        {
            if (! flight.pending)
                return;
            if (flight.nextStep <= outputSteps)
            {
                outputTransformer.magnetise (flight.transformer, flight.nextStep, flight.nextStep);
                ++flight.nextStep;
            }
            else
                finishOutput();
        }
    };
    const auto drainOutput = [&] {
        while (flight.pending)
            overlap();
    };

    const auto bandStages = [&] (bool afterCompressor, double& l, double& r) {
        if (placed.has (subCompAfterCompressor) == afterCompressor)
        {
            takePeak (peaks[2], l, r);
            runStage<Fading> (subComp, subCompShadow, subCompFade, l, r);
            overlap();
        }
        if (placed.has (hfCompAfterCompressor) == afterCompressor)
        {
            takePeak (peaks[3], l, r);
            runStage<Fading> (hfComp, hfCompShadow, hfCompFade, l, r);
            overlap();
        }
        if (placed.has (softClipAfterCompressor) == afterCompressor)
        {
            takePeak (peaks[4], l, r);
            runStage<Fading> (hfSoftClip, hfSoftClipShadow, hfSoftClipFade, l, r);
            overlap();
        }
    };

    for (int j = 0; j < block.length; ++j)
    {
        double l = (double) left[j];
        double r = right != nullptr ? (double) right[j] : l;

        if (! placed.has (filterBeforeTransformer))
        {
            takePeak (peaks[1], l, r);
            runStage<Fading> (filter, filterShadow, filterFade, l, r);
        }
        overlap();

        if constexpr (Fading)
        {
            if (block.preTxBlend)
            {
                const double w = circuitFadeWeights[(size_t) j];
                if (w < 1.0)
                {
                    double sl = shadowCircuitLeft[(size_t) j], sr = right != nullptr ? shadowCircuitRight[(size_t) j] : sl;
                    if (preTxSwitchTarget) // the old placement was after the transformer
                        preTxFilterShadow.processSample (sl, sr);
                    l = w * l + (1.0 - w) * sl;
                    r = w * r + (1.0 - w) * sr;
                }
            }
        }

        bandStages (false, l, r);
        if (placed.has (eqBeforeCompressor))
        {
            takePeak (peaks[6], l, r);
            runStage<Fading> (eq, eqShadow, eqFade, l, r);
            overlap();
            takePeak (peaks[5], l, r);
            runStage<Fading> (compressor, compressorShadow, compressorFade, l, r);
            overlap();
        }
        else
        {
            takePeak (peaks[5], l, r);
            runStage<Fading> (compressor, compressorShadow, compressorFade, l, r);
            overlap();
            takePeak (peaks[6], l, r);
            runStage<Fading> (eq, eqShadow, eqFade, l, r);
            overlap();
        }
        bandStages (true, l, r);

        takePeak (peaks[7], l, r);
        width.processSample (l, r);
        drainOutput();

        takePeak (peaks[8], l, r);
        const double biasLeft = 1.0e-4 * magnetisationLeft[j];
        const double biasRight = 1.0e-4 * magnetisationRight[j];
        outputTransformer.leftCore().biasField = biasLeft;
        outputTransformer.rightCore().biasField = biasRight;
        if constexpr (! Fading)
        {
            outputTransformer.startSample (l, r, flight.transformer);
            stepRail (j, flight.end);
            flight.nextStep = 1;
            flight.pending = true;
        }
        else
        {
            if (outputTransformerFade.active)
            {
                outputTransformerShadow.leftCore().biasField = biasLeft;
                outputTransformerShadow.rightCore().biasField = biasRight;
            }
            runStage<Fading> (outputTransformer, outputTransformerShadow, outputTransformerFade, l, r);
            ChainEnd end;
            stepRail (j, end);
            endChain (end, l, r);
        }
    }
    drainOutput();

    humMean = humMeanHere;
}

template <typename Sample>
void Velmar212Processor::runStageChain (juce::dsp::AudioBlock<Sample>& block, bool monoInput)
{
    const int h = (int) block.getNumSamples();
    const int numChannels = monoInput ? 1 : juce::jmin (2, (int) block.getNumChannels());
    auto* left = block.getChannelPointer (0);
    auto* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    updateCircuitSettling (h);
    stagePeakLanes.fill (Lane2());

    const bool preTransformerFilter = filter.isPreTransformer();
    const bool shadowPath = inputCircuitFade.active && inputTransformerFade.active && h <= (int) shadowCircuitLeft.size();

    // The input path's crossfade weights for this block, shared by the input transformer, input
    // circuit, fixed transformer and pre-transformer filter shadows.
    if (shadowPath)
        for (int j = 0; j < h; ++j)
            circuitFadeWeights[(size_t) j] = nextCircuitWeight (inputCircuitFade);

    if (shadowPath)
    {
        if (preTransformerFilter)
            runInputTransformerLoop<true, true> (left, right, h);
        else
            runInputTransformerLoop<true, false> (left, right, h);
    }
    else if (preTransformerFilter)
        runInputTransformerLoop<false, true> (left, right, h);
    else
        runInputTransformerLoop<false, false> (left, right, h);

    // The input circuit on the whole stage block (and its shadow on the shadow buffers).
    runInputCircuit (block, numChannels, shadowPath);

    // The fixed transformer of circuit 3, with the magnetisation window the input circuit reads
    // (512 host samples, counted at the stage rate).
    if (fixedTransformerActive)
    {
        const int window = juce::jmax (1, h / juce::jmax (1, (int) (h >> activeOversamplingIndex))) * 512;
        if (window != fixedWindowLength)
        {
            fixedMagnetisationSum = fixedInputSum = 0.0;
            fixedSampleCount = 0;
            fixedWindowLength = window;
        }
        for (int j = 0; j < h; ++j)
        {
            double l = (double) left[j];
            double r = right != nullptr ? (double) right[j] : l;
            fixedInputSum += std::abs (l) + std::abs (r);
            fixedTransformer.processSample (l, r);
            fixedMagnetisationSum += std::abs (fixedTransformer.leftCore().magnetisation())
                                     + std::abs (fixedTransformer.rightCore().magnetisation());
            left[j] = (Sample) l;
            if (right != nullptr)
                right[j] = (Sample) r;
            if (++fixedSampleCount >= fixedWindowLength)
                updateMagnetisationRatio();
        }
    }

    // Blend the circuit's output and currents with the shadow's.
    StageBlock<Sample> stageBlock { left, right, h, inputCircuit.currentDraw(), inputCircuit.signedCurrentDraw(), false };
    if (shadowPath)
    {
        const double* circuitCurrent = stageBlock.circuitCurrent;
        const double* circuitSignedCurrent = stageBlock.circuitSignedCurrent;
        const double* shadowCurrent = inputCircuitShadow.currentDraw();
        const double* shadowSigned = inputCircuitShadow.signedCurrentDraw();
        for (int j = 0; j < h; ++j)
        {
            const double w = circuitFadeWeights[(size_t) j];
            if (! preTxSwitchActive && w < 1.0)
            {
                left[j] = (Sample) ((1.0 - w) * shadowCircuitLeft[(size_t) j] + w * (double) left[j]);
                if (right != nullptr)
                    right[j] = (Sample) ((1.0 - w) * shadowCircuitRight[(size_t) j] + w * (double) right[j]);
            }
            blendedCircuitCurrent[(size_t) j] = w * circuitCurrent[j] + (1.0 - w) * shadowCurrent[j];
            blendedCircuitSignedCurrent[(size_t) j] = w * circuitSignedCurrent[j] + (1.0 - w) * shadowSigned[j];
        }
        stageBlock.circuitCurrent = blendedCircuitCurrent.data();
        stageBlock.circuitSignedCurrent = blendedCircuitSignedCurrent.data();
    }
    stageBlock.preTxBlend = shadowPath && preTxSwitchActive;
    if (! inputCircuitFade.active)
    {
        inputTransformerFade.active = false;
        fixedTransformerShadowActive = false;
        preTxSwitchActive = false;
    }

    // Fades only start between blocks (parameter application), so one look here decides the block.
    const unsigned placement = (preTransformerFilter ? filterBeforeTransformer : 0u)
                               | (eq.preComp() ? eqBeforeCompressor : 0u)
                               | (subComp.isPostComp() ? subCompAfterCompressor : 0u)
                               | (hfComp.isPostComp() ? hfCompAfterCompressor : 0u)
                               | (hfSoftClip.isPostComp() ? softClipAfterCompressor : 0u);
    const bool fading = stageBlock.preTxBlend || filterFade.active || subCompFade.active || hfCompFade.active
                        || hfSoftClipFade.active || compressorFade.active || eqFade.active || outputTransformerFade.active;
    if (fading)
        runMainLoop<true> (RuntimePlacement { placement }, stageBlock);
    else
        withFixedPlacement (
            placement, [&] (auto placed) { runMainLoop<false> (placed, stageBlock); },
            std::make_integer_sequence<unsigned, numPlacements> {});
}

template void Velmar212Processor::runStageChain (juce::dsp::AudioBlock<float>&, bool);
template void Velmar212Processor::runStageChain (juce::dsp::AudioBlock<double>&, bool);
} // namespace velmar
