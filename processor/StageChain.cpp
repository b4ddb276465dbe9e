// The stage chain at the stage rate, on stereo pairs of doubles: filter (before or after the input
// transformer), input transformer, input circuit (on the whole block), the fixed transformer of
// circuit 3, the dynamics and the equaliser in their placement, width, output transformer, hum,
// rail currents, crosstalk, rail update, circuit level, output gain and sag. Stages with a running
// model switch also run their shadow and blend the two.
#include "processor/Velmar212Processor.h"

#include <cmath>

namespace velmar
{
namespace
{
    constexpr double humScale = 0.07246376811594203;

    double blendWeight (const ShadowFade& fade) noexcept
    {
        return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * fade.position / fade.length);
    }

    // The shadow rule for one stage sample: the shadow alone during the hold, then a raised-cosine
    // blend into the live stage; the record ends when the blend is complete.
    template <typename Stage>
    void runWithShadow (Stage& live, Stage& shadow, ShadowFade& fade, double& l, double& r) noexcept
    {
        if (! fade.active)
        {
            live.processSample (l, r);
            return;
        }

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

template <typename Sample>
void Velmar212Processor::runStageChain (juce::dsp::AudioBlock<Sample>& block, bool monoInput, bool pending)
{
    juce::ignoreUnused (pending);
    const int h = (int) block.getNumSamples();
    const int numChannels = monoInput ? 1 : juce::jmin (2, (int) block.getNumChannels());
    auto* left = block.getChannelPointer (0);
    auto* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    updateCircuitSettling (h);

    stagePeaks.fill (0.0);
    auto peak = [this] (int k, double l, double r) noexcept {
        stagePeaks[(size_t) k] = juce::jmax (stagePeaks[(size_t) k], std::abs (l), std::abs (r));
    };

    const bool preTransformerFilter = filter.isPreTransformer();
    const bool shadowPath = inputCircuitFade.active && inputTransformerFade.active && h <= (int) shadowCircuitLeft.size();

    // The input path's crossfade weights for this block, shared by the input transformer, input
    // circuit, fixed transformer and pre-transformer filter shadows.
    if (shadowPath)
        for (int j = 0; j < h; ++j)
            circuitFadeWeights[(size_t) j] = nextCircuitWeight (inputCircuitFade);

    // Filter (before the transformer) and input transformer, per stage sample.
    for (int j = 0; j < h; ++j)
    {
        double l = (double) left[j];
        double r = right != nullptr ? (double) right[j] : l;
        const double dryL = l, dryR = r;

        if (preTransformerFilter)
        {
            peak (1, l, r);
            runWithShadow (filter, filterShadow, filterFade, l, r);
        }
        peak (0, l, r);

        const double w = shadowPath ? circuitFadeWeights[(size_t) j] : 1.0;
        if (shadowPath)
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
        if (shadowPath)
        {
            current = (1.0 - w) * inputTransformerShadow.deferredCurrent + w * current;
            signedCurrent = (1.0 - w) * inputTransformerShadow.deferredSignedCurrent + w * signedCurrent;
        }
        inputTxCurrent[(size_t) j] = current;
        inputTxSignedCurrent[(size_t) j] = signedCurrent;
        inputTxMagnetisationLeft[(size_t) j] = inputTransformer.leftCore().magnetisation();
        inputTxMagnetisationRight[(size_t) j] = inputTransformer.rightCore().magnetisation();

        left[j] = (Sample) l;
        if (right != nullptr)
            right[j] = (Sample) r;
    }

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
    const double* circuitCurrent = inputCircuit.currentDraw();
    const double* circuitSignedCurrent = inputCircuit.signedCurrentDraw();
    if (shadowPath)
    {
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
        circuitCurrent = blendedCircuitCurrent.data();
        circuitSignedCurrent = blendedCircuitSignedCurrent.data();
    }
    const bool preTxBlend = shadowPath && preTxSwitchActive;
    if (! inputCircuitFade.active)
    {
        inputTransformerFade.active = false;
        fixedTransformerShadowActive = false;
        preTxSwitchActive = false;
    }

    const bool subPost = subComp.isPostComp(), hfPost = hfComp.isPostComp(), clipPost = hfSoftClip.isPostComp();
    const bool eqBeforeCompressor = eq.preComp();
    auto bandStages = [&] (bool post, double& l, double& r) {
        if (subPost == post)
        {
            peak (2, l, r);
            runWithShadow (subComp, subCompShadow, subCompFade, l, r);
        }
        if (hfPost == post)
        {
            peak (3, l, r);
            runWithShadow (hfComp, hfCompShadow, hfCompFade, l, r);
        }
        if (clipPost == post)
        {
            peak (4, l, r);
            runWithShadow (hfSoftClip, hfSoftClipShadow, hfSoftClipFade, l, r);
        }
    };

    for (int j = 0; j < h; ++j)
    {
        double l = (double) left[j];
        double r = right != nullptr ? (double) right[j] : l;

        if (! preTransformerFilter)
        {
            peak (1, l, r);
            runWithShadow (filter, filterShadow, filterFade, l, r);
        }

        if (preTxBlend)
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

        bandStages (false, l, r);
        if (eqBeforeCompressor)
        {
            peak (6, l, r);
            runWithShadow (eq, eqShadow, eqFade, l, r);
            peak (5, l, r);
            runWithShadow (compressor, compressorShadow, compressorFade, l, r);
        }
        else
        {
            peak (5, l, r);
            runWithShadow (compressor, compressorShadow, compressorFade, l, r);
            peak (6, l, r);
            runWithShadow (eq, eqShadow, eqFade, l, r);
        }
        bandStages (true, l, r);

        peak (7, l, r);
        width.processSample (l, r);

        peak (8, l, r);
        const double biasLeft = 1.0e-4 * inputTxMagnetisationLeft[(size_t) j];
        const double biasRight = 1.0e-4 * inputTxMagnetisationRight[(size_t) j];
        outputTransformer.leftCore().biasField = biasLeft;
        outputTransformer.rightCore().biasField = biasRight;
        if (outputTransformerFade.active)
        {
            outputTransformerShadow.leftCore().biasField = biasLeft;
            outputTransformerShadow.rightCore().biasField = biasRight;
        }
        runWithShadow (outputTransformer, outputTransformerShadow, outputTransformerFade, l, r);

        // Hum: the rail's supply modulation, high-passed at 5 Hz.
        const double x = humScale * supplyRail.supplyModulation();
        humMean += (x - humMean) * humCoefficient;
        l += x - humMean;
        r += x - humMean;

        supplyRail.addCurrent (circuitCurrent[j] + inputTxCurrent[(size_t) j],
                               circuitSignedCurrent[j] + inputTxSignedCurrent[(size_t) j]);
        crosstalk.setSupplyLoad (supplyRail.smoothedLoad());
        crosstalk.processSample (l, r);
        supplyRail.processSample();

        const double gain = circuitLevelSmoother.getNextValue() * outputGainSmoother.getNextValue() * supplyRail.sagFactor();
        l *= gain;
        r *= gain;

        left[j] = (Sample) l;
        if (right != nullptr)
            right[j] = (Sample) r;
    }
}

template void Velmar212Processor::runStageChain (juce::dsp::AudioBlock<float>&, bool, bool);
template void Velmar212Processor::runStageChain (juce::dsp::AudioBlock<double>&, bool, bool);
} // namespace velmar
