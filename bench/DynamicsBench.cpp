// The three compressor stages per model and the HF soft clipper per clipper, one sample at a time on a
// compressing stereo programme at 192 kHz (48 kHz at 4x). audio_s_per_s is the real-time factor of one stage.
#include "circuits/BandCompressorStage.h"
#include "circuits/CompressorStage.h"
#include "circuits/HFSoftClipStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 192000.0;
constexpr int kBlock = 512;

// Low, mid and high content, so every stage has something in its band.
std::vector<double> programme()
{
    std::vector<double> x (static_cast<std::size_t> (kRate));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        x[i] = 0.4 * std::sin (6.283185307179586 * 60.0 * t) + 0.3 * std::sin (6.283185307179586 * 1000.0 * t)
             + 0.2 * std::sin (6.283185307179586 * 15000.0 * t);
    }
    return x;
}

template <typename Stage>
void runStage (benchmark::State& state, Stage& stage)
{
    const auto x = programme();
    velmar::circuits::SupplyRailModel rail;
    rail.prepare (kRate);
    stage.setSupplyRail (&rail);

    std::size_t position = 0;
    for (auto _ : state)
    {
        if (position + kBlock > x.size())
            position = 0;
        double sum = 0.0;
        for (int i = 0; i < kBlock; ++i)
        {
            double l = x[position + static_cast<std::size_t> (i)];
            double r = 0.8 * l;
            stage.processSample (l, r);
            rail.processSample();
            sum += l + r;
        }
        position += kBlock;
        benchmark::DoNotOptimize (sum);
    }
    state.counters["audio_s_per_s"] = benchmark::Counter (static_cast<double> (state.iterations()) * kBlock / kRate,
                                                          benchmark::Counter::kIsRate);
}

template <typename Stage>
void bandStage (benchmark::State& state)
{
    Stage s;
    s.setSeed (0x1234abcdULL, 0.0667);
    s.setModel (static_cast<int> (state.range (0)));
    s.setThreshold (-18.0);
    s.prepare (kRate);
    runStage (state, s);
}

void compressorStage (benchmark::State& state)
{
    velmar::circuits::CompressorStage s;
    s.setSeed (0x1234abcdULL, 0.0667);
    s.setModel (static_cast<int> (state.range (0)));
    s.setThreshold (-18.0);
    s.prepare (kRate);
    runStage (state, s);
}

void softClipStage (benchmark::State& state)
{
    velmar::circuits::HFSoftClipStage s;
    s.setSeed (0x1234abcdULL, 0.0667);
    s.setModel (static_cast<int> (state.range (0)));
    s.setThreshold (-12.0);
    s.prepare (kRate);
    runStage (state, s);
}
} // namespace

BENCHMARK_TEMPLATE (bandStage, velmar::circuits::SubCompressorStage)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (bandStage, velmar::circuits::HfCompressorStage)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (compressorStage)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (softClipStage)->DenseRange (0, 1)->Unit (benchmark::kMicrosecond);
