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

#include "circuits/core/Dispatch.h"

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

    // One stage of the chain: the bare live stage while no crossfade can run in this block. The
    // sample travels by value from stage to stage: each stage waits on the last, and a register
    // hands it on at once where memory would put a store and a load between every two stages.
    template <bool Fading, typename Stage>
    inline void runStage (Stage& live, Stage& shadow, ShadowFade& fade, Lane2& x) noexcept
    {
        if constexpr (Fading)
        {
            double l, r;
            x.split (l, r);
            runWithShadow (live, shadow, fade, l, r);
            x = Lane2 (l, r);
        }
        else
            x = live.process (x);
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

    // Peak k: the running maximum of |L| and |R| entering stage k, both channels at once; the two
    // lanes are reduced once per block. The magnitude comes first, so a NaN sample leaves the
    // peak as it was, as the scalar maximum does.
    inline void takePeak (Lane2& peak, Lane2 x) noexcept
    {
        peak = circuits::maxOf (circuits::abs (x), peak);
    }

    inline void takePeak (Lane2& peak, double l, double r) noexcept
    {
        takePeak (peak, Lane2 (l, r));
    }

    // Runs a transformer over the samples from begin to end with each sample's output side between
    // the next sample's sub-steps: the sub-steps are the one chain that waits on itself from sample
    // to sample, and the core overlaps the output side with it only when the two stand close
    // together in the instruction stream. start (j, sample) begins sample j, magnetised (j) follows
    // its last sub-step and finish (j, sample) ends it.
    template <typename Start, typename Magnetised, typename Finish>
    VELMAR_KERNEL_INLINE void runOverlapped (circuits::TransformerStage& stage, int begin, int end, Start&& start,
                                             Magnetised&& magnetised, Finish&& finish) noexcept
    {
        circuits::TransformerStage::SampleInFlight inFlight[2];
        const int steps = stage.subSteps();
        const int firstHalf = juce::jmax (1, steps / 2);
        for (int j = begin; j < end; ++j)
        {
            auto& sample = inFlight[j & 1];
            start (j, sample);
            stage.magnetise (sample, 1, firstHalf);
            if (j > begin)
                finish (j - 1, inFlight[(j - 1) & 1]);
            stage.magnetise (sample, firstHalf + 1, steps);
            magnetised (j);
        }
        if (end > begin)
            finish (end - 1, inFlight[(end - 1) & 1]);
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
VELMAR_DISPATCH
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
        using InFlight = circuits::TransformerStage::SampleInFlight;
        runOverlapped (
            inputTransformer, 0, h,
            [&] (int j, InFlight& sample) VELMAR_KERNEL_INLINE_LAMBDA {
                double l = (double) left[j];
                double r = right != nullptr ? (double) right[j] : l;
                if constexpr (PreFilter)
                {
                    takePeak (filterPeak, l, r);
                    runWithShadow (filter, filterShadow, filterFade, l, r);
                }
                takePeak (transformerPeak, l, r);
                inputTransformer.startSample (l, r, sample);
                txCurrent[j] = inputTransformer.deferredCurrent;
                txSignedCurrent[j] = inputTransformer.deferredSignedCurrent;
            },
            [&] (int j) VELMAR_KERNEL_INLINE_LAMBDA {
                magnetisationLeft[j] = inputTransformer.leftCore().magnetisation();
                magnetisationRight[j] = inputTransformer.rightCore().magnetisation();
            },
            [&] (int j, InFlight& sample) VELMAR_KERNEL_INLINE_LAMBDA {
                double l, r;
                inputTransformer.finishSample (sample, l, r);
                left[j] = (Sample) l;
                if (right != nullptr)
                    right[j] = (Sample) r;
            });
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
// The stages hand the sample on by value, so it waits on no store and load between them. Without a
// crossfade the loop stops at the rail: the output transformer's cores and the end of the chain
// feed nothing back to it, and run after the loop over its stretch (runChainTail).
template <bool Fading, typename Placed, typename Sample>
VELMAR_DISPATCH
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
    chainGainsMoving = circuitLevelSmoother.isSmoothing() || outputGainSmoother.isSmoothing();
    chainSteadyGain = circuitLevelSmoother.getTargetValue() * outputGainSmoother.getTargetValue();

    // The rail's sample: the hum it carries before it moves on (its supply modulation), the load
    // and the sag once it has.
    const auto railStep = [&] (int j) VELMAR_KERNEL_INLINE_LAMBDA {
        RailSample rail;
        rail.hum = humScale * supplyRail.supplyModulation();
        supplyRail.addCurrent (circuitCurrent[j] + txCurrent[j], circuitSignedCurrent[j] + txSignedCurrent[j]);
        rail.load = supplyRail.smoothedLoad();
        supplyRail.processSample();
        rail.sag = supplyRail.sagFactor();
        return rail;
    };

    const auto bandStages = [&] (bool afterCompressor, Lane2& x) VELMAR_KERNEL_INLINE_LAMBDA {
        if (placed.has (subCompAfterCompressor) == afterCompressor)
        {
            takePeak (peaks[2], x);
            runStage<Fading> (subComp, subCompShadow, subCompFade, x);
        }
        if (placed.has (hfCompAfterCompressor) == afterCompressor)
        {
            takePeak (peaks[3], x);
            runStage<Fading> (hfComp, hfCompShadow, hfCompFade, x);
        }
        if (placed.has (softClipAfterCompressor) == afterCompressor)
        {
            takePeak (peaks[4], x);
            runStage<Fading> (hfSoftClip, hfSoftClipShadow, hfSoftClipFade, x);
        }
    };

    const Lane2* const filtered = block.filtered;
    for (int j = block.begin; j < block.end; ++j)
    {
        Lane2 x;
        if (filtered != nullptr)
            x = filtered[j - block.begin];
        else
        {
            const double inLeft = (double) left[j];
            x = Lane2 (inLeft, right != nullptr ? (double) right[j] : inLeft);
            if (! placed.has (filterBeforeTransformer))
            {
                takePeak (peaks[1], x);
                runStage<Fading> (filter, filterShadow, filterFade, x);
            }
        }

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
                    x = Lane2 (w * x.left() + (1.0 - w) * sl, w * x.right() + (1.0 - w) * sr);
                }
            }
        }

        bandStages (false, x);
        if (placed.has (eqBeforeCompressor))
        {
            takePeak (peaks[6], x);
            runStage<Fading> (eq, eqShadow, eqFade, x);
            takePeak (peaks[5], x);
            runStage<Fading> (compressor, compressorShadow, compressorFade, x);
        }
        else
        {
            takePeak (peaks[5], x);
            runStage<Fading> (compressor, compressorShadow, compressorFade, x);
            takePeak (peaks[6], x);
            runStage<Fading> (eq, eqShadow, eqFade, x);
        }
        bandStages (true, x);

        takePeak (peaks[7], x);
        x = width.process (x);

        takePeak (peaks[8], x);
        double l, r;
        x.split (l, r);
        if constexpr (Fading)
        {
            const double biasLeft = 1.0e-4 * magnetisationLeft[j];
            const double biasRight = 1.0e-4 * magnetisationRight[j];
            outputTransformer.leftCore().biasField = biasLeft;
            outputTransformer.rightCore().biasField = biasRight;
            if (outputTransformerFade.active)
            {
                outputTransformerShadow.leftCore().biasField = biasLeft;
                outputTransformerShadow.rightCore().biasField = biasRight;
            }
            runWithShadow (outputTransformer, outputTransformerShadow, outputTransformerFade, l, r);
            finishChain (block, j, railStep (j), l, r);
        }
        else
        {
            // The output transformer's cores and what follows them feed nothing back to the rail:
            // they run after this loop (see runChainTail).
            ChainTail& tail = chainTails[(size_t) (j - block.begin)];
            tail.transformer = outputTransformer.drawFromRail (l, r);
            tail.rail = railStep (j);
        }
    }

    if constexpr (! Fading)
        runChainTail (block);
}

