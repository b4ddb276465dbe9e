// Checks the oversampling-switch fade alone: its raised-cosine fades, the silent switch point that
// waits for the owner, the silent hold, dropping it half-way, and the gain on one or two channels.
#include "processor/OversamplingSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velmar::OversamplingSwitch;
using State = OversamplingSwitch::State;

namespace
{
// The three lengths differ, so a mix-up between the phases would shift one of the state checks
// below.
constexpr int fadeOut = 8, hold = 5, fadeIn = 6;
constexpr double pi = 3.141592653589793;

std::vector<double> gains (OversamplingSwitch& s, int n)
{
    std::vector<double> g;
    for (int i = 0; i < n; ++i)
        g.push_back (s.nextGain());
    return g;
}
} // namespace

TEST (OversamplingSwitch, FadesOutWaitsForTheSwitchHoldsSilenceAndFadesIn)
{
    OversamplingSwitch s;
    s.prepare (fadeOut, hold, fadeIn);
    EXPECT_EQ (s.nextGain(), 1.0) << "idle passes the audio";

    s.begin (3);
    EXPECT_EQ (s.target(), 3);
    EXPECT_EQ (s.samplesToFadeOutEnd(), fadeOut);
    // The gain is read before each step: sample 0 gives 1, sample 4 gives 0.5 and sample 7 about
    // 0.038, so the fade itself never reaches 0. The silence comes from the state that follows.
    const auto out = gains (s, fadeOut);
    for (int j = 0; j < fadeOut; ++j)
        EXPECT_NEAR (out[(size_t) j], 0.5 * (1.0 + std::cos (pi * j / fadeOut)), 1e-12) << j;
    EXPECT_EQ (s.state(), State::switchDue);

    // The switch happens between sub-blocks: however long the owner takes, the output stays silent.
    for (double g : gains (s, 50))
        EXPECT_EQ (g, 0.0);
    // Pulling samples cannot leave this state; taking the target does.
    EXPECT_EQ (s.state(), State::switchDue);

    // One call hands over the target, clears it to -1 and starts the hold, so the two checks after
    // it depend on this order.
    EXPECT_EQ (s.takeDueTarget(), 3);
    EXPECT_EQ (s.target(), -1);
    EXPECT_EQ (s.state(), State::silentHold);
    for (double g : gains (s, hold))
        EXPECT_EQ (g, 0.0);
    EXPECT_EQ (s.state(), State::fadingIn);

    const auto in = gains (s, fadeIn);
    for (int j = 0; j < fadeIn; ++j)
        EXPECT_NEAR (in[(size_t) j], 0.5 * (1.0 - std::cos (pi * j / fadeIn)), 1e-12) << j;
    EXPECT_TRUE (s.isIdle());
    EXPECT_EQ (s.nextGain(), 1.0);
}

TEST (OversamplingSwitch, TellsWhereToCutAndCanBeDroppedHalfWay)
{
    OversamplingSwitch s;
    s.prepare (fadeOut, hold, fadeIn);
    s.begin (2);
    gains (s, 3);
    EXPECT_TRUE (s.isFadingOut());
    EXPECT_EQ (s.samplesToFadeOutEnd(), fadeOut - 3);

    s.drop();
    EXPECT_TRUE (s.isIdle());
    EXPECT_EQ (s.target(), -1);
    EXPECT_EQ (s.nextGain(), 1.0) << "a dropped switch leaves no silence behind";
}

TEST (OversamplingSwitch, LengthsAreAtLeastOneSample)
{
    OversamplingSwitch s;
    s.prepare (0, -3, 0);
    EXPECT_EQ (s.fadeOutSamples(), 1);
    s.begin (4);
    // A one-sample fade-out holds just its first point, 0.5 * (1 + cos 0) = 1, and the switch is
    // due straight after it.
    EXPECT_EQ (s.nextGain(), 1.0);
    EXPECT_EQ (s.state(), State::switchDue);
    // Without this call the gain would stay at 0 and never become idle. After it come one hold
    // sample and one fade-in sample.
    s.takeDueTarget();
    EXPECT_EQ (s.nextGain(), 0.0);
    EXPECT_EQ (s.nextGain(), 0.0) << "the first fade-in sample is silent";
    EXPECT_TRUE (s.isIdle());
}

TEST (OversamplingSwitch, GainGoesToBothChannelsOrTheLeftAlone)
{
    OversamplingSwitch stereo, mono;
    for (auto* s : { &stereo, &mono })
    {
        s->prepare (4, 1, 4);
        s->begin (1);
    }
    // On buffers of ones the result is the gain itself: 1, 0.854, 0.5, 0.146, then 0 and 0,
    // because nobody takes the due target.
    std::vector<float> l (6, 1.0f), r (6, 1.0f), m (6, 1.0f);
    stereo.applyGain (l.data(), r.data(), 6);
    mono.applyGain (m.data(), static_cast<float*> (nullptr), 6);
    // Equal channels show that the gain advances once per frame, not once per channel.
    EXPECT_EQ (l, r);
    EXPECT_EQ (l, m);
    EXPECT_FLOAT_EQ (l[2], 0.5f);
    EXPECT_EQ (l[4], 0.0f);
    EXPECT_EQ (l[5], 0.0f);
}
