// The equaliser stage per topology and the width stage on their own: a stereo programme, one
// sample at a time, at 192 kHz (48 kHz at 4x). audio_s_per_s is the real-time factor of one stage.
#include "circuits/EQStage.h"
#include "circuits/WidthStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// At 192 kHz a 512-sample block lasts about 2.67 ms, and exactly 375 blocks make up one second.
constexpr double kRate = 192000.0;
constexpr int kBlock = 512;

std::vector<double> programme()
{
    // One second of signal. Both partials have whole-number frequencies, so they complete whole
    // cycles in it and the loop has no jump where it wraps.
    std::vector<double> x (static_cast<std::size_t> (kRate));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        x[i] = 0.4 * std::sin (6.283185307179586 * 80.0 * t) + 0.2 * std::sin (6.283185307179586 * 2300.0 * t);
    }
    return x;
}

template <typename Stage>
void runStage (benchmark::State& state, Stage& stage, bool processBuffer)
{
    const auto x = programme();
    std::vector<double> left (kBlock), right (kBlock);
    std::size_t position = 0;
    for (auto _ : state)
    {
        // The wrap is tested before the copy, so a block never reads past the end. With 192000
        // samples the position returns to 0 after 375 blocks and no sample is skipped.
        if (position + kBlock > x.size())
            position = 0;
        // The stage works in place, so both channels are filled afresh for each iteration;
        // otherwise it would process its own output again. This copy is part of the measured time.
        for (int i = 0; i < kBlock; ++i)
        {
            left[static_cast<std::size_t> (i)] = x[position + static_cast<std::size_t> (i)];
            right[static_cast<std::size_t> (i)] = 0.7 * x[position + static_cast<std::size_t> (i)];
        }
        if (processBuffer)
        {
            double* channels[] = { left.data(), right.data() };
            stage.processBuffer (channels, 2, kBlock);
        }
        else
        {
            for (int i = 0; i < kBlock; ++i)
                stage.processSample (left[static_cast<std::size_t> (i)], right[static_cast<std::size_t> (i)]);
        }
        position += kBlock;
        // Makes the results count as used, so the optimiser cannot drop the processing.
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    // kIsRate divides this by the measured time: 375 iterations are 1 s of audio, and if they take
    // 0.01 s the counter shows 100.
    const double audioSeconds = static_cast<double> (state.iterations()) * kBlock / kRate;
    state.counters["audio_s_per_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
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
} // namespace

// Five models by two call paths give ten runs.
BENCHMARK (eqStage)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (widthStage)->Arg (0)->Arg (60)->Unit (benchmark::kMicrosecond);
