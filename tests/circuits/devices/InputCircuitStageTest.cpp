// Checks the input circuit stage: gains and ceilings per circuit, the coupling leakage, DC offsets, noise levels and streams, the "Amok" gate, supply drive, currents, drift, silence hold and the buffer entries.

#include "circuits/context/DriftGenerator.h"
#include "circuits/devices/InputCircuitStage.h"
#include "circuits/context/SupplyRailModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace velmar::circuits;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kFourKT300 = 1.6567788e-20;

// A stage with its current trace attached, as the processor attaches its work buffers.
struct TracedStage : InputCircuitStage
{
    std::vector<double> current = std::vector<double> (1 << 14), signedCurrent = std::vector<double> (1 << 14);
    TracedStage() { setCurrentTrace (current.data(), signedCurrent.data(), (int) current.size()); }
};

using StagePtr = std::unique_ptr<TracedStage>;

StagePtr makeStage (int circuit, bool noise = false, std::uint64_t seed = 0x5EEDULL, double spread = 0.0)
{
    auto stage = std::make_unique<TracedStage>();
    stage->setCircuit (circuit);
    stage->setSeed (seed, spread);
    stage->setTransistorNoise (noise);
    stage->setTriodeNoise (noise);
    stage->prepare (kRate, 4096);
    stage->reset();
    return stage;
}

void render (InputCircuitStage& stage, std::vector<double>& left, std::vector<double>& right, int block = 512)
{
    const int n = static_cast<int> (left.size());
    for (int p = 0; p < n; p += block)
        stage.processBlock (left.data() + p, right.data() + p, std::min (block, n - p));
}

std::vector<double> sine (int n, double hz, double amplitude)
{
    std::vector<double> x (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t> (i)] = amplitude * std::sin (2.0 * kPi * hz * i / kRate);
    return x;
}

// Amplitude of hz in x[from, from + length) relative to the input amplitude (whole cycles only).
double toneGain (const std::vector<double>& x, int from, int length, double hz, double amplitude)
{
    double s = 0.0, c = 0.0;
    for (int i = from; i < from + length; ++i)
    {
        s += x[static_cast<std::size_t> (i)] * std::sin (2.0 * kPi * hz * i / kRate);
        c += x[static_cast<std::size_t> (i)] * std::cos (2.0 * kPi * hz * i / kRate);
    }
    return 2.0 * std::hypot (s, c) / length / amplitude;
}

// 1 kHz gain measured over the second of two seconds.
double sineGain (InputCircuitStage& stage, double amplitude, double hz = 1000.0)
{
    auto left = sine (96000, hz, amplitude), right = left;
    render (stage, left, right);
    return toneGain (left, 48000, 48000, hz, amplitude);
}

double rmsAround (const std::vector<double>& x, int from, double centre)
{
    double sum = 0.0;
    for (std::size_t i = static_cast<std::size_t> (from); i < x.size(); ++i)
        sum += (x[i] - centre) * (x[i] - centre);
    return std::sqrt (sum / static_cast<double> (x.size() - static_cast<std::size_t> (from)));
}

// The small-signal gain a circuit's devices give, from their own figures: the transistor circuits
// drive the device at half gain (100 % amount) and trim it by 0.956; "Amok" scales the triode by 11.4.
double expectedSmallSignalGain (const InputCircuitStage& stage)
{
    if (stage.isTriodeMode())
    {
        const TriodeStage& t = stage.triode (0);
        const double gm = TriodeStage::transconductance (t.params(), t.quiescentPlateVoltage());
        return 11.4 * stage.getCircuitGain() * gm * t.params().inputScale / t.params().outputNorm;
    }
    const TransistorParams& p = stage.transistor (0).params();
    return 0.5 * p.inputScale * TransistorStage::smallSignalGain (p) / p.outputNorm * 0.956;
}

// RMS of the pink filter fed with the stage's Gaussian deviates (standard deviation 1/sqrt3).
double pinkRms (double amount)
{
    GaussianNoise g;
    g.reseed (0x1234);
    PinkNoiseFilter pink;
    pink.setAmount (amount);
    double sum = 0.0;
    const int n = 400000;
    for (int i = 0; i < n; ++i)
    {
        const double v = pink.process (g.next());
        if (i >= 10000)
            sum += v * v;
    }
    return std::sqrt (sum / (n - 10000));
}

double db (double x) { return 20.0 * std::log10 (x); }

struct CircuitFigures { int circuit; double dcOffset; double noiseResistor; double baseCurrent; };
constexpr std::array<CircuitFigures, 4> kCircuits { { { 0, 2e-6, 195.0, 0.02 },
                                                      { 1, 200e-6, 395.0, 0.02 },
                                                      { 2, 800e-6, 91000.0, 0.04 },
                                                      { 3, 5e-6, 78.0, 0.02 } } };
} // namespace

