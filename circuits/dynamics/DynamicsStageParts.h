#pragma once

// Parts the three compressor stages and the HF soft clipper share: the bank of five compressor
// models, the auto-gain follower with its load-transition limit, a gliding control that reaches its
// consumers only in steps, the band stages' sidechain filter pair and their reduction-driven shelves.
// All plain values, so a stage that holds them stays a plain value type.

#include "circuits/dynamics/CompressorModelApy.h"
#include "circuits/dynamics/CompressorModelNevyManey.h"
#include "circuits/dynamics/CompressorModelSllAmok.h"
#include "circuits/core/DspPrimitives.h"
#include "circuits/dynamics/ChannelPairs.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace velmar::circuits
{

//==============================================================================
// The five compressor models of one stage, held as plain members: 0 "SLL", 1 "Nevy", 2 "Amok",
// 3 "Maney", 4 "APY". Settings go to all five so a switch finds the new model set up; only the
// active one runs, chosen by visit() with one switch (no virtual call).
// Easy to get wrong: every model but "APY" restores its default times and computer in prepare(),
// so a stage must push its settings again after preparing the bank.
struct CompressorModelBank
{
private:
    // One switch for the mutable and the const visit (defined first: its return type is deduced).
    // The arguments after f travel by value, so a sample handed through stays in its registers.
    template <typename Bank, typename F, typename... Args>
    static decltype (auto) visitIn (Bank& bank, int index, F& f, Args... args) noexcept
    {
        switch (index)
        {
            case 0: return f (bank.sll, args...);
            case 1: return f (bank.nevy, args...);
            case 2: return f (bank.amok, args...);
            case 3: return f (bank.maney, args...);
            default: return f (bank.apy, args...);
        }
    }

public:
    static constexpr int numModels = 5;

    CompressorModel0 sll;
    CompressorModel1 nevy;
    CompressorModel2 amok;
    CompressorModel3 maney;
    CompressorModel4 apy;

    static constexpr int clampIndex (int index) noexcept { return index < 0 ? 0 : (index >= numModels ? numModels - 1 : index); }

    template <typename F>
    void forEach (F&& f) noexcept
    {
        f (sll);
        f (nevy);
        f (amok);
        f (maney);
        f (apy);
    }

    // Calls f with the model at `index` (anything above 3 is "APY") and any further arguments,
    // and returns what f returns.
    template <typename F, typename... Args>
    decltype (auto) visit (int index, F&& f, Args... args) noexcept { return visitIn (*this, index, f, args...); }

    template <typename F>
    decltype (auto) visit (int index, F&& f) const noexcept { return visitIn (*this, index, f); }

    void prepare (double rate) noexcept { forEach ([rate] (auto& m) { m.prepare (rate); }); }

    // The models' own reset keeps their channel readings; a cleared bank reads 0 as well.
    void reset() noexcept
    {
        forEach ([] (auto& m) {
            m.reset();
            m.clearReportedReductions();
        });
    }

    void resetModel (int index) noexcept { visit (index, [] (auto& m) { m.reset(); }); }

    void setSeed (std::uint64_t seed, std::uint32_t salt, double spread) noexcept
    {
        forEach ([=] (auto& m) { m.setSeed (seed, salt, spread); });
    }

    void setThreshold (double dB) noexcept { forEach ([dB] (auto& m) { m.setThreshold (dB); }); }
    void setRatio (double r) noexcept { forEach ([r] (auto& m) { m.setRatio (r); }); }
    void setAttack (double ms) noexcept { forEach ([ms] (auto& m) { m.setAttack (ms); }); }
    void setRelease (double ms) noexcept { forEach ([ms] (auto& m) { m.setRelease (ms); }); }
    void setSidechainHighPass (double hz) noexcept { forEach ([hz] (auto& m) { m.setSidechainHighPass (hz); }); }
    void setSoft (bool on) noexcept { forEach ([on] (auto& m) { m.setSoft (on); }); }
    void setLink (bool on) noexcept { forEach ([on] (auto& m) { m.link = on; }); }

    // Reaches the VCA cells of "SLL" and "Amok" and the noise of "Nevy" and "Maney" ("APY" has none).
    void setNoiseEnabled (bool on) noexcept { forEach ([on] (auto& m) { m.setNoiseEnabled (on); }); }
    void setNoiseGain (double g) noexcept { forEach ([g] (auto& m) { m.setNoiseGain (g); }); }

    // Device age of the VCA cells ("SLL" and "Amok"; the other models ignore it).
    void setAgeing (double amount, double secondOrder, double wander) noexcept
    {
        forEach ([=] (auto& m) { m.setAgeing (amount, secondOrder, wander); });
    }

    double gainReduction (int index) const noexcept { return visit (index, [] (const auto& m) { return m.gainReduction(); }); }
    double leftGainReduction (int index) const noexcept { return visit (index, [] (const auto& m) { return m.leftGainReduction(); }); }
    double rightGainReduction (int index) const noexcept { return visit (index, [] (const auto& m) { return m.rightGainReduction(); }); }
    void clearReportedReductions (int index) noexcept { visit (index, [] (auto& m) { m.clearReportedReductions(); }); }
};

//==============================================================================
// The smoothed reduction a stage's auto-gain makes up (6 s), and the limit a load transition puts
// on it. Easy to get wrong: the limit only ever lowers the level, and only when the settings moved.
struct AutoGainFollower
{
    double level = 0.0; // dB
    double coefficient = onePoleCoefficient (0.16666666666666666, 48000.0);
    std::uint64_t capturedFingerprint = 0;
    double capturedReduction = 0.0;

    void prepare (double rate) noexcept { coefficient = onePoleCoefficient (0.16666666666666666, rate); }
    void follow (double reductionDb) noexcept { level += (std::fabs (reductionDb) - level) * coefficient; }

    void capture (std::uint64_t fingerprint, double reductionDb) noexcept
    {
        capturedFingerprint = fingerprint;
        capturedReduction = std::fabs (reductionDb);
    }

    // After a change of settings the level may not exceed what the present reduction calls for
    // (scaled by how the level related to the reduction at capture, when that was measurable).
    void limitAfterChange (std::uint64_t fingerprint, double reductionDb) noexcept
    {
        if (fingerprint == capturedFingerprint)
            return;
        const double now = std::fabs (reductionDb);
        const double ceiling = capturedReduction > 0.5 ? now / capturedReduction * level : now;
        level = level < ceiling ? level : ceiling;
    }
};

//==============================================================================
// A control that glides to its target (one-pole) and is handed on only when it has moved by at
// least `step` since it was last handed on, so the consumers' designs are not redone every sample.
struct SteppedSmoother
{
    double target = 0.0;
    double current = 0.0;
    double passed = 0.0; // the value last handed on
    double coefficient = 1.0;

    void jumpTo (double value) noexcept { target = current = passed = value; }

    // One sample; true when the value is to be handed on now (it then becomes `passed`).
    bool advance (double step) noexcept
    {
        current += (target - current) * coefficient;
        if (std::fabs (current - passed) >= step)
        {
            passed = current;
            return true;
        }
        return false;
    }
};

//==============================================================================
// The band stages' sidechain: a Butterworth low or high pass at the crossover, one design for both
// channels. Easy to get wrong: the corner stays below 0.49 of the rate, or the design folds over.
struct SidechainFilterPair
{
    CrossoverCoefficients coefficients;
    BiquadPairCoefficients laneCoefficients; // the design, as the lanes run it
    BiquadPairState state;

    void design (double rate, double frequency, bool highPass) noexcept
    {
        coefficients.sampleRate = rate;
        coefficients.highPass = highPass;
        setFrequency (frequency);
    }

    void setFrequency (double frequency) noexcept
    {
        coefficients.frequency = clampTo (frequency, 5.0, 0.49 * coefficients.sampleRate);
        crossoverBiquad (coefficients);
        laneCoefficients.setBoth (coefficients);
    }

    void clearState() noexcept { state.reset(); }

    Lane2 process (Lane2 x) noexcept { return laneCoefficients.run (state, x); }
};

//==============================================================================
// The shelves through which a band stage applies make-up minus reduction to the full band, linked
// (one gain for both) or per channel, smoothed over 10 ms and redesigned beyond 0.05 dB.
// Easy to get wrong: in the unlinked mode the linked values follow the larger channel, so a
// switch back to linked starts from where the louder side already is.
struct ReductionShelves
{
    ShelfPeakCoefficients left, right;
    BiquadPairCoefficients laneCoefficients; // left's and right's designs, as the lanes run them
    BiquadPairState state;
    double designedLinked = 0.0, designedLeft = 0.0, designedRight = 0.0;
    double smoothedLinked = 0.0, smoothedLeft = 0.0, smoothedRight = 0.0;
    double smoothing = onePoleCoefficient (100.0, 48000.0);

    // type 0 low shelf or 2 high shelf; Q 0.707 until the first preparation.
    void construct (int type, double frequency) noexcept
    {
        for (auto* s : { &left, &right })
        {
            s->type = type;
            s->q = 0.707;
            s->gainDb = 0.0;
        }
        setFrequency (frequency);
    }

    // With keepGains the shelves keep their last designed gains, otherwise they start flat.
    void prepare (double rate, double frequency, bool keepGains) noexcept
    {
        smoothing = onePoleCoefficient (100.0, rate);
        left.sampleRate = right.sampleRate = rate;
        left.q = right.q = 0.7071;
        left.gainDb = clampTo (keepGains ? designedLeft : 0.0, -24.0, 24.0);
        right.gainDb = clampTo (keepGains ? designedRight : 0.0, -24.0, 24.0);
        if (! keepGains)
            designedLinked = 0.0;
        setFrequency (frequency);
    }

    void setFrequency (double frequency) noexcept
    {
        left.frequency = right.frequency = clampTo (frequency, 10.0, 0.45 * left.sampleRate);
        shelfPeakBiquad (left);
        shelfPeakBiquad (right);
        laneCoefficients.set (0, left);
        laneCoefficients.set (1, right);
    }

    void clearGains() noexcept
    {
        designedLinked = designedLeft = designedRight = 0.0;
        smoothedLinked = smoothedLeft = smoothedRight = 0.0;
        setGain (0, 0.0);
        setGain (1, 0.0);
    }

    void clearState() noexcept { state.reset(); }

    void followLinked (double target) noexcept
    {
        smoothedLinked += (target - smoothedLinked) * smoothing;
        if (std::fabs (smoothedLinked - designedLinked) > 0.05)
        {
            // Both sides get the same design: take it once.
            setShelfPeakGain (left, smoothedLinked);
            right.gainDb = left.gainDb;
            right.b0 = left.b0;
            right.b1 = left.b1;
            right.b2 = left.b2;
            right.a1 = left.a1;
            right.a2 = left.a2;
            laneCoefficients.set (0, left);
            laneCoefficients.set (1, right);
            designedLinked = smoothedLinked;
        }
        smoothedLeft = smoothedRight = smoothedLinked;
        designedLeft = designedRight = designedLinked;
    }

    void followUnlinked (double targetLeft, double targetRight) noexcept
    {
        smoothedLeft += (targetLeft - smoothedLeft) * smoothing;
        smoothedRight += (targetRight - smoothedRight) * smoothing;
        if (std::fabs (smoothedLeft - designedLeft) > 0.05)
        {
            setGain (0, smoothedLeft);
            designedLeft = smoothedLeft;
        }
        if (std::fabs (smoothedRight - designedRight) > 0.05)
        {
            setGain (1, smoothedRight);
            designedRight = smoothedRight;
        }
        smoothedLinked = smoothedLeft > smoothedRight ? smoothedLeft : smoothedRight;
        designedLinked = designedLeft > designedRight ? designedLeft : designedRight;
    }

    Lane2 process (Lane2 x) noexcept { return laneCoefficients.run (state, x); }

private:
    void setGain (int lane, double gainDb) noexcept
    {
        auto& side = lane == 0 ? left : right;
        setShelfPeakGain (side, gainDb);
        laneCoefficients.set (lane, side);
    }
};

//==============================================================================
// The shape the band compressors and the HF soft clipper share: a sidechain filter at the crossover
// feeds the detector, and shelves at the same crossover apply make-up minus reduction to the full
// band. Easy to get wrong: the sidechain and the shelves are redesigned together, or the shelf
// stops matching the band the detector hears.
struct ShelvedBand
{
    SidechainFilterPair sidechain;
    ReductionShelves shelves;
    bool highBand = false; // high pass and high shelf, else low pass and low shelf

    void construct (bool high, double rate, double frequency) noexcept
    {
        highBand = high;
        sidechain.design (rate, frequency, highBand);
        shelves.construct (highBand ? 2 : 0, frequency);
    }

    // With keepGains (a stage already running) the shelves keep their designed gains.
    void prepare (double rate, double frequency, bool keepGains) noexcept
    {
        sidechain.design (rate, frequency, highBand);
        shelves.prepare (rate, frequency, keepGains);
    }

    void setFrequency (double frequency) noexcept
    {
        sidechain.setFrequency (frequency);
        shelves.setFrequency (frequency);
    }

    // Filter states and shelf gains cleared, both designed flat at `frequency`.
    void clear (double frequency) noexcept
    {
        sidechain.clearState();
        shelves.clearState();
        shelves.clearGains();
        setFrequency (frequency);
    }

    // The full band through the shelves, crossfaded with the dry input by the enable ramp e.
    Lane2 apply (Lane2 x, double e) noexcept { return (1.0 - e) * x + e * shelves.process (x); }

    // Shelf target (base - reduction) x parallel: base is make-up plus auto-gain, in dB.
    void follow (bool linked, double base, double parallel, double reduction, double left, double right) noexcept
    {
        if (linked)
            shelves.followLinked ((base - reduction) * parallel);
        else
            shelves.followUnlinked ((base - left) * parallel, (base - right) * parallel);
    }
};

//==============================================================================
// Lets processStereoBuffer drive a callable, so a stage can pick its model once per buffer and run
// a loop over that model alone.
template <typename F>
struct StereoSampleFunction
{
    F function;
    void processSample (double& left, double& right) noexcept { function (left, right); }
};

template <typename Sample, typename F>
void processStereoBufferWith (Sample* const* channels, int numChannels, int numSamples, F&& function) noexcept
{
    StereoSampleFunction<F&> runner { function };
    processStereoBuffer (runner, channels, numChannels, numSamples);
}

} // namespace velmar::circuits
