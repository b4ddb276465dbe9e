// Which widget an element key builds. Keys are compared exactly and case-sensitively; the tables
// keep the search order, which decides the cases where more than one rule could match.
#include "gui/WidgetRules.h"

namespace velmar::gui
{
namespace
{
    struct KeyAndParameter { const char* key; const char* paramId; };

    // One per section, in section order.
    constexpr const char* enableLedSections[] = {
        "input", "inputtransformer", "filter", "subcomp", "hfcomp",
        "hfsoftclip", "compressor", "eq", "width", "outputtransformer",
    };

    // A key's place in keys is the choice index it stands for, so reordering a row changes which
    // choice a lamp shows and a button selects.
    struct ChoiceRow { const char* paramId; std::vector<const char*> keys; };

    // Built once, on the first call, and then shared by reference. Example:
    // inputtransformer-k1166-button is third in its row, so it stands for choice 2 of
    // inputtransformer-model.
    const std::vector<ChoiceRow>& choiceLedRows()
    {
        static const std::vector<ChoiceRow> rows {
            { "input-varnex", { "input-varnex-A-button", "input-varnex-B-button", "input-varnex-C-button" } },
            { "inputtransformer-model", { "inputtransformer-m1166-button", "inputtransformer-c9049-button",
                                          "inputtransformer-k1166-button", "inputtransformer-l1544-button",
                                          "inputtransformer-a2503-button" } },
            { "outputtransformer-model", { "outputtransformer-m1166-button", "outputtransformer-c9049-button",
                                           "outputtransformer-k1166-button", "outputtransformer-l1544-button",
                                           "outputtransformer-a2503-button" } },
            { "output-oversampling", { "output-oversampling-2x-led", "output-oversampling-4x-led",
                                       "output-oversampling-8x-led", "output-oversampling-16x-led" } },
            { "output-age", { "output-age-1-led", "output-age-2-led", "output-age-3-led", "output-age-4-led" } },
        };
        return rows;
    }

    // The LED rows plus the click areas of the model choices; a key's index is its place in its row.
    const std::vector<ChoiceRow>& choiceButtonRows()
    {
        static const std::vector<ChoiceRow> rows = []
        {
            std::vector<ChoiceRow> r {
                { "input-circuit-selector", { "input-circuit-sll-click-area", "input-circuit-nevy-click-area",
                                              "input-circuit-amok-click-area", "input-circuit-apy-click-area" } },
            };
            // The lamp rows are copied in whole, so a lamp and the button on the same element
            // share one index: output-age-3-led gives 2 in both plans.
            for (const auto& led : choiceLedRows())
                r.push_back (led);
            // The model order differs from section to section: nevy is 3 here, 1 in the
            // subcomp-model row and 0 in the hfcomp-model row. A row therefore cannot be reused
            // for another section.
            r.push_back ({ "filter-model", { "filter-model-pultey-click-area", "filter-model-maney-click-area",
                                             "filter-model-sllamok-click-area", "filter-model-nevy-click-area",
                                             "filter-model-apy-click-area" } });
            r.push_back ({ "subcomp-model", { "subcomp-model-sll-click-area", "subcomp-model-nevy-click-area",
                                              "subcomp-model-amok-click-area", "subcomp-model-maney-click-area",
                                              "subcomp-model-apy-click-area" } });
            r.push_back ({ "hfcomp-model", { "hfcomp-model-nevy-click-area", "hfcomp-model-amok-click-area",
                                             "hfcomp-model-maney-click-area", "hfcomp-model-sll-click-area",
                                             "hfcomp-model-apy-click-area" } });
            r.push_back ({ "compressor-model", { "compressor-model-maney-click-area", "compressor-model-sll-click-area",
                                                 "compressor-model-nevy-click-area", "compressor-model-amok-click-area",
                                                 "compressor-model-apy-click-area" } });
            r.push_back ({ "eq-model", { "eq-model-maney-click-area", "eq-model-sllamok-click-area",
                                         "eq-model-nevy-click-area", "eq-model-pultey-click-area",
                                         "eq-model-apy-click-area" } });
            return r;
        }();
        return rows;
    }