//==============================================================================
TEST (InputCircuitStage, SmallSignalGainPerCircuit)
{
    struct Case { int circuit; double amplitude; };
    // "SLL" and "APY" above their low-level dips; the others at a small level.
    for (const Case c : { Case { 0, 0.3 }, Case { 1, 0.01 }, Case { 2, 0.01 }, Case { 3, 0.3 } })
    {
        auto stage = makeStage (c.circuit);
        const double expected = expectedSmallSignalGain (*stage);
        EXPECT_NEAR (sineGain (*stage, c.amplitude), expected, expected * 0.005) << "circuit " << c.circuit;
        EXPECT_NEAR (db (expected), 0.0, 1.5); // the calibration gains keep every circuit near unity
    }
}

TEST (InputCircuitStage, SllHasALowLevelGainDip)
{
    auto quiet = makeStage (0), loud = makeStage (0);
    const double ratio = sineGain (*quiet, 0.001) / sineGain (*loud, 0.3);
    EXPECT_GT (ratio, 0.965);
    EXPECT_LT (ratio, 0.985);

    auto nevyQuiet = makeStage (1), nevyLoud = makeStage (1);
    EXPECT_NEAR (sineGain (*nevyQuiet, 0.001) / sineGain (*nevyLoud, 0.3), 1.0, 0.002);
}

TEST (InputCircuitStage, LargeSignalCeilingsPerCircuit)
{
    // The transistors' soft limit (2) times the 0.956 trim and the +3 dB output calibration.
    const double transistorCeiling = 2.0 * 0.956 * kInvGainMinus3dB;
    for (int circuit : { 0, 1, 3 })
    {
        auto stage = makeStage (circuit);
        auto left = sine (48000, 1000.0, 20.0), right = left;
        render (*stage, left, right);
        double peak = 0.0;
        for (std::size_t i = 24000; i < left.size(); ++i)
            peak = std::max (peak, std::abs (left[i]));
        EXPECT_NEAR (peak, transistorCeiling, transistorCeiling * 0.04) << "circuit " << circuit;
    }

    // "Amok": the plate swing bounds the triode long before the -2 tanh(t / 2) output would.
    auto amok = makeStage (2);
    const double smallGain = sineGain (*amok, 0.01);
    auto big = makeStage (2);
    auto left = sine (48000, 1000.0, 8.0), right = left;
    render (*big, left, right);
    double peak = 0.0;
    for (std::size_t i = 24000; i < left.size(); ++i)
        peak = std::max (peak, std::abs (left[i]));
    EXPECT_LT (peak, 2.0 * kInvGainMinus5dB);
    EXPECT_GT (peak, 1.0);
    EXPECT_LT (toneGain (left, 24000, 24000, 1000.0, 8.0), smallGain * 0.3); // more than 10 dB of compression
}

// The coupling high-pass lets a little of what it removes leak back, 0.6 through a 0.5 s follower
// and 0.4 through a 5 s one. A step into the circuit reaches the coupling as the devices' 20 Hz
// coupled pulse, so the leaked part (the output with the leakage minus the output without it) is
// the impulse response of that pulse through the coupling's low part and each follower:
// 0.6 f(tau_t, tau_c, 0.5 s) + 0.4 f(tau_t, tau_c, 5 s), where f of one-pole time constants tau_j
// is sum_j tau_j^(N-2) / prod_(k != j) (tau_j - tau_k) x exp(-t / tau_j). Its time course, relative
// to its value at 0.25 s, tells the two weights and time constants apart.
TEST (InputCircuitStage, CouplingLeakageFollowsItsFastAndSlowFollowers)
{
    auto chain = [] (const std::vector<double>& taus, double t) {
        const double n = static_cast<double> (taus.size());
        double f = 0.0;
        for (std::size_t j = 0; j < taus.size(); ++j)
        {
            double denominator = 1.0;
            for (std::size_t k = 0; k < taus.size(); ++k)
                if (k != j)
                    denominator *= taus[j] - taus[k];
            f += std::pow (taus[j], n - 2.0) / denominator * std::exp (-t / taus[j]);
        }
        return f;
    };

    struct Case { int circuit; double couplingHz; };
    constexpr std::array<Case, 3> cases { { { 0, 0.3 }, { 1, 7.2 }, { 3, 0.5 } } };
    const double tauDevice = 1.0 / (2.0 * kPi * 20.0);
    for (const auto& c : cases)
    {
        const double tauCoupling = 1.0 / (2.0 * kPi * c.couplingHz);
        auto leaked = [&] (double t) {
            return 0.6 * chain ({ tauDevice, tauCoupling, 0.5 }, t) + 0.4 * chain ({ tauDevice, tauCoupling, 5.0 }, t);
        };

        auto withLeak = makeStage (c.circuit), withoutLeak = makeStage (c.circuit);
        withoutLeak->ageLeak = 0.0;
        std::vector<double> l1 (static_cast<std::size_t> (4.5 * kRate), 0.05), r1 = l1, l0 = l1, r0 = l1;
        render (*withLeak, l1, r1);
        render (*withoutLeak, l0, r0);
        auto measured = [&] (double t) { const auto i = static_cast<std::size_t> (t * kRate); return l1[i] - l0[i]; };

        ASSERT_NE (measured (0.25), 0.0) << c.circuit;
        for (const double t : { 0.5, 1.0, 2.0, 3.0, 4.0 })
            EXPECT_NEAR (measured (t) / measured (0.25), leaked (t) / leaked (0.25), 0.005 * leaked (t) / leaked (0.25))
                << "circuit " << c.circuit << " at " << t << " s";
    }
}

