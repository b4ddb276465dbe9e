#pragma once

#include "circuits/core/DspPrimitives.h"
#include "circuits/core/Lanes.h"
#include "circuits/dynamics/ChannelPairs.h"

namespace velmar::circuits
{

// The static curve every compressor model shares: level in dB -> gain reduction in dB (>= 0).
// Easy to get wrong: with the soft flag off the knee width counts as 0 (a hard knee), whatever
// width is stored, so switching soft back on restores the stored width.
class GainComputer
{
public:
    GainComputer() noexcept { updateCurve(); }
    GainComputer (double thresholdDb, double ratioValue, bool softKnee, double kneeWidthDb) noexcept
        : threshold (thresholdDb), ratio (ratioValue), soft (softKnee), kneeWidth (kneeWidthDb)
    {
        updateCurve();
    }

    void set (double thresholdDb, double ratioValue, bool softKnee, double kneeWidthDb) noexcept
    {
        threshold = thresholdDb;
        ratio = ratioValue;
        soft = softKnee;
        kneeWidth = kneeWidthDb;
        updateCurve();
    }

    // The owning model clamps; the computer stores what it is given.
    void setThreshold (double dB) noexcept
    {
        threshold = dB;
        updateKneeStart();
    }
    void setRatio (double r) noexcept { ratio = r; updateCurve(); }
    void setSoft (bool on) noexcept { soft = on; updateCurve(); }
    void setKneeWidth (double dB) noexcept { kneeWidth = dB; updateCurve(); }

    double getThreshold() const noexcept { return threshold; }
    double getRatio() const noexcept { return ratio; }
    bool isSoft() const noexcept { return soft; }
    double getKneeWidth() const noexcept { return kneeWidth; }

    // The linear level at which the knee begins: below it the reduction is 0.
    double kneeStartLevel() const noexcept { return kneeStart; }

    double softKneeGain (double levelDb) const noexcept
    {
        const double over = levelDb - threshold;
        if (over <= -halfKnee)
            return 0.0;
        if (over >= halfKnee)
            return over * slope;
        const double d = over + halfKnee;
        return d * d * kneeCurve;
    }

    // The same curve lane by lane.
    Lane2 softKneeGain (Lane2 levelDb) const noexcept
    {
        const Lane2 over = levelDb - threshold;
        const Lane2 d = over + halfKnee;
        return select (over <= -halfKnee, Lane2(), select (over >= halfKnee, over * slope, (d * d) * kneeCurve));
    }

private:
    // What the curve needs per level, kept with the settings: the slope 1 - 1/R, half the
    // effective knee and the knee's parabola factor slope / (2 W).
    void updateCurve() noexcept
    {
        slope = 1.0 - 1.0 / ratio;
        const double w = soft ? kneeWidth : 0.0;
        halfKnee = 0.5 * w;
        kneeCurve = w > 0.0 ? slope / (2.0 * w) : 0.0;
        updateKneeStart();
    }

    void updateKneeStart() noexcept { kneeStart = std::exp ((threshold - halfKnee) * 0.11512925464970229); }

    double threshold = -6.0;
    double ratio = 4.0;
    bool soft = true;
    double kneeWidth = 6.0;
    double slope = 0.75;
    double halfKnee = 3.0;
    double kneeCurve = 0.0625;
    double kneeStart = 0.35481338923357547; // -9 dB
};

// The times and coefficients of an attack/release follower with an optional mean-square stage in
// front (RMS detection); the scalar detector and the two-channel one run on them.
// Easy to get wrong: the times are floored (attack 0.05 ms, release 5 ms, RMS window 1 ms) and the
// floored values are stored back, so a reader sees the time actually in use.
class EnvelopeDetectorSettings
{
public:
    EnvelopeDetectorSettings() noexcept { updateCoefficients(); }
    EnvelopeDetectorSettings (double attackMs, double releaseMs, double rmsWindowMs, bool rmsOn) noexcept
        : attack (attackMs), release (releaseMs), rmsWindow (rmsWindowMs), rms (rmsOn)
    {
        updateCoefficients();
    }