// The end of the chain after the rail has moved on: the hum (high-passed at 5 Hz), crosstalk under
// the rail's load, then level and sag.
template <typename Sample>
VELMAR_KERNEL_INLINE void Velmar212Processor::finishChain (const StageBlock<Sample>& block, int j, const RailSample& rail,
                                                           double l, double r) noexcept
{
    const double level = chainGainsMoving ? circuitLevelSmoother.getNextValue() * outputGainSmoother.getNextValue()
                                          : chainSteadyGain;
    const double gain = level * rail.sag;

    humMean += (rail.hum - humMean) * humCoefficient;
    l += rail.hum - humMean;
    r += rail.hum - humMean;
    crosstalk.setSupplyLoad (rail.load);
    crosstalk.processSample (l, r);
    block.left[j] = (Sample) (l * gain);
    if (block.right != nullptr)
        block.right[j] = (Sample) (r * gain);
}

// The output transformer's cores and the end of the chain, over the block the main loop left in
// chainTails. The cores' sub-steps wait on one another from sample to sample; in the main loop the
// next sample's stages could not start beside them. Here they overlap as in the input
// transformer's loop.
template <typename Sample>
VELMAR_DISPATCH
void Velmar212Processor::runChainTail (const StageBlock<Sample>& block)
{
    const double* const magnetisationLeft = inputTxMagnetisationLeft.data();
    const double* const magnetisationRight = inputTxMagnetisationRight.data();
    using InFlight = circuits::TransformerStage::SampleInFlight;
    runOverlapped (
        outputTransformer, block.begin, block.end,
        [&] (int j, InFlight& sample) VELMAR_KERNEL_INLINE_LAMBDA {
            outputTransformer.leftCore().biasField = 1.0e-4 * magnetisationLeft[j];
            outputTransformer.rightCore().biasField = 1.0e-4 * magnetisationRight[j];
            outputTransformer.startCores (chainTails[(size_t) (j - block.begin)].transformer, sample);
        },
        [] (int) {},
        [&] (int j, InFlight& sample) VELMAR_KERNEL_INLINE_LAMBDA {
            double l, r;
            outputTransformer.finishSample (sample, l, r);
            finishChain (block, j, chainTails[(size_t) (j - block.begin)].rail, l, r);
        });
}

