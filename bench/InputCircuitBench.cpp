// The input circuit stage on its own, per circuit, on whole blocks of a stereo programme at the stage
// rates of 2x (96 kHz) and 16x (768 kHz) on a 48 kHz host, with a supply rail and drift attached as
// in the processor. audio_s_per_s is the real-time factor of the stage.
#include "circuits/context/DriftGenerator.h"
#include "circuits/devices/InputCircuitStage.h"
#include "circuits/context/SupplyRailModel.h"

#include "StageBench.h"

#include <string>

namespace
{
void inputCircuit (benchmark::State& state)
{
    const int circuit = static_cast<int> (state.range (0));
    const int factor = state.range (1) != 0 ? 16 : 2;
    const double rate = 48000.0 * factor;
    const int block = 512 * factor;

    velmar::circuits::SupplyRailModel rail;
    rail.setCircuit (circuit);
    rail.prepare (rate);
    velmar::circuits::DriftGenerator drift;
    drift.setSeed (0x1234abcdULL);
    drift.prepare (rate);

    velmar::circuits::InputCircuitStage stage;
    stage.setCircuit (circuit);
    stage.setSeed (0x1234abcdULL, 0.0667);
    stage.setNoiseDecimation (factor);
    stage.prepare (rate, block);
    stage.rail = &rail;
    stage.drift = &drift;
    stage.reset();

    // A bass line with a treble partial.
    const auto x = velmar::bench::programme (rate, { { 110.0, 0.3 }, { 3300.0, 0.1 } });
    velmar::bench::runBlocks (state, x, 0.9, rate, block, [&] (double* left, double* right, int n) {
        stage.processBlock (left, right, n);
    });

    static const char* const names[] = { "SLL", "Nevy", "Amok", "APY" };
    state.SetLabel (std::string (names[circuit]) + (factor == 16 ? " 16x" : " 2x"));
}
} // namespace

BENCHMARK (inputCircuit)->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