    // The parameter id is written out instead of being cut from the key, because output-autogain
    // hangs on a click area while the other keys end in -button.
    constexpr KeyAndParameter toggleButtonPairs[] = {
        { "input-enable-button", "input-enable" },
        { "inputtransformer-enable-button", "inputtransformer-enable" },
        { "filter-enable-button", "filter-enable" },
        { "filter-sharp-button", "filter-sharp" },
        { "filter-pretx-button", "filter-pretx" },
        { "subcomp-enable-button", "subcomp-enable" },
        { "subcomp-soft-button", "subcomp-soft" },
        { "subcomp-postcomp-button", "subcomp-postcomp" },
        { "hfcomp-enable-button", "hfcomp-enable" },
        { "hfcomp-soft-button", "hfcomp-soft" },
        { "hfcomp-postcomp-button", "hfcomp-postcomp" },
        { "hfsoftclip-enable-button", "hfsoftclip-enable" },
        { "hfsoftclip-soft-button", "hfsoftclip-soft" },
        { "hfsoftclip-postcomp-button", "hfsoftclip-postcomp" },
        { "compressor-enable-button", "compressor-enable" },
        { "compressor-soft-button", "compressor-soft" },
        { "eq-enable-button", "eq-enable" },
        { "eq-sharp-button", "eq-sharp" },
        { "eq-precomp-button", "eq-precomp" },
        { "width-enable-button", "width-enable" },
        { "outputtransformer-enable-button", "outputtransformer-enable" },
        { "output-autogain-click-area", "output-autogain" },
        { "output-noise-enabled-button", "output-noise-enabled" },
        { "subcomp-link-button", "subcomp-link" },
        { "hfcomp-link-button", "hfcomp-link" },
        { "hfsoftclip-link-button", "hfsoftclip-link" },
        { "compressor-link-button", "compressor-link" },
    };

    // Section prefixes of the clip lamps, tried in this order, with the tap and the section switch.
    struct ClipSource { const char* prefix; std::function<float()> MeteringTaps::*tap; const char* switchId; };
    // The dash at the end belongs to the prefix and makes it match a whole section name, not the
    // start of a longer one. The switch id lets makeLedSource() silence the lamp while its section
    // is off.
    const ClipSource clipSources[] = {
        { "inputtransformer-", &MeteringTaps::getInputTransformerInputPeakDb, "inputtransformer-enable" },
        { "filter-", &MeteringTaps::getFilterInputPeakDb, "filter-enable" },
        { "subcomp-", &MeteringTaps::getSubCompInputPeakDb, "subcomp-enable" },
        { "hfcomp-", &MeteringTaps::getHfCompInputPeakDb, "hfcomp-enable" },
        { "hfsoftclip-", &MeteringTaps::getHfSoftClipInputPeakDb, "hfsoftclip-enable" },
        { "compressor-", &MeteringTaps::getCompressorInputPeakDb, "compressor-enable" },
        { "eq-", &MeteringTaps::getEqInputPeakDb, "eq-enable" },
        { "width-", &MeteringTaps::getWidthInputPeakDb, "width-enable" },
        { "outputtransformer-", &MeteringTaps::getOutputTransformerInputPeakDb, "outputtransformer-enable" },
    };

    // Left and right are separate taps without a channel argument, unlike the input and output
    // peak taps, so the planner must pick the side.
    struct ReductionSource
    {
        const char* prefix;
        std::function<float()> MeteringTaps::*left;
        std::function<float()> MeteringTaps::*right;
        const char* switchId;
    };
    const ReductionSource reductionSources[] = {
        { "subcomp-", &MeteringTaps::getSubCompGainReductionL, &MeteringTaps::getSubCompGainReductionR, "subcomp-enable" },
        { "hfcomp-", &MeteringTaps::getHfCompGainReductionL, &MeteringTaps::getHfCompGainReductionR, "hfcomp-enable" },
        { "hfsoftclip-", &MeteringTaps::getHfSoftClipGainReductionL, &MeteringTaps::getHfSoftClipGainReductionR, "hfsoftclip-enable" },
        { "compressor-", &MeteringTaps::getCompressorGainReductionL, &MeteringTaps::getCompressorGainReductionR, "compressor-enable" },
    };

