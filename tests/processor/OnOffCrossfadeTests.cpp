// Checks the on/off crossfade alone: the linear fades on each side of the flip, the dry hold that
// only switching on takes, reversal from the mirrored point, and where the owner must cut.
#include "processor/OnOffCrossfade.h"

#include <gtest/gtest.h>

#include <vector>

using velmar::OnOffCrossfade;
using State = OnOffCrossfade::State;

namespace
{
constexpr int fade = 4, hold = 3;

// Runs the crossfade for n samples as the owner does, flipping its side at each flip.
struct Owner
{
    OnOffCrossfade crossfade;
    bool on;
    std::vector<double> wets;
    int flips = 0, ends = 0;

    explicit Owner (bool startsOn) : on (startsOn) { crossfade.prepare (fade, hold); }

    void run (int n)
    {
        for (int j = 0; j < n; ++j)
        {
            const auto step = crossfade.next (on);
            wets.push_back (step.wet);
            if (step.flipped)
            {
                on = ! on;
                ++flips;
            }
            ends += step.ended ? 1 : 0;
        }
    }
};
} // namespace

TEST (OnOffCrossfade, SwitchingOffFadesToDryFlipsAndFadesWithoutAHold)
{
    Owner o (true);
    o.crossfade.follow (false, o.on);
    EXPECT_EQ (o.crossfade.state(), State::towardsDry);
    EXPECT_EQ (o.crossfade.samplesToFlip(), fade);

    o.run (2 * fade);
    const std::vector<double> expected { 1.0, 0.75, 0.5, 0.25, 0.0, 0.25, 0.5, 0.75 };
    EXPECT_EQ (o.wets, expected);
    EXPECT_FALSE (o.on);
    EXPECT_EQ (o.flips, 1);
    EXPECT_EQ (o.ends, 1);
    EXPECT_TRUE (o.crossfade.isIdle());

    o.crossfade.follow (false, o.on);
    EXPECT_TRUE (o.crossfade.isIdle()) << "nothing to do once the side matches";
}

TEST (OnOffCrossfade, SwitchingOnHoldsDryBeforeTheFadeIn)
{
    Owner o (false);
    o.crossfade.follow (true, o.on);
    o.run (fade);
    EXPECT_TRUE (o.on);
    EXPECT_EQ (o.crossfade.state(), State::fromDry);
    EXPECT_EQ (o.crossfade.samplesToFlip(), 0);

    o.wets.clear();
    o.run (hold + fade - 1);
    // The hold, then the fade-in; the position moves on with the hold's last sample.
    const std::vector<double> expected { 0.0, 0.0, 0.0, 0.25, 0.5, 0.75 };
    EXPECT_EQ (o.wets, expected);
    EXPECT_EQ (o.ends, 1);
    EXPECT_TRUE (o.crossfade.isIdle());
}

TEST (OnOffCrossfade, AChangeOfMindReversesFromTheMirroredPoint)
{
    struct Case { int samplesBeforeReversal; bool reverseBeforeFlip; };
    const Case cases[] = { { 1, true }, { 3, true }, { fade + 2, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samplesBeforeReversal);
        Owner o (true);
        o.crossfade.follow (false, o.on);
        o.run (c.samplesBeforeReversal);
        const double last = o.wets.back();

        // Back towards the old side: the processed share continues from where it was.
        o.crossfade.follow (c.reverseBeforeFlip ? true : ! o.on, o.on);
        EXPECT_EQ (o.crossfade.state(), c.reverseBeforeFlip ? State::fromDry : State::towardsDry);
        o.run (1);
        EXPECT_NEAR (o.wets.back(), last, 1.0 / fade + 1e-12) << "no jump at the reversal";
    }
}

TEST (OnOffCrossfade, ResetStopsAnyFade)
{
    Owner o (false);
    o.crossfade.follow (true, o.on);
    o.run (2);
    o.crossfade.reset();
    EXPECT_TRUE (o.crossfade.isIdle());
    EXPECT_EQ (o.crossfade.samplesToFlip(), 0);
}