// The filter after the transformer reads nothing of the rail, so while it does not crossfade it
// runs over the whole block on its own: there its samples overlap one another, where in the
// chain's loop each would wait for the sample before it to pass every stage.
template <typename Sample>
VELMAR_DISPATCH
void Velmar212Processor::runFilterAhead (const StageBlock<Sample>& block)
{
    const Sample* const left = block.left;
    const Sample* const right = block.right;
    Lane2 peak = stagePeakLanes[1];
    Lane2* const out = filteredStage.data();
    for (int j = block.begin; j < block.end; ++j)
    {
        const double inLeft = (double) left[j];
        const Lane2 x (inLeft, right != nullptr ? (double) right[j] : inLeft);
        takePeak (peak, x);
        out[j - block.begin] = filter.process (x);
    }
    stagePeakLanes[1] = peak;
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
    StageBlock<Sample> stageBlock { left, right, h, inputCircuit.currentDraw(), inputCircuit.signedCurrentDraw(), false, nullptr, 0 };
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
    {
        runMainLoop<true> (RuntimePlacement { placement }, stageBlock);
        return;
    }

    // Without a crossfade the loop runs in short stretches, each with what runs ahead of it and
    // after it: their records of each sample stay in the nearest cache.
    const bool filterAhead = ! preTransformerFilter;
    stageBlock.filtered = filterAhead ? filteredStage.data() : nullptr;
    for (int begin = 0; begin < h; begin += chainStretch)
    {
        stageBlock.begin = begin;
        stageBlock.end = juce::jmin (h, begin + chainStretch);
        if (filterAhead)
            runFilterAhead (stageBlock);
        withFixedPlacement (
            placement, [&] (auto placed) { runMainLoop<false> (placed, stageBlock); },
            std::make_integer_sequence<unsigned, numPlacements> {});
    }
}

template void Velmar212Processor::runStageChain (juce::dsp::AudioBlock<float>&, bool);
template void Velmar212Processor::runStageChain (juce::dsp::AudioBlock<double>&, bool);
} // namespace velmar