TEST (InputCircuitStage, DcOffsetPerCircuitFadesInOverFiveMilliseconds)
{
    for (const CircuitFigures& c : kCircuits)
    {
        auto stage = makeStage (c.circuit);
        std::vector<double> left (4800, 0.0), right (4800, 0.0);
        render (*stage, left, right);
        EXPECT_TRUE (stage->isHolding()); // digital silence from the start holds at once
        EXPECT_NEAR (left[119], 0.5 * c.dcOffset, c.dcOffset * 1e-9) << "circuit " << c.circuit;
        for (std::size_t i = 240; i < left.size(); ++i)
        {
            ASSERT_DOUBLE_EQ (left[i], c.dcOffset) << "circuit " << c.circuit;
            ASSERT_DOUBLE_EQ (right[i], c.dcOffset);
        }
    }
}

TEST (InputCircuitStage, ResistorNoiseIsThermalNoiseReferredThroughTheDevice)
{
    for (const CircuitFigures& c : kCircuits)
    {
        auto stage = makeStage (c.circuit, true);
        stage->deviceNoise = false;
        std::vector<double> left (96000, 0.0), right (96000, 0.0);
        render (*stage, left, right);

        // sqrt(4kTRB) over the Nyquist band, turned into output units by the device: through the
        // degenerated emitter (re + Re) for the transistors, through gm for the triode.
        const double vR = std::sqrt (kFourKT300 * c.noiseResistor * 0.5 * kRate);
        double expected;
        if (stage->isTriodeMode())
        {
            const TriodeStage& t = stage->triode (0);
            const double gm = TriodeStage::transconductance (t.params(), t.quiescentPlateVoltage());
            expected = gm * vR / t.params().outputNorm * kInvGainMinus5dB * 11.4;
        }
        else
        {
            const TransistorParams& p = stage->transistor (0).params();
            expected = vR / (p.Vt / (p.Ic * 0.001) + p.Re) / p.outputNorm * kInvGainMinus3dB * 0.956;
        }
        EXPECT_NEAR (rmsAround (left, 4800, c.dcOffset), expected, expected * 0.02) << "circuit " << c.circuit;
        EXPECT_NEAR (rmsAround (right, 4800, c.dcOffset), expected, expected * 0.02) << "circuit " << c.circuit;
    }
}

TEST (InputCircuitStage, DeviceNoiseIsTheDevicesPinkShotNoise)
{
    const double transistorPink = pinkRms (0.6), triodePink = pinkRms (0.9);
    for (const CircuitFigures& c : kCircuits)
    {
        auto stage = makeStage (c.circuit, true);
        stage->resistorNoise = false;
        std::vector<double> left (192000, 0.0), right (192000, 0.0);
        render (*stage, left, right);

        const double expected = stage->isTriodeMode()
                                    ? 11.4 * kInvGainMinus5dB * 2.732411252557 * stage->triode (0).noiseAmplitude() * triodePink
                                    : 0.956 * kInvGainMinus3dB * 1.864814134342 * stage->transistor (0).noiseAmplitude() * transistorPink;
        EXPECT_NEAR (rmsAround (left, 9600, c.dcOffset), expected, expected * 0.05) << "circuit " << c.circuit;
    }
}

TEST (InputCircuitStage, NoiseLevelDoesNotDependOnTheDecimation)
{
    // With decimation n the noise comes on every n-th sample, n times larger over a band 1/n as wide.
    for (int circuit : { 0, 2 })
    {
        auto plain = makeStage (circuit, true);
        auto decimated = makeStage (circuit, true);
        decimated->setNoiseDecimation (4);
        EXPECT_EQ (decimated->effectiveNoiseDecimation(), 4);
        const double offset = kCircuits[static_cast<std::size_t> (circuit)].dcOffset;

        std::vector<double> l1 (96000, 0.0), r1 (96000, 0.0), l2 (96000, 0.0), r2 (96000, 0.0);
        render (*plain, l1, r1);
        render (*decimated, l2, r2);
        EXPECT_NEAR (rmsAround (l2, 4800, offset) / rmsAround (l1, 4800, offset), 1.0, 0.05) << "circuit " << circuit;
        for (std::size_t i = 4801; i < 4900; i += 4) // the samples between the noise samples
            for (std::size_t j = i; j < i + 3; ++j)
                ASSERT_DOUBLE_EQ (l2[j], offset) << j;
    }
}

