// Checks that the width element's noise drawn ahead in blocks is the one-draw-per-sample pink
// Gaussian sequence to the bit, across block ends and reseeds in the middle of a block.
#include "circuits/tone/NoiseAhead.h"
#include "tests/circuits/LaneCheck.h"

#include <gtest/gtest.h>

using namespace velmar::circuits;
using velmar::test::bitsOf;

TEST (NoiseAhead, GivesTheScalarStreamValueForValue)
{
    NoiseAhead ahead;
    GaussianNoise gaussian;
    PinkNoiseFilter pink;

    // The constructed stream first (white passed through unblended), then reseeds at odd
    // positions, the zero state among them.
    std::uint64_t seeds = 0x77ULL;
    for (int i = 0; i < 300000; ++i)
    {
        if (i % 10007 == 5003)
        {
            const std::uint64_t state = (i / 10007) % 7 == 3 ? 0 : splitMix64Next (seeds);
            ahead.reseed (state, 0.9);
            gaussian.reseed (state);
            pink.setAmount (0.9);
            pink.reset();
        }
        const double expected = pink.process (gaussian.next());
        ASSERT_EQ (bitsOf (ahead.next()), bitsOf (expected)) << i;
    }
}
