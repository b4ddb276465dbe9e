#pragma once

#include "circuits/CompressorModels.h"

#include <cstdint>

namespace velmar::circuits
{

// Program-dependent release: while a reduction falls further than the hold window below its held
// peak, it is kept up by a curve of that peak over the elapsed release time.
// Easy to get wrong: the held peak only ever rises, so every new release starts from it, and the
// counter is in samples (a re-preparation at a new rate rescales it).
struct ReleaseShaper
{
    enum class Curve { nevy, maney };

    double peak = 0.0;     // dB
    double counter = 0.0;  // samples since the release began
    bool releasing = false;

    void reset() noexcept
    {
        peak = 0.0;
        counter = 0.0;
        releasing = false;
    }

    void rescale (double ratio) noexcept
    {
        if (counter > 0.0)
            counter *= ratio;
    }

    double process (double g, double holdWindow, Curve curve, double sampleRate, double releaseMs) noexcept
    {
        if (g > peak + 0.01)
        {
            peak = g;
            releasing = false;
            counter = 0.0;
        }
        else if (g >= peak - holdWindow)
        {
            releasing = false;
            counter = 0.0;
        }
        else if (releasing)
            counter += 1.0;
        else
        {
            releasing = true;
            counter = 0.0;
        }

        if (! releasing || peak <= 0.1)
            return g;

        const double d = counter / sampleRate * (1000.0 / releaseMs);
        double held;
        if (curve == Curve::nevy)
            held = d < 1.0 ? peak / (1.0 + 2.0 * d) : (peak / 3.0) * fastExp (1.0 - d);
        else if (d < 1.7)
            held = peak / (1.0 + 1.35 * d);
        else if (d < 4.0)
            held = peak * 0.30349013657056145 * fastExp (-(d - 1.7) / 1.1);
        else
            held = 0.0;
        return g > held ? g : held;
    }
};

// Nevy's soft ceiling on a computed reduction: above 18 dB it approaches 21 dB and never reaches it.
inline double nevyReductionCeiling (double g) noexcept
{
    return g > 18.0 ? 18.0 + 3.0 * (1.0 - fastExp (-(g - 18.0) / 3.0)) : g;
}

// "Nevy": feed-forward peak compressor that applies its gain directly, caps the reduction softly
// at 21 dB, shapes its release from the held peak and saturates asymmetrically with the reduction.
// Easy to get wrong: in linked mode the per-channel release states follow the shared one, and in
// unlinked mode the shared one copies the channel with the larger reduction.
class CompressorModel1
{
public:
    CompressorModel1() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept;

    void setThreshold (double dB) noexcept;
    void setRatio (double ratio) noexcept;
    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setSidechainHighPass (double hz) noexcept;
    void setSoft (bool soft) noexcept;

    void setNoiseEnabled (bool on) noexcept { noiseEnabled = on; }
    void setNoiseGain (double g) noexcept { noiseGain = g; }
    void setAgeing (double, double, double) noexcept {} // no VCA: the device age reaches only the noise gain

    void processSample (double& left, double& right, double& gainReduction) noexcept;

    double gainReduction() const noexcept { return overallReduction; }
    double leftGainReduction() const noexcept { return reportedLeft; }
    double rightGainReduction() const noexcept { return reportedRight; }
    void clearReportedReductions() noexcept { reportedLeft = reportedRight = 0.0; }

    double attackSetting() const noexcept { return attack; }
    double releaseSetting() const noexcept { return release; }
    double getSampleRate() const noexcept { return sampleRate; }
    const GainComputer& computer() const noexcept { return gainComputer; }
    double toleranceFactor() const noexcept { return saturationTolerance; }
    double asymmetry() const noexcept { return saturationAsymmetry; }

    double noiseGain = 1.0;
    double sagFactor = 1.0;
    bool noiseEnabled = true;
    bool link = true;

private:
    static constexpr double kHoldWindow = 1.5;

    void updateGainSmoothing() noexcept;
    double saturate (double z, double reductionDb) const noexcept;

    double sampleRate = 48000.0;
    SidechainHighPass sidechainLeft, sidechainRight;
    EnvelopeDetector detectorLeft, detectorRight;
    GainComputer gainComputer { -6.0, 3.0, true, 8.0 };
    ReleaseShaper sharedRelease;
    bool prepared = false;
    ReleaseShaper releaseLeft, releaseRight;
    double smoothedLeft = 0.0, smoothedRight = 0.0;
    double overallReduction = 0.0;
    double saturationTolerance = 1.0;
    double saturationAsymmetry = 0.0;
    GaussianNoise noiseLeft, noiseRight;
    PinkNoiseFilter pinkLeft, pinkRight;
    double reportedLeft = 0.0, reportedRight = 0.0;
    double attack = 2.0;
    double release = 200.0;
    double gainSmoothing = 0.0;
};

// The feedback detector of "Maney": a power-law response (drive^1.5) into a load, followed by its
// own attack/release one-pole.
// Easy to get wrong: its coefficients are decay factors (exp(-1/(t fs))), the reverse of the other
// detectors' 1 - exp form, and are recomputed only when the times or the rate change.
class ManeyDetectorCell
{
public:
    void prepare (double rate) noexcept
    {
        sampleRate = clampSampleRate (rate);
        prepared = true;
    }

