// The transformer stage on its own: a stereo programme, one sample at a time, per model, at the stage
// rates of 2x (96 kHz, 4 sub-steps) and 16x (768 kHz, 2 sub-steps) on a 48 kHz host, at a moderate
// and a hot level, as an input and as an output transformer (whose cores also finish each sample
// with the anhysteretic curve). audio_s_per_s is the real-time factor of one stereo transformer.
#include "circuits/magnetics/TransformerStage.h"

#include "StageBench.h"

#include <string>

namespace
{
void transformerStage (benchmark::State& state)
{
    const int model = static_cast<int> (state.range (0));
    const bool sixteenTimes = state.range (1) != 0;
    const double level = state.range (2) != 0 ? 2.0 : 0.3;
    const double rate = sixteenTimes ? 768000.0 : 96000.0;
    const bool output = state.range (3) != 0;

    velmar::circuits::TransformerStage stage;
    stage.setRole (output ? 1 : 0);
    stage.setModel (model);
    stage.prepare (rate, sixteenTimes ? 2 : 4);
    stage.setSeed (0x1234abcdULL, 0.0667);
    stage.setCircuit (2);
    stage.setDrive (110.0);
    stage.reset();

    // A bass line with a treble partial.
    const auto x = velmar::bench::programme (rate, { { 55.0, 0.8 * level }, { 3300.0, 0.2 * level } });
    velmar::bench::runSamples (state, x, 0.9, rate, [&] (double& l, double& r) { stage.processSample (l, r); });
    state.SetLabel (std::string (velmar::circuits::transformerModelName (model)) + (sixteenTimes ? " 16x" : " 2x")
                    + (state.range (2) != 0 ? " hot" : "") + (output ? " output" : ""));
}
} // namespace

BENCHMARK (transformerStage)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 }, { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
