// Parameter application: before every sub-block the audio thread reads the parameters, maps the
// choices to the stages' model indexes, scales the amounts by the overall mix, starts model-switch
// shadows when a model changes while audio runs, re-seeds on a Varnex, seed or age change, and
// hands every value to its stage. No allocation, no lock.
#include "processor/CachedParameters.h"
#include "processor/Velmar212Processor.h"

#include <cmath>

namespace velmar
{
namespace
{
    using circuits::AgeColumn;
    using circuits::AgeTable;

    using namespace cached;
    // cacheParameterPointers writes one pointer for each index below numParameters into
    // cachedValues, so a parameter added to the id table without raising the processor's count
    // must stop the build here.
    static_assert (numParameters == Velmar212Processor::numCachedParameters);

    // Choice index -> internal model index, for the choice orders of the host interface.
    int mapped (int raw, std::initializer_list<int> table, int otherwise) noexcept
    {
        // Negative and too large choices both take the fallback, which the calls below set to 4.
        if (raw < 0 || raw >= (int) table.size())
            return otherwise;
        // For example the HF table { 1, 2, 3, 0, 4 } turns host choice 3 into internal index 0,
        // and a raw value of 5 lies past the table and returns the fallback.
        return *(table.begin() + raw);
    }

    // An index outside 0..count-1 falls back to 0, not to the nearest end: inRange (7, 5) is 0.
    // The device age below is clamped instead.
    int inRange (int raw, int count) noexcept { return raw >= 0 && raw < count ? raw : 0; }

