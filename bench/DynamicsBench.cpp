// The three compressor stages per model and the HF soft clipper per clipper, one sample at a time on a
// compressing stereo programme at 192 kHz (48 kHz at 4x), and the four in the processor's default
// setting one after another. audio_s_per_s is the real-time factor of the stage (or the four). The
// rail the stages load steps once per 64 samples: it has its own cost, which would otherwise be
// half of a band stage's figure.
#include "circuits/dynamics/BandCompressorStage.h"
#include "circuits/dynamics/CompressorStage.h"
#include "circuits/dynamics/HFSoftClipStage.h"

#include "StageBench.h"

namespace
{
constexpr double kRate = 192000.0;

template <typename Stage>
void runStage (benchmark::State& state, Stage& stage)
{
    // Low, mid and high content, so every stage has something in its band.
    const auto x = velmar::bench::programme (kRate, { { 60.0, 0.4 }, { 1000.0, 0.3 }, { 15000.0, 0.2 } });
    velmar::circuits::SupplyRailModel rail;
    rail.prepare (kRate);
    stage.setSupplyRail (&rail);
    int n = 0;
    velmar::bench::runSamples (state, x, 0.8, kRate, [&] (double& l, double& r) {
        stage.processSample (l, r);
        if ((++n & 63) == 0)
            rail.processSample();
    });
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
// Sub and HF compressors and the main compressor on "SLL", the soft clipper on "DPX", at the
// parameters' default thresholds.
void dynamicsChain (benchmark::State& state)
{
    velmar::circuits::SubCompressorStage sub;
    velmar::circuits::HfCompressorStage hf;
    velmar::circuits::HFSoftClipStage clip;
    velmar::circuits::CompressorStage compressor;
    velmar::circuits::SupplyRailModel rail;
    rail.prepare (kRate);
    const auto setUp = [&] (auto& s, double threshold) {
        s.setSeed (0x1234abcdULL, 0.0667);
        s.setThreshold (threshold);
        s.prepare (kRate);
        s.setSupplyRail (&rail);
    };
    setUp (sub, -7.5);
    setUp (hf, -7.5);
    clip.setModel (1);
    setUp (clip, -1.5);
    setUp (compressor, -8.5);

    const auto x = velmar::bench::programme (kRate, { { 60.0, 0.4 }, { 1000.0, 0.3 }, { 15000.0, 0.2 } });
    int n = 0;
    velmar::bench::runSamples (state, x, 0.8, kRate, [&] (double& l, double& r) {
        sub.processSample (l, r);
        hf.processSample (l, r);
        clip.processSample (l, r);
        compressor.processSample (l, r);
        if ((++n & 63) == 0)
            rail.processSample();
    });
}
} // namespace

BENCHMARK (dynamicsChain)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (bandStage, velmar::circuits::SubCompressorStage)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (bandStage, velmar::circuits::HfCompressorStage)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (compressorStage)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (softClipStage)->DenseRange (0, 1)->Unit (benchmark::kMicrosecond);