    void prepare (double rate) noexcept
    {
        sampleRate = clampSampleRate (rate);
        updateCoefficients();
    }

    // Sets all four at once and recomputes the coefficients at the present rate.
    void configure (double attackMs, double releaseMs, double rmsWindowMs, bool rmsOn) noexcept
    {
        attack = attackMs;
        release = releaseMs;
        rmsWindow = rmsWindowMs;
        rms = rmsOn;
        updateCoefficients();
    }

    void setAttack (double ms) noexcept
    {
        attack = ms > 0.05 ? ms : 0.05;
        attackCoefficient = timeConstantCoefficient (attack, sampleRate);
    }

    void setRelease (double ms) noexcept
    {
        release = ms > 5.0 ? ms : 5.0;
        releaseCoefficient = timeConstantCoefficient (release, sampleRate);
    }

    double getSampleRate() const noexcept { return sampleRate; }
    double getAttack() const noexcept { return attack; }
    double getRelease() const noexcept { return release; }
    double getRmsWindow() const noexcept { return rmsWindow; }
    bool isRms() const noexcept { return rms; }

protected:
    SharedLaneValue attackCoefficient = 0.0;
    SharedLaneValue releaseCoefficient = 0.0;
    SharedLaneValue rmsCoefficient = 0.0;

private:
    void updateCoefficients() noexcept;

    double sampleRate = 48000.0;
    double attack = 10.0;
    double release = 100.0;
    double rmsWindow = 10.0;
    bool rms = false;
};

// One channel's follower: one step on a rectified input.
class EnvelopeDetector : public EnvelopeDetectorSettings
{
public:
    using EnvelopeDetectorSettings::EnvelopeDetectorSettings;

    void reset() noexcept
    {
        envelope = 0.0;
        meanSquare = 0.0;
    }

    // One step on a rectified input; returns the envelope.
    double process (double r) noexcept
    {
        if (isRms())
        {
            meanSquare += (r * r - meanSquare) * rmsCoefficient;
            r = std::sqrt (meanSquare > 0.0 ? meanSquare : 0.0);
        }
        envelope += (r - envelope) * (r > envelope ? attackCoefficient : releaseCoefficient);
        return envelope;
    }

    double value() const noexcept { return envelope; }

private:
    double envelope = 0.0;
    double meanSquare = 0.0;
};

// The followers of both channels on one setting, as two lanes: each lane takes the scalar
// detector's steps to the bit. Whether the mean-square stage runs is the caller's choice at
// compile time (the models fix it per detector), so the sample path holds no branch for it.
class EnvelopeDetectorPair : public EnvelopeDetectorSettings
{
public:
    using EnvelopeDetectorSettings::EnvelopeDetectorSettings;

    void reset() noexcept
    {
        Lane2().store (envelope);
        Lane2().store (meanSquare);
    }

    // Peak: the follower alone.
    Lane2 processPeak (Lane2 r) noexcept { return follow (r); }

    // RMS: the mean square first, its root then followed.
    Lane2 processRms (Lane2 r) noexcept
    {
        Lane2 ms = Lane2::load (meanSquare);
        ms += (r * r - ms) * rmsCoefficient.lanes();
        ms.store (meanSquare);
        return follow (sqrt (select (ms > 0.0, ms, Lane2())));
    }

    Lane2 value() const noexcept { return Lane2::load (envelope); }

private:
    Lane2 follow (Lane2 r) noexcept
    {
        Lane2 env = Lane2::load (envelope);
        env += (r - env) * select (r > env, attackCoefficient.lanes(), releaseCoefficient.lanes());
        env.store (envelope);
        return env;
    }

    alignas (16) double envelope[2] = { 0.0, 0.0 };
    alignas (16) double meanSquare[2] = { 0.0, 0.0 };
};

} // namespace velmar::circuits
