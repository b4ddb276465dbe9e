// The key vocabulary: for each element key, which widget is built, on which parameter, with which
// index or step, fed by which meter tap, and where the rules' order decides between two readings.
#include "gui/WidgetRules.h"

#include <gtest/gtest.h>

namespace velmar::gui
{
namespace
{
    using PeakTap = std::function<float (int)> MeteringTaps::*;
    using StageTap = std::function<float()> MeteringTaps::*;

    // Expected side of one lamp plan. The helpers below brace-initialise it by position (kind,
    // then paramId, then choiceIndex), so those first three fields must keep their order. The
    // defaults describe a plain lamp that follows a parameter, and a helper sets only what
    // differs. A field left at its default is still compared, apart from the channel for some
    // feeds.
    struct LedExpect
    {
        LedKind kind;
        const char* paramId = "";
        int choiceIndex = 0, stepIndex = 0, ladderIndex = 0;
        bool clickable = false, fast = false, dimmable = false;
        LedFeed feed = LedFeed::parameter;
        // Pointers to members of MeteringTaps rather than callables: they record which tap a plan
        // should pick, and null demands that the plan picks none of that sort. A peak tap takes an
        // int argument, a stage tap takes none.
        PeakTap peakTap = nullptr;
        StageTap stageTap = nullptr;
        PeakChannel channel = PeakChannel::left;
        const char* switchId = "";
    };

    // Only the action matters for the skin and guide toggles. The other three fields are compared
    // when the action is parameter, so rows for the toggles leave them at their defaults.
    struct ButtonExpect
    {
        ButtonPlan::Action action;
        int mode = 0;
        const char* paramId = "";
        int choiceIndex = 0;
    };

    // One key with its expected answer from all three lookups. An empty led, an empty button or a
    // null knobParameter is itself an expectation that the key builds no such widget. A key may
    // expect two at once: "input-varnex-B-button" yields both a choice lamp and a button for index
    // 1.
    struct Case
    {
        const char* key;
        std::optional<LedExpect> led;
        std::optional<ButtonExpect> button;
        const char* knobParameter = nullptr;
    };

    // Toggle lamps take clicks themselves, unlike choice lamps. Whether they dim varies: the
    // section enables in the table do, "output-autogain-led" does not.
    LedExpect toggleLed (const char* paramId, bool dimmable)
    {
        LedExpect e { parameterToggle, paramId };
        e.clickable = true;
        e.fast = true;
        e.dimmable = dimmable;
        return e;
    }

    // Leaves clickable false on purpose, so a row fails if the lamp would take the click as well
    // as the button sharing its key.
    LedExpect choiceLed (const char* paramId, int index)
    {
        LedExpect e { choiceIndicator, paramId, index };
        e.fast = true;
        return e;
    }

    // Leaves paramId empty and the clickable, fast and dimmable flags false, so a metering row
    // also asserts that the lamp is not tied to a parameter. The table passes at most one of the
    // two taps; "tape-clip-led" passes neither and has no switch, yet still expects the clip feed.
    LedExpect meterLed (LedKind kind, LedFeed feed, PeakTap peak, StageTap stage, PeakChannel channel,
                        const char* switchId = "", int step = 0, int ladder = 0)
    {
        LedExpect e { kind };
        e.feed = feed;
        e.peakTap = peak;
        e.stageTap = stage;
        e.channel = channel;
        e.switchId = switchId;
        e.stepIndex = step;
        e.ladderIndex = ladder;
        return e;
    }

    // The ladder position runs against the angle in the key: "width-0-led" is 8 and
    // "width-180-led" is 0. An unknown key such as "width-foo-led" also gives 0, so it cannot be
    // told from the 180 lamp by position. The channel passed here is a filler, as the test skips
    // it for the width feed.
    LedExpect widthLed (int ladder)
    {
        return meterLed (widthLadder, LedFeed::width, nullptr, nullptr, PeakChannel::left, "", 0, ladder);
    }

    // In the table, mode 1 goes with picking one choice, so index names that choice. Rows with
    // mode 0 or 2 keep the index at 0.
    ButtonExpect parameterButton (int mode, const char* paramId, int index = 0)
    {
        return { ButtonPlan::Action::parameter, mode, paramId, index };
    }

    using T = MeteringTaps;
    using C = PeakChannel;
    using F = LedFeed;

