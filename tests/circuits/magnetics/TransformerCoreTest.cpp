// Checks the transformer core: model rows, tolerance draws, the drive curve, the equation terms, hysteresis, relaxation, heating and preparation.

#include "circuits/magnetics/TransformerCore.h"
#include "tests/common/ToneAmplitude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace velmar::circuits;
using velmar::test::toneAmplitude;

namespace
{
constexpr double kRate = 48000.0;

double rms (const std::vector<double>& x)
{
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    return std::sqrt (sum / static_cast<double> (x.size()));
}

// Runs a sine through the core for settle + keep seconds and returns the kept output.
std::vector<double> renderSine (TransformerCore& core, double hz, double amplitude, double settle, double keep,
                                double rate = kRate)
{
    const auto settleSamples = static_cast<int> (settle * rate);
    const auto keepSamples = static_cast<int> (keep * rate);
    std::vector<double> out;
    out.reserve (static_cast<std::size_t> (keepSamples));
    for (int n = 0; n < settleSamples + keepSamples; ++n)
    {
        const double y = core.processSample (amplitude * std::sin (2.0 * kPi * hz * n / rate));
        if (n >= settleSamples)
            out.push_back (y);
    }
    return out;
}

// The record's 31 columns in order.
std::array<double, 31> columns (const TransformerModelParams& p)
{
    static_assert (sizeof (TransformerModelParams) == 31 * sizeof (double));
    std::array<double, 31> out {};
    std::memcpy (out.data(), &p, sizeof p);
    return out;
}

TransformerCore coreOfModel (int model, double drive = 1.0)
{
    TransformerCore core;
    core.setModel (model);
    core.setDrive (drive);
    return core;
}

// One cycle of the (H, M) loop of a steady sine, after 40 cycles to settle.
struct Loop
{
    double area = 0.0;          // the contour integral of M dH
    double peakM = 0.0, peakH = 0.0;
    double mFalling = 0.0;      // M where H crosses 0 going down
    double mRising = 0.0;       // and going up

    double relativeArea() const { return std::abs (area) / (peakM * peakH); }
};

Loop traceLoop (TransformerCore& core, double hz, double amplitude)
{
    const int period = static_cast<int> (kRate / hz);
    Loop loop;
    double lastH = 0.0, lastM = 0.0;
    for (int n = 0; n < period * 41; ++n)
    {
        core.processSample (amplitude * std::sin (2.0 * kPi * hz * n / kRate));
        const double H = core.field(), M = core.magnetisation();
        if (n > period * 40)
        {
            loop.area += 0.5 * (M + lastM) * (H - lastH);
            loop.peakM = std::max (loop.peakM, std::abs (M));
            loop.peakH = std::max (loop.peakH, std::abs (H));
            if (lastH > 0.0 && H <= 0.0)
                loop.mFalling = M;
            if (lastH < 0.0 && H >= 0.0)
                loop.mRising = M;
        }
        lastH = H;
        lastM = M;
    }
    return loop;
}
} // namespace

//==============================================================================
TEST (TransformerModels, EachModelIsCalibratedToUnitySmallSignalGain)
{
    // The small-signal slope of the core is 0.85 Ms c / (3 a) + 0.15 (after the level normaliser);
    // field scale, output scale, output gain and the stage gain bring it back to about 1. A typo in
    // any of those seven columns shows here.
    for (int model = 0; model < kTransformerModelCount; ++model)
    {
        const auto p = transformerModelRow (model);
        const double slope = 0.85 * p.saturation * p.reversibility / (3.0 * p.shape) + 0.15;
        const double gain = slope * p.fieldScale * p.outputScale * p.evenNorm * p.outputGain * transformerModelGain (model);
        EXPECT_NEAR (gain, 1.0, 0.04) << transformerModelName (model);
    }
}

TEST (TransformerModels, IndexesOutsideTheTablesGiveTheirOtherRows)
{
    for (int index : { -1, 5, 99 })
    {
        const auto p = transformerModelRow (index);
        EXPECT_EQ (p.saturation, 1.0);
        EXPECT_EQ (p.pinning, 0.15);
        EXPECT_EQ (p.reversibility, 0.2);
        EXPECT_EQ (p.fieldScale, 0.22);
        EXPECT_EQ (p.outputScale, 8.0);
        EXPECT_EQ (p.saturationFull, 0.0);
        EXPECT_EQ (transformerModelGain (index), 1.0);
        EXPECT_STREQ (transformerModelName (index), "");
        EXPECT_EQ (transformerCircuitScales (index).resonance, 1.0);
        EXPECT_EQ (transformerCircuitScales (index).highCorner, 1.0);
    }
    EXPECT_STREQ (transformerModelName (0), "M1166");
    EXPECT_STREQ (transformerModelName (4), "A2503");
    EXPECT_EQ (transformerTerminationFactor (-3), 1.0);
    EXPECT_EQ (transformerTerminationFactor (1), 1.4);
    EXPECT_EQ (transformerTerminationFactor (7), 0.6);
}

//==============================================================================
TEST (TransformerCoreTolerances, SpreadZeroKeepsTheRowApartFromThePinningFloor)
{
    for (int model = 0; model < kTransformerModelCount; ++model)
    {
        auto core = coreOfModel (model);
        core.drawTolerances (0x1234567890ULL, kInputTransformerSalt, 1, 0.0);
        const auto& drawn = core.parameters();
        const auto row = transformerModelRow (model);

        // The draw floors pinning at 0.01, which lifts L1544 (0.005) and A2503 (0.006).
        auto expected = row;
        expected.pinning = std::max (row.pinning, 0.01);

        const auto a = columns (drawn);
        const auto b = columns (expected);
        for (std::size_t column = 0; column < a.size(); ++column)
            EXPECT_EQ (a[column], b[column]) << transformerModelName (model) << " column " << column;
    }
}

