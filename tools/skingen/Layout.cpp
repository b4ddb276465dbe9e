// The panel's layout: every section and control of both skins, in canvas pixels. Sections run in
// signal order, left to right along the upper row and then along the lower row.

#include "Controls.h"

namespace velmar::skingen
{
namespace
{
using juce::Point;
using juce::Rectangle;

// Both rows share one height. The upper row ends at 150 + 596 = 746, so the lower one starts after
// a 16-pixel gap and ends at 762 + 596 = 1358. Within a row the sections stand 12 pixels apart,
// and both rows run from x = 24 to x = 2752. A change to one section's width means moving its
// right-hand neighbours too.
constexpr int rowTop = 150, rowBottom = 762, rowHeight = 596;
constexpr float smallKnob = 64.0f, midKnob = 78.0f, bigKnob = 106.0f;

// Collects the panel into one Layout. The helpers append to its lists and do no collision checks,
// so every position is the caller's duty. Some helpers also write to layout.sections.back(), which
// means section() has to run before header() or compressorBody() of the same section.
class LayoutBuilder
{
public:
    Layout layout;

    // Appends the section and returns its rectangle. Callers place their controls relative to that
    // rectangle, so a section can be moved by changing its x or row alone.
    Rectangle<int> section (const juce::String& title, const juce::String& subtitle, int x, int y, int w)
    {
        const Rectangle<int> r { x, y, w, rowHeight };
        layout.sections.push_back ({ title, subtitle, r });
        return r;
    }

    /** Header controls sit at the right end of the title band: the section switch, then its clip lamp
        with its caption below it. */
    void header (const Rectangle<int>& s, const juce::String& sectionName, bool hasSwitch, const juce::String& caption = {})
    {
        // `right` is a cursor that moves left past each item placed. For INPUT it starts at 544 -
        // 16 = 528, drops to 478 after the switch and to 414 after the caption, which puts the
        // clip lamp at x = 384 to 414. Without a switch the lamp takes the right end itself.
        auto right = s.getRight() - 16;
        if (hasSwitch)
        {
            layout.switches.push_back ({ sectionName, { right - 21, s.getY() + 29 }, 40, true, caption });
            right -= 50;
            // A caption without a switch is ignored, because it is handled inside the switch
            // branch.
            if (caption.isNotEmpty())
            {
                bandText (caption, { (float) right - 70, (float) s.getY() + 21, 66, 16 }, juce::Justification::centredRight, 14);
                right -= 64;
            }
        }
        lamp (sectionName + "-clip-led", { right - 30, s.getY() + 10, 30, 30 }, LampKind::clip, true, 0.0f);
        bandText ("CLIP", { (float) right - 35, (float) s.getY() + 36, 40, 12 }, juce::Justification::centred, 11);
        // The CLIP text starts at right - 35, so this marks the pixel just left of everything the
        // header has placed. It writes to the newest section, not to the rectangle passed in.
        layout.sections.back().headerControlsLeft = right - 36;
    }

    // The element key defaults to the parameter id plus "-knob". Pass `key` where the element's
    // name differs from the parameter's, as the two HI-MID knobs do.
    void knob (const juce::String& parameterId, const juce::String& label, float cx, float cy, float diameter,
               const juce::String& key = {})
    {
        layout.knobs.push_back ({ key.isEmpty() ? parameterId + "-knob" : key, parameterId, label, { cx, cy }, diameter });
    }

    // `choices`, `keyNames` and `angles` describe the same positions and must be listed in the
    // same order, with `defaultIndex` counting into that order. The element key and the prefix of
    // the click areas both derive from the parameter id unless they are given.
    void selector (const juce::String& parameterId, const juce::String& label, float cx, float cy,
                   juce::StringArray choices, juce::StringArray keyNames, std::vector<float> angles, int defaultIndex,
                   const juce::String& key = {}, const juce::String& clickPrefix = {})
    {
        SelectorControl c;
        c.key = key.isEmpty() ? parameterId + "-selector" : key;
        c.parameterId = parameterId;
        c.label = label;
        c.centre = { cx, cy };
        c.diameter = 60.0f;
        c.choices = choices;
        // One click area per choice: "filter-model" with "nevy" gives
        // "filter-model-nevy-click-area".
        for (auto& k : keyNames)
            c.clickKeys.add ((clickPrefix.isEmpty() ? parameterId : clickPrefix) + "-" + k + "-click-area");
        c.angles = std::move (angles);
        c.defaultIndex = defaultIndex;
        layout.selectors.push_back (c);
    }

