#pragma once

// What the stage benchmarks share: one second of programme made of partials, played in a loop
// through a stage (in blocks or one stereo sample at a time), and the real-time-factor counter.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace velmar::bench
{
constexpr int kBlock = 512;

struct Partial
{
    double hz, amplitude;
};

inline std::vector<double> programme (double rate, std::initializer_list<Partial> partials)
{
    std::vector<double> x (static_cast<std::size_t> (rate));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        for (const auto& p : partials)
            x[i] += p.amplitude * std::sin (6.283185307179586 * p.hz * t);
    }
    return x;
}

// audio_s_per_s: seconds of audio per second of wall time, i.e. the real-time factor.
inline void reportRealTime (benchmark::State& state, int blockSize, double rate)
{
    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / rate;
    state.counters["audio_s_per_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// Each iteration copies the next block of the programme in (the right channel scaled) and hands
// it to process (left, right, numSamples), which works in place.
template <typename Process>
void runBlocks (benchmark::State& state, const std::vector<double>& x, double rightScale, double rate,
                int blockSize, Process&& process)
{
    const auto n = static_cast<std::size_t> (blockSize);
    std::vector<double> left (n), right (n);
    std::size_t position = 0;
    for (auto _ : state)
    {
        if (position + n > x.size())
            position = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            left[i] = x[position + i];
            right[i] = rightScale * x[position + i];
        }
        position += n;
        process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    reportRealTime (state, blockSize, rate);
}

// The same, one stereo sample at a time: processSample (left, right) works in place.
template <typename ProcessSample>
void runSamples (benchmark::State& state, const std::vector<double>& x, double rightScale, double rate,
                 ProcessSample&& processSample)
{
    runBlocks (state, x, rightScale, rate, kBlock, [&] (double* left, double* right, int n) {
        for (int i = 0; i < n; ++i)
            processSample (left[i], right[i]);
    });
}
} // namespace velmar::bench
