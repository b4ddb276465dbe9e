// The tone stages (equaliser per topology, cut filter, width) and the supply rail with the crosstalk
// on their own: a stereo programme, one sample at a time, at 192 kHz (48 kHz at 4x).
// audio_s_per_s is the real-time factor of one stage.
#include "circuits/context/CrosstalkModel.h"
#include "circuits/context/SupplyRailModel.h"
#include "circuits/tone/EQStage.h"
#include "circuits/tone/FilterStage.h"
#include "circuits/tone/WidthStage.h"

#include "StageBench.h"

namespace
{
constexpr double kRate = 192000.0;

template <typename Stage>
void runStage (benchmark::State& state, Stage& stage, bool processBuffer)
{
    const auto x = velmar::bench::programme (kRate, { { 80.0, 0.4 }, { 2300.0, 0.2 } });
    velmar::bench::runBlocks (state, x, 0.7, kRate, velmar::bench::kBlock, [&] (double* left, double* right, int n) {
        if (processBuffer)
        {
            double* channels[] = { left, right };
            stage.processBuffer (channels, 2, n);
        }
        else
        {
            for (int i = 0; i < n; ++i)
                stage.processSample (left[i], right[i]);
        }
    });
}

// Arguments: internal model (0 Pultey .. 4 Apy), 1 to run through processBuffer.
void eqStage (benchmark::State& state)
{
    velmar::circuits::EQStage eq;
    eq.setModel (static_cast<int> (state.range (0)));
    eq.setHighGain (3.0);
    eq.setMidGain (-4.0);
    eq.setMidLowGain (5.0);
    eq.setLowGain (6.0);
    eq.autoGain = true;
    eq.prepare (kRate);
    runStage (state, eq, state.range (1) != 0);
}

void widthStage (benchmark::State& state)
{
    velmar::circuits::WidthStage width;
    width.setSeed (0x1234abcdULL, 0.0667);
    width.setWidth (static_cast<double> (state.range (0)));
    width.setSpace (30.0);
    width.autoGainEnabled = true;
    width.prepare (kRate);
    runStage (state, width, false);
}

// Arguments: model (0 a 12 dB/oct pair, 2 the 24 dB/oct quad), 1 for auto-gain. The cut-offs sit
// at the parameters' defaults (22 kHz and 15 Hz), where both cuts are partly or wholly mixed out.
void filterStage (benchmark::State& state)
{
    velmar::circuits::FilterStage filter;
    filter.setModel (static_cast<int> (state.range (0)));
    filter.autoGain = state.range (1) != 0;
    filter.prepare (kRate);
    runStage (state, filter, false);
}

// The rail's per-sample update with the crosstalk it drives, loaded as the stages load it.
void supplyRail (benchmark::State& state)
{
    velmar::circuits::SupplyRailModel rail;
    velmar::circuits::CrosstalkModel crosstalk;
    rail.setCircuit (static_cast<int> (state.range (0)));
    crosstalk.setCircuit (static_cast<int> (state.range (0)));
    rail.prepare (kRate);
    crosstalk.prepare (kRate);
    rail.setSeed (0x1234abcdULL);
    rail.reset();
    const auto x = velmar::bench::programme (kRate, { { 80.0, 0.4 }, { 2300.0, 0.2 } });
    velmar::bench::runSamples (state, x, 0.7, kRate, [&] (double& l, double& r) {
        rail.addCurrent (0.02 + 0.01 * std::abs (l), 0.01 * l);
        rail.addLoad (0.01 * std::abs (r));
        crosstalk.setSupplyLoad (rail.smoothedLoad());
        crosstalk.processSample (l, r);
        rail.processSample();
        l *= rail.sagFactor() * velmar::circuits::railSagCurve (&rail, 0.9, 0.2);
        r *= rail.sagFactor();
    });
}
} // namespace

BENCHMARK (filterStage)->ArgsProduct ({ { 0, 2 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (supplyRail)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (eqStage)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (widthStage)->Arg (0)->Arg (60)->Unit (benchmark::kMicrosecond);