    const std::vector<Case>& cases()
    {
        // Built once, on the first call. Rows are looked up independently, so their order here has
        // no effect; the precedence they pin down lies in the planning functions. For example
        // "input-L-clip-led" must come out as a level ladder although it contains "clip". For the
        // gain-reduction step, "hfsoftclip-x1-12-led-L" expects 12 because "x1" is not all digits,
        // and "compressor-led-L" expects 0 because it has no number.
        static const std::vector<Case> table {
            // Section enable lamps: lit by their switch, dimmed while processing is off.
            { "filter-enable-led", toggleLed ("filter-enable", true), std::nullopt },
            { "outputtransformer-enable-led", toggleLed ("outputtransformer-enable", true), std::nullopt },
            { "width-enable-led", toggleLed ("width-enable", true), std::nullopt },  // not a width ladder lamp
            { "output-autogain-led", toggleLed ("output-autogain", false), std::nullopt },
            // Choice lamps leave the clicks to the button built from the same element.
            { "input-varnex-B-button", choiceLed ("input-varnex", 1), parameterButton (1, "input-varnex", 1) },
            { "outputtransformer-l1544-button", choiceLed ("outputtransformer-model", 3),
              parameterButton (1, "outputtransformer-model", 3) },
            { "output-oversampling-16x-led", choiceLed ("output-oversampling", 3), parameterButton (1, "output-oversampling", 3) },
            { "output-age-1-led", choiceLed ("output-age", 0), parameterButton (1, "output-age", 0) },
            // Level ladders come before clip lamps.
            { "input-L-clip-led", meterLed (levelLadder, F::level, &T::getInputPeakDb, nullptr, C::left), std::nullopt },
            { "input-R-6-led", meterLed (levelLadder, F::level, &T::getInputPeakDb, nullptr, C::right), std::nullopt },
            { "output-L-0-led", meterLed (levelLadder, F::level, &T::getOutputPeakDb, nullptr, C::left), std::nullopt },
            { "output-R-12-led", meterLed (levelLadder, F::level, &T::getOutputPeakDb, nullptr, C::right), std::nullopt },
            // Clip lamps: the whole-strip ones watch the louder channel, the sections their input peak.
            { "input-clip-led", meterLed (clipIndicator, F::clip, &T::getInputPeakDb, nullptr, C::louder), std::nullopt },
            { "output-clip-led", meterLed (clipIndicator, F::clip, &T::getOutputPeakDb, nullptr, C::louder), std::nullopt },
            { "inputtransformer-clip-led", meterLed (clipIndicator, F::clip, nullptr, &T::getInputTransformerInputPeakDb,
                                                     C::left, "inputtransformer-enable"), std::nullopt },
            { "outputtransformer-clip-led", meterLed (clipIndicator, F::clip, nullptr, &T::getOutputTransformerInputPeakDb,
                                                      C::left, "outputtransformer-enable"), std::nullopt },
            { "eq-clip-led", meterLed (clipIndicator, F::clip, nullptr, &T::getEqInputPeakDb, C::left, "eq-enable"), std::nullopt },
            { "hfsoftclip-clip-led", meterLed (clipIndicator, F::clip, nullptr, &T::getHfSoftClipInputPeakDb, C::left,
                                               "hfsoftclip-enable"), std::nullopt },
            { "width-clip-led", meterLed (clipIndicator, F::clip, nullptr, &T::getWidthInputPeakDb, C::left, "width-enable"),
              std::nullopt },
            { "tape-clip-led", meterLed (clipIndicator, F::clip, nullptr, nullptr, C::left), std::nullopt },
            // Gain-reduction ladders: the step is the first all-digit token.
            { "subcomp-3-led-R", meterLed (gainReductionLadder, F::gainReduction, nullptr, &T::getSubCompGainReductionR,
                                           C::right, "subcomp-enable", 3), std::nullopt },
            { "compressor-led-L", meterLed (gainReductionLadder, F::gainReduction, nullptr, &T::getCompressorGainReductionL,
                                            C::left, "compressor-enable", 0), std::nullopt },
            { "hfsoftclip-x1-12-led-L", meterLed (gainReductionLadder, F::gainReduction, nullptr,
                                                  &T::getHfSoftClipGainReductionL, C::left, "hfsoftclip-enable", 12),
              std::nullopt },
            { "hfcomp--6-led-R", meterLed (gainReductionLadder, F::gainReduction, nullptr, &T::getHfCompGainReductionR,
                                           C::right, "hfcomp-enable", 6), std::nullopt },
            { "subcomp-enable-led-L", std::nullopt, std::nullopt },
            { "eq-3-led-L", std::nullopt, std::nullopt },
            // Correlation ladder: positions from the exact key, 0 for anything else.
            { "width-0-led", widthLed (8), std::nullopt },
            { "width-22-5-led", widthLed (7) , std::nullopt },
            { "width-67half-led", widthLed (5), std::nullopt },
            { "width-157half-led", widthLed (1), std::nullopt },
            { "width-180-led", widthLed (0), std::nullopt },
            { "width-foo-led", widthLed (0), std::nullopt },
            // Knobs, with the upper-middle band's alternative keys.
            { "input-gain-knob", std::nullopt, std::nullopt, "input-gain" },
            { "eq-midhigh-gain-knob", std::nullopt, std::nullopt, "eq-mid-gain" },
            { "eq-midhigh-freq-knob", std::nullopt, std::nullopt, "eq-mid-freq" },
            { "eq-mid-gain-knob", std::nullopt, std::nullopt, "eq-mid-gain" },
            { "output-parallel-mix-knob", std::nullopt, std::nullopt, "output-parallel-mix" },
            { "output-oversampling-knob", std::nullopt, std::nullopt },
            { "input-gain", std::nullopt, std::nullopt },
            // Click areas.
            { "output-handle-bonus-skin-click-area", std::nullopt, ButtonExpect { ButtonPlan::Action::toggleSkin } },
            { "output-guide-click-area", std::nullopt, ButtonExpect { ButtonPlan::Action::toggleGuide } },
            { "hfsoftclip-model-switch", std::nullopt, parameterButton (2, "hfsoftclip-model") },
            { "eq-sharp-button", std::nullopt, parameterButton (0, "eq-sharp") },
            { "output-autogain-click-area", std::nullopt, parameterButton (0, "output-autogain") },
            { "compressor-link-button", std::nullopt, parameterButton (0, "compressor-link") },
            { "input-circuit-apy-click-area", std::nullopt, parameterButton (1, "input-circuit-selector", 3) },
            { "hfcomp-model-nevy-click-area", std::nullopt, parameterButton (1, "hfcomp-model", 0) },
            { "compressor-model-amok-click-area", std::nullopt, parameterButton (1, "compressor-model", 3) },
            { "eq-model-pultey-click-area", std::nullopt, parameterButton (1, "eq-model", 3) },
            { "filter-model-apy-click-area", std::nullopt, parameterButton (1, "filter-model", 4) },
            { "Eq-sharp-button", std::nullopt, std::nullopt },
            { "faceplate", std::nullopt, std::nullopt },
        };
        return table;
    }
} // namespace

// Sends every key through the lamp, button and knob lookups, whatever it is meant to build, so a
// rule that starts matching too much shows up as an unexpected widget.
TEST (WidgetRules, EachKeyBuildsWhatTheVocabularySays)
{
    for (const auto& c : cases())
    {
        // Adds the key to any failure message raised in this pass; without it a failing line would
        // not tell which row was at fault.
        SCOPED_TRACE (c.key);
        const auto led = planLed (c.key);
        // Must be fatal, since the checks below dereference the plan. A mismatch therefore ends
        // the whole test, and later rows are not run.
        ASSERT_EQ (led.has_value(), c.led.has_value());
        if (c.led)
        {
            const auto& want = *c.led;
            EXPECT_EQ (led->config.kind, want.kind);
            EXPECT_EQ (led->config.paramId, want.paramId);
            EXPECT_EQ (led->config.choiceIndex, want.choiceIndex);
            EXPECT_EQ (led->config.stepIndex, want.stepIndex);
            EXPECT_EQ (led->config.ladderIndex, want.ladderIndex);
            EXPECT_EQ (led->config.clickable, want.clickable);
            EXPECT_EQ (led->config.fastSmoothing, want.fast);
            // The same for all rows, which is why LedExpect has no field for it. A key that needs
            // an inverted lamp would need one added.
            EXPECT_FALSE (led->config.invert);
            EXPECT_EQ (led->dimmable, want.dimmable);
            EXPECT_EQ (led->feed, want.feed);
            // Member pointers compare equal when both are null or both name the same member, so
            // this checks the choice of tap without needing a MeteringTaps object or calling
            // anything.
            EXPECT_TRUE (led->peakTap == want.peakTap);
            EXPECT_TRUE (led->stageTap == want.stageTap);
            // The channel is compared for the level, clip and gain-reduction feeds only. Section
            // clip lamps are included and expect left, even though their stage tap takes no
            // channel.
            if (want.feed != LedFeed::parameter && want.feed != LedFeed::width)
            {
                EXPECT_EQ (led->channel, want.channel);
            }
            EXPECT_EQ (led->switchId, want.switchId);
        }

        // The button plan is returned directly, not as an optional, and "no button" is the action
        // none. Nothing here can be dereferenced while empty, so non-fatal checks are enough.
        const auto button = planButton (c.key);
        if (! c.button)
        {
            EXPECT_EQ (button.action, ButtonPlan::Action::none);
        }
        else
        {
            EXPECT_EQ (button.action, c.button->action);
            if (c.button->action == ButtonPlan::Action::parameter)
            {
                EXPECT_EQ (button.mode, c.button->mode);
                EXPECT_EQ (button.paramId, c.button->paramId);
                EXPECT_EQ (button.choiceIndex, c.button->choiceIndex);
            }
        }

        const auto* knob = findKnobSpecForElement (c.key);
        if (c.knobParameter == nullptr)
        {
            EXPECT_EQ (knob, nullptr);
        }
        else
        {
            // Fatal for the same reason as the lamp check: the spec pointer is dereferenced
            // further down.
            ASSERT_NE (knob, nullptr) << c.key;
        }
        // The null expectation above is non-fatal, so a key that wrongly finds a spec still
        // arrives here with a null knobParameter. The guard keeps that null from being used as
        // text.
        if (knob != nullptr && c.knobParameter != nullptr)
        {
            EXPECT_EQ (knob->paramId, c.knobParameter);
        }
    }
}

TEST (WidgetRules, EveryKnobParameterHasASpecAndEveryChoiceOfAModelRowItsArea)
{
    // Fixes the size of the list, so adding or removing a knob parameter means updating this
    // number. It also keeps the loop below from passing on an empty list.
    ASSERT_EQ (editorKnobParameterIds().size(), 43);
    for (const auto& id : editorKnobParameterIds())
    {
        ASSERT_NE (findKnobSpecForElement (id + "-knob"), nullptr) << id;
        // A round trip: the id plus "-knob" must lead back to the same id. An alternative spelling
        // would fail it, as "eq-midhigh-gain-knob" leads to "eq-mid-gain".
        EXPECT_EQ (findKnobSpecForElement (id + "-knob")->paramId, id);
    }

    // Each row's click areas take the indices 0, 1, 2, ... in the order of that row.
    struct Row { const char* paramId; std::vector<const char*> models; const char* prefix; };
    // The position of a name in its braces is the expected choice index, so the lists must not be
    // sorted or aligned with each other: "nevy" is 3 for "filter-model", 1 for "subcomp-model" and
    // 0 for "hfcomp-model". The prefix is kept apart from the parameter id because
    // "input-circuit-selector" has areas starting with just "input-circuit-".
    const Row rows[] = {
        { "filter-model", { "pultey", "maney", "sllamok", "nevy", "apy" }, "filter-model-" },
        { "subcomp-model", { "sll", "nevy", "amok", "maney", "apy" }, "subcomp-model-" },
        { "hfcomp-model", { "nevy", "amok", "maney", "sll", "apy" }, "hfcomp-model-" },
        { "compressor-model", { "maney", "sll", "nevy", "amok", "apy" }, "compressor-model-" },
        { "eq-model", { "maney", "sllamok", "nevy", "pultey", "apy" }, "eq-model-" },
        { "input-circuit-selector", { "sll", "nevy", "amok", "apy" }, "input-circuit-" },
    };
    for (const auto& row : rows)
        for (size_t i = 0; i < row.models.size(); ++i)
        {
            // Starting from a juce::String makes the additions join text; two plain char pointers
            // cannot be added. For "hfcomp-model" with i = 1 the key is
            // "hfcomp-model-amok-click-area", which must select index 1.
            const auto key = juce::String (row.prefix) + row.models[i] + "-click-area";
            const auto plan = planButton (key);
            EXPECT_EQ (plan.mode, 1) << key;
            EXPECT_EQ (plan.paramId, row.paramId) << key;
            EXPECT_EQ (plan.choiceIndex, (int) i) << key;
        }
}

// The flat list is ordered by side, then model, then heat, with heat changing fastest. Its 30
// entries are 2 sides of 5 models at 3 heats, so an entry sits at 15 * side + 3 * model + heat.
TEST (WidgetRules, TransformerLayersRunSideThenModelThenHeat)
{
    const auto& keys = transformerVisualKeys();
    // Fatal because the reads of the first, last and indexed entries below are undefined on a
    // shorter list.
    ASSERT_EQ (keys.size(), 30u);
    EXPECT_EQ (keys.front().key, "inputtransformer-m1166-cold-visual");
    EXPECT_EQ (keys.back().key, "outputtransformer-a2503-hot-visual");

    // 15 skips the input side, 2 * 3 skips two models and 1 picks the middle heat, giving entry
    // 22. An entry from the inside of the list shows the nesting order, which the first and last
    // entries alone would not.
    const auto& example = keys[15 + 2 * 3 + 1];
    EXPECT_EQ (example.key, "outputtransformer-k1166-warm-visual");
    EXPECT_EQ (example.modelParamId, "outputtransformer-model");
    EXPECT_EQ (example.driveParamId, "outputtransformer-drive");
    EXPECT_EQ (example.modelIndex, 2);
    EXPECT_EQ (example.heat, 1);
}
} // namespace velmar::gui
