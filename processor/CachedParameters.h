/*
 * Pairs an enumerator with a host-visible parameter id by position: the enumerator's value is both
 * the index into ids and the slot in the table of raw value pointers. Code on the audio side then
 * reads a parameter by number, while the strings are needed just to fill that table. An entry is
 * therefore added, moved or removed in both lists at the same place.
 */
#pragma once

// The parameters the audio thread reads every sub-block, as positions in the processor's table of
// raw value pointers. The table is filled once, in the constructor, so no sub-block looks a
// parameter up by its id.

#include <cstddef>
#include <iterator>

namespace velmar::cached
{
// Unscoped with int beneath, so an enumerator converts to an array index without a cast. No value
// is written out, so they run from 0 without gaps, and inserting one shifts those after it.
enum Parameter : int
{
    inputGain, inputCircuitSelector, inputVarnex, inputEnable, inputTxModel, inputTxDrive, inputTxEnable,
    filterHighCut, filterLowCut, filterModel,
    // Positions 10 to 17. The groups differ in length, so an offset from one does not carry over
    // to another: subModel is subThreshold + 7, but clipModel is clipThreshold + 4, as the clip
    // group has no attack, release or ratio.
    subThreshold, subXover, subAttack, subRelease, subMakeup, subParallel, subRatio, subModel,
    hfThreshold, hfXover, hfAttack, hfRelease, hfMakeup, hfParallel, hfRatio, hfModel,
    clipThreshold, clipXover, clipMakeup, clipParallel, clipModel,
    compThreshold, compXover, compAttack, compRelease, compMakeup, compParallel, compRatio, compModel,
    eqHighFreq, eqHighGain, eqMidFreq, eqMidGain, eqMidLowFreq, eqMidLowGain, eqLowFreq, eqLowGain, eqModel,
    widthWidth, widthSpace, widthMonoSum,
    outTxModel, outTxDrive, outTxEnable, outTermination, outputGain, outputAutoGain, outputOversampling,
    outputParallelMix, outputNoise, outputMains60Hz, outputAge,
    subLink, hfLink, clipLink, compLink, compAmokLimiter,
    // Section switches and placement flags
    filterSharp, filterPreTx, filterEnable,
    subSoft, subPostComp, subEnable,
    hfSoft, hfPostComp, hfEnable,
    clipSoft, clipPostComp, clipEnable,
    compSoft, compEnable,
    eqSharp, eqPreComp, eqEnable,
    widthEnable,
    // Stays last, so that its value is the number of entries before it, now 85.
    numParameters
};

// The ids, in the order of the enumeration.
inline constexpr const char* ids[] = {
    "input-gain", "input-circuit-selector", "input-varnex", "input-enable", "inputtransformer-model",
    "inputtransformer-drive", "inputtransformer-enable",
    "filter-highcut", "filter-lowcut", "filter-model",
    "subcomp-threshold", "subcomp-xover", "subcomp-attack", "subcomp-release", "subcomp-makeup",
    "subcomp-parallel", "subcomp-ratio", "subcomp-model",
    "hfcomp-threshold", "hfcomp-xover", "hfcomp-attack", "hfcomp-release", "hfcomp-makeup",
    "hfcomp-parallel", "hfcomp-ratio", "hfcomp-model",
    "hfsoftclip-threshold", "hfsoftclip-xover", "hfsoftclip-makeup", "hfsoftclip-parallel", "hfsoftclip-model",
    "compressor-threshold", "compressor-xover", "compressor-attack", "compressor-release", "compressor-makeup",
    "compressor-parallel", "compressor-ratio", "compressor-model",
    "eq-hi-freq", "eq-hi-gain", "eq-mid-freq", "eq-mid-gain", "eq-midlow-freq", "eq-midlow-gain",
    "eq-low-freq", "eq-low-gain", "eq-model",
    "width-width", "width-space", "width-monosum",
    "outputtransformer-model", "outputtransformer-drive", "outputtransformer-enable", "output-termination",
    "output-gain", "output-autogain", "output-oversampling", "output-parallel-mix", "output-noise-enabled",
    "output-mains-60hz", "output-age",
    "subcomp-link", "hfcomp-link", "hfsoftclip-link", "compressor-link", "compressor-amok-limiter",
    "filter-sharp", "filter-pretx", "filter-enable",
    "subcomp-soft", "subcomp-postcomp", "subcomp-enable",
    "hfcomp-soft", "hfcomp-postcomp", "hfcomp-enable",
    "hfsoftclip-soft", "hfsoftclip-postcomp", "hfsoftclip-enable",
    "compressor-soft", "compressor-enable",
    "eq-sharp", "eq-precomp", "eq-enable",
    "width-enable",
};
// Catches an entry added to one list alone. It compares lengths, not order: two swapped ids still
// compile and would connect each of the two enumerators to the other's parameter.
static_assert (std::size (ids) == numParameters);
} // namespace velmar::cached