    // Plan for a lamp driven by its parameter alone: feed keeps its default and both taps stay
    // null, so addLed() gives it no binding.
    LedPlan fastLed (LedKind kind, const juce::String& paramId, bool clickable)
    {
        LedPlan plan;
        plan.config.kind = kind;
        plan.config.paramId = paramId;
        plan.config.fastSmoothing = true;
        plan.config.clickable = clickable;
        return plan;
    }

    // The prefix alone decides tap and channel: input-L- and input-R- share one tap and differ
    // only in the channel asked for. Keys outside the four prefixes, or without the -led ending,
    // fall through to the later rules.
    std::optional<LedPlan> planLevelLadder (const juce::String& key)
    {
        struct Ladder { const char* prefix; std::function<float (int)> MeteringTaps::*tap; PeakChannel channel; };
        static const Ladder ladders[] = {
            { "input-L-", &MeteringTaps::getInputPeakDb, PeakChannel::left },
            { "input-R-", &MeteringTaps::getInputPeakDb, PeakChannel::right },
            { "output-L-", &MeteringTaps::getOutputPeakDb, PeakChannel::left },
            { "output-R-", &MeteringTaps::getOutputPeakDb, PeakChannel::right },
        };
        if (! key.endsWith ("-led"))
            return std::nullopt;
        for (const auto& ladder : ladders)
        {
            if (! key.startsWith (ladder.prefix))
                continue;
            LedPlan plan;
            plan.config.kind = levelLadder;
            plan.feed = LedFeed::level;
            plan.peakTap = ladder.tap;
            plan.channel = ladder.channel;
            return plan;
        }
        return std::nullopt;
    }

    // Returns a lamp for whatever key it gets. When no prefix matches, both taps stay null and
    // makeLedSource() hands back an empty function, so the binding exists without a reading.
    LedPlan planClipLamp (const juce::String& key)
    {
        LedPlan plan;
        plan.config.kind = clipIndicator;
        plan.feed = LedFeed::clip;
        // The whole-strip lamps watch both channels: a clip on either side must light them.
        if (key.startsWith ("input-"))
        {
            plan.peakTap = &MeteringTaps::getInputPeakDb;
            plan.channel = PeakChannel::louder;
            return plan;
        }
        // Section lamps read a single stage tap and carry the switch; the input- and output- lamps
        // leave switchId empty, so no section switch silences them.
        for (const auto& source : clipSources)
            if (key.startsWith (source.prefix))
            {
                plan.stageTap = source.tap;
                plan.switchId = source.switchId;
                return plan;
            }
        if (key.startsWith ("output-"))
        {
            plan.peakTap = &MeteringTaps::getOutputPeakDb;
            plan.channel = PeakChannel::louder;
        }
        return plan;
    }