TEST (InputCircuitStage, NoiseStreamsAdvanceWhetherNoiseIsOnOrOff)
{
    for (int circuit : { 0, 1, 2, 3 })
    {
        auto switched = makeStage (circuit, false, 77);
        auto always = makeStage (circuit, true, 77);
        auto l1 = sine (9600, 300.0, 0.2), r1 = l1, l2 = l1, r2 = l1;
        render (*switched, l1, r1);
        render (*always, l2, r2);
        switched->setTransistorNoise (true);
        switched->setTriodeNoise (true);
        auto l3 = sine (9600, 300.0, 0.2), r3 = l3, l4 = l3, r4 = l3;
        render (*switched, l3, r3);
        render (*always, l4, r4);
        for (std::size_t i = 0; i < l3.size(); ++i)
        {
            ASSERT_EQ (l3[i], l4[i]) << "circuit " << circuit << " sample " << i;
            ASSERT_EQ (r3[i], r4[i]);
        }
        EXPECT_NE (l1, l2); // the noise really was off in the first half
    }
}

TEST (InputCircuitStage, SeededDeterminism)
{
    for (int circuit : { 0, 1, 2, 3 })
    {
        auto a = makeStage (circuit, true, 0xABCDEF, 0.2);
        auto b = makeStage (circuit, true, 0xABCDEF, 0.2);
        auto c = makeStage (circuit, true, 0xABCDEE, 0.2);
        auto la = sine (12000, 440.0, 0.5), ra = sine (12000, 660.0, 0.5);
        auto lb = la, rb = ra, lc = la, rc = ra;
        render (*a, la, ra);
        render (*b, lb, rb);
        render (*c, lc, rc);
        EXPECT_EQ (la, lb) << "circuit " << circuit;
        EXPECT_EQ (ra, rb) << "circuit " << circuit;
        EXPECT_NE (la, lc) << "circuit " << circuit;
        EXPECT_NE (la, ra);
    }
}

TEST (InputCircuitStage, AmokGateDipsQuietSignalsToThirtyPercent)
{
    // Below 1e-4 peak the gate closes to 0.3; the transistor circuits have no gate.
    struct Case { int circuit; double expectedRatio; };
    for (const Case c : { Case { 2, 0.3 }, Case { 1, 1.0 } })
    {
        auto quiet = makeStage (c.circuit), loud = makeStage (c.circuit);
        const double ratio = sineGain (*quiet, 5e-5) / sineGain (*loud, 5e-3);
        EXPECT_NEAR (ratio, c.expectedRatio, c.expectedRatio * 0.01) << "circuit " << c.circuit;
    }
}

TEST (InputCircuitStage, AmokGateOpensIn1Point8MsAndClosesIn200Ms)
{
    auto stage = makeStage (2);
    std::vector<double> left (20000, 0.0), right (20000, 0.0);
    left[0] = 2e-4; // one sample above the threshold; the peak follower holds it for ln 2 / 4 s
    int opened = -1;
    for (int i = 0; i < 200; ++i)
    {
        stage->processBlock (left.data() + i, right.data() + i, 1);
        if (opened < 0 && stage->gateLevel() >= 1.0)
            opened = i;
    }
    EXPECT_EQ (opened, 86); // 87 steps of 1 / (0.0018 x 48000)

    const int closing = static_cast<int> (std::log (2.0) * kRate / 4.0); // the peak falls below 1e-4
    std::vector<double> zerosLeft (9600, 0.0), zerosRight (9600, 0.0);
    stage->processBlock (zerosLeft.data(), zerosRight.data(), closing + 1 - 200);
    EXPECT_EQ (stage->gateLevel(), 1.0);
    std::fill (zerosLeft.begin(), zerosLeft.end(), 0.0);
    std::fill (zerosRight.begin(), zerosRight.end(), 0.0);
    stage->processBlock (zerosLeft.data(), zerosRight.data(), 9600);
    EXPECT_NEAR (stage->gateLevel(), std::exp (-1.0), 1e-3);
}

TEST (InputCircuitStage, SupplySagRaisesTheDrive)
{
    for (int circuit : { 1, 2 })
    {
        SupplyRailModel rail;
        rail.setCircuit (circuit);
        rail.prepare (kRate);
        rail.reset();
        for (int i = 0; i < 9600; ++i) // a heavy load sags the rail
        {
            rail.addLoad (circuit == 1 ? 1.5 : 2.0);
            rail.processSample();
        }
        const double g = (rail.positiveRail() / rail.positiveNominal() - 1.0) * 25.0;
        ASSERT_LT (g, -0.2);
        const double E = 0.2 / (std::exp (2.0 * g) + 1.0) + 0.9;
        const double F = 0.1 / (std::exp (2.0 * g) + 1.0) + 0.95;

        auto loose = makeStage (circuit), sagged = makeStage (circuit);
        sagged->rail = &rail;
        const double ratio = sineGain (*sagged, 0.005) / sineGain (*loose, 0.005);
        EXPECT_NEAR (sagged->supplyDriveFactor(), E, 1e-6);
        EXPECT_NEAR (sagged->supplyCurveFactor(), F, 1e-6);
        EXPECT_NEAR (ratio, E, 0.003) << "circuit " << circuit;
        EXPECT_EQ (loose->supplyDriveFactor(), 1.0); // no rail: no supply dependence
    }
}

