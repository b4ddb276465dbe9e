// Checks the 85 host parameters a fresh processor publishes: order, names, ranges, defaults, choices, meta flags.
#include "processor/Velmar212Processor.h"
#include "tests/common/ExpectedParameters.h"

#include <gtest/gtest.h>

using namespace velmar::test;

namespace
{
// A string view need not end in a null, so its length is passed along.
juce::String str (std::string_view s) { return juce::String (s.data(), s.size()); }
}

TEST (ParameterLayout, PublishesTheTableInHostOrder)
{
    velmar::Velmar212Processor processor;
    const auto& params = processor.getParameters();
    // This must stop the test: with a missing or extra parameter, the rows below would be compared
    // with the wrong neighbours.
    ASSERT_EQ (params.size(), (int) expectedParameters.size());

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (std::string (e.id));
        // A failed cast gives null, and the assertion ends the test before the pointer is used.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), str (e.id));
        // The argument is the longest name wanted, roomy enough that the full name is compared and
        // not a shortened one.
        EXPECT_EQ (p->getName (100), str (e.name));
        EXPECT_EQ (p->isMetaParameter(), e.meta);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_EQ (p->getVersionHint(), 1);

        // Each case casts to the concrete parameter class, so a parameter of the wrong kind fails
        // even if its name and ID match.
        switch (e.kind)
        {
            case Kind::Float:
            {
                auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
                ASSERT_NE (f, nullptr);
                EXPECT_FLOAT_EQ (f->range.start, e.start);
                EXPECT_FLOAT_EQ (f->range.end, e.end);
                EXPECT_FLOAT_EQ (f->range.interval, e.step);
                EXPECT_NEAR (f->range.skew, e.skew, 1.0e-7f);
                EXPECT_NEAR (f->get(), e.defaultValue, 1.0e-4f);
                break;
            }
            case Kind::Choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr);
                // The sizes must agree before the loop, which indexes the table's choices by the
                // parameter's count.
                ASSERT_EQ (c->choices.size(), (int) e.choices.size());
                for (int k = 0; k < c->choices.size(); ++k)
                    EXPECT_EQ (c->choices[k], str (e.choices[(size_t) k]));
                EXPECT_EQ (c->getIndex(), (int) e.defaultValue);
                break;
            }
            case Kind::Bool:
            {
                auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
                ASSERT_NE (b, nullptr);
                // The table keeps every default as a float, so a switch counts as on above 0.5.
                EXPECT_EQ (b->get(), e.defaultValue > 0.5f);
                break;
            }
        }
    }
}

TEST (ParameterLayout, RatioSkewPutsTheGeometricMeanAtMidTravel)
{
    velmar::Velmar212Processor processor;
    struct Case { const char* id; float value; float normalised; };
    const Case cases[] = {
        { "subcomp-ratio", 3.0f, 0.4539f },
        { "hfcomp-ratio", 4.0f, 0.5477f },
        { "compressor-ratio", 4.0f, 0.5477f },
    };
    // Half travel maps to 3.5, so a ratio of 4 lies just above the middle at 0.5477 and 3 below it
    // at 0.4539. The same normalised figure is also checked as the default, which ties each row's
    // value to the parameter's starting point.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = processor.getValueTreeState().getParameter (c.id);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->convertTo0to1 (c.value), c.normalised, 1.0e-4f);
        EXPECT_NEAR (p->convertFrom0to1 (0.5f), 3.5f, 1.0e-5f);
        EXPECT_NEAR (p->getDefaultValue(), c.normalised, 1.0e-4f);
    }
}

TEST (ParameterLayout, RawValuesCarryChoiceIndexesAndBoolsAsZeroOrOne)
{
    velmar::Velmar212Processor processor;
    // The tree's raw values are atomics in the parameter's own units, not normalised to 0..1, so
    // the fourth choice reads 3.0. Nothing is set beforehand, so these are the defaults.
    auto& tree = processor.getValueTreeState();
    EXPECT_FLOAT_EQ (*tree.getRawParameterValue ("hfcomp-model"), 3.0f);
    EXPECT_FLOAT_EQ (*tree.getRawParameterValue ("compressor-model"), 1.0f);
    EXPECT_FLOAT_EQ (*tree.getRawParameterValue ("output-age"), 1.0f);
    EXPECT_FLOAT_EQ (*tree.getRawParameterValue ("output-oversampling"), 0.0f);
    EXPECT_FLOAT_EQ (*tree.getRawParameterValue ("compressor-amok-limiter"), 1.0f);
    EXPECT_FLOAT_EQ (*tree.getRawParameterValue ("compressor-soft"), 0.0f);
}