    // Takes keys that end in -led-L or -led-R, which the rules looking for a plain -led ending
    // cannot match. A section that is not in reductionSources gets no ladder.
    std::optional<LedPlan> planReductionLadder (const juce::String& key)
    {
        const bool left = key.endsWith ("-led-L");
        if ((! left && ! key.endsWith ("-led-R")) || key.contains ("enable"))
            return std::nullopt;
        for (const auto& source : reductionSources)
        {
            if (! key.startsWith (source.prefix))
                continue;
            LedPlan plan;
            plan.config.kind = gainReductionLadder;
            // The step is read from the key: compressor-6-led-L gives 6. A key without an
            // all-digit token gives 0.
            plan.config.stepIndex = firstNumberToken (key);
            plan.feed = LedFeed::gainReduction;
            plan.stageTap = left ? source.left : source.right;
            // The tap is already one-sided; the channel is stored so that makeLedSource() can read
            // the right ladder as 0 in mono.
            plan.channel = left ? PeakChannel::left : PeakChannel::right;
            plan.switchId = source.switchId;
            return plan;
        }
        return std::nullopt;
    }
} // namespace

const juce::StringArray& editorKnobParameterIds()
{
    static const juce::StringArray ids {
        "input-gain", "output-gain", "inputtransformer-drive", "outputtransformer-drive", "filter-highcut",
        "filter-lowcut", "subcomp-threshold", "subcomp-xover", "subcomp-attack", "subcomp-release",
        "subcomp-makeup", "subcomp-parallel", "subcomp-ratio", "hfcomp-ratio", "compressor-ratio",
        "hfcomp-threshold", "hfcomp-xover", "hfcomp-attack", "hfcomp-release", "hfcomp-makeup",
        "hfcomp-parallel", "hfsoftclip-threshold", "hfsoftclip-xover", "hfsoftclip-makeup",
        "hfsoftclip-parallel", "compressor-threshold", "compressor-xover", "compressor-attack",
        "compressor-release", "compressor-makeup", "compressor-parallel", "eq-hi-freq", "eq-hi-gain",
        "eq-mid-freq", "eq-mid-gain", "eq-low-freq", "eq-low-gain", "eq-midlow-freq", "eq-midlow-gain",
        "width-width", "width-space", "width-monosum", "output-parallel-mix",
    };
    return ids;
}

// Compares the key with each spec's knobName, not with the parameter id, so the two may differ. An
// id without a spec is passed over, and the first match wins.
const KnobSpec* findKnobSpecForElement (const juce::String& key)
{
    if (! key.endsWith ("-knob"))
        return nullptr;
    // Five characters is the length of -knob. The next step turns eq-midhigh-freq into
    // eq-mid-freq, while eq-midlow- keys pass unchanged.
    auto base = key.dropLastCharacters (5);
    if (base.startsWith ("eq-midhigh-"))
        base = "eq-mid-" + base.fromFirstOccurrenceOf ("eq-midhigh-", false, false);

    for (const auto& id : editorKnobParameterIds())
        if (const auto* spec = findKnobSpec (id); spec != nullptr && spec->knobName == base)
            return spec;
    return nullptr;
}

int firstNumberToken (const juce::String& key)
{
    // A token must be digits throughout: 2x in output-oversampling-2x-led does not count, so that
    // key gives 0. The empty test is needed because containsOnly() accepts an empty string, which
    // two dashes in a row would produce.
    for (const auto& token : juce::StringArray::fromTokens (key, "-", ""))
        if (token.isNotEmpty() && token.containsOnly ("0123456789"))
            return token.getIntValue();
    return 0;
}

// The index runs against the angle, from 8 at 0 down to 0 at 180. A table is used because the half
// steps are spelled in two ways, as in 22-5 and 67half. A result of 0 may mean width-180-led or an
// unknown key, so a caller cannot use it to test for a match.
int widthLadderIndex (const juce::String& key)
{
    struct Step { const char* key; int index; };
    static constexpr Step steps[] = {
        { "width-0-led", 8 }, { "width-22-5-led", 7 }, { "width-45-led", 6 },
        { "width-67half-led", 5 }, { "width-90-led", 4 }, { "width-112half-led", 3 },
        { "width-135-led", 2 }, { "width-157half-led", 1 }, { "width-180-led", 0 },
    };
    for (const auto& step : steps)
        if (key == step.key)
            return step.index;
    return 0;
}

// The order of the rules matters, since the later ones match by prefix and ending and could take
// keys meant for the earlier ones. A width- key ending in clip-led also fits the width ladder, so
// the clip rule has to run before it. Exact keys are tested before patterns.
std::optional<LedPlan> planLed (const juce::String& key)
{
    for (const auto* section : enableLedSections)
    {
        if (key != juce::String (section) + "-enable-led")
            continue;
        // eq-enable-led thus shows eq-enable and can be clicked itself. These are the only lamps
        // planned as dimmable, so dimmableLeds holds the section lamps alone.
        auto plan = fastLed (parameterToggle, juce::String (section) + "-enable", true);
        plan.dimmable = true;
        return plan;
    }

    if (key == "output-autogain-led")
        return fastLed (parameterToggle, "output-autogain", true);

    for (const auto& row : choiceLedRows())
    {
        int index = 0;
        for (const auto* rowKey : row.keys)
        {
            if (key == rowKey)
            {
                // The click area of the same element takes the clicks, as a button.
                auto plan = fastLed (choiceIndicator, row.paramId, false);
                plan.config.choiceIndex = index;
                return plan;
            }
            ++index;
        }
    }

    // Runs before the clip rule, so a key that starts with input-L- counts as a ladder step even
    // if it ends in clip-led.
    if (auto ladder = planLevelLadder (key))
        return ladder;

    if (key.endsWith ("clip-led"))
        return planClipLamp (key);

    if (auto reduction = planReductionLadder (key))
        return reduction;

    if (key.startsWith ("width-") && key.endsWith ("-led") && ! key.contains ("enable"))
    {
        LedPlan plan;
        plan.config.kind = widthLadder;
        plan.config.ladderIndex = widthLadderIndex (key);
        plan.feed = LedFeed::width;
        return plan;
    }
    return std::nullopt;
}

// Keys are matched whole here, so unlike in planLed() no rule can take another's key by its prefix
// or ending. A lamp key such as output-age-2-led gets a button too, on output-age with choice 1.
ButtonPlan planButton (const juce::String& key)
{
    ButtonPlan plan;
    if (key == "output-handle-bonus-skin-click-area")
    {
        plan.action = ButtonPlan::Action::toggleSkin;
        return plan;
    }
    if (key == "output-guide-click-area")
    {
        plan.action = ButtonPlan::Action::toggleGuide;
        return plan;
    }

    // Set ahead of the searches below; the last line must therefore return a fresh plan, since
    // this one already claims to be a parameter button.
    plan.action = ButtonPlan::Action::parameter;
    if (key == "hfsoftclip-model-switch")
    {
        plan.mode = 2;
        plan.paramId = "hfsoftclip-model";
        return plan;
    }
    for (const auto& pair : toggleButtonPairs)
        if (key == pair.key)
        {
            plan.mode = 0;
            plan.paramId = pair.paramId;
            return plan;
        }
    for (const auto& row : choiceButtonRows())
    {
        int index = 0;
        for (const auto* rowKey : row.keys)
        {
            if (key == rowKey)
            {
                // eq-model-nevy-click-area is third in its row, so it selects choice 2 of
                // eq-model.
                plan.mode = 1;
                plan.paramId = row.paramId;
                plan.choiceIndex = index;
                return plan;
            }
            ++index;
        }
    }
    return {};
}

const std::vector<TransformerVisualKey>& transformerVisualKeys()
{
    // Two sides, five models and three heats give 2 x 5 x 3 = 30 entries.
    // outputtransformer-k1166-hot-visual has model 2 and heat 2 and sits at position 15 + 6 + 2 =
    // 23, counted from 0.
    static const std::vector<TransformerVisualKey> keys = []
    {
        std::vector<TransformerVisualKey> k;
        for (const juce::String side : { "inputtransformer", "outputtransformer" })
        {
            // The names must stand in the order of the two transformer rows in choiceLedRows(),
            // because the count becomes the model index.
            int model = 0;
            for (const auto* modelName : { "m1166", "c9049", "k1166", "l1544", "a2503" })
            {
                int heat = 0;
                for (const auto* heatName : { "cold", "warm", "hot" })
                    k.push_back ({ side + "-" + modelName + "-" + heatName + "-visual", side + "-model",
                                   side + "-drive", model, heat++ });
                ++model;
            }
        }
        return k;
    }();
    return keys;
}
} // namespace velmar::gui