TEST (TransformerCoreTolerances, DrawnColumnsStayWithinTheirWidths)
{
    struct Column { double TransformerModelParams::*member; double width; };
    using W = TransformerToleranceWidths;
    const std::array<Column, 8> drawnColumns { {
        { &TransformerModelParams::saturation, W::saturation },
        { &TransformerModelParams::shape, W::shape },
        { &TransformerModelParams::pinning, W::pinning },
        { &TransformerModelParams::lowCornerHz, W::lowCornerHz },
        { &TransformerModelParams::highCornerHz, W::highCornerHz },
        { &TransformerModelParams::outputGain, W::outputGain },
        { &TransformerModelParams::evenAmount, W::evenAmount },
        { &TransformerModelParams::cubicConstant, W::cubicConstant },
    } };

    constexpr double spread = 0.2;
    for (int model : { 0, 1, 2 }) // the three whose pinning is above the floor
    {
        const auto row = transformerModelRow (model);
        for (std::uint64_t seed = 1; seed <= 40; ++seed)
        {
            auto core = coreOfModel (model);
            core.drawTolerances (seed * 0x9E3779B97F4A7C15ULL, kOutputTransformerSalt, 0, spread);
            const auto& p = core.parameters();
            for (const auto& c : drawnColumns)
            {
                if (row.*c.member == 0.0)
                {
                    EXPECT_EQ (p.*c.member, 0.0);
                }
                else
                {
                    EXPECT_LE (std::abs (p.*c.member / (row.*c.member) - 1.0), spread * c.width + 1e-15);
                }
            }
            // Columns that are not drawn stay, apart from the two saturation points that follow Ms.
            const double r = p.saturation / row.saturation;
            EXPECT_DOUBLE_EQ (p.saturationOnset, row.saturationOnset * r);
            EXPECT_DOUBLE_EQ (p.saturationFull, row.saturationFull * r);
            EXPECT_EQ (p.coupling, row.coupling);
            EXPECT_EQ (p.reversibility, row.reversibility);
            EXPECT_EQ (p.fieldScale, row.fieldScale);
            EXPECT_EQ (p.remanence, row.remanence);
        }
    }
}

TEST (TransformerCoreTolerances, ChannelsSaltsAndSeedsDrawDifferentCores)
{
    const auto draw = [] (std::uint64_t seed, int salt, int channel) {
        auto core = coreOfModel (1);
        core.drawTolerances (seed, salt, channel, 1.0);
        return core.parameters();
    };
    const auto base = draw (42, kInputTransformerSalt, 0);
    const auto again = draw (42, kInputTransformerSalt, 0);
    const auto otherChannel = draw (42, kInputTransformerSalt, 1);
    const auto otherSalt = draw (42, kOutputTransformerSalt, 0);
    const auto otherSeed = draw (43, kInputTransformerSalt, 0);

    EXPECT_EQ (base.saturation, again.saturation);
    EXPECT_EQ (base.cubicConstant, again.cubicConstant);
    for (const auto* other : { &otherChannel, &otherSalt, &otherSeed })
    {
        EXPECT_NE (base.saturation, other->saturation);
        EXPECT_NE (base.shape, other->shape);
        EXPECT_NE (base.cubicConstant, other->cubicConstant); // C9049's cubic constant is drawn too
    }
}

TEST (TransformerCoreTolerances, RepeatedDrawsStartFromTheRowEachTime)
{
    auto once = coreOfModel (2);
    once.drawTolerances (7, kInputTransformerSalt, 0, 1.0);
    auto thrice = coreOfModel (2);
    for (int i = 0; i < 3; ++i)
        thrice.drawTolerances (7, kInputTransformerSalt, 0, 1.0);
    EXPECT_EQ (once.parameters().saturation, thrice.parameters().saturation);
    EXPECT_EQ (once.parameters().highCornerHz, thrice.parameters().highCornerHz);
    EXPECT_EQ (thrice.spread(), 1.0);
}

TEST (TransformerCoreTolerances, AStreamStateOfZeroIsReplacedByTheFallback)
{
    // seed = salt and channel mixes makes the state 0; the fallback state 0xA5A5... gives the same
    // draw as the seed that leads to that state directly.
    constexpr std::uint64_t saltMix = static_cast<std::uint64_t> (kOutputTransformerSalt) * 0xD1B54A32D192ED03ULL;
    constexpr std::uint64_t channelMix = 1ULL * 0xC4CEB9FE1A85EC53ULL;
    auto zero = coreOfModel (0);
    zero.drawTolerances (saltMix ^ channelMix, kOutputTransformerSalt, 1, 1.0);
    auto fallback = coreOfModel (0);
    fallback.drawTolerances (0xA5A5A5A5A5A5A5A5ULL ^ saltMix ^ channelMix, kOutputTransformerSalt, 1, 1.0);
    EXPECT_EQ (zero.parameters().saturation, fallback.parameters().saturation);
    EXPECT_EQ (zero.parameters().evenAmount, fallback.parameters().evenAmount);
    EXPECT_NE (zero.parameters().saturation, transformerModelRow (0).saturation);
}

//==============================================================================
TEST (TransformerCoreDrive, ShapedDriveFigures)
{
    struct Case { double in, expected, tolerance; };
    constexpr std::array<Case, 11> cases { {
        { -1.0, 0.0, 0.0 },
        { 0.0, 0.0, 0.0 },
        { 0.5, 0.5, 0.0 },
        { 1.0, 1.0, 0.0 },
        { 1.5, 1.875, 1e-12 },
        { 1.76, 2.6264, 1e-12 },   // an output transformer at 200 %: below the knee
        { 2.0, 3.374141, 1e-6 },   // 3.5 lowered by the knee
        { 2.28, 3.99998, 1e-5 },   // an input transformer at 200 %
        { 3.0, 4.0, 0.0 },
        { 4.0, 4.0, 0.0 },
        { 9.0, 4.0, 0.0 },
    } };
    TransformerCore core;
    for (const auto& c : cases)
    {
        core.setDrive (c.in);
        EXPECT_NEAR (core.drive(), c.expected, c.tolerance) << "drive " << c.in;
    }
}

