// Checks that the two-lane cut filters give the scalar filters' results to the bit, channel by
// channel, over a long run in which the cut-offs, the sharp switch, the Qs and the rate change.
#include "circuits/tone/FilterStage.h"
#include "tests/circuits/LaneCheck.h"

#include <gtest/gtest.h>

using namespace velmar::circuits;
using velmar::test::bitsOf;

namespace
{
// One change of settings every few hundred samples: cut-offs over their whole ranges (the fade
// zones and the clamps included), small moves below the redesign step, the sharp switch, a model's
// Q pair and now and then a new rate.
struct SettingsWalk
{
    std::uint64_t state = 0xc0ffeeULL;
    double highCut = 22000.0, lowCut = 15.0, rate = 48000.0;
    bool sharp = false;
    int model = 0;

    void step() noexcept
    {
        const double u = nextUniform (state);
        if (u < 0.3)
            highCut = 3000.0 + 20000.0 * nextUniform (state);
        else if (u < 0.6)
            lowCut = 10.0 + 200.0 * nextUniform (state);
        else if (u < 0.7)
            highCut += 0.0000004; // below the redesign step
        else if (u < 0.8)
            sharp = ! sharp;
        else if (u < 0.95)
            model = static_cast<int> (nextUniform (state) * 5.0);
        else
            rate = nextUniform (state) < 0.5 ? 44100.0 : 96000.0;
    }
};
} // namespace

TEST (CutFilterLanes, PairAndQuadMatchTheScalarFiltersToTheBit)
{
    CutFilterPair pairL, pairR;
    CutFilterQuad quadL, quadR;
    CutFilterPairLanes pairs;
    CutFilterQuadLanes quads;
    SettingsWalk walk;
    velmar::test::LaneProgramme programme;

    auto prepareAll = [&] (double rate) {
        pairL.prepare (rate);
        pairR.prepare (rate);
        quadL.prepare (rate);
        quadR.prepare (rate);
        pairs.prepare (rate);
        quads.prepare (rate);
    };
    prepareAll (walk.rate);

    for (int i = 0; i < 200000; ++i)
    {
        if (i % 397 == 0)
        {
            const double oldRate = walk.rate;
            walk.step();
            if (walk.rate != oldRate)
                prepareAll (walk.rate);
            double normal, sharpened;
            FilterStage::qPairForModel (walk.model, normal, sharpened);
            pairL.setQPair (normal, sharpened);
            pairR.setQPair (normal, sharpened);
            pairs.setQPair (normal, sharpened);
            for (auto* f : { &pairL, &pairR })
                f->setSharp (walk.sharp);
            for (auto* f : { &quadL, &quadR })
                f->setSharp (walk.sharp);
            pairs.setSharp (walk.sharp);
            quads.setSharp (walk.sharp);
        }

        // Cut-offs set every sample, as the stage does while they glide.
        pairL.setCutoffs (walk.highCut, walk.lowCut);
        pairR.setCutoffs (walk.highCut, walk.lowCut);
        quadL.setCutoffs (walk.highCut, walk.lowCut);
        quadR.setCutoffs (walk.highCut, walk.lowCut);
        pairs.setCutoffs (walk.highCut, walk.lowCut);
        quads.setCutoffs (walk.highCut, walk.lowCut);

        const CutAmounts amounts = CutAmounts::at (pairL.lowCut, pairL.highCut);
        const CutAmountLanes amountLanes (amounts);
        double l, r;
        programme.next (i, l, r);

        const Lane2 pair = pairs.process (Lane2 (l, r), amountLanes);
        const Lane2 quad = quads.process (Lane2 (l, r), amountLanes);
        const double pl = pairL.process (l, amounts), pr = pairR.process (r, amounts);
        const double ql = quadL.process (l, amounts), qr = quadR.process (r, amounts);

        ASSERT_EQ (bitsOf (pair.left()), bitsOf (pl)) << "pair left at " << i;
        ASSERT_EQ (bitsOf (pair.right()), bitsOf (pr)) << "pair right at " << i;
        ASSERT_EQ (bitsOf (quad.left()), bitsOf (ql)) << "quad left at " << i;
        ASSERT_EQ (bitsOf (quad.right()), bitsOf (qr)) << "quad right at " << i;
    }
}
