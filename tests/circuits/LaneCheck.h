#pragma once

// What the lane-against-scalar tests share: exact bit comparison and a stereo
// programme of noise bursts, sines and silence over many levels, so the filters see transients,
// steady tones, decays to zero and both channels differing.

#include "circuits/core/Random.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmar::test
{
inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// Sample i of the programme for the given channel (0 or 1), at most about 2 in magnitude.
struct LaneProgramme
{
    std::uint64_t state = 0x5eed5eedULL;

    void next (int i, double& left, double& right) noexcept
    {
        const int section = (i / 3000) % 4;
        const double t = static_cast<double> (i) / 48000.0;
        const double level = std::pow (10.0, -0.05 * static_cast<double> ((i / 3000) % 7) * 6.0);
        switch (section)
        {
            case 0:
                left = level * velmar::circuits::nextBipolar (state);
                right = level * velmar::circuits::nextBipolar (state);
                break;
            case 1:
                left = level * (std::sin (6.283185307179586 * 61.0 * t) + 0.4 * std::sin (6.283185307179586 * 5100.0 * t));
                right = 0.7 * left + 0.2 * level * std::sin (6.283185307179586 * 13000.0 * t);
                break;
            case 2:
                left = right = 0.0;
                break;
            default:
                left = 2.0 * level * std::sin (6.283185307179586 * 230.0 * t);
                right = -left;
                break;
        }
    }
};
} // namespace velmar::test