TEST (TransformerCoreDrive, CurveRisesMonotonicallyAndNeverFallsBackFromFour)
{
    // The knee's parabola turns down past its vertex: unheld, a drive of 3.3 would shape to below
    // 0 and 4 to about -19. The curve holds 4 instead.
    double previous = -1.0;
    for (double d = 0.0; d <= 4.0; d += 0.001)
    {
        const double shaped = shapeTransformerDrive (d);
        EXPECT_GE (shaped, previous) << "drive " << d;
        EXPECT_LE (shaped, 4.0);
        previous = shaped;
    }
    EXPECT_EQ (shapeTransformerDrive (2.3), 4.0);
}

TEST (TransformerCoreSetters, ClampToTheirRanges)
{
    struct Case
    {
        void (TransformerCore::*set) (double);
        double (TransformerCore::*get)() const;
        double low, high;
    };
    const std::array<Case, 7> cases { {
        { &TransformerCore::setSupplyFactor, &TransformerCore::supplyFactor, 0.5, 2.0 },
        { &TransformerCore::setResonanceScale, &TransformerCore::resonanceScale, 0.1, 4.0 },
        { &TransformerCore::setHighCornerScale, &TransformerCore::highCornerScale, 0.25, 4.0 },
        { &TransformerCore::setSaturationScale, &TransformerCore::saturationScale, 0.9, 1.1 },
        { &TransformerCore::setCoercivityScale, &TransformerCore::coercivityScale, 0.9, 1.1 },
        { &TransformerCore::setShapeScale, &TransformerCore::shapeScale, 0.9, 1.1 },
        { &TransformerCore::setReversibilityScale, &TransformerCore::reversibilityScale, 0.9, 1.1 },
    } };
    for (const auto& c : cases)
    {
        TransformerCore core;
        EXPECT_EQ ((core.*c.get)(), 1.0);
        (core.*c.set) (c.low * 0.4);
        EXPECT_EQ ((core.*c.get)(), c.low);
        (core.*c.set) (c.high * 1.5);
        EXPECT_EQ ((core.*c.get)(), c.high);
        (core.*c.set) (1.0);
        EXPECT_EQ ((core.*c.get)(), 1.0);
    }
    TransformerCore core;
    core.setSupplyFactor (0.2);
    EXPECT_EQ (core.supplyFactor(), 0.5);
    core.setSupplyFactor (3.0);
    EXPECT_EQ (core.supplyFactor(), 2.0);
}

//==============================================================================
TEST (TransformerMaths, ResonancePeakHasItsLinearGainAtItsCentre)
{
    struct Case { double hz, q, gain, rate; };
    constexpr std::array<Case, 5> cases { {
        { 19.0, 1.0, 2.0, 48000.0 },
        { 5.0, 0.5, 1.0, 96000.0 },
        { 7.0, 0.7, 1.15, 44100.0 },
        { 23520.0, 2.2, 1.109, 48000.0 },
        { 30000.0, 1.2, 0.5, 192000.0 },
    } };
    for (const auto& c : cases)
    {
        const auto k = designTransformerPeak (c.hz, c.q, c.gain, c.rate);
        const auto response = [&k, &c] (double hz) {
            const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * hz / c.rate);
            return std::abs ((k.b0 + k.b1 * z1 + k.b2 * z1 * z1) / (1.0 + k.a1 * z1 + k.a2 * z1 * z1));
        };
        EXPECT_NEAR (response (c.hz), c.gain, 1e-9) << c.hz;
        EXPECT_NEAR (response (c.hz < 1000.0 ? 2000.0 : 20.0), 1.0, 0.01) << c.hz;
    }
}

TEST (TransformerMaths, LangevinDifferenceMatchesTheSharedFunctionsAcrossTheRange)
{
    for (double y = -40.0; y <= 40.0; y += 0.0137)
    {
        const auto d = langevinDifference (y, 1.0, 0.0);
        const double L = langevin (y, 1.0, 1.0);
        EXPECT_NEAR (d.X / d.Q, L, 1e-11 * (1.0 + std::abs (L))) << y;
        EXPECT_NEAR (d.slope, langevinSlope (y), 1e-10 * std::abs (langevinSlope (y)) + 1e-15) << y;
    }
}

TEST (TransformerMaths, LowFrequencySaturationKneeKeepsItFinite)
{
    EXPECT_EQ (lowFrequencySaturation (0.5, 0.5, 1.0), 0.0);
    EXPECT_EQ (lowFrequencySaturation (0.1, 0.5, 1.0), 0.0);
    // g = 0.5: (2/3) 0.25 / 0.75
    EXPECT_NEAR (lowFrequencySaturation (1.0, 0.5, 1.0), 2.0 / 9.0, 1e-15);

    // Continuous through the knee at g = 0.75, and bounded by g < 0.97 however far v goes.
    EXPECT_NEAR (lowFrequencySaturation (0.75 - 1e-9, 0.0, 1.0), lowFrequencySaturation (0.75 + 1e-9, 0.0, 1.0), 1e-7);
    const double ceiling = 0.6666666666666666 * 0.97 * 0.97 / (1.0 - 0.97 * 0.97);
    double previous = 0.0;
    for (double v = 0.0; v < 1e6; v = v * 1.1 + 0.001)
    {
        const double s = lowFrequencySaturation (v, 0.0, 1.0);
        EXPECT_GE (s, previous);
        EXPECT_LE (s, ceiling);
        previous = s;
    }
}