TEST (InputCircuitStage, SmoothSupplyGlidesTheDriveAcrossTheBlock)
{
    for (bool smooth : { false, true })
    {
        SupplyRailModel rail;
        rail.setCircuit (1);
        rail.prepare (kRate);
        rail.reset();
        auto stage = makeStage (1);
        stage->rail = &rail;
        stage->smoothSupply = smooth;

        auto l1 = sine (48000, 1000.0, 0.005), r1 = l1;
        render (*stage, l1, r1, 4800);
        const double oldGain = toneGain (l1, 43200, 4800, 1000.0, 0.005);
        const double oldDrive = stage->supplyDriveFactor();

        for (int i = 0; i < 9600; ++i)
        {
            rail.addLoad (1.5);
            rail.processSample();
        }
        auto l2 = sine (4800, 1000.0, 0.005), r2 = l2;
        render (*stage, l2, r2, 4800);
        const double first = toneGain (l2, 0, 480, 1000.0, 0.005);
        const double newGain = oldGain * stage->supplyDriveFactor() / oldDrive;
        const double step = newGain - oldGain;
        ASSERT_GT (step, 0.01 * oldGain);
        if (smooth)
            EXPECT_LT (std::abs (first - oldGain), 0.2 * step);
        else
            EXPECT_LT (std::abs (first - newGain), 0.2 * step);
        EXPECT_LT (std::abs (toneGain (l2, 4320, 480, 1000.0, 0.005) - newGain), 0.2 * step);
    }
}

TEST (InputCircuitStage, CurrentDrawFollowsTheInputPerSample)
{
    for (const CircuitFigures& c : kCircuits)
    {
        auto stage = makeStage (c.circuit);
        auto left = sine (1500, 500.0, 0.7), right = sine (1500, 700.0, 0.4);
        const auto inLeft = left, inRight = right;
        stage->processBlock (left.data(), right.data(), 1500);
        ASSERT_EQ (stage->currentSamples(), 1500);
        for (std::size_t i = 0; i < inLeft.size(); ++i)
        {
            ASSERT_NEAR (stage->currentDraw()[i], (std::abs (inLeft[i]) + std::abs (inRight[i])) * 0.03 + c.baseCurrent, 1e-15);
            ASSERT_NEAR (stage->signedCurrentDraw()[i], (inLeft[i] + inRight[i]) * 0.03, 1e-15);
        }

        // Switched off, the ramp takes the current down to nothing with it.
        stage->setEnabled (false);
        std::vector<double> l (2000, 0.3), r (2000, 0.3);
        stage->processBlock (l.data(), r.data(), 2000);
        EXPECT_EQ (stage->currentDraw()[1999], 0.0);
        EXPECT_EQ (stage->signedCurrentDraw()[1999], 0.0);
        EXPECT_EQ (l[1999], 0.3); // dry
        EXPECT_GT (stage->currentDraw()[10], c.baseCurrent * 0.5);
    }
}

TEST (InputCircuitStage, StageLeavesTheRailToTheProcessor)
{
    // The processor adds the currents per sample; the stage itself only reads the rail.
    SupplyRailModel rail;
    rail.prepare (kRate);
    SupplyRailModel untouched = rail;
    auto stage = makeStage (0);
    stage->rail = &rail;
    auto left = sine (4800, 200.0, 0.9), right = left;
    render (*stage, left, right);
    rail.processSample();
    untouched.processSample();
    EXPECT_EQ (rail.positiveRail(), untouched.positiveRail());
    EXPECT_EQ (rail.smoothedLoad(), untouched.smoothedLoad());
}

TEST (InputCircuitStage, SilenceHoldStartsAfterAQuarterSecondOfZeros)
{
    auto stage = makeStage (1);
    auto tone = sine (2048, 1000.0, 0.5), toneRight = tone;
    render (*stage, tone, toneRight);
    EXPECT_FALSE (stage->isHolding());

    int firstHold = -1;
    std::vector<double> left (512, 0.0), right (512, 0.0);
    for (int block = 1; block <= 40 && firstHold < 0; ++block)
    {
        std::fill (left.begin(), left.end(), 0.0);
        std::fill (right.begin(), right.end(), 0.0);
        stage->processBlock (left.data(), right.data(), 512);
        if (stage->isHolding())
            firstHold = block;
    }
    EXPECT_EQ (firstHold, 12000 / 512 + 2); // 24 blocks count 12288 >= 12000 zeros, the 25th holds

    // The first non-zero sample resumes the devices.
    std::fill (left.begin(), left.end(), 0.0);
    std::fill (right.begin(), right.end(), 0.0);
    left[100] = 1e-3;
    stage->processBlock (left.data(), right.data(), 512);
    EXPECT_FALSE (stage->isHolding());
}

