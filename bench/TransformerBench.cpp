// The transformer stage on its own: a stereo programme, one sample at a time, per model, at the stage
// rates of 2x (96 kHz, 4 sub-steps) and 16x (768 kHz, 2 sub-steps) on a 48 kHz host, at a moderate
// and a hot level. audio_s_per_s is the real-time factor of one stereo transformer.
#include "circuits/TransformerStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 512;

void transformerStage (benchmark::State& state)
{
    const int model = static_cast<int> (state.range (0));
    const bool sixteenTimes = state.range (1) != 0;
    const double level = state.range (2) != 0 ? 2.0 : 0.3;
    const double rate = sixteenTimes ? 768000.0 : 96000.0;

    velmar::circuits::TransformerStage stage;
    stage.setRole (0);
    stage.setModel (model);
    stage.prepare (rate, sixteenTimes ? 2 : 4);
    stage.setSeed (0x1234abcdULL, 0.0667);
    stage.setCircuit (2);
    stage.setDrive (110.0);
    stage.reset();

    // One second of a bass line with a treble partial, played in a loop.
    std::vector<double> programme (static_cast<std::size_t> (rate));
    for (std::size_t i = 0; i < programme.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        programme[i] = level * (0.8 * std::sin (6.283185307179586 * 55.0 * t) + 0.2 * std::sin (6.283185307179586 * 3300.0 * t));
    }

    std::size_t position = 0;
    for (auto _ : state)
    {
        if (position + kBlock > programme.size())
            position = 0;
        double sum = 0.0;
        for (int i = 0; i < kBlock; ++i)
        {
            double l = programme[position + static_cast<std::size_t> (i)];
            double r = 0.9 * l;
            stage.processSample (l, r);
            sum += l + r;
        }
        position += kBlock;
        benchmark::DoNotOptimize (sum);
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * kBlock / rate;
    state.counters["audio_s_per_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetLabel (std::string (velmar::circuits::transformerModelName (model)) + (sixteenTimes ? " 16x" : " 2x")
                    + (state.range (2) != 0 ? " hot" : ""));
}
} // namespace

BENCHMARK (transformerStage)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