TEST (TransformerMaths, SoftCubicNeverFoldsBack)
{
    for (double k3 : { -1000.0, -8.0, -0.5 })
    {
        const double join = std::sqrt (0.3 * 0.85 / (3.0 * -k3)); // r = 0.3
        EXPECT_NEAR (cubicTerm (join * (1.0 - 1e-9), k3), cubicTerm (join * (1.0 + 1e-9), k3), 1e-7 * join);
        EXPECT_EQ (cubicTerm (0.5 * join, k3), k3 * std::pow (0.5 * join, 3.0));

        // The plain cubic 0.85 g + k3 g^3 turns down at g^2 = 0.85 / (3 |k3|); the soft one keeps rising.
        double previous = -1e300;
        for (double g = -50.0 * join; g <= 50.0 * join; g += join * 0.01)
        {
            const double y = 0.85 * g + cubicTerm (g, k3);
            EXPECT_GT (y, previous) << "k3 " << k3 << " g " << g;
            previous = y;
        }
        EXPECT_EQ (cubicTerm (-join * 3.0, k3), -cubicTerm (join * 3.0, k3)); // odd
    }
    EXPECT_EQ (cubicTerm (0.3, 0.0), 0.0);
}

TEST (TransformerMaths, EvenOrderTermIsQuadraticThenSquareRoot)
{
    constexpr double K = 69.54, L = 0.010644, amount = 0.353, P = 1.0;
    const double D2 = P * K * L * L * amount;
    const double join = 0.3 / (2.0 * D2);

    EXPECT_NEAR (evenOrderTerm (0.1 * join, K, L, amount, P), 0.1 * join + D2 * 0.01 * join * join, 1e-15);
    EXPECT_NEAR (evenOrderTerm (join * (1.0 - 1e-9), K, L, amount, P), evenOrderTerm (join * (1.0 + 1e-9), K, L, amount, P), 1e-8 * join);
    // Even: the added term is the same for v and -v, so the output is not odd.
    const double v = 3.0 * join;
    EXPECT_NEAR (evenOrderTerm (v, K, L, amount, P) - v, evenOrderTerm (-v, K, L, amount, P) + v, 1e-12);
    // Far out the term grows as 0.5 |v|.
    EXPECT_NEAR (evenOrderTerm (1e4 * join, K, L, amount, P) - 1e4 * join, 0.5 * 1e4 * join, 1e-9 * 1e4 * join);
    EXPECT_EQ (evenOrderTerm (0.7, K, L, 0.0, P), 0.7);
}

TEST (TransformerMaths, QuietCoreRelaxesWithARateThatRampsOverASecond)
{
    // With the field held, only relaxation moves M: M - target = (M0 - target) x prod(1 - 4 dt w)
    // with w ramping as 1 - e^-t, i.e. about exp(-4 (t - 1 + e^-t)).
    JilesAthertonConstants k;
    k.Ms = 1.0;
    k.a = 0.7;
    k.alpha = 0.0016;
    k.pinning = 0.04;
    k.reversibility = 0.65;
    k.remanence = 0.0005;
    k.quiet = true;
    k.dt = 1.0 / 192000.0;
    k.derive();

    JilesAthertonState s;
    s.M = 0.05;
    double t = 0.0;
    for (double checkpoint : { 0.25, 0.5, 1.0, 2.0 })
    {
        while (t < checkpoint - 0.5 * k.dt)
        {
            jilesAthertonStep (s, k, 0.0);
            t += k.dt;
        }
        const double expected = 0.0005 + (0.05 - 0.0005) * std::exp (-4.0 * (t - 1.0 + std::exp (-t)));
        EXPECT_NEAR (s.M, expected, 0.002 * (expected - 0.0005)) << "t " << checkpoint;
    }
    EXPECT_NEAR (s.relaxationWeight, 1.0 - std::exp (-2.0), 1e-4);

    // What relaxation moved is handed on for the output to absorb.
    EXPECT_NEAR (s.relaxationCorrection, s.M - 0.05, 1e-12);

    // A loud sample ends the ramp.
    k.quiet = false;
    jilesAthertonStep (s, k, 0.0);
    EXPECT_EQ (s.relaxationWeight, 0.0);
}

TEST (TransformerMaths, MagnetisationStaysWithinSaturation)
{
    JilesAthertonConstants k;
    k.Ms = 1.05;
    k.a = 0.45;
    k.alpha = 0.0017;
    k.pinning = 0.01;
    k.reversibility = 0.97;
    k.dt = 1.0 / 96000.0;
    k.derive();
    JilesAthertonState s;
    for (double H : { 50.0, -80.0, 1e6, -1e6, 3.0 })
    {
        jilesAthertonStep (s, k, H);
        EXPECT_LE (std::abs (s.M), k.Ms);
        EXPECT_LE (std::abs (s.previousRate), 1e6);
    }
}

//==============================================================================
TEST (TransformerCoreHysteresis, LoopsAreNotLinesAndWidenWithLevel)
{
    // Relative loop area |contour M dH| / (peak M x peak H) of a 20 Hz sine.
    struct Case { int model; double minimumAtFullScale; };
    constexpr std::array<Case, 4> lossy { { { 0, 0.03 }, { 1, 0.03 }, { 2, 0.03 }, { 4, 0.01 } } };
    for (const auto& c : lossy)
    {
        auto quiet = coreOfModel (c.model);
        auto full = coreOfModel (c.model);
        auto loud = coreOfModel (c.model);
        const auto a = traceLoop (quiet, 20.0, 0.1);
        const auto b = traceLoop (full, 20.0, 1.0);
        const auto l = traceLoop (loud, 20.0, 4.0);
        EXPECT_GT (b.relativeArea(), c.minimumAtFullScale) << transformerModelName (c.model);
        EXPECT_GT (b.relativeArea(), a.relativeArea()) << transformerModelName (c.model);
        EXPECT_GT (l.relativeArea(), b.relativeArea()) << transformerModelName (c.model);

        // Hysteresis runs one way round: coming down, M stays above where it was going up.
        EXPECT_LT (b.area, 0.0);
        EXPECT_GT (b.mFalling, 0.0) << transformerModelName (c.model);
        EXPECT_LT (b.mRising, 0.0) << transformerModelName (c.model);
    }

    // L1544's reversibility of 0.995 makes it the nearly lossless one.
    auto l1544 = coreOfModel (3);
    EXPECT_LT (traceLoop (l1544, 20.0, 1.0).relativeArea(), 0.002);
}