    // `ledKey` names a separate lamp element that belongs to the key; it stays empty for keys
    // without one.
    void key (const juce::String& elementKey, const juce::String& parameterId, const juce::String& label,
              Rectangle<int> r, KeyRole role, bool defaultOn, const juce::String& ledKey = {})
    {
        layout.keys.push_back ({ elementKey, parameterId, label, r, role, defaultOn, ledKey });
    }

    /** A row of radio keys for one choice parameter; `keys` are the element keys in choice order. */
    void radioRow (const juce::String& parameterId, const juce::StringArray& keys, const juce::StringArray& labels,
                   int defaultIndex, int x, int y, int w, int h, int pitchX, int pitchY)
    {
        // The number of keys sets the length of the row, and `labels` must match it. A zero pitchY
        // gives a horizontal row and a zero pitchX a vertical one. The index i is the parameter's
        // choice, so reordering the keys changes what they select.
        for (int i = 0; i < keys.size(); ++i)
            key (keys[i], parameterId, labels[i], { x + i * pitchX, y + i * pitchY, w, h }, KeyRole::radio, i == defaultIndex);
    }

    // `preview` is how far the lamp is lit in the preview, from 0 for dark to 1 for full.
    void lamp (const juce::String& k, Rectangle<int> r, LampKind kind, bool round, float preview)
    {
        layout.lamps.push_back ({ k, r, kind, round, preview });
    }

    void text (const juce::String& t, Rectangle<float> r, juce::Justification j, float h, bool bold, bool soft = false)
    {
        layout.texts.push_back ({ t, r, j, h, bold, soft });
    }

    // Same as text(), but fixed to bold and soft and with one more flag set, which marks the label
    // as belonging to the title band.
    void bandText (const juce::String& t, Rectangle<float> r, juce::Justification j, float h)
    {
        layout.texts.push_back ({ t, r, j, h, true, true, true });
    }

    /** A vertical pair of level ladders (L and R), loudest step on top, with the dB figures beside. */
    void levelLadders (const juce::String& side, int x, int y, float previewDb)
    {
        // Thresholds in dB below full scale, stored as positive numbers. They also form the lamp
        // keys, for example "input-L-12-led", so changing a step renames an element. The loop and
        // the line for the bottom captions both count on ten entries.
        static const int steps[] = { 0, 3, 6, 9, 12, 18, 24, 30, 36, 42 };
        constexpr int pitch = 18, segmentHeight = 13, segmentWidth = 22;
        for (int i = 0; i < 10; ++i)
        {
            const auto threshold = steps[i];
            // 0 is the high kind, 3 and 6 are the middle kind, and 9 and below the low kind.
            const auto kind = threshold == 0 ? LampKind::levelHigh : threshold <= 6 ? LampKind::levelMid : LampKind::levelLow;
            const int top = y + i * pitch;
            for (int c = 0; c < 2; ++c)
            {
                // The preview shows the right channel a little quieter than the left.
                const auto channel = c == 0 ? juce::String ("L") : juce::String ("R");
                const auto peak = previewDb - (c == 0 ? 0.0f : 1.5f);
                // Each lamp fades in over the 3 dB below its threshold. With a left peak of -11
                // the -12 lamp is full, the -9 lamp gets (-11 + 9) / 3 + 1 = 0.33, and the -6 lamp
                // falls below zero and is clamped to dark.
                const auto shown = juce::jlimit (0.0f, 1.0f, (peak + (float) threshold) / 3.0f + 1.0f);
                // The element is the 22 x 13 segment grown by 4 pixels on each side. Neighbouring
                // elements therefore overlap slightly, although the segments themselves stay 6
                // pixels apart across and 5 down.
                lamp (side + "-" + channel + "-" + juce::String (threshold) + "-led",
                      { x + c * (segmentWidth + 6) - 4, top - 4, segmentWidth + 8, segmentHeight + 8 },
                      kind, false, shown);
            }
            text (threshold == 0 ? juce::String ("0") : "-" + juce::String (threshold),
                  { (float) x + 2 * (segmentWidth + 6) - 2, (float) top - 2, 34, (float) segmentHeight + 4 },
                  juce::Justification::centredLeft, 14, false, true);
        }
        const auto bottom = (float) y + 10 * pitch;
        text ("L", { (float) x, bottom, (float) segmentWidth, 16 }, juce::Justification::centred, 15, true, true);
        text ("R", { (float) x + segmentWidth + 6, bottom, (float) segmentWidth, 16 }, juce::Justification::centred, 15, true, true);
        text ("dBFS", { (float) x + 2 * (segmentWidth + 6) - 4, bottom, 40, 16 }, juce::Justification::centredLeft, 12, true, true);
    }