    // One model-switch decision: a differing selection while crossfades are allowed starts the
    // stage's shadow (only when none is running yet); otherwise the selection is set directly.
    template <typename Start, typename Select>
    bool selectModel (bool differs, bool crossfadeAllowed, bool fadeActive, Start&& start, Select&& select)
    {
        // When the selection differs but crossfades are not allowed, this block is skipped and the
        // new model is set at once, without a shadow.
        if (differs && crossfadeAllowed)
        {
            if (fadeActive)
                return false; // lands on a later call, once the running crossfade has ended
            // The shadow starts before select() runs, while the stage still holds its old model;
            // in the opposite order there would be no old sound left to fade from.
            start();
        }
        // This is reached with an unchanged selection too, so the setters are called again with
        // the values they already hold, and the result is true unless a running fade held the
        // change back.
        select();
        return true;
    }
} // namespace

// Resolves the string ids once, so that the reads in applyParametersToDsp can go by index. The ids
// table must be in the order of the index constants, because position i is the link between them.
void Velmar212Processor::cacheParameterPointers()
{
    for (int i = 0; i < numParameters; ++i)
        cachedValues[(size_t) i] = parameters.getRawParameterValue (ids[i]);
}

// A circuit-related change ends in one of three ways: set directly when quiet or nothing was
// applied yet, set behind shadows while audio runs, or deferred. Deferring needs no queue: the
// applied... fields keep their old values, so the next call finds the same difference and tries
// again. The later sections depend on the earlier ones, since m scales the amounts and the shadows
// must start before any stage is changed.
void Velmar212Processor::applyParametersToDsp()
{
    const auto raw = [this] (int which, float fallback) noexcept { return cachedRaw (which, fallback); };
    // The cast drops the fraction, so choices are compared as whole indexes; the fallback is the
    // first entry.
    const auto choice = [this] (int which) noexcept { return (int) cachedRaw (which, 0.0f); };
    const auto flag = [this] (int which, bool fallback) noexcept { return cachedSwitch (which, fallback); };

    // 1. The overall amount, a 40 ms one-pole advanced by the sub-block length.
    const double mixRaw = raw (outputParallelMix, 100.0f);
    // The parameter is a percentage: 50 becomes 0.5, and values beyond 0..100 are held at the
    // ends.
    const double mixTarget = juce::jlimit (0.0, 1.0, mixRaw / 100.0);
    // Other lengths scale the exponent, so the glide keeps its speed however the audio is divided.
    // With a decay d per 512 samples, two steps of 256 leave exp(d/2) * exp(d/2) = exp(d) of the
    // distance, as one step of 512 does by the same formula.
    const double k = applyBlockLength == 512 ? parallelMixCoefficient
                                             : 1.0 - std::exp (applyBlockLength / 512.0 * parallelMixLogDecay);
    parallelMix += (mixTarget - parallelMix) * k;
    // A one-pole only approaches its target, so the ends are snapped: at full mix, m becomes
    // exactly 1 once the smoother is within 0.0000005 of it, and m stays 0 when both the control
    // and the smoother are at the bottom. With the control at 0 but the smoother still at 0.3, m
    // is 0.3 and the fade-out continues.
    double m = 0.0;
    if (mixRaw >= 99.99995 && parallelMix >= 0.9999995)
        m = 1.0;
    else if (mixRaw > 0.00005 || parallelMix > 0.0000005)
        m = parallelMix;

    // 2. Circuit, Varnex mode, age row, input transformer model.
    const int circuitRaw = choice (inputCircuitSelector);
    // The stages get the checked index, while change detection and appliedCircuit use the raw one.
    // A raw 7 plays as circuit 0 and is recorded as 7, so it does not count as a new change on the
    // next call.
    const int circuit = inRange (circuitRaw, 4);
    const int varnexRaw = (int) raw (inputVarnex, 2.0f);
    const int mode = inRange (varnexRaw, 3);
    // Clamped to the nearest age row: 9 gives row 3, where inRange would give 0.
    const int ageRow = juce::jlimit (0, 3, (int) raw (outputAge, 1.0f));
    const int inputModel = inRange (choice (inputTxModel), 5);

    // 3. What changed, and whether this call may start shadows.
    const bool quiet = warmingUp || quietApply || reRendering || transition.preRollSettles() || ! processorOn;
    // Before preparation nothing counts as a circuit change; the unconditional applyCircuit call
    // further down covers that phase.
    const bool circuitChanged = prepared && circuitRaw != appliedCircuit;
    // The three reasons share one path because they need the same work: new tolerances followed by
    // the device age on top.
    const bool reseedNeeded = prepared && (varnexRaw != appliedVarnexMode || reseedRequested || ageRow != appliedAgeRow);
    const bool inputModelChanged = inputModel != inputTransformer.model();
    // During a load's reset the circuit-related changes, the input transformer's model among them,
    // wait for the quiet re-apply.
    bool deferred = reapplyOwed && (circuitChanged || reseedNeeded || inputModelChanged);

    // 4. Circuit and input path.
    bool circuitApplied = false;
    if (circuitChanged || reseedNeeded || inputModelChanged)
    {
        // Shadows need something to fade from, hence the tests that a circuit and a Varnex mode
        // have been applied before.
        if (prepared && ! quiet && ! deferred && appliedCircuit >= 0 && appliedVarnexMode >= 0)
        {
            // A running input fade still uses the shadows, so the new change waits until both
            // fades have ended.
            if (inputTransformerFade.active || inputCircuitFade.active)
                deferred = true;
            else if (circuitChanged)
            {
                // A circuit change also reaches the output transformer, whose fade must therefore
                // be free too. A Varnex, age or input model change does not need that and starts
                // the circuit shadows alone.
                if (outputTransformerFade.active)
                    deferred = true;
                else
                {
                    // The shadows start before applyCircuit, which switches the real stages to the
                    // new circuit and clears state in them.
                    startCircuitShadows (-1);
                    startOutputTransformerShadow (stageSwitchHold, stageSwitchFade);
                    outputTransformerShadow.deferCurrent = true;
                    applyCircuit (circuit, circuitRaw, true);
                    circuitApplied = true;
                }
            }
            else
                startCircuitShadows (-1);
        }
        else if (circuitChanged && ! deferred)
        {
            // Without shadows the circuit is switched at once: in quiet phases, and on the first
            // application after preparation.
            applyCircuit (circuit, circuitRaw, true);
            circuitApplied = true;
        }
    }
    // Keeps the stages on a valid circuit before preparation, and while the first circuit is still
    // deferred. It passes record = false, so appliedCircuit stays as it was and the change is
    // still found and fully applied later.
    if (! circuitApplied && (appliedCircuit < 0 || ! prepared))
        applyCircuit (circuit, circuitRaw, false);

    // 6.
    supplyRail.setMains60Hz (flag (outputMains60Hz, false));
    // Must come before the re-seeding below, because seedComponents reads targetSpread() from this
    // object.
    instanceVariation.setVarnexMode (mode);

    // 7. Re-seeding the component tolerances.
    if (reseedNeeded && ! deferred)
    {
        // Tolerances are drawn first and the age is applied after them. The applied values are
        // recorded in this branch alone, so a deferred re-seed remains pending, a requested one
        // included, because reseedRequested is also cleared here.
        seedComponents (ageRow);
        inputCircuit.setVarnexMode (mode);
        appliedVarnexMode = varnexRaw;
        applyDeviceAge (ageRow);
        appliedAgeRow = driftAgeRow = ageRow;
        reseedRequested = false;
    }
    // While deferred the old model stays in place, which keeps inputModelChanged true for the next
    // call. Otherwise any shadows were started above, before the model changes here.
    if (! deferred)
        inputTransformer.setModel (inputModel);

    // 8.
    inputTransformer.setDrive (raw (inputTxDrive, 100.0f) * m);
    inputTransformer.setEnabled (flag (inputTxEnable, true));
    inputCircuit.setEnabled (flag (inputEnable, true));

    // 9. Noise.
    const bool noise = flag (outputNoise, true);
    // The input circuit keeps two separate noise flags, and each setter runs only when its flag
    // differs. The stages below simply receive the flag on every call.
    if (noise != inputCircuit.transistorNoise)
        inputCircuit.setTransistorNoise (noise);
    if (noise != inputCircuit.triodeNoise)
        inputCircuit.setTriodeNoise (noise);
    subComp.setNoiseEnabled (noise);
    hfComp.setNoiseEnabled (noise);
    compressor.setNoiseEnabled (noise);
    width.noiseEnabled = noise;

    // 10. Links and the "Amok" limiter.
    subComp.setLink (flag (subLink, true));
    hfComp.setLink (flag (hfLink, true));
    hfSoftClip.setLink (flag (clipLink, true));
    compressor.setLink (flag (compLink, true));
    compressor.setAmokLimiter (flag (compAmokLimiter, true));

    // 11.
    inputCircuit.setAmount (100.0);

    // 12-13. Model selections, with a crossfade while audio runs.
    const bool crossfadeAllowed = prepared && ! quiet && ! reapplyOwed && appliedCircuit >= 0;

    // The filter's choice order is already its internal order, so only the range is checked.
    const int filterModelIndex = inRange (choice (filterModel), 5);
    const bool sharpFilter = flag (filterSharp, false);
    // Model and sharpness share one fade: a change of either starts it, and select sets both, so a
    // sharpness change made during a fade waits along with the model.
    selectModel (filterModelIndex != filter.model() || sharpFilter != filter.isSharp(), crossfadeAllowed, filterFade.active,
                 [&] { startStageShadow (filter, filterShadow, filterFade); },
                 [&] { filter.setModel (filterModelIndex); filter.setSharp (sharpFilter); });

    // The table maps each index to itself; what it adds over inRange is the fallback, 4 instead of
    // 0.
    const int subModelIndex = mapped (choice (subModel), { 0, 1, 2, 3, 4 }, 4);
    selectModel (subModelIndex != subComp.model(), crossfadeAllowed, subCompFade.active,
                 [&] { startStageShadow (subComp, subCompShadow, subCompFade); },
                 [&] { subComp.setModel (subModelIndex); });

    // The HF list has another order than the sub list: its default, entry 3 "SLL", becomes 0, the
    // index "SLL" also has in the sub compressor.
    const int hfModelIndex = mapped (choice (hfModel), { 1, 2, 3, 0, 4 }, 4);
    selectModel (hfModelIndex != hfComp.model(), crossfadeAllowed, hfCompFade.active,
                 [&] { startStageShadow (hfComp, hfCompShadow, hfCompFade); },
                 [&] { hfComp.setModel (hfModelIndex); });

    // Any non-zero choice selects the second clipper model, so no out-of-range index can reach
    // setModel.
    const int clipModelIndex = choice (clipModel) != 0 ? 1 : 0;
    selectModel (clipModelIndex != hfSoftClip.model(), crossfadeAllowed, hfSoftClipFade.active,
                 [&] { startStageShadow (hfSoftClip, hfSoftClipShadow, hfSoftClipFade); },
                 [&] { hfSoftClip.setModel (clipModelIndex); });

    // Here "Maney" comes first in the host list and becomes 3, while the default entry 1, "SLL",
    // becomes 0.
    const int compModelIndex = mapped (choice (compModel), { 3, 0, 1, 2, 4 }, 4);
    selectModel (compModelIndex != compressor.model(), crossfadeAllowed, compressorFade.active,
                 [&] { startStageShadow (compressor, compressorShadow, compressorFade); },
                 [&] { compressor.setModel (compModelIndex); });

    // The EQ's host order differs from its internal one: the default entry 0 becomes 1 and entry 3
    // becomes 0.
    const int eqModelIndex = mapped (choice (eqModel), { 1, 3, 2, 0, 4 }, 4);
    const bool sharpEq = flag (eqSharp, false);
    selectModel (eqModelIndex != eq.model() || sharpEq != eq.sharp(), crossfadeAllowed, eqFade.active,
                 [&] { startStageShadow (eq, eqShadow, eqFade); },
                 [&] { eq.setModel (eqModelIndex); eq.setSharp (sharpEq); });

    const int outputModel = inRange (choice (outTxModel), 5);
    const int termination = choice (outTermination);
    // Termination takes part in the decision but is set later, in section 21, and only if this
    // returns true. It is clamped for the comparison, so a raw 5 compares as 2 and does not look
    // like a change on every call.
    const bool outputModelSet = selectModel (
        outputModel != outputTransformer.model() || juce::jlimit (0, 2, termination) != outputTransformer.termination(),
        crossfadeAllowed, outputTransformerFade.active,
        [&] { startStageShadow (outputTransformer, outputTransformerShadow, outputTransformerFade); },
        [&] { outputTransformer.setModel (outputModel); });

    // 14. Filter.
    filter.setHighCut (raw (filterHighCut, 22000.0f));
    filter.setLowCut (raw (filterLowCut, 15.0f));
    const bool preTransformer = flag (filterPreTx, false);
    if (preTransformer != filter.isPreTransformer())
    {
        // When a switch is needed but a circuit fade or an oversampling switch is running, neither
        // branch acts; the filter keeps its position and the difference is met again on the next
        // call.
        if (! crossfadeAllowed)
            filter.setPreTransformer (preTransformer);
        else if (! inputTransformerFade.active && ! inputCircuitFade.active && oversamplingSwitch.isIdle())
        {
            // The old signal path is captured before the filter moves: first the circuit shadows,
            // then the filter's own state in preTxFilterShadow. Flipping the position before these
            // copies would lose the path to fade from.
            startCircuitShadows (preTxSwitchHold);
            preTxFilterShadow.copyStateFrom (filter);
            preTxSwitchActive = true;
            preTxSwitchTarget = preTransformer;
            // Ends a filter model fade that may be running, since the position switch now has its
            // own shadow of the filter.
            filterFade.active = false;
            filter.setPreTransformer (preTransformer);
        }
    }
    filter.setEnabled (flag (filterEnable, true));

    // 15-16. Band compressors.
    const auto applyBand = [&] (auto& stage, int threshold, int xover, int attack, int release, int ratio, int makeup,
                                int parallel, float thresholdDefault, float xoverDefault, float attackDefault,
                                float releaseDefault, float ratioDefault, float makeupDefault, float parallelDefault,
                                int soft, int postComp, int enable) {
        // Threshold, crossover, times and ratio go through unscaled; the overall mix acts on the
        // makeup and the parallel share alone.
        stage.setThreshold (raw (threshold, thresholdDefault));
        stage.setCrossover (raw (xover, xoverDefault));
        stage.setAttack (raw (attack, attackDefault));
        stage.setRelease (raw (release, releaseDefault));
        stage.setRatio (raw (ratio, ratioDefault));
        // Scaling the decibel value moves the makeup towards 0 dB: 1.2 dB at m = 0.5 is 0.6 dB.
        stage.setMakeup (raw (makeup, makeupDefault) * m);
        // Percent to fraction, then scaled by the mix: 90 at m = 0.5 gives 0.9 * 0.5 = 0.45, and m
        // = 0 leaves no compressed share.
        stage.setParallel (raw (parallel, parallelDefault) * 0.01 * m);
        stage.setSoft (flag (soft, true));
        stage.setPostComp (flag (postComp, false));
        stage.setEnabled (flag (enable, true));
    };
    // The arguments are positional, indexes first and then the fallbacks in the same order, so two
    // swapped numbers still compile. The fallbacks repeat the defaults of the parameter layout.
    applyBand (subComp, subThreshold, subXover, subAttack, subRelease, subRatio, subMakeup, subParallel,
               -7.5f, 80.0f, 50.0f, 20.0f, 3.0f, 1.2f, 90.0f, subSoft, subPostComp, subEnable);
    applyBand (hfComp, hfThreshold, hfXover, hfAttack, hfRelease, hfRatio, hfMakeup, hfParallel,
               -7.5f, 6000.0f, 5.0f, 50.0f, 4.0f, 0.5f, 90.0f, hfSoft, hfPostComp, hfEnable);

    // 17. Soft clipper.
    hfSoftClip.setThreshold (raw (clipThreshold, -1.5f));
    hfSoftClip.setCrossover (raw (clipXover, 6000.0f));
    hfSoftClip.setMakeup (raw (clipMakeup, 0.2f) * m);
    hfSoftClip.setParallel (raw (clipParallel, 80.0f) * 0.01 * m);
    // The clipper takes no attack, release or ratio, so it cannot use applyBand.
    hfSoftClip.setSoft (flag (clipSoft, true));
    hfSoftClip.setPostComp (flag (clipPostComp, false));
    hfSoftClip.setEnabled (flag (clipEnable, true));

    // 18. Main compressor.
    compressor.setThreshold (raw (compThreshold, -8.5f));
    compressor.setCrossover (raw (compXover, 120.0f));
    compressor.setAttack (raw (compAttack, 80.0f));
    compressor.setRelease (raw (compRelease, 30.0f));
    compressor.setRatio (raw (compRatio, 4.0f));
    compressor.setMakeup (raw (compMakeup, 0.4f) * m);
    compressor.setParallel (raw (compParallel, 90.0f) * 0.01 * m);
    compressor.setSoft (flag (compSoft, false));
    compressor.setEnabled (flag (compEnable, true));

    // 19. Equaliser.
    eq.setHighFrequency (raw (eqHighFreq, 5000.0f));
    // The band gains shrink with the mix while the frequencies stay put: 0.7 dB at m = 0.5 is 0.35
    // dB, and at m = 0 each band is at 0 dB.
    eq.setHighGain (raw (eqHighGain, 0.7f) * m);
    eq.setMidFrequency (raw (eqMidFreq, 3150.0f));
    eq.setMidLowFrequency (raw (eqMidLowFreq, 630.0f));
    eq.setMidLowGain (raw (eqMidLowGain, 0.0f) * m);
    eq.setMidGain (raw (eqMidGain, -0.2f) * m);
    eq.setLowFrequency (raw (eqLowFreq, 100.0f));
    eq.setLowGain (raw (eqLowGain, 0.3f) * m);
    eq.setPreComp (flag (eqPreComp, false));
    eq.setEnabled (flag (eqEnable, true));

    // 20. Width.
    width.setWidth (raw (widthWidth, 10.0f) * m);
    // Width and space are signed, and the mix pulls both towards 0 from either side: -40 at m =
    // 0.25 is -10.
    width.setSpace (raw (widthSpace, 10.0f) * m);
    width.setMonoSumFrequency (raw (widthMonoSum, 75.0f));
    width.setEnabled (flag (widthEnable, true));

    // 21. Output transformer; its termination follows the model selection.
    outputTransformer.setDrive (raw (outTxDrive, 120.0f) * m);
    outputTransformer.setEnabled (flag (outTxEnable, true));
    // If a running fade held the model back, the termination waits with it, so the transformer
    // never gets the new load with the old model.
    if (outputModelSet)
        outputTransformer.setTermination (termination);

    // 22. Automatic gain compensation.
    const bool autoGain = flag (outputAutoGain, false);
    filter.autoGain = subComp.autoGain = hfComp.autoGain = hfSoftClip.autoGain = compressor.autoGain = eq.autoGain = autoGain;
    width.autoGainEnabled = autoGain;

    // 23. Circuit level: the circuit's own level, faded out as the overall amount rises.
    const double levelDb = circuitLevelTable[(size_t) circuit] * std::pow (1.0 - juce::jlimit (0.0, 1.0, m), 0.15);
    // The small exponent keeps the level almost whole until the mix is near full: m = 0.5 leaves
    // 0.5^0.15, about 0.90 of the decibels, m = 0.9 about 0.71, and m = 1 none, which is a gain of
    // 1. The floor keeps the target above zero.
    circuitLevelSmoother.setTargetValue (juce::jmax (circuits::dbToGain (levelDb), 0.000001));
}

// Draws every stage's component tolerances from the instance seed, with the spread of the Varnex
// mode scaled by the device age. The fixed transformer of circuit 3 is seeded with the rest, so a
// restored project sounds the same before and after its next preparation.
void Velmar212Processor::seedComponents (int ageRow)
{
    const auto seed = instanceVariation.seed();
    const double spread = instanceVariation.targetSpread() * AgeTable::factor (ageRow, AgeColumn::toleranceSpread);
    // The supply rail, the drift generator and the equaliser take the bare seed; their draw does
    // not get the spread from here.
    supplyRail.setSeed (seed);
    drift.setSeed (seed);
    inputTransformer.setSeed (seed, spread);
    outputTransformer.setSeed (seed, spread);
    // The XOR with a non-zero constant gives this transformer a seed that always differs from the
    // one the input and output transformers share.
    fixedTransformer.setSeed (seed ^ 0xa2503a25ULL, spread);
    inputCircuit.setSeed (seed, spread);
    subComp.setSeed (seed, spread);
    hfComp.setSeed (seed, spread);
    hfSoftClip.setSeed (seed, spread);
    compressor.setSeed (seed, spread);
    eq.setSeed (seed);
    width.setSeed (seed, spread);
}

// Switches the stages that depend on the circuit and restarts what was measured under the old one.
// With record = false the choice is not noted in appliedCircuit, so a later call still treats it
// as new.
void Velmar212Processor::applyCircuit (int circuit, int rawChoice, bool record)
{
    // An active input fade means that the old circuit is still sounding, so the supply rail glides
    // to its new state instead of jumping.
    const bool circuitFading = inputTransformerFade.active || inputCircuitFade.active;
    if (circuitFading)
        supplyRail.setCircuitGliding (circuit, 0.1);
    else
        supplyRail.setCircuit (circuit);
    crosstalk.setCircuit (circuit);
    if (circuitFading)
        inputCircuit.clearCircuitState();
    inputCircuit.setCircuit (circuit);
    inputTransformer.setCircuit (circuit);
    outputTransformer.setCircuit (circuit);
    // The fixed transformer belongs to circuit 3 and starts from a cleared state each time that
    // circuit is applied.
    if (circuit == 3)
        fixedTransformer.reset();
    inputCircuit.magnetisationRatio = inputCircuit.smoothedMagnetisationRatio = 0.0;
    // The sums and their sample count are cleared together; clearing one alone would mix readings
    // of two circuits.
    fixedMagnetisationSum = fixedInputSum = 0.0;
    fixedSampleCount = 0;
    fixedTransformerActive = circuit == 3;
    // The raw choice is stored, not the checked index, because applyParametersToDsp compares raw
    // values.
    if (record)
        appliedCircuit = rawChoice;
}

// Spreads one row of the age table over the stages, then lets applyAgeDrift set the transformer
// cores, which depend on heat as well.
void Velmar212Processor::applyDeviceAge (int row)
{
    row = juce::jlimit (0, 3, row);
    const auto& r = AgeTable::row (row);
    const auto at = [&r] (AgeColumn c) { return r[(size_t) c]; };

    // The rail's factor alone is limited here; the other columns are passed on as the table has
    // them.
    supplyRail.setAgeFactor (juce::jlimit (0.5, 2.5, at (AgeColumn::supplyRail)));
    crosstalk.setAgeFactor (at (AgeColumn::crosstalk));
    // The new age factor has to be set before the coefficients are recomputed from it.
    crosstalk.updateCoefficients();

    inputCircuit.ageHeater = at (AgeColumn::triodeAge);
    inputCircuit.ageLeak = at (AgeColumn::inputCircuitAge);
    inputCircuit.ageNoise = at (AgeColumn::noiseGain);
    inputCircuit.ageDrift = at (AgeColumn::heatSensitivity);
    inputCircuit.ageGain = at (AgeColumn::transistorGain);
    for (int ch = 0; ch < 2; ++ch)
    {
        inputCircuit.transistor (ch).setGainScale (at (AgeColumn::transistorGain));
        inputCircuit.transistor (ch).setCouplingScale (at (AgeColumn::transistorCoupling));
    }

    // The casts give both pointers one common type, without which the braced list would not
    // compile if the two classes differ. The main compressor gets the same values separately
    // below.
    for (auto* stage : { static_cast<circuits::BandCompressorStage*> (&subComp), static_cast<circuits::BandCompressorStage*> (&hfComp) })
    {
        stage->setAgeing (at (AgeColumn::vcaAgeing), at (AgeColumn::vcaSecondOrder), at (AgeColumn::vcaWander));
        stage->setNoiseGain (at (AgeColumn::noiseGain));
    }
    compressor.setAgeing (at (AgeColumn::vcaAgeing), at (AgeColumn::vcaSecondOrder), at (AgeColumn::vcaWander));
    compressor.setNoiseGain (at (AgeColumn::noiseGain));

    width.noiseLevel = at (AgeColumn::noiseGain);

    // The row has to be stored before the call, since applyAgeDrift takes it from this field.
    driftAgeRow = row;
    applyAgeDrift();
}

// Once per block: the cores follow the device age and the heat the drift generator tracks.
void Velmar212Processor::applyAgeDrift()
{
    const auto& r = AgeTable::row (driftAgeRow);
    // Heat shifts each core property by a small fraction. At h = 5 saturation is scaled by 0.98,
    // coercivity by 0.96, shape by 1.075 and reversibility by 1.02. The products start from the
    // table on each call, so the drift does not build up from block to block.
    const double h = drift.heat (r[(size_t) AgeColumn::heatSensitivity]);
    const double saturation = (1.0 - 0.004 * h) * r[(size_t) AgeColumn::coreSaturation];
    const double coercivity = (1.0 - 0.008 * h) * r[(size_t) AgeColumn::coreCoercivity];
    const double shape = (1.0 + 0.015 * h) * r[(size_t) AgeColumn::coreShape];
    const double reversibility = (1.0 + 0.004 * h) * r[(size_t) AgeColumn::coreReversibility];

    // Both cores of all three transformers are set, the fixed one also while another circuit
    // plays, so it has the current age when circuit 3 is chosen.
    for (auto* stage : { &inputTransformer, &outputTransformer, &fixedTransformer })
        for (auto* core : { &stage->leftCore(), &stage->rightCore() })
        {
            core->setSaturationScale (saturation);
            core->setCoercivityScale (coercivity);
            core->setShapeScale (shape);
            core->setReversibilityScale (reversibility);
        }
}

// Absolute readings of the dynamics stages (the compressors' left/right of their active model).
void Velmar212Processor::storeGainReductions() noexcept
{
    // The sign is dropped before storing, so a reduction of -3.2 and one of 3.2 both read 3.2.
    const auto put = [] (MeterValues::Value& v, double reduction) { MeterValues::store (v, (float) std::abs (reduction)); };
    put (meters.subCompGainReduction, subComp.gainReduction());
    put (meters.hfCompGainReduction, hfComp.gainReduction());
    put (meters.hfSoftClipGainReduction, hfSoftClip.gainReduction());
    put (meters.compressorGainReduction, compressor.gainReduction());
    put (meters.subCompGainReductionL, subComp.leftGainReduction());
    put (meters.subCompGainReductionR, subComp.rightGainReduction());
    put (meters.hfCompGainReductionL, hfComp.leftGainReduction());
    put (meters.hfCompGainReductionR, hfComp.rightGainReduction());
    put (meters.hfSoftClipGainReductionL, hfSoftClip.leftGainReduction());
    put (meters.hfSoftClipGainReductionR, hfSoftClip.rightGainReduction());
    put (meters.compressorGainReductionL, compressor.leftGainReduction());
    put (meters.compressorGainReductionR, compressor.rightGainReduction());
}
} // namespace velmar
