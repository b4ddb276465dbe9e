// The host-visible parameter table, written out independently of the layout code so that tests
// catch a change of order, range, default or choice list.
#pragma once

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace velmar::test
{
// Holds one row for each parameter the plug-in is expected to expose, plus the mapping from a real
// value to its 0 to 1 position. The small builders F, C, B and On turn short table lines into full
// ExpectedParameter records, each filling in the range fields that its kind implies. A test walks
// the finished array in order and can pass a row with a value to expectedNormalised, which picks
// its formula from the row's kind and skew. Nothing here is mutable, so tests share no state
// through it.
enum class Kind { Float, Choice, Bool };

// A plain aggregate: the builders fill it by position, so reordering the fields means changing all
// the builders. Several neighbours are floats, and a swap among them would still compile.
struct ExpectedParameter
{
    // A view that owns no text. The rows pass string literals, which live as long as the program;
    // a temporary string would leave it dangling.
    std::string_view id;
    // Can differ from what the id suggests: "eq-mid-freq" is shown as "EQ Mid High Freq".
    std::string_view name;
    Kind kind;
    float start = 0.0f, end = 1.0f, step = 0.0f, skew = 1.0f;
    float defaultValue = 0.0f;   // real units; index for choices; 0/1 for bools
    // Order matters because the default is an index into this list: "SLL" is 0 for subcomp-model,
    // 1 for compressor-model and 3 for hfcomp-model.
    std::vector<std::string_view> choices = {};
    bool meta = false;
};

// Used as an exponent on the proportion of the range. On the 1 to 12 ratio rows it puts the
// halfway position near 3.46 instead of 6.5, giving low ratios more of the travel.
inline constexpr float ratioSkew = 0.46331263f;

// Takes the default before the skew so that linear rows can omit the skew; the struct stores these
// two the other way round.
inline ExpectedParameter F (std::string_view id, std::string_view name, float start, float end,
                                      float step, float def, float skew = 1.0f)
{
    return { id, name, Kind::Float, start, end, step, skew, def, {}, false };
}
inline ExpectedParameter C (std::string_view id, std::string_view name, int def,
                                      std::vector<std::string_view> choices)
{
    // The last index is the upper end, so four choices give 0 to 3 in steps of 1. The cast applies
    // to the size before the subtraction, which keeps the arithmetic in float.
    return { id, name, Kind::Choice, 0.0f, (float) choices.size() - 1.0f, 1.0f, 1.0f, (float) def, choices, false };
}
inline ExpectedParameter B (std::string_view id, std::string_view name, bool def, bool meta = false)
{
    return { id, name, Kind::Bool, 0.0f, 1.0f, 1.0f, 1.0f, def ? 1.0f : 0.0f, {}, meta };
}
// For the section switches, which are all on by default and carry the meta flag; the rows written
// with B leave that flag false.
inline ExpectedParameter On (std::string_view id, std::string_view name) { return B (id, name, true, true); }

// A macro because a bare braced list can't be stored and passed on as one; both transformer rows
// share it, with different defaults.
#define VELMAR_TX_MODELS { "M1166", "C9049", "K1166", "L1544", "A2503" }

// The size is part of the check: an extra row fails to compile, but a removed one leaves a blank
// record at the end, so change the count together with the rows.
inline const std::array<ExpectedParameter, 85> expectedParameters {{
    F ("input-gain", "Input Gain", -12, 12, 0.1f, 0),
    C ("input-circuit-selector", "Circuit", 0, { "SLL", "Nevy", "Amok", "APY" }),
    C ("input-varnex", "Varnex", 2, { "A", "B", "C" }),
    On ("input-enable", "Input On"),
    C ("inputtransformer-model", "Input TX Model", 2, VELMAR_TX_MODELS),
    F ("inputtransformer-drive", "Input TX Drive", 0, 200, 1, 110),
    On ("inputtransformer-enable", "Input TX On"),
    F ("filter-highcut", "Filter Highcut", 16000, 22000, 1, 22000),
    F ("filter-lowcut", "Filter Lowcut", 15, 200, 1, 15),
    B ("filter-sharp", "Filter Sharp", false),
    C ("filter-model", "Filter Model", 0, { "Pultey", "Maney", "SllAmok", "Nevy", "APY" }),
    B ("filter-pretx", "Filter Pre TX", false),
    On ("filter-enable", "Filter On"),
    F ("subcomp-threshold", "Sub Threshold", -18, 6, 0.1f, -7.5f),
    F ("subcomp-xover", "Sub Xover", 40, 250, 1, 80),
    F ("subcomp-attack", "Sub Attack", 1, 500, 1, 50),
    F ("subcomp-release", "Sub Release", 1, 1000, 1, 20),
    F ("subcomp-makeup", "Sub Makeup", -12, 12, 0.1f, 1.2f),
    F ("subcomp-parallel", "Sub Parallel", 0, 100, 1, 90),
    F ("subcomp-ratio", "Sub Ratio", 1, 12, 0.1f, 3, ratioSkew),
    B ("subcomp-soft", "Sub Soft", true),
    C ("subcomp-model", "Sub Model", 0, { "SLL", "Nevy", "Amok", "Maney", "APY" }),
    B ("subcomp-postcomp", "Sub Post Comp", false),
    On ("subcomp-enable", "Sub On"),
    F ("hfcomp-threshold", "HF Threshold", -18, 6, 0.1f, -7.5f),
    F ("hfcomp-xover", "HF Xover", 6000, 20000, 1, 6000),
    F ("hfcomp-attack", "HF Attack", 1, 500, 1, 5),
    F ("hfcomp-release", "HF Release", 1, 1000, 1, 50),
    F ("hfcomp-makeup", "HF Makeup", -12, 12, 0.1f, 0.5f),
    F ("hfcomp-parallel", "HF Parallel", 0, 100, 1, 90),
    F ("hfcomp-ratio", "HF Ratio", 1, 12, 0.1f, 4, ratioSkew),
    B ("hfcomp-soft", "HF Soft", true),
    C ("hfcomp-model", "HF Model", 3, { "Nevy", "Amok", "Maney", "SLL", "APY" }),
    B ("hfcomp-postcomp", "HF Post Comp", false),
    On ("hfcomp-enable", "HF On"),
    F ("hfsoftclip-threshold", "HFSC Threshold", -18, 6, 0.1f, -1.5f),
    F ("hfsoftclip-xover", "HFSC Xover", 6000, 22000, 1, 6000),
    F ("hfsoftclip-makeup", "HFSC Makeup", -12, 12, 0.1f, 0.2f),
    F ("hfsoftclip-parallel", "HFSC Parallel", 0, 100, 1, 80),
    C ("hfsoftclip-model", "HFSC Model", 1, { "Tube", "DPX" }),
    B ("hfsoftclip-soft", "HFSC Soft", true),
    B ("hfsoftclip-postcomp", "HFSC Post Comp", false),
    On ("hfsoftclip-enable", "HFSC On"),
    F ("compressor-threshold", "Comp Threshold", -18, 6, 0.1f, -8.5f),
    F ("compressor-xover", "Comp Xover", 20, 400, 1, 120),
    F ("compressor-attack", "Comp Attack", 1, 500, 1, 80),
    F ("compressor-release", "Comp Release", 1, 1000, 1, 30),
    F ("compressor-makeup", "Comp Makeup", -12, 12, 0.1f, 0.4f),
    F ("compressor-parallel", "Comp Parallel", 0, 100, 1, 90),
    F ("compressor-ratio", "Comp Ratio", 1, 12, 0.1f, 4, ratioSkew),
    B ("compressor-soft", "Comp Soft", false),
    C ("compressor-model", "Comp Model", 1, { "Maney", "SLL", "Nevy", "Amok", "APY" }),
    On ("compressor-enable", "Comp On"),
    F ("eq-hi-freq", "EQ Hi Freq", 4000, 18000, 1, 5000),
    F ("eq-hi-gain", "EQ Hi Gain", -12, 12, 0.1f, 0.7f),
    F ("eq-mid-freq", "EQ Mid High Freq", 200, 12000, 1, 3150),
    F ("eq-mid-gain", "EQ Mid High Gain", -12, 12, 0.1f, -0.2f),
    F ("eq-midlow-freq", "EQ Mid Low Freq", 200, 12000, 1, 630),
    F ("eq-midlow-gain", "EQ Mid Low Gain", -12, 12, 0.1f, 0),
    F ("eq-low-freq", "EQ Low Freq", 20, 400, 1, 100),
    F ("eq-low-gain", "EQ Low Gain", -12, 12, 0.1f, 0.3f),
    B ("eq-sharp", "EQ Sharp", false),
    C ("eq-model", "EQ Model", 0, { "Maney", "SllAmok", "Nevy", "Pultey", "APY" }),
    B ("eq-precomp", "EQ Pre Comp", false),
    On ("eq-enable", "EQ On"),
    F ("width-width", "Width", -100, 100, 1, 10),
    F ("width-space", "Space", -100, 100, 1, 10),
    F ("width-monosum", "Mono Sum", 20, 200, 1, 75),
    On ("width-enable", "Width On"),
    C ("outputtransformer-model", "Output TX Model", 3, VELMAR_TX_MODELS),
    F ("outputtransformer-drive", "Output TX Drive", 0, 200, 1, 120),
    On ("outputtransformer-enable", "Output TX On"),
    C ("output-termination", "Output Termination", 0, { "600", "150", "OPEN" }),
    F ("output-gain", "Output Gain", -12, 12, 0.1f, 0),
    B ("output-autogain", "AutoGain", false),
    C ("output-oversampling", "Oversampling", 0, { "2x", "4x", "8x", "16x" }),
    F ("output-parallel-mix", "Output Parallel Mix", 0, 100, 1, 100),
    B ("output-noise-enabled", "Noise On", true),
    B ("output-mains-60hz", "Mains 60Hz", false),
    C ("output-age", "Device Age", 1, { "1", "2", "3", "4" }),
    B ("subcomp-link", "Sub Link", true),
    B ("hfcomp-link", "HF Link", true),
    B ("hfsoftclip-link", "HFSC Link", true),
    B ("compressor-link", "Comp Link", true),
    B ("compressor-amok-limiter", "Amok Limiter", true),
}};

#undef VELMAR_TX_MODELS

/** Normalised position of a real value in an expected parameter's range. */
inline float expectedNormalised (const ExpectedParameter& p, float value)
{
    // Choices and switches are spaced evenly: index 2 of four choices gives 2 / 3. A range with a
    // single value gives 0 instead of dividing by zero.
    if (p.kind != Kind::Float)
        return p.end > p.start ? (value - p.start) / (p.end - p.start) : 0.0f;
    // Expects a value within the range, as nothing is clamped or snapped to the step. A gain of 0
    // in -12 to 12 gives 12 / 24 = 0.5.
    const float proportion = (value - p.start) / (p.end - p.start);
    // Linear rows skip the power and keep the proportion exactly. A ratio of 4 has the proportion
    // 3 / 11 = 0.273, which the skew raises to about 0.548.
    return p.skew == 1.0f ? proportion : std::pow (proportion, p.skew);
}
} // namespace velmar::test