    /** Gain-reduction ladders of one compressor section: one column per channel, step 1 on top. */
    void reductionLadders (const juce::String& sectionName, int x, int y, float previewDb)
    {
        // Steps in dB of reduction, unevenly spaced above 4. The loop and the `bottom` line below
        // count on eight entries.
        static const int steps[] = { 1, 2, 3, 4, 6, 8, 10, 12 };
        constexpr int pitch = 16, segmentHeight = 11, segmentWidth = 22;
        text ("GR dB", { (float) x - 34, (float) y - 21, 96, 16 }, juce::Justification::centred, 15, true, true);
        for (int i = 0; i < 8; ++i)
        {
            const int step = steps[i];
            const int top = y + i * pitch;
            for (int c = 0; c < 2; ++c)
            {
                const auto channel = c == 0 ? juce::String ("L") : juce::String ("R");
                const auto reduction = previewDb - (c == 0 ? 0.0f : 0.5f);
                // A lamp fades in over the last dB before its own step. With 2.6 dB on the left,
                // steps 1 and 2 are full, step 3 is at 2.6 - 2 = 0.6 and step 4 is dark. Where the
                // steps lie 2 dB apart, the first half of the gap changes nothing: at 4.5 dB step
                // 4 is full and step 6 still dark.
                const auto lit = reduction <= (float) step - 1.0f ? 0.0f : reduction >= (float) step ? 1.0f : reduction - (float) (step - 1);
                // Here the channel comes last in the key, as in "subcomp-gr-3-led-L", whereas the
                // level ladders put it before the step.
                lamp (sectionName + "-gr-" + juce::String (step) + "-led-" + channel,
                      { x + c * (segmentWidth + 6) - 4, top - 4, segmentWidth + 8, segmentHeight + 8 },
                      LampKind::reduction, false, lit);
            }
            text (juce::String (step), { (float) x - 34, (float) top - 3, 28, (float) segmentHeight + 6 },
                  juce::Justification::centredRight, 14, false, true);
        }
        const auto bottom = (float) y + 8 * pitch;
        text ("L", { (float) x, bottom, (float) segmentWidth, 16 }, juce::Justification::centred, 15, true, true);
        text ("R", { (float) x + segmentWidth + 6, bottom, (float) segmentWidth, 16 }, juce::Justification::centred, 15, true, true);
    }

    // The pivot lies 24 pixels below the window, centred, where the meter's frame covers it. With
    // a needle of 178 pixels, the upright tip stands 182 + 24 - 178 = 28 pixels below the window's
    // top edge.
    void meter (const juce::String& side, int x, int y, float previewDb)
    {
        const Rectangle<int> window { x, y, 300, 182 };
        const Point<int> pivot { window.getCentreX(), window.getBottom() + 24 };
        layout.meters.push_back ({ side, window, pivot, 178.0f, previewDb });
    }

    // Shared by both transformer sections; `side` prefixes the parameter and element names, and
    // `defaultModel` is an index into transformerModels().
    void transformer (const juce::String& side, const Rectangle<int>& s, int defaultModel, float defaultDrive)
    {
        layout.transformers.push_back ({ side, { s.getX() + 20, s.getY() + 72, s.getWidth() - 40, 200 }, defaultModel, defaultDrive });
        knob (side + "-drive", "DRIVE", (float) s.getX() + 78, (float) s.getY() + 392, midKnob);

        juce::StringArray keys, labels;
        // Labels keep the model's spelling while the keys use lower case. Both lists are filled in
        // one pass, so they stay in step with each other and with the choice order.
        for (auto& m : transformerModels())
        {
            keys.add (side + "-" + m.toLowerCase() + "-button");
            labels.add (m);
        }
        text ("MODEL", { (float) s.getX() + 160, (float) s.getY() + 292, 100, 16 }, juce::Justification::centred, 15, true, true);
        // A zero pitchX stacks the keys in a column; 36-pixel keys at a pitch of 44 leave 8 pixels
        // between them.
        radioRow (side + "-model", keys, labels, defaultModel, s.getX() + 164, s.getY() + 312, 94, 36, 0, 44);
    }

