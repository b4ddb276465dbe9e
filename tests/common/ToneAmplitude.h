#pragma once

// The amplitude of one frequency in a recorded signal, as the circuit tests measure levels.

#include <complex>
#include <cstddef>
#include <vector>

namespace velmar::test
{
// Amplitude of the component at hz, over a stretch holding a whole number of its cycles.
inline double toneAmplitude (const std::vector<double>& x, double hz, double rate)
{
    std::complex<double> sum;
    for (std::size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar (1.0, -2.0 * 3.141592653589793 * hz * static_cast<double> (n) / rate);
    return 2.0 * std::abs (sum) / static_cast<double> (x.size());
}
} // namespace velmar::test
