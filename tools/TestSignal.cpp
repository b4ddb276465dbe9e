/*
 * Computes the test signal sample by sample from the time t alone, apart from the hi-hat, which
 * draws one noise value per sample from a generator restarted on each call. Equal arguments
 * therefore give equal audio.
 */
#include "tools/TestSignal.h"

#include <cmath>
#include <cstdint>

namespace velmar::tools
{
namespace
{
    constexpr double twoPi = 6.283185307179586;

    // A fixed-seed generator keeps the default render identical from run to run.
    struct Lcg
    {
        uint32_t state = 0x1234567u;
        float next() noexcept
        {
            // The unsigned product wraps at 2^32, which serves as the generator's modulus. State 0
            // maps to -1 and 2147483648 to 0.
            state = state * 1664525u + 1013904223u;
            return (float) ((double) state / 4294967296.0 * 2.0 - 1.0);
        }
    };
} // namespace

juce::AudioBuffer<float> makeTestSignal (double sampleRate, double seconds, int channels)
{
    const int length = juce::jmax (1, (int) std::lround (seconds * sampleRate));
    juce::AudioBuffer<float> buffer (juce::jmax (1, channels), length);
    Lcg noise;

    const double beat = 0.5; // 120 bpm
    const double bassNotes[] = { 55.0, 55.0, 65.41, 49.0 };
    const double chord[] = { 261.63, 329.63, 392.0 };

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const int beatIndex = (int) (t / beat);
        const double inBeat = t - beatIndex * beat;

        // Each note lasts two beats, or 1 s: at t = 2.3 the beat index is 4, which picks entry 2,
        // 65.41 Hz.
        const double bass = 0.22 * std::sin (twoPi * bassNotes[(beatIndex / 2) % 4] * t);
        double mid = 0.0;
        for (double f : chord)
            mid += 0.05 * std::sin (twoPi * f * t);
        const double kick = 0.35 * std::exp (-inBeat * 18.0) * std::sin (twoPi * (50.0 + 90.0 * std::exp (-inBeat * 30.0)) * inBeat);
        // Restarts halfway between beats, first at t = 0.25, so the hat falls between the kicks.
        const double offBeat = std::fmod (t + beat * 0.5, beat);
        const double hat = 0.06 * std::exp (-offBeat * 60.0) * noise.next();

        const double left = bass + mid + kick + hat;
        const double right = bass + 0.8 * mid + kick + 0.9 * hat + 0.03 * std::sin (twoPi * 1244.5 * t);

        buffer.setSample (0, i, (float) left);
        if (buffer.getNumChannels() > 1)
            buffer.setSample (1, i, (float) right);
    }
    return buffer;
}
} // namespace velmar::tools