TEST (TransformerCoreHysteresis, AgeScalesReshapeTheLoop)
{
    auto reference = coreOfModel (0);
    const auto base = traceLoop (reference, 20.0, 1.0);
    for (auto set : { &TransformerCore::setCoercivityScale, &TransformerCore::setSaturationScale,
                      &TransformerCore::setShapeScale, &TransformerCore::setReversibilityScale })
    {
        auto aged = coreOfModel (0);
        (aged.*set) (1.1);
        const auto loop = traceLoop (aged, 20.0, 1.0);
        EXPECT_GT (std::abs (loop.area / base.area - 1.0), 0.005);
    }
}

TEST (TransformerCoreHysteresis, BiasFieldShiftsTheMagnetisation)
{
    for (double bias : { 0.002, -0.002 })
    {
        auto core = coreOfModel (4);
        core.biasField = bias;
        double sum = 0.0;
        int count = 0;
        for (int n = 0; n < 48000; ++n)
        {
            core.processSample (0.5 * std::sin (2.0 * kPi * 100.0 * n / kRate));
            if (n >= 24000)
            {
                sum += core.magnetisation();
                ++count;
            }
        }
        EXPECT_GT (sum / count * bias, 0.0);
        core.reset();
        EXPECT_EQ (core.biasField, bias); // written by the processor, not state
        EXPECT_EQ (core.magnetisation(), 0.0);
    }
}

//==============================================================================
TEST (TransformerCoreRelaxation, SilenceRelaxesTowardsRemanenceQuietly)
{
    // After a loud burst, seconds of silence pull M to +-remanence x Ms (L1544: 0). What relaxation
    // moves is taken out at the DC blocker, so the output stays silent; the 2 Hz couplings of
    // L1544 and A2503 let a little more of the burst's own tail through. The output role
    // high-passes the moving part of M at 25 Hz as well.
    struct Case { int model; bool outputRole; double loudestLate; };
    constexpr std::array<Case, 10> cases { {
        { 0, false, 1e-7 }, { 1, false, 1e-7 }, { 2, false, 1e-7 }, { 3, false, 5e-6 }, { 4, false, 5e-6 },
        { 0, true, 5e-7 },  { 1, true, 5e-7 },  { 2, true, 5e-7 },  { 3, true, 5e-6 },  { 4, true, 5e-6 },
    } };
    for (const auto& c : cases)
    {
        auto core = coreOfModel (c.model);
        core.setRole (c.outputRole);
        for (int n = 0; n < 24000; ++n)
            core.processSample (2.0 * std::sin (2.0 * kPi * 30.0 * n / kRate));

        double loudestLate = 0.0;
        for (int n = 0; n < 8 * 48000; ++n)
        {
            const double y = core.processSample (0.0);
            if (n >= 2 * 48000)
                loudestLate = std::max (loudestLate, std::abs (y));
        }
        const auto& p = core.parameters();
        const double target = p.remanence * p.saturation;
        if (target == 0.0)
        {
            EXPECT_LT (std::abs (core.magnetisation()), 1e-9) << transformerModelName (c.model);
        }
        else
        {
            EXPECT_NEAR (std::abs (core.magnetisation()), target, 1e-4 * target) << transformerModelName (c.model);
        }
        EXPECT_LT (loudestLate, c.loudestLate) << transformerModelName (c.model);
    }
}

TEST (TransformerCoreRelaxation, ASignalAboveTheThresholdHoldsItOff)
{
    // A -60 dB tone is above the relaxation threshold (field scale / 2200): nothing pulls the core
    // to its remanence while it plays; silence afterwards does.
    auto core = coreOfModel (0);
    for (int n = 0; n < 24000; ++n)
        core.processSample (2.0 * std::sin (2.0 * kPi * 30.0 * n / kRate));
    const double target = core.parameters().remanence * core.parameters().saturation;
    double peak = 0.0;
    for (int n = 0; n < 3 * 48000; ++n)
    {
        core.processSample (0.001 * std::sin (2.0 * kPi * 30.0 * n / kRate));
        if (n > 2 * 48000)
            peak = std::max (peak, std::abs (core.magnetisation()));
    }
    EXPECT_LT (peak, 0.2 * target);
    for (int n = 0; n < 6 * 48000; ++n)
        core.processSample (0.0);
    EXPECT_NEAR (std::abs (core.magnetisation()), target, 1e-3 * target);
}

//==============================================================================
TEST (TransformerCoreLevels, DriveAddsHarmonicsButKeepsTheSmallSignalGain)
{
    for (int model : { 0, 2, 4 })
    {
        double previousH3 = 0.0;
        double smallGain = 0.0;
        for (double drive : { 0.5, 1.0, 2.0, 4.0 })
        {
            auto core = coreOfModel (model, drive);
            const auto small = renderSine (core, 1000.0, 0.01, 0.5, 0.1);
            const double gain = toneAmplitude (small, 1000.0, kRate) / 0.01;
            if (smallGain == 0.0)
                smallGain = gain;
            EXPECT_NEAR (gain / smallGain, 1.0, 0.01) << transformerModelName (model) << " drive " << drive;

            auto loud = coreOfModel (model, drive);
            const auto out = renderSine (loud, 40.0, 1.0, 1.0, 0.5);
            const double h3 = toneAmplitude (out, 120.0, kRate) / toneAmplitude (out, 40.0, kRate);
            EXPECT_GT (h3, previousH3) << transformerModelName (model) << " drive " << drive;
            previousH3 = h3;
        }
    }
}

