// The five compressor models on their own: a compressing stereo tone, one sample at a time, at 192 kHz
// (48 kHz at 4x), linked and unlinked, with the audio path (as the main compressor runs them) and
// for the reduction alone (as the band compressors do). audio_s_per_s is the real-time factor of one
// model instance.
#include "circuits/CompressorModelApy.h"
#include "circuits/CompressorModelNevyManey.h"
#include "circuits/CompressorModelSllAmok.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 192000.0;
constexpr int kBlock = 512;

template <typename Model>
void compressorModel (benchmark::State& state)
{
    Model m;
    m.prepare (kRate);
    m.setSeed (0x1234abcdULL, 24697, 0.0667);
    m.setThreshold (-18.0);
    m.setRatio (4.0);
    m.setAttack (10.0);
    m.setRelease (200.0);
    m.setSidechainHighPass (120.0);
    m.setSoft (true);
    m.link = state.range (0) != 0;
    const bool sidechainOnly = state.range (1) != 0;

    // One second of a tone well above the threshold, played in a loop.
    std::vector<double> programme (static_cast<std::size_t> (kRate));
    for (std::size_t i = 0; i < programme.size(); ++i)
        programme[i] = 0.7 * std::sin (6.283185307179586 * 220.0 * static_cast<double> (i) / kRate);

    std::size_t position = 0;
    for (auto _ : state)
    {
        if (position + kBlock > programme.size())
            position = 0;
        double sum = 0.0;
        for (int i = 0; i < kBlock; ++i)
        {
            double l = programme[position + static_cast<std::size_t> (i)];
            double r = 0.8 * l;
            double g = 0.0;
            if (sidechainOnly)
                m.processSidechain (l, r, g);
            else
                m.processSample (l, r, g);
            sum += l + r + g;
        }
        position += kBlock;
        benchmark::DoNotOptimize (sum);
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * kBlock / kRate;
    state.counters["audio_s_per_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetLabel (std::string (m.link ? "linked" : "unlinked") + (sidechainOnly ? ", reduction only" : ", with audio"));
}
} // namespace

BENCHMARK_TEMPLATE (compressorModel, velmar::circuits::CompressorModel0)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (compressorModel, velmar::circuits::CompressorModel1)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (compressorModel, velmar::circuits::CompressorModel2)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (compressorModel, velmar::circuits::CompressorModel3)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (compressorModel, velmar::circuits::CompressorModel4)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