TEST (InputCircuitStage, DriftInterpolationSurvivesOneSampleBlocks)
{
    // Over n - 1 steps a one-sample block would divide by zero; it takes the block-start value.
    DriftGenerator drift;
    drift.setSeed (0xD71F7);
    drift.prepare (kRate);
    drift.advance (static_cast<int> (7.5 * kRate));
    drift.advanceThermalLoad (1.0, static_cast<int> (60.0 * kRate));
    ASSERT_NE (drift.driftValue (0, 0), 0.0);

    for (const CircuitFigures& c : kCircuits)
    {
        auto stage = makeStage (c.circuit);
        stage->drift = &drift;
        std::vector<double> left (400, 0.0), right (400, 0.0);
        for (int i = 0; i < 400; ++i)
            stage->processBlock (left.data() + i, right.data() + i, 1);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double y = (ch == 0 ? left : right)[399];
            ASSERT_TRUE (std::isfinite (y));
            EXPECT_DOUBLE_EQ (y, c.dcOffset * (1.0 + 0.1 * drift.driftValue (ch, 0))) << "circuit " << c.circuit;
        }
    }
}

TEST (InputCircuitStage, HeatShiftsTheTransistorBiasAndTheTriodeEmission)
{
    DriftGenerator drift;
    drift.prepare (kRate);
    drift.advance (static_cast<int> (kRate)); // warmed up
    drift.advanceThermalLoad (2.0, static_cast<int> (100.0 * kRate));
    auto stage = makeStage (2);
    stage->drift = &drift;
    stage->ageDrift = 1.3;
    stage->ageHeater = 0.96;
    auto left = sine (512, 1000.0, 0.1), right = left;
    stage->processBlock (left.data(), right.data(), 512);

    const double heat = drift.warmUpEnvelope() * drift.thermalLoad() * 1.3;
    EXPECT_GT (heat, 2.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (stage->transistor (ch).biasOffset(), -0.00026 * heat, 1e-15);
        EXPECT_NEAR (stage->triode (ch).emission(), (1.0 - 0.01 * heat) * 0.96, 1e-15);
    }
}

TEST (InputCircuitStage, AmokVarnexModeSetsGainAndSlewRate)
{
    struct Case { int circuit; int mode; double gain; double slewRate; };
    constexpr std::array<Case, 6> cases { { { 2, 0, 1.0, 1.5e6 }, { 2, 1, 1.0, 1.5e6 }, { 2, 2, 0.9885530946569389, 1.5e6 },
                                            { 0, 2, 1.0, 12e6 }, { 1, 2, 1.0, 3e6 }, { 3, 2, 1.0, 30e6 } } };
    for (const Case& c : cases)
    {
        // Either order: mode first or circuit first.
        auto a = makeStage (c.circuit);
        a->setVarnexMode (c.mode);
        EXPECT_EQ (a->getCircuitGain(), c.gain);
        auto b = makeStage (0);
        b->setVarnexMode (c.mode);
        b->setCircuit (c.circuit);
        EXPECT_EQ (b->getCircuitGain(), c.gain);
        EXPECT_EQ (b->getSlewRate(), c.slewRate);
    }
}

TEST (InputCircuitStage, SettersClamp)
{
    auto stage = makeStage (0);
    stage->setAmount (300.0);
    EXPECT_EQ (stage->getAmount(), 200.0);
    stage->setAmount (-5.0);
    EXPECT_EQ (stage->getAmount(), 0.0);
    stage->setVarnexMode (5);
    EXPECT_EQ (stage->getVarnexMode(), 2);
    stage->setVarnexMode (-1);
    EXPECT_EQ (stage->getVarnexMode(), 0);

    // An out-of-range circuit index is clamped like the others, never read past the table.
    stage->setCircuit (7);
    EXPECT_EQ (stage->getCircuit(), 3);
    stage->setCircuit (-1);
    EXPECT_EQ (stage->getCircuit(), 0);
    EXPECT_FALSE (stage->isTriodeMode());

    stage->prepare (800.0, 0);
    EXPECT_EQ (stage->sampleRate(), 1000.0);
    EXPECT_EQ (stage->maximumBlockSize(), 1);
    stage->prepare (kRate, 1 << 20);
    EXPECT_EQ (stage->maximumBlockSize(), 1 << 20);
}

TEST (InputCircuitStage, FloatAndDoubleEntriesGiveTheSameResult)
{
    // The float entry converts sample by sample and cuts the same chunks, so it rounds the double
    // result and nothing else; a block longer than the maximum runs as chunks in both.
    for (int channels : { 1, 2 })
        for (int circuit : { 0, 2 })
        {
            auto viaDouble = makeStage (circuit, true, 3);
            auto viaFloat = makeStage (circuit, true, 3);
            viaDouble->prepare (kRate, 256);
            viaFloat->prepare (kRate, 256);

            const int n = 1000;
            std::vector<float> fl (n), fr (n);
            std::uint64_t noise = 17;
            for (int i = 0; i < n; ++i)
            {
                fl[static_cast<std::size_t> (i)] = static_cast<float> (0.4 * nextBipolar (noise));
                fr[static_cast<std::size_t> (i)] = static_cast<float> (0.4 * nextBipolar (noise));
            }
            std::vector<double> dl (fl.begin(), fl.end()), dr (fr.begin(), fr.end());
            float* fch[] = { fl.data(), fr.data() };
            double* dch[] = { dl.data(), dr.data() };
            viaFloat->processFloatBuffers (fch, channels, n);
            viaDouble->processBuffers (dch, channels, n);
            for (int i = 0; i < n; ++i)
            {
                const auto k = static_cast<std::size_t> (i);
                ASSERT_EQ (fl[k], static_cast<float> (dl[k])) << channels << " channels, circuit " << circuit;
                if (channels == 2)
                {
                    ASSERT_EQ (fr[k], static_cast<float> (dr[k]));
                }
                ASSERT_EQ (viaFloat->currentDraw()[k], viaDouble->currentDraw()[k]);
            }
        }
}