TEST (TransformerCoreLevels, ASaggingSupplySaturatesSooner)
{
    for (int model : { 0, 1, 4 })
    {
        double previousH3 = 1e9;
        for (double supply : { 0.5, 1.0, 2.0 })
        {
            auto core = coreOfModel (model);
            core.setSupplyFactor (supply);
            const auto out = renderSine (core, 40.0, 1.0, 1.0, 0.5);
            const double h3 = toneAmplitude (out, 120.0, kRate) / toneAmplitude (out, 40.0, kRate);
            EXPECT_LT (h3, previousH3) << transformerModelName (model) << " supply " << supply;
            previousH3 = h3;
        }
    }
}

TEST (TransformerCoreLevels, HeatingLowersTheGainOverSeconds)
{
    // Loss gain 1 - r (fast + w slow): the slow energy follows at 0.05 Hz, so a sustained loud tone
    // loses more after ten seconds than after half a second; without heat loss nothing moves.
    struct Case { int model; double minimumDrop; double maximumDrop; };
    constexpr std::array<Case, 3> cases { { { 2, 0.002, 0.02 }, { 3, 0.0002, 0.002 }, { 7, -3e-4, 3e-4 } } };
    std::array<double, cases.size()> drops {};
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        auto core = coreOfModel (c.model);
        std::vector<double> early, late;
        for (int n = 0; n < 10 * 48000; ++n)
        {
            const double y = core.processSample (1.5 * std::sin (2.0 * kPi * 1000.0 * n / kRate));
            if (n >= 24000 && n < 28800)
                early.push_back (y);
            if (n >= 10 * 48000 - 4800)
                late.push_back (y);
        }
        const double drop = 1.0 - rms (late) / rms (early);
        EXPECT_GE (drop, c.minimumDrop) << transformerModelName (c.model);
        EXPECT_LE (drop, c.maximumDrop) << transformerModelName (c.model);
        drops[i] = drop;
    }
    EXPECT_GT (drops[0], drops[1]); // K1166's heat loss of 0.03 against L1544's 0.005
}

//==============================================================================
TEST (TransformerCoreLifecycle, ConstructedPreparedAtFortyEightKilohertz)
{
    TransformerCore core;
    EXPECT_TRUE (core.isPrepared());
    EXPECT_EQ (core.sampleRate(), 48000.0);
    EXPECT_EQ (core.subSteps(), 4);
    EXPECT_EQ (core.model(), 0);
    EXPECT_EQ (core.spread(), 1.0);
    EXPECT_FALSE (core.isOutputRole());
    EXPECT_EQ (core.parameters().saturation, transformerModelRow (0).saturation);

    core.prepare (800.0, 0);
    EXPECT_EQ (core.sampleRate(), 1000.0);
    EXPECT_EQ (core.subSteps(), 1);
    core.prepare (44100.0, 2);
    EXPECT_EQ (core.sampleRate(), 44100.0);
}

TEST (TransformerCoreLifecycle, ModelChangesResetWhileDrawsAndPreparationsKeepTheState)
{
    auto core = coreOfModel (0);
    renderSine (core, 30.0, 1.0, 0.1, 0.0);
    const double m = core.magnetisation();
    ASSERT_NE (m, 0.0);

    core.drawTolerances (99, kInputTransformerSalt, 0, 1.0);
    EXPECT_EQ (core.magnetisation(), m);
    core.prepare (48000.0, 2);
    EXPECT_EQ (core.magnetisation(), m);

    core.setSupplyFactor (0.7);
    core.setSaturationScale (0.95);
    core.setHighCornerScale (0.5);
    core.setModel (3);
    EXPECT_EQ (core.magnetisation(), 0.0);
    EXPECT_EQ (core.model(), 3);
    // Scales survive model changes and resets.
    EXPECT_EQ (core.supplyFactor(), 0.7);
    EXPECT_EQ (core.saturationScale(), 0.95);
    EXPECT_EQ (core.highCornerScale(), 0.5);
    core.reset();
    EXPECT_EQ (core.supplyFactor(), 0.7);
}

TEST (TransformerCoreLifecycle, RaisingTheRateKeepsTheCoreRunning)
{
    // Half a second at 48 kHz, then the same tone continues at 96 kHz: the magnetisation is kept and
    // the output continues without a jump.
    auto core = coreOfModel (0);
    const double hz = 25.0;
    double last = 0.0;
    for (int n = 0; n < 24000; ++n)
        last = core.processSample (std::sin (2.0 * kPi * hz * n / 48000.0));
    const double m = core.magnetisation();

    core.prepare (96000.0, 4);
    EXPECT_EQ (core.magnetisation(), m);
    EXPECT_EQ (core.sampleRate(), 96000.0);
    double next = 0.0;
    for (int n = 48000; n < 48002; ++n) // the stretch of 1 / 48000 s that one 48 kHz sample covers
        next = core.processSample (std::sin (2.0 * kPi * hz * n / 96000.0));
    EXPECT_LT (std::abs (next - last), 0.02);
}

TEST (TransformerCoreLifecycle, SameSettingsGiveTheSameSamplesAndPairsMatchSingles)
{
    auto a = coreOfModel (1, 1.3);
    auto b = coreOfModel (1, 1.3);
    auto left = coreOfModel (1, 1.3);
    auto right = coreOfModel (4, 0.8);
    auto rightAlone = coreOfModel (4, 0.8);
    for (auto* c : { &a, &b, &left })
        c->drawTolerances (5, kInputTransformerSalt, 0, 0.2);
    for (int n = 0; n < 4800; ++n)
    {
        const double x = 0.8 * std::sin (2.0 * kPi * 60.0 * n / kRate) + 0.2 * std::sin (2.0 * kPi * 5000.0 * n / kRate);
        const double ya = a.processSample (x);
        ASSERT_EQ (ya, b.processSample (x));
        double l = x, r = -x;
        TransformerCore::processPair (left, right, l, r);
        ASSERT_EQ (l, ya);
        ASSERT_EQ (r, rightAlone.processSample (-x));
    }
}