    /** The seven knobs of a compressor section with its reduction ladders and its switches. */
    void compressorBody (const juce::String& n, const Rectangle<int>& s, bool hasPostComp, float previewReduction)
    {
        // The divider separates the knobs and ladders above from the selector and keys below. It
        // goes to the newest section, so call this right after section() and header() for `s`.
        layout.sections.back().dividerY = s.getY() + 404;
        const auto x = (float) s.getX(), y = (float) s.getY();
        knob (n + "-threshold", "THRESHOLD", x + 76, y + 134, smallKnob);
        knob (n + "-ratio", "RATIO", x + 212, y + 134, smallKnob);
        knob (n + "-attack", "ATTACK", x + 348, y + 134, smallKnob);
        knob (n + "-release", "RELEASE", x + 484, y + 134, smallKnob);
        knob (n + "-xover", "X-OVER", x + 76, y + 290, smallKnob);
        knob (n + "-makeup", "MAKE-UP", x + 212, y + 290, smallKnob);
        knob (n + "-parallel", "PARALLEL", x + 348, y + 290, smallKnob);
        // The ladders take the fourth place of the lower knob row. With their captions they end at
        // 236 + 128 + 16 = 380, above the divider at 404.
        reductionLadders (n, s.getX() + 462, s.getY() + 236, previewReduction);
        compressorKeys (n, s, s.getX() + 300, hasPostComp);
    }

    // `x` is a by-value cursor that advances by one key and an 8-pixel gap. HF SOFT CLIP passes a
    // width of 62, so its three keys end at 206 + 2 * 70 + 62 = 408 inside a section 418 wide.
    void compressorKeys (const juce::String& n, const Rectangle<int>& s, int x, bool hasPostComp, int width = 72)
    {
        const int y = s.getY() + 470, pitch = width + 8;
        // SOFT starts on except in the main compressor, which is recognised by its exact name;
        // renaming that prefix would flip its default.
        key (n + "-soft-button", n + "-soft", "SOFT", { x, y, width, 40 }, KeyRole::litSwitch, n != "compressor");
        x += pitch;
        // Without POST the cursor stays put and LINK moves up into its place.
        if (hasPostComp)
        {
            key (n + "-postcomp-button", n + "-postcomp", "POST", { x, y, width, 40 }, KeyRole::litSwitch, false);
            x += pitch;
        }
        key (n + "-link-button", n + "-link", "LINK", { x, y, width, 40 }, KeyRole::plain, true);
    }

