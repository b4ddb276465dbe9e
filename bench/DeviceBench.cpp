// The input circuit's devices on their own: both channels' transistor or triode stages through the
// two-lane kernel and, for comparison, through the one-channel reference, on a stereo programme at
// the stage rates of 2x (96 kHz) and 16x (768 kHz). audio_s_per_s is the real-time factor.
#include "circuits/devices/TransistorStage.h"
#include "circuits/devices/TriodeStage.h"

#include "StageBench.h"

#include <string>

namespace
{
enum class Kernel { lanes, reference };

template <typename Stage>
void devicePair (benchmark::State& state, double inputScale, double gain)
{
    const auto kernel = state.range (0) == 0 ? Kernel::lanes : Kernel::reference;
    const int factor = state.range (1) != 0 ? 16 : 2;
    const double rate = 48000.0 * factor;
    const int block = velmar::bench::kBlock * factor;

    Stage left, right;
    left.drawTolerances (0x1234abcdULL, 54046, 0, 0.0667);
    right.drawTolerances (0x1234abcdULL, 54046, 1, 0.0667);
    left.prepare (rate);
    right.prepare (rate);

    // A bass line with a treble partial, at the level the input circuit hands its devices.
    const auto x = velmar::bench::programme (rate, { { 110.0, 0.3 * inputScale }, { 3300.0, 0.1 * inputScale } });
    velmar::bench::runBlocks (state, x, 0.9, rate, block, [&] (double* l, double* r, int n) {
        if (kernel == Kernel::lanes)
        {
            // In runs of 64, as the input circuit hands them over.
            velmar::circuits::Lane2 run[64];
            double gains[64];
            typename Stage::Pair pair (left, right);
            for (int base = 0; base < n; base += 64)
            {
                const int m = n - base < 64 ? n - base : 64;
                for (int i = 0; i < m; ++i)
                {
                    run[i] = velmar::circuits::Lane2 (l[base + i], r[base + i]);
                    gains[i] = gain;
                }
                pair.processBlock (run, gains, m);
                for (int i = 0; i < m; ++i)
                {
                    l[base + i] = run[i].left();
                    r[base + i] = run[i].right();
                }
            }
            pair.store();
        }
        else
        {
            left.setInputGain (gain);
            right.setInputGain (gain);
            for (int i = 0; i < n; ++i)
            {
                l[i] = left.processSample (l[i]);
                r[i] = right.processSample (r[i]);
            }
        }
    });
    state.SetLabel (std::string (kernel == Kernel::lanes ? "lanes " : "reference ") + (factor == 16 ? "16x" : "2x"));
}

void transistorPair (benchmark::State& state) { devicePair<velmar::circuits::TransistorStage> (state, 0.7079457843841379, 0.5); }
void triodePair (benchmark::State& state) { devicePair<velmar::circuits::TriodeStage> (state, 0.5623413251903491, 1.0); }
} // namespace

BENCHMARK (transistorPair)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (triodePair)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
