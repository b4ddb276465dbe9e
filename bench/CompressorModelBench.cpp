// The five compressor models on their own: a compressing stereo tone, one sample at a time, at 192 kHz
// (48 kHz at 4x), linked and unlinked, with the audio path (as the main compressor runs them) and
// for the reduction alone (as the band compressors do). audio_s_per_s is the real-time factor of one
// model instance.
#include "circuits/dynamics/CompressorModelApy.h"
#include "circuits/dynamics/CompressorModelNevyManey.h"
#include "circuits/dynamics/CompressorModelSllAmok.h"

#include "StageBench.h"

#include <string>

namespace
{
constexpr double kRate = 192000.0;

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

    // A tone well above the threshold.
    const auto x = velmar::bench::programme (kRate, { { 220.0, 0.7 } });
    velmar::bench::runSamples (state, x, 0.8, kRate, [&] (double& l, double& r) {
        double g = 0.0;
        if (sidechainOnly)
            m.processSidechain (l, r, g);
        else
            m.processSample (l, r, g);
        benchmark::DoNotOptimize (g);
    });
    state.SetLabel (std::string (m.link ? "linked" : "unlinked") + (sidechainOnly ? ", reduction only" : ", with audio"));
}
} // namespace

BENCHMARK_TEMPLATE (compressorModel, velmar::circuits::CompressorModel0)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (compressorModel, velmar::circuits::CompressorModel1)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (compressorModel, velmar::circuits::CompressorModel2)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (compressorModel, velmar::circuits::CompressorModel3)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (compressorModel, velmar::circuits::CompressorModel4)->ArgsProduct ({ { 1, 0 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