    // Fills the member layout and returns a copy of it. The lists are not cleared first, so a
    // second call on the same builder would append everything again.
    Layout build()
    {
        // Choice order of SUB COMP. The other two compressors write out their own order, because
        // the same models sit at different indices there.
        const juce::StringArray compressorNames { "SLL", "NEVY", "AMOK", "MANEY", "APY" };

        // ---- Upper row: input, input transformer, filter, band compressors, soft clip.
        {
            const auto s = section ("INPUT", "circuit", 24, rowTop, 520);
            header (s, "input", true, "POWER");
            meter ("input", s.getX() + 22, s.getY() + 80, -4.0f);
            // The meter's window ends at 322 and its frame reaches 14 pixels further to 336, so
            // the ladders start just clear of it.
            levelLadders ("input", s.getX() + 352, s.getY() + 82, -11.0f);
            knob ("input-gain", "INPUT GAIN", (float) s.getX() + 104, (float) s.getY() + 420, bigKnob);
            // The parameter id already ends in "-selector", so both names are given explicitly.
            // The defaults would yield "input-circuit-selector-selector" and click areas with
            // "selector" in the middle, instead of "input-circuit-sll-click-area".
            selector ("input-circuit-selector", "CIRCUIT", (float) s.getX() + 318, (float) s.getY() + 410,
                      { "SLL", "NEVY", "AMOK", "APY" }, { "sll", "nevy", "amok", "apy" }, { -55, 55, 125, -125 }, 0,
                      "input-circuit-selector", "input-circuit");
            text ("VARNEX", { (float) s.getX() + 258, (float) s.getY() + 520, 220, 16 }, juce::Justification::centred, 15, true, true);
            radioRow ("input-varnex", { "input-varnex-A-button", "input-varnex-B-button", "input-varnex-C-button" },
                      { "A", "B", "C" }, 2, s.getX() + 266, s.getY() + 542, 60, 38, 70, 0);
        }
        {
            const auto s = section ("INPUT TX", "transformer", 556, rowTop, 280);
            header (s, "inputtransformer", true);
            transformer ("inputtransformer", s, 2, 110.0f);
        }
        {
            const auto s = section ("FILTER", "high / low cut", 848, rowTop, 330);
            header (s, "filter", true);
            const auto x = (float) s.getX(), y = (float) s.getY();
            knob ("filter-lowcut", "LOW CUT", x + 86, y + 146, 72.0f);
            knob ("filter-highcut", "HIGH CUT", x + 244, y + 146, 72.0f);
            // Each angle belongs to the name at the same index. The equaliser lists these five
            // models in another order but gives each the same angle.
            selector ("filter-model", "MODEL", x + 165, y + 350, { "PULTEY", "MANEY", "SLLAMOK", "NEVY", "APY" },
                      { "pultey", "maney", "sllamok", "nevy", "apy" }, { -70, 70, 120, -120, 0 }, 0);
            key ("filter-sharp-button", "filter-sharp", "SHARP", { s.getX() + 52, s.getY() + 480, 100, 40 }, KeyRole::litSwitch, false);
            key ("filter-pretx-button", "filter-pretx", "PRE TX", { s.getX() + 178, s.getY() + 480, 100, 40 }, KeyRole::litSwitch, false);
        }
        {
            const auto s = section ("SUB COMP", "low band", 1190, rowTop, 560);
            header (s, "subcomp", true);
            compressorBody ("subcomp", s, true, 2.6f);
            selector ("subcomp-model", "MODEL", (float) s.getX() + 150, (float) s.getY() + 490, compressorNames,
                      { "sll", "nevy", "amok", "maney", "apy" }, { -70, 70, 120, -120, 0 }, 0);
        }
        {
            const auto s = section ("HF COMP", "high band", 1762, rowTop, 560);
            header (s, "hfcomp", true);
            compressorBody ("hfcomp", s, true, 1.4f);
            // The order differs from SUB COMP, but each model keeps its angle, so SLL stands at
            // -70 on both dials. The default index is therefore 3 here and 0 there, and both mean
            // SLL.
            selector ("hfcomp-model", "MODEL", (float) s.getX() + 150, (float) s.getY() + 490,
                      { "NEVY", "AMOK", "MANEY", "SLL", "APY" }, { "nevy", "amok", "maney", "sll", "apy" },
                      { 70, 120, -120, -70, 0 }, 3);
        }
        {
            const auto s = section ("HF SOFT CLIP", "de-harsh", 2334, rowTop, 418);
            header (s, "hfsoftclip", true);
            layout.sections.back().dividerY = s.getY() + 404;
            const auto x = (float) s.getX(), y = (float) s.getY();
            knob ("hfsoftclip-threshold", "THRESHOLD", x + 76, y + 134, smallKnob);
            knob ("hfsoftclip-xover", "X-OVER", x + 212, y + 134, smallKnob);
            knob ("hfsoftclip-makeup", "MAKE-UP", x + 76, y + 290, smallKnob);
            knob ("hfsoftclip-parallel", "PARALLEL", x + 212, y + 290, smallKnob);
            reductionLadders ("hfsoftclip", s.getX() + 330, s.getY() + 140, 0.8f);
            // This switch has its own place in the layout, apart from the section switches, with
            // its two captions printed on either side.
            layout.modelSwitch = { { s.getX() + 80, s.getY() + 476, 74, 34 }, 1 };
            text ("TUBE", { x + 10, y + 477, 64, 32 }, juce::Justification::centredRight, 17, true);
            text ("DPX", { x + 160, y + 477, 50, 32 }, juce::Justification::centredLeft, 17, true);
            text ("CLIPPER", { x + 60, y + 450, 114, 16 }, juce::Justification::centred, 15, true, true);
            compressorKeys ("hfsoftclip", s, s.getX() + 206, true, 62);
        }

        // ---- Lower row: main compressor, equaliser, width, output transformer, output.
        {
            const auto s = section ("COMPRESSOR", "main", 24, rowBottom, 560);
            header (s, "compressor", true);
            compressorBody ("compressor", s, false, 3.4f);
            // A third order of the same five models; index 1 is again SLL at -70.
            selector ("compressor-model", "MODEL", (float) s.getX() + 150, (float) s.getY() + 490,
                      { "MANEY", "SLL", "NEVY", "AMOK", "APY" }, { "maney", "sll", "nevy", "amok", "apy" },
                      { -120, -70, 70, 120, 0 }, 1);
        }
        {
            const auto s = section ("EQUALISER", "four band", 596, rowBottom, 640);
            header (s, "eq", true);
            layout.sections.back().dividerY = s.getY() + 404;
            const auto x = (float) s.getX(), y = (float) s.getY();
            // Both knob rows share these columns, so each gain knob sits directly below its band's
            // frequency knob.
            const float cols[] = { x + 86, x + 242, x + 398, x + 554 };
            knob ("eq-low-freq", "LOW FREQ", cols[0], y + 134, smallKnob);
            knob ("eq-low-gain", "LOW GAIN", cols[0], y + 290, smallKnob);
            knob ("eq-midlow-freq", "LO-MID FREQ", cols[1], y + 134, smallKnob);
            knob ("eq-midlow-gain", "LO-MID GAIN", cols[1], y + 290, smallKnob);
            // Parameters call this band "mid" while the elements call it "midhigh", so the keys of
            // this knob and the next are given explicitly.
            knob ("eq-mid-freq", "HI-MID FREQ", cols[2], y + 134, smallKnob, "eq-midhigh-freq-knob");
            knob ("eq-mid-gain", "HI-MID GAIN", cols[2], y + 290, smallKnob, "eq-midhigh-gain-knob");
            knob ("eq-hi-freq", "HIGH FREQ", cols[3], y + 134, smallKnob);
            knob ("eq-hi-gain", "HIGH GAIN", cols[3], y + 290, smallKnob);
            selector ("eq-model", "TOPOLOGY", x + 170, y + 490, { "MANEY", "SLLAMOK", "NEVY", "PULTEY", "APY" },
                      { "maney", "sllamok", "nevy", "pultey", "apy" }, { 70, 120, -120, -70, 0 }, 0);
            key ("eq-sharp-button", "eq-sharp", "SHARP", { s.getX() + 370, s.getY() + 470, 100, 40 }, KeyRole::litSwitch, false);
            key ("eq-precomp-button", "eq-precomp", "PRE COMP", { s.getX() + 490, s.getY() + 470, 110, 40 }, KeyRole::litSwitch, false);
        }
        {
            const auto s = section ("WIDTH", "stereo", 1248, rowBottom, 330);
            header (s, "width", true);
            const auto x = (float) s.getX(), y = (float) s.getY();
            knob ("width-width", "WIDTH", x + 86, y + 134, 72.0f);
            knob ("width-space", "SPACE", x + 244, y + 134, 72.0f);
            knob ("width-monosum", "MONO SUM", x + 165, y + 290, 72.0f);
            // Set before the loop, which reads the centre and radius to place the lamps.
            layout.phaseMeter = { { x + 165, y + 540 }, 104.0f };
            // Listed from left to right in steps of 22.5 degrees, from 180 for correlation -1 to 0
            // for correlation +1. The order must match the positions computed below.
            static const char* phaseKeys[] = { "width-180-led", "width-157half-led", "width-135-led", "width-112half-led",
                                               "width-90-led", "width-67half-led", "width-45-led", "width-22-5-led", "width-0-led" };
            const auto previewCorrelation = 0.55f;
            for (int i = 0; i < 9; ++i)
            {
                // Position i stands for correlation (i / 4) - 1: -1 on the left, +1 on the right.
                const auto a = juce::MathConstants<float>::pi * (-0.5f + (float) i / 8.0f);
                // The angle runs clockwise from straight up, from -90 to +90 degrees. Lamp 0 is
                // therefore at the left end of the arc, lamp 4 at the top and lamp 8 at the right
                // end.
                const auto c = layout.phaseMeter.centre + Point<float> (std::sin (a), -std::cos (a)) * layout.phaseMeter.radius;
                // Distance, in lamps, from the shown correlation. 0.55 lies at 1.55 * 4 = 6.2, so
                // lamp 6 is full, lamp 7 gets 1.5 - 0.8 = 0.7, lamp 5 gets 0.3 and the others stay
                // dark.
                const auto d = std::abs ((previewCorrelation + 1.0f) * 4.0f - (float) i);
                const auto lit = d >= 1.5f ? 0.0f : juce::jlimit (0.0f, 1.0f, 1.5f - d);
                lamp (phaseKeys[i], Rectangle<int> (30, 30).withCentre (c.roundToInt()), LampKind::phase, true, lit);
            }
        }
        {
            const auto s = section ("OUTPUT TX", "transformer", 1590, rowBottom, 280);
            header (s, "outputtransformer", true);
            transformer ("outputtransformer", s, 3, 120.0f);
        }
        {
            const auto s = section ("OUTPUT", "master", 1882, rowBottom, 870);
            header (s, "output", false); // the output has no switch of its own, only its clip lamp
            meter ("output", s.getX() + 22, s.getY() + 80, -2.0f);
            levelLadders ("output", s.getX() + 352, s.getY() + 82, -8.0f);
            const auto x = (float) s.getX(), y = (float) s.getY();
            knob ("output-gain", "OUTPUT GAIN", x + 572, y + 168, bigKnob);
            knob ("output-parallel-mix", "AMOUNT", x + 760, y + 168, midKnob);

            // The click area and the lamp are separate elements, so this key also names its lamp.
            key ("output-autogain-click-area", "output-autogain", "AUTO GAIN", { s.getX() + 490, s.getY() + 318, 120, 40 },
                 KeyRole::lampKey, false, "output-autogain-led");
            key ("output-noise-enabled-button", "output-noise-enabled", "NOISE", { s.getX() + 626, s.getY() + 318, 96, 40 },
                 KeyRole::plain, true);
            // The empty parameter id marks a key that is bound to no parameter.
            key ("output-guide-click-area", {}, "GUIDE", { s.getX() + 738, s.getY() + 318, 96, 40 }, KeyRole::plain, false);

            // The two rows end short of the window's corner grip, which at the smallest size covers the
            // bottom-right 144 canvas pixels and takes every click there.
            const int rowButton = 58, rowPitch = 64;
            text ("OVERSAMPLING", { x + 490, y + 382, 344, 16 }, juce::Justification::centredLeft, 15, true, true);
            radioRow ("output-oversampling",
                      { "output-oversampling-2x-led", "output-oversampling-4x-led", "output-oversampling-8x-led",
                        "output-oversampling-16x-led" },
                      { "2x", "4x", "8x", "16x" }, 0, s.getX() + 490, s.getY() + 404, rowButton, 38, rowPitch, 0);
            text ("DEVICE AGE", { x + 490, y + 462, 344, 16 }, juce::Justification::centredLeft, 15, true, true);
            radioRow ("output-age", { "output-age-1-led", "output-age-2-led", "output-age-3-led", "output-age-4-led" },
                      { "1", "2", "3", "4" }, 1, s.getX() + 490, s.getY() + 486, rowButton, 38, rowPitch, 0);

            // The plate starts below the meter's frame, which ends at 80 + 182 + 48 = 310. The
            // skin toggle lies inside the plate's lower right part, so the two have to move
            // together.
            layout.brandPlate = { s.getX() + 22, s.getY() + 318, 440, 250 };
            layout.skinToggle = { { s.getX() + 296, s.getY() + 520, 150, 36 } };
        }
        return layout;
    }
};
} // namespace

const Layout& panelLayout()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Later calls return the same object.
    static const Layout layout = LayoutBuilder().build();
    return layout;
}
} // namespace velmar::skingen
