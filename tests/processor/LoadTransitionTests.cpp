// Checks the load transition's envelope alone: the raised-cosine fade-out from the gain reached,
// the bounded wait for loads, the muted settling with its switch point, the linear fade-in, a
// request taken while a pre-roll settles, and the re-render budget of one host block.
#include "processor/LoadTransition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velmar::LoadTransition;
using Phase = LoadTransition::Phase;

namespace
{
constexpr int fadeOut = 4, loadWait = 10, fadeIn = 8, reinitFadeIn = 20;
constexpr double pi = 3.141592653589793;

LoadTransition prepared()
{
    LoadTransition t;
    t.prepare ({ fadeOut, loadWait, fadeIn, reinitFadeIn });
    return t;
}

std::vector<double> gains (LoadTransition& t, int n)
{
    std::vector<double> g;
    for (double x = 0.0; n-- > 0 && t.nextGain (x);)
        g.push_back (x);
    return g;
}

// The fade-out of `fadeOut` samples from `start`: the first sample keeps the start gain.
std::vector<double> expectedFadeOut (double start)
{
    std::vector<double> g;
    for (int remaining = fadeOut; remaining > 0; --remaining)
        g.push_back (start * 0.5 * (1.0 - std::cos (pi * remaining / fadeOut)));
    return g;
}

void expectNear (const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-12) << i;
}
} // namespace

TEST (LoadTransitionEnvelope, FadesOutWaitsSettlesAndFadesInLinearly)
{
    auto t = prepared();
    EXPECT_FALSE (t.isActive());
    EXPECT_EQ (t.gain(), 1.0);

    t.begin();
    EXPECT_TRUE (t.isPending());
    EXPECT_EQ (t.limitSubBlock (100), fadeOut) << "the block is cut where the fade-out ends";
    expectNear (gains (t, fadeOut), expectedFadeOut (1.0));
    EXPECT_EQ (t.phase(), Phase::waitingForLoads);
    EXPECT_EQ (gains (t, 3), std::vector<double> (3, 0.0));
    EXPECT_TRUE (t.reRenderDue (false));

    t.reRenderTaken();
    t.startSettling (6, -1);
    EXPECT_FALSE (t.isPending());
    EXPECT_TRUE (t.preRollSettles());
    EXPECT_EQ (t.limitSubBlock (100), 6);
    EXPECT_EQ (gains (t, 6), std::vector<double> (6, 0.0));
    EXPECT_TRUE (t.countSettle (6));
    t.settled();

    std::vector<double> ramp;
    for (int j = 0; j < fadeIn; ++j)
        ramp.push_back ((double) j / fadeIn);
    expectNear (gains (t, 100), ramp);
    EXPECT_FALSE (t.isActive());
    EXPECT_EQ (t.gain(), 1.0);
}

TEST (LoadTransitionEnvelope, AFadeInEndingOnTheLastSampleEndsWithTheSubBlock)
{
    auto t = prepared();
    t.begin();
    gains (t, fadeOut);
    t.reRenderTaken(); // nothing changed: the fade-in follows at once
    EXPECT_EQ (t.phase(), Phase::fadingIn);
    EXPECT_EQ (gains (t, fadeIn).size(), (size_t) fadeIn);
    t.endOfSubBlock();
    EXPECT_FALSE (t.isActive());
    EXPECT_EQ (t.gain(), 1.0);
}

TEST (LoadTransitionEnvelope, LoadsStillWritingHoldTheReRenderUpToTheWaitLimit)
{
    auto t = prepared();
    t.begin();
    EXPECT_FALSE (t.reRenderDue (false)) << "not before the fade-out is over";
    gains (t, fadeOut);
    EXPECT_FALSE (t.reRenderDue (true));
    t.countLoadWait (loadWait - 1);
    EXPECT_FALSE (t.reRenderDue (true));
    t.countLoadWait (1);
    EXPECT_TRUE (t.reRenderDue (true)) << "the wait gives up";
}

TEST (LoadTransitionEnvelope, AReinitialisationFadesInOverTheLongLength)
{
    auto t = prepared();
    EXPECT_EQ (t.fadeInSamples(), fadeIn);
    t.chooseFadeIn (true);
    EXPECT_EQ (t.fadeInSamples(), reinitFadeIn);
    t.chooseFadeIn (false);
    EXPECT_EQ (t.fadeInSamples(), fadeIn);
}

TEST (LoadTransitionEnvelope, ANewRequestDuringTheFadeInFadesOutFromTheGainReached)
{
    auto t = prepared();
    t.begin();
    gains (t, fadeOut);
    t.reRenderTaken();
    gains (t, 4);
    const double reached = t.gain();
    EXPECT_DOUBLE_EQ (reached, 3.0 / fadeIn);

    t.begin();
    expectNear (gains (t, fadeOut), expectedFadeOut (reached));
}

TEST (LoadTransitionEnvelope, ARequestTakenWhileSettlingWaitsMutedWithoutAFadeOut)
{
    auto t = prepared();
    t.begin();
    gains (t, fadeOut);
    t.reRenderTaken();
    t.startSettling (20, -1);
    gains (t, 5);

    t.begin();
    EXPECT_TRUE (t.isPending());
    EXPECT_TRUE (t.preRollSettles()) << "still counts as settling until its re-render";
    EXPECT_EQ (t.limitSubBlock (100), 100) << "no fade-out and no settling to cut at";
    EXPECT_EQ (gains (t, 3), std::vector<double> (3, 0.0));
    EXPECT_TRUE (t.reRenderDue (false));

    t.reRenderTaken();
    EXPECT_EQ (t.phase(), Phase::settling);
}

TEST (LoadTransitionEnvelope, TheSwitchPointAndTheSettleEndCutTheSubBlocks)
{
    auto t = prepared();
    t.begin();
    gains (t, fadeOut);
    t.reRenderTaken();
    t.startSettling (10, 3);
    EXPECT_EQ (t.limitSubBlock (100), 3);
    EXPECT_TRUE (t.passSwitchPoint (3));
    EXPECT_FALSE (t.countSettle (3));
    EXPECT_FALSE (t.passSwitchPoint (1)) << "the switch point passes once";
    EXPECT_EQ (t.limitSubBlock (100), 7);
    EXPECT_TRUE (t.countSettle (7));
}

TEST (LoadTransitionEnvelope, OneHostBlockReRendersAtMostItsOwnLength)
{
    auto t = prepared();
    t.beginHostBlock (64);
    EXPECT_EQ (t.takeFromHistory (960), 64);
    EXPECT_EQ (t.takeFromHistory (960), 0);
    t.beginHostBlock (2048);
    EXPECT_EQ (t.takeFromHistory (960), 960);
}