TEST (InputCircuitStage, MonoRunsTheChannelWithItself)
{
    auto mono = makeStage (1, true, 9), stereo = makeStage (1, true, 9);
    auto monoData = sine (3000, 250.0, 0.6), left = monoData, right = monoData;
    double* monoChannels[] = { monoData.data() };
    mono->processBuffers (monoChannels, 1, 3000);
    double* stereoChannels[] = { left.data(), right.data() };
    stereo->processBuffers (stereoChannels, 2, 3000);
    EXPECT_EQ (monoData, left);

    double* withNullRight[] = { monoData.data(), nullptr };
    mono->processBuffers (withNullRight, 2, 3000); // a null second channel is mono too
    mono->processBuffers (nullptr, 2, 100);
    mono->processBuffers (monoChannels, 0, 100);
}

TEST (InputCircuitStage, ShadowCopyContinuesExactly)
{
    auto live = makeStage (2, true, 0x51AD0, 0.2);
    auto left = sine (5000, 800.0, 0.8), right = sine (5000, 300.0, 0.5);
    render (*live, left, right);

    auto shadow = std::make_unique<TracedStage>();
    shadow->copyStateFrom (*live);
    auto l1 = sine (5000, 500.0, 0.3), r1 = sine (5000, 900.0, 0.3), l2 = l1, r2 = r1;
    render (*live, l1, r1);
    render (*shadow, l2, r2);
    EXPECT_EQ (l1, l2);
    EXPECT_EQ (r1, r2);
    ASSERT_EQ (live->currentSamples(), shadow->currentSamples());
    for (std::size_t i = 0; i < static_cast<std::size_t> (live->currentSamples()); ++i)
        ASSERT_EQ (live->currentDraw()[i], shadow->currentDraw()[i]);
}

TEST (InputCircuitStage, ApyDipDeepensWithTheFixedTransformersMagnetisation)
{
    // The dip's depth is 0.02 x ageGain x (1 + 400 x the smoothed ratio): a ratio of 1/400 doubles
    // it; an age gain of 0 takes it out and gives the reference.
    const double amplitude = 0.02; // the device output swings around the dip at 0.014
    auto undipped = makeStage (3), plain = makeStage (3), magnetised = makeStage (3);
    undipped->ageGain = 0.0;
    magnetised->smoothedMagnetisationRatio = 1.0 / 400.0;
    const double full = sineGain (*undipped, amplitude);
    const double loss = 1.0 - sineGain (*plain, amplitude) / full;
    const double doubled = 1.0 - sineGain (*magnetised, amplitude) / full;
    EXPECT_GT (loss, 0.002);
    EXPECT_NEAR (doubled / loss, 2.0, 0.05);

    auto reference = makeStage (1);

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        reference->prepare (rate, 512);
        EXPECT_NEAR (reference->ratioSmoothingCoefficient(), 1.0 - std::exp (-25.0 * 1024.0 / rate), 1e-15);
        EXPECT_NEAR (reference->ratioSmoothingLog(), -25600.0 / rate, 1e-15);
    }
}

TEST (InputCircuitStage, TolerancesAreDrawnPerChannelWithHalfBetaForApy)
{
    auto sll = makeStage (0, false, 0xBEEF, 0.2), apy = makeStage (3, false, 0xBEEF, 0.2);
    const double nominalBeta = TransistorParams::forType (0).beta;
    EXPECT_NE (sll->transistor (0).params().beta, sll->transistor (1).params().beta);
    EXPECT_EQ (apy->transistor (0).betaDrawFactor, 0.5);
    const double sllShift = sll->transistor (0).params().beta - nominalBeta;
    const double apyShift = apy->transistor (0).params().beta - nominalBeta;
    EXPECT_NEAR (apyShift, 0.5 * sllShift, 1e-9); // at most 112 either way: never at the 330..700 clamp
    EXPECT_NE (sll->triode (0).params().mu, TriodeParams::forType (0).mu); // the triodes are drawn too
}