TEST (TransformerMaths, StepFollowsTheLossyFieldEquation)
{
    // The step folds 1 / a and the signs of the loss field into its constants; a lossy core driven
    // up and down must still follow the plain equation He = H + alpha M + extra -
    // (excess sqrt|rate| sign(rate) + eddy rate), M += ((1 - c) dMirr/dH + c dMan/dH) dH.
    JilesAthertonConstants k;
    k.Ms = 1.1;
    k.a = 0.6;
    k.alpha = 0.01;
    k.pinning = 0.05;
    k.reversibility = 0.4;
    k.eddyLoss = 3e-4;
    k.excessLoss = 1e-2;
    k.extraField = 0.02;
    k.dt = 1.0 / 96000.0;
    k.derive();

    JilesAthertonState s;
    double M = 0.0, lastH = 0.0, direction = 1.0, rate = 0.0;
    for (int i = 1; i <= 3000; ++i)
    {
        const double H = 2.5 * std::sin (2.0 * 3.141592653589793 * i / 1000.0) * (1.0 + i / 1500.0);
        jilesAthertonStep (s, k, H);

        const double dH = H - lastH;
        if (std::abs (dH) > 1e-20)
            direction = dH > 0.0 ? 1.0 : -1.0;
        const double sign = rate > 0.0 ? 1.0 : (rate < 0.0 ? -1.0 : 0.0);
        const double He = H + k.alpha * M + k.extraField - (k.excessLoss * std::sqrt (std::abs (rate)) * sign + k.eddyLoss * rate);
        const double y = He / k.a;
        const double L = std::abs (y) < 1e-4 ? y / 3.0 : 1.0 / std::tanh (y) - 1.0 / y;
        const double slope = std::abs (y) < 1e-4 ? 1.0 / 3.0 : 1.0 / (y * y) - 1.0 / (std::sinh (y) * std::sinh (y));
        const double diff = k.Ms * L - M;
        const double irreversible = diff * dH > 0.0 ? diff / (k.pinning * direction - k.alpha * diff) : 0.0;
        const double dM = ((1.0 - k.reversibility) * irreversible + k.reversibility * k.Ms / k.a * slope) * dH;
        rate = dM / k.dt;
        M = std::clamp (M + dM, -k.Ms, k.Ms);
        lastH = H;

        // fastExp (3e-6, which the cancellation in L magnifies) and the series below |y| 0.05 set the
        // tolerance; a lost loss sign or coupling term is off by far more.
        ASSERT_NEAR (s.M, M, 5e-5 * k.Ms) << "step " << i;
        M = s.M; // follow the step's own path, so small differences do not add up
        rate = s.previousRate;
    }
}

//==============================================================================
TEST (TransformerMaths, LangevinDifferenceIsTheAnhystereticGapAsAFraction)
{
    // X / Q must be Ms L(y) - M on every side of the two switches (|y| 0.05 and 18), for either
    // sign, with Q > 0 so that the step's sign tests on X stay those on Man - M.
    for (double y : { -60.0, -18.5, -17.9, -2.0, -0.0501, -0.0499, -1e-3, 0.0, 2e-4, 0.0499, 0.0501, 0.7, 5.0, 17.9, 18.1, 300.0 })
        for (double M : { -0.9, 0.0, 0.3 })
        {
            const double Ms = 1.07;
            const auto d = langevinDifference (y, Ms, M);
            EXPECT_GT (d.Q, 0.0) << y;
            EXPECT_NEAR (d.X / d.Q, langevin (y, Ms, 1.0) - M, 1e-12) << y << " " << M;
            EXPECT_NEAR (d.slope, langevinSlope (y), 1e-12) << y;
        }
}

TEST (TransformerMaths, LaneStepMatchesTheScalarStepToTheBit)
{
    // Two differently set cores stepped as lanes against two scalar steps, through every branch:
    // the series and the closed form of L (mixed between the lanes too), coth's saturation, the
    // rate clamp, the pinning floor (no pinning at all on one lane), relaxation and the M clamp.
    auto constantsOf = [] (double Ms, double a, double alpha, double pinning, double c, double loss) {
        JilesAthertonConstants k;
        k.Ms = Ms;
        k.a = a;
        k.alpha = alpha;
        k.pinning = pinning;
        k.reversibility = c;
        k.eddyLoss = 3e-7 * loss;
        k.excessLoss = 3e-6 * loss;
        k.remanence = 0.0005 * Ms;
        k.dt = 1.0 / 96000.0;
        k.derive();
        return k;
    };
    JilesAthertonConstants kl = constantsOf (1.0, 0.7, 0.0016, 0.041, 0.65, 1.0);
    JilesAthertonConstants kr = constantsOf (1.2, 0.45, 0.0017, 0.0, 0.97, 40.0);
    kr.dt = 1.0 / 1.5e6; // short enough for a full swing to reach the rate clamp
    kr.derive();
    bool sawClamp = false;

    JilesAthertonState sl, sr;
    auto lanes = JilesAthertonLanes::load (sl, sr);
    std::uint64_t random = 0x9e3779b9ULL;
    for (int i = 0; i < 40000; ++i)
    {
        const int phase = i / 4000; // levels from tiny to beyond saturation, and quiet stretches
        const double level = std::array<double, 10> { 0.01, 0.2, 2.0, 30.0, 0.0, 1e-4, 500.0, 0.05, 8.0, 0.0 }[(size_t) phase];
        const double hl = level * std::sin (i * 0.01) + 1e-3 * level * nextBipolar (random);
        const double hr = (phase % 3 == 0 ? 0.02 : level) * std::sin (i * 0.013 + 1.0);
        kl.extraField = 0.001 * std::sin (i * 0.001);
        kr.extraField = -0.002;
        kl.quiet = phase == 4 || phase == 9;
        kr.quiet = phase == 4 || (i % 7) == 0;

        auto k = JilesAthertonLaneConstants::of (kl, kr);
        const Lane2 m = jilesAthertonStep (lanes, k, Lane2 (hl, hr));
        const double ml = jilesAthertonStep (sl, kl, hl);
        const double mr = jilesAthertonStep (sr, kr, hr);
        ASSERT_EQ (m.left(), ml) << "step " << i;
        ASSERT_EQ (m.right(), mr) << "step " << i;

        JilesAthertonState ll, rr;
        lanes.store (ll, rr);
        ASSERT_EQ (ll.previousRate, sl.previousRate) << i;
        ASSERT_EQ (rr.excessField, sr.excessField) << i;
        ASSERT_EQ (rr.relaxationCorrection, sr.relaxationCorrection) << i;
        ASSERT_EQ (ll.relaxationWeight, sl.relaxationWeight) << i;
        sawClamp = sawClamp || std::abs (sr.previousRate) == 1e6;
    }
    EXPECT_TRUE (sawClamp);
}

