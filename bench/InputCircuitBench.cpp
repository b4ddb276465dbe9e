// The input circuit stage on its own, per circuit, on whole blocks of a stereo programme at the stage
// rates of 2x (96 kHz) and 16x (768 kHz) on a 48 kHz host, with a supply rail and drift attached as
// in the processor. audio_s_per_s is the real-time factor of the stage.
#include "circuits/DriftGenerator.h"
#include "circuits/InputCircuitStage.h"
#include "circuits/SupplyRailModel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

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

    // One second of a bass line with a treble partial, played in a loop.
    std::vector<double> programme (static_cast<std::size_t> (rate));
    for (std::size_t i = 0; i < programme.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        programme[i] = 0.3 * std::sin (6.283185307179586 * 110.0 * t) + 0.1 * std::sin (6.283185307179586 * 3300.0 * t);
    }

    std::vector<double> left (static_cast<std::size_t> (block)), right (static_cast<std::size_t> (block));
    std::size_t position = 0;
    for (auto _ : state)
    {
        if (position + static_cast<std::size_t> (block) > programme.size())
            position = 0;
        for (int i = 0; i < block; ++i)
        {
            left[static_cast<std::size_t> (i)] = programme[position + static_cast<std::size_t> (i)];
            right[static_cast<std::size_t> (i)] = 0.9 * programme[position + static_cast<std::size_t> (i)];
        }
        position += static_cast<std::size_t> (block);
        stage.processBlock (left.data(), right.data(), block);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * block / rate;
    state.counters["audio_s_per_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    static const char* const names[] = { "SLL", "Nevy", "Amok", "APY" };
    state.SetLabel (std::string (names[circuit]) + (factor == 16 ? " 16x" : " 2x"));
}
} // namespace

BENCHMARK (inputCircuit)->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