TEST (InputCircuitStage, LaneKernelGivesTheScalarReferenceToTheBit)
{
    // The two-lane kernel against the one-channel-at-a-time reference over a long run: bright and
    // overdriven programme, digital silence long enough to hold, one-sample, odd and over-long
    // blocks, mono and float calls, and every setting the processor moves between blocks (supply
    // sag and its smoothing, drift and heat, noise switches, amount, enable, age, magnetisation,
    // Varnex mode, a circuit switch). Outputs and current traces must agree bit for bit.
    for (int circuit : { 0, 1, 2, 3 })
    {
        SupplyRailModel rail;
        rail.setCircuit (circuit);
        rail.prepare (96000.0);
        DriftGenerator drift;
        drift.setSeed (0xD21F7ULL);
        drift.prepare (96000.0);

        auto lanes = std::make_unique<TracedStage>(), reference = std::make_unique<TracedStage>();
        reference->setScalarReference (true);
        TracedStage* const both[] = { lanes.get(), reference.get() };
        const auto each = [&both] (auto&& change) { for (auto* s : both) change (*s); };
        each ([&] (TracedStage& s) {
            s.setCircuit (circuit);
            s.setVarnexMode (2);
            s.setSeed (0xC0FFEEULL, 0.2);
            s.setNoiseDecimation (2);
            s.prepare (96000.0, 700);
            s.rail = &rail;
            s.drift = &drift;
            s.reset();
        });

        std::uint64_t random = 0x1234ULL + static_cast<std::uint64_t> (circuit);
        const int blocks[] = { 512, 1, 37, 1024, 2, 513, 3000 };
        int position = 0;
        for (int b = 0; b < 60; ++b)
        {
            // Silence from the start holds at once, with the DC offset fading in; later, a third
            // of a second of zeros after the programme passes through the devices, then holds.
            const bool silent = b == 0 || (b >= 20 && b < 28);
            const int n = silent ? 4000 : blocks[b % 7];
            std::vector<double> l (static_cast<std::size_t> (n)), r (l.size());
            for (int i = 0; i < n; ++i, ++position)
            {
                const double t = position / 96000.0;
                // Now and then far into overdrive, and straight after each hold (the slew limit
                // starts from the held level).
                const double level = b % 9 == 4 || b == 1 || b == 28 ? 6.0 : 0.4;
                l[static_cast<std::size_t> (i)] = silent ? 0.0 : level * (std::sin (2.0 * kPi * 110.0 * t) + 0.5 * nextBipolar (random));
                r[static_cast<std::size_t> (i)] = silent ? 0.0 : level * 0.7 * std::sin (2.0 * kPi * 3300.0 * t);
            }
            auto l2 = l, r2 = r;
            if (b % 11 == 5) // mono
            {
                double* a[] = { l.data() };
                double* c[] = { l2.data() };
                lanes->processBuffers (a, 1, n);
                reference->processBuffers (c, 1, n);
            }
            else if (b % 11 == 8) // float
            {
                std::vector<float> fl (l.begin(), l.end()), fr (r.begin(), r.end()), gl = fl, gr = fr;
                float* a[] = { fl.data(), fr.data() };
                float* c[] = { gl.data(), gr.data() };
                lanes->processFloatBuffers (a, 2, n);
                reference->processFloatBuffers (c, 2, n);
                ASSERT_EQ (fl, gl) << "circuit " << circuit << " block " << b;
                ASSERT_EQ (fr, gr) << "circuit " << circuit << " block " << b;
            }
            else
            {
                lanes->processBlock (l.data(), r.data(), n);
                reference->processBlock (l2.data(), r2.data(), n);
            }
            ASSERT_EQ (l, l2) << "circuit " << circuit << " block " << b;
            ASSERT_EQ (r, r2) << "circuit " << circuit << " block " << b;
            for (int i = 0; i < std::min (n, (int) lanes->current.size()); ++i)
            {
                ASSERT_EQ (lanes->current[(std::size_t) i], reference->current[(std::size_t) i]) << "block " << b;
                ASSERT_EQ (lanes->signedCurrent[(std::size_t) i], reference->signedCurrent[(std::size_t) i]) << "block " << b;
            }

            // What moves between blocks: the rail under load, heat, and the settings.
            for (int i = 0; i < 64; ++i)
            {
                rail.addCurrent (b % 3 == 0 ? 8.0 : 0.5, 0.1);
                rail.processSample();
            }
            drift.advanceThermalLoad (b % 4 == 0 ? 0.8 : 0.1, n);
            drift.advance (n);
            each ([b] (TracedStage& s) {
                s.smoothSupply = b % 5 < 2;
                s.setTransistorNoise (b % 7 != 3);
                s.setTriodeNoise (b % 7 != 3);
                s.deviceNoise = b % 13 != 6;
                s.resistorNoise = b % 17 != 9;
                s.setAmount (b % 6 == 1 ? 180.0 : 100.0);
                s.setEnabled (b % 19 != 10);
                s.ageGain = 1.0 + 0.05 * (b % 4);
                s.ageLeak = 1.0 + 0.1 * (b % 3);
                s.ageNoise = 1.0 + 0.02 * (b % 5);
                s.transistor (0).setGainScale (1.0 + 0.01 * (b % 3));
                s.transistor (1).setCouplingScale (1.0 + 0.02 * (b % 2));
                s.smoothedMagnetisationRatio = 0.001 * (b % 4);
                s.setVarnexMode (b % 3);
            });
            if (b == 45)
                each ([circuit] (TracedStage& s) { s.setCircuit ((circuit + 1) % 4); });
        }
    }
}