    void reset() noexcept { output = 0.0; }
    void setSeed (std::uint64_t seed, std::uint32_t salt, int channel, double spread) noexcept;

    double process (double u, double attackMs, double releaseMs) noexcept
    {
        u = std::fabs (u);
        const double p = u == 0.0 ? 0.0 : responsivity * fastExp (1.5 * fastLog (u < inputLimit ? u : inputLimit));

        if (attackMs != lastAttack || releaseMs != lastRelease || sampleRate != lastRate)
        {
            attackCoefficient = fastExp (-1.0 / ((attackMs > 0.01 ? attackMs : 0.01) * 0.001 * sampleRate));
            releaseCoefficient = fastExp (-1.0 / ((releaseMs > 0.01 ? releaseMs : 0.01) * 0.001 * sampleRate));
            lastAttack = attackMs;
            lastRelease = releaseMs;
            lastRate = sampleRate;
        }

        const double target = p * load;
        const double k = target > output ? attackCoefficient : releaseCoefficient;
        output = (1.0 - k) * target + k * output;
        return output;
    }

    double value() const noexcept { return output; }
    double getResponsivity() const noexcept { return responsivity; }
    double getLoad() const noexcept { return load; }

private:
    double responsivity = 0.00177;
    double inputLimit = 50.0;
    double load = 100000.0;
    double responsivityTolerance = 0.08;
    double loadTolerance = 0.02;
    std::uint64_t randomState = 0;
    double spread = 1.0;
    double sampleRate = 48000.0;
    double lastAttack = -1.0, lastRelease = -1.0, lastRate = -1.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double output = 0.0;
    bool prepared = false;
};

// "Maney": feed-forward plus feedback compressor; a detector cell hears both the input and the
// model's previous output, and the gain is applied directly after a saturation of negative
// half-waves.
// Easy to get wrong: linked, only the left cell runs (on the louder drives of both channels); the
// knee stays soft with the soft switch off, only narrower.
class CompressorModel3
{
public:
    CompressorModel3() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setSeed (std::uint64_t seed, std::uint32_t stageSalt, double spread) noexcept;

    void setThreshold (double dB) noexcept;
    void setRatio (double ratio) noexcept;
    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;
    void setSidechainHighPass (double hz) noexcept;
    void setSoft (bool soft) noexcept;

    void setNoiseEnabled (bool on) noexcept { noiseEnabled = on; }
    void setNoiseGain (double g) noexcept { noiseGain = g; }
    void setAgeing (double, double, double) noexcept {} // no VCA: the device age reaches only the noise gain

    void processSample (double& left, double& right, double& gainReduction) noexcept;

    double gainReduction() const noexcept { return overallReduction; }
    double leftGainReduction() const noexcept { return reportedLeft; }
    double rightGainReduction() const noexcept { return reportedRight; }
    void clearReportedReductions() noexcept { reportedLeft = reportedRight = 0.0; }

    double attackSetting() const noexcept { return attack; }
    double releaseSetting() const noexcept { return release; }
    double getSampleRate() const noexcept { return sampleRate; }
    const GainComputer& computer() const noexcept { return gainComputer; }
    double toleranceFactor() const noexcept { return saturationTolerance; }
    const ManeyDetectorCell& leftDetector() const noexcept { return cellLeft; }
    const ManeyDetectorCell& rightDetector() const noexcept { return cellRight; }

    double noiseGain = 1.0;
    double sagFactor = 1.0;
    bool noiseEnabled = true;
    bool link = true;

private:
    static constexpr double kHoldWindow = 0.3;
    static constexpr double kCellSensitivity = 7.15e-4;

    double channelReduction (ReleaseShaper& shaper, double cellOutput) noexcept;
    double applyGain (double x, double reductionDb) const noexcept;

    double sampleRate = 48000.0;
    SidechainHighPass inputLeft, inputRight, feedbackLeft, feedbackRight;
    GainComputer gainComputer { -6.0, 3.0, true, 8.0 };
    ManeyDetectorCell cellLeft, cellRight;
    double attack = 25.0;
    double release = 400.0;
    double overallReduction = 0.0;
    ReleaseShaper sharedRelease;
    double smoothedLeft = 0.0, smoothedRight = 0.0;
    ReleaseShaper releaseLeft, releaseRight;
    double saturationTolerance = 1.0;
    GaussianNoise noiseLeft, noiseRight;
    PinkNoiseFilter pinkLeft, pinkRight;
    double reportedLeft = 0.0, reportedRight = 0.0;
    double previousLeft = 0.0, previousRight = 0.0;
    double gainSmoothing = 0.0;
    bool prepared = false;
};

} // namespace velmar::circuits