namespace
{
// A seeded core of a model, role and sub-step count at a low rate (so a second of silence, long
// enough to reach relaxation, stays short).
TransformerCore pairTestCore (int model, bool output, int steps, int channel)
{
    TransformerCore core;
    core.setModel (model);
    core.setRole (output);
    core.prepare (4000.0, steps);
    core.drawTolerances (0x77aa77ULL, output ? kOutputTransformerSalt : kInputTransformerSalt, channel, 3.0);
    return core;
}

// Moves everything a block or a sample may change: drive, supply, bias and the four age scales.
void moveSettings (TransformerCore& core, int n, double sign)
{
    if (n % 500 == 0)
        core.setDrive (0.5 + 1.5 * std::abs (std::sin (n * 0.37 * sign)));
    core.setSupplyFactor (1.0 + 0.3 * std::sin (n * 0.002 * sign));
    core.biasField = 1e-4 * std::sin (n * 0.05);
    if (n % 1000 == 0)
    {
        core.setSaturationScale (1.0 + 0.05 * std::sin (n * sign));
        core.setCoercivityScale (1.0 - 0.04 * std::sin (n * 1.3));
        core.setShapeScale (1.0 + 0.06 * std::cos (n * sign));
        core.setReversibilityScale (1.0 + 0.03 * std::sin (n * 0.7));
    }
}
} // namespace

TEST (TransformerCorePair, LanesMatchTwoScalarCoresToTheBitWhileSettingsMove)
{
    // Every model (and the default row), both roles, the sub-step counts the processor uses and a
    // single one, a quiet and a loud programme with a second of silence in between, and a pair of
    // two different models: the pair must give each core's processSample to the bit, and leave
    // both cores in the same state.
    struct Case
    {
        int leftModel, rightModel;
        bool output;
        int steps;
        double level;
    };
    std::vector<Case> cases;
    for (int model : { 0, 1, 2, 3, 4, 9 })
        for (bool output : { false, true })
            for (double level : { 0.3, 4.0 })
                cases.push_back ({ model, model, output, model % 2 == 0 ? 4 : 2, level });
    cases.push_back ({ 1, 4, true, 1, 2.0 });
    cases.push_back ({ 3, 0, false, 4, 12.0 });

    for (const auto& c : cases)
    {
        auto left = pairTestCore (c.leftModel, c.output, c.steps, 0);
        auto right = pairTestCore (c.rightModel, c.output, c.steps, 1);
        auto leftAlone = left;
        auto rightAlone = right;
        TransformerCore::PairConstants constants;
        TransformerCore::PairState state; // held across the run, as a stage holds it
        ASSERT_TRUE (TransformerCore::canPair (left, right));
        state.load (left, right);

        for (int n = 0; n < 12000; ++n)
        {
            const bool silent = n >= 4000 && n < 8000;
            const double x = silent ? 0.0 : c.level * (std::sin (n * 0.09) + 0.3 * std::sin (n * 1.9));
            for (auto* core : { &left, &leftAlone })
                moveSettings (*core, n, 1.0);
            for (auto* core : { &right, &rightAlone })
                moveSettings (*core, n, -1.0);

            double l = x, r = -0.8 * x;
            TransformerCore::processPair (left, right, constants, state, l, r);
            const double expectedLeft = leftAlone.processSample (x);
            const double expectedRight = rightAlone.processSample (-0.8 * x);
            ASSERT_EQ (l, expectedLeft) << "models " << c.leftModel << "/" << c.rightModel << " output " << c.output
                                        << " level " << c.level << " sample " << n;
            ASSERT_EQ (r, expectedRight) << "models " << c.leftModel << "/" << c.rightModel << " output " << c.output
                                         << " level " << c.level << " sample " << n;
            ASSERT_EQ (left.magnetisation(), leftAlone.magnetisation());
            ASSERT_EQ (right.magnetisation(), rightAlone.magnetisation());
        }

        // Handed back, the state carries on in the scalar cores as if they had run alone.
        state.store (left, right);
        for (int n = 0; n < 200; ++n)
        {
            const double x = c.level * std::sin (n * 0.3);
            ASSERT_EQ (left.processSample (x), leftAlone.processSample (x));
            ASSERT_EQ (right.processSample (x), rightAlone.processSample (x));
        }
    }
}

TEST (TransformerCorePair, CoresThatCannotShareLanesRunOneAfterTheOther)
{
    // Different sub-step counts or roles cannot run as lanes; the pair must still give each core's
    // own result.
    for (bool roles : { false, true })
    {
        auto left = pairTestCore (0, false, 4, 0);
        auto right = pairTestCore (2, roles, roles ? 4 : 2, 1);
        auto leftAlone = left;
        auto rightAlone = right;
        for (int n = 0; n < 2000; ++n)
        {
            const double x = 0.7 * std::sin (n * 0.05);
            double l = x, r = x;
            TransformerCore::processPair (left, right, l, r);
            ASSERT_EQ (l, leftAlone.processSample (x));
            ASSERT_EQ (r, rightAlone.processSample (x));
        }
    }
}
