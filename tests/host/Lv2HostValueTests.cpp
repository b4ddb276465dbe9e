// Checks the LV2 build as hosts that read its description and learn values only from the plug-in
// (Ardour, jalv) see it: the parameter types and scale points, and every value after a start, a
// factory preset and a state restore.
#include "../common/ExpectedParameters.h"
#include "BareLv2Host.h"

#include <gtest/gtest.h>

#include <regex>

using namespace velmar::test;

namespace
{
// The length is passed along because a string_view need not end in a null character.
juce::String str (std::string_view s) { return juce::String (s.data(), s.size()); }

const juce::File bundle { VELMAR_LV2_BUNDLE };

// Real values by id: every table default, then the given changes.
std::map<juce::String, float> defaultsWith (std::initializer_list<std::pair<const char*, float>> changes)
{
    // The defaults go in first so that the changes overwrite them. An id in the changes that the
    // table lacks becomes a new entry instead of an error, so a mistyped one normally surfaces in
    // misheard as "unheard".
    std::map<juce::String, float> values;
    for (const auto& e : expectedParameters)
        values[str (e.id)] = e.defaultValue;
    for (const auto& [id, value] : changes)
        values[id] = value;
    return values;
}

// Every parameter the host has not heard, or heard with another value.
juce::StringArray misheard (const BareLv2Host& host, const std::map<juce::String, float>& expected)
{
    // The check runs one way: ids the host heard that are not in the expected map are ignored. An
    // empty result means that all the expected values arrived.
    juce::StringArray wrong;
    for (const auto& [id, value] : expected)
    {
        // The tolerance is 0.0001 for values up to 1 in size and grows in proportion above that,
        // so a wanted -35 accepts a difference of up to 0.0035.
        const auto it = host.heard.find (id);
        if (it == host.heard.end())
            wrong.add (id + " unheard");
        else if (std::abs (it->second - value) > 1.0e-4f * juce::jmax (1.0f, std::abs (value)))
            wrong.add (id + " " + juce::String (it->second) + " (want " + juce::String (value) + ")");
    }
    return wrong;
}

// Compares counts only, not ids or values, which makes it a cheap condition for runUntil to stop
// on; misheard does the exact check afterwards.
bool heardAll (const BareLv2Host& host) { return host.heard.size() >= expectedParameters.size(); }

// Sets all the changes first and runs the host once after them, not once per value.
void move (BareLv2Host& host, std::initializer_list<std::pair<const char*, float>> changes)
{
    for (const auto& [id, value] : changes)
        host.set (id, value);
    host.run();
}

// Cuts one subject's description out of the Turtle text, relying on the layout: the subject stands
// alone on its line and a blank line ends its statements. An id that is not found gives an empty
// string, so a later check that the text contains something fails.
juce::String block (const juce::String& ttl, std::string_view id)
{
    // The line breaks on both sides make the whole line match, so looking for "width" cannot stop
    // at "width-width".
    const auto start = ttl.indexOf ("\nplug:" + str (id) + "\n");
    if (start < 0)
        return {};
    // The search starts one past the line break that was matched, and a last block with no blank
    // line after it runs to the end of the text.
    const auto end = ttl.indexOf (start + 1, "\n\n");
    return ttl.substring (start + 1, end < 0 ? ttl.length() : end);
}
} // namespace

TEST (Lv2Host, LearnsEveryValueWhenTheInstanceStarts)
{
    BareLv2Host host (bundle, VELMAR_LV2_URI);
    ASSERT_TRUE (host.isRunning());
    // Nothing has been set on this host, so the values come from the plug-in's own start. The
    // result of the wait is not checked here, because an id that never arrives is listed by
    // misheard.
    host.runUntil ([&] { return heardAll (host); });
    const auto wrong = misheard (host, defaultsWith ({}));
    EXPECT_TRUE (wrong.isEmpty()) << wrong.joinIntoString (", ");
}

TEST (Lv2Host, LearnsEveryValueAfterAFactoryPresetAndAStateRestore)
{
    BareLv2Host source (bundle, VELMAR_LV2_URI);
    ASSERT_TRUE (source.isRunning());
    // These four changes must stay the same as those in the second load's expected values below.
    move (source, { { "input-circuit-selector", 2.0f }, { "compressor-ratio", 6.5f }, { "eq-sharp", 1.0f },
                    { "width-width", -35.0f } });
    const auto saved = source.save();

    struct Load
    {
        const char* name;
        BareLv2Host::SavedState state;
        std::map<juce::String, float> expected;
    };
    // Program indexes count from 0, so the preset labelled 3 is index 2. Each expected map covers
    // the whole table, not just the changed values, so parameters the load leaves at their
    // defaults must be heard too.
    const Load loads[] = {
        { "factory preset 3 (Nevy Default)", source.programPreset (2), defaultsWith ({ { "input-circuit-selector", 1.0f } }) },
        { "state saved by another instance", saved,
          defaultsWith ({ { "input-circuit-selector", 2.0f }, { "compressor-ratio", 6.5f }, { "eq-sharp", 1.0f },
                          { "width-width", -35.0f } }) },
    };

    for (const auto& load : loads)
    {
        SCOPED_TRACE (load.name);
        // A new instance for each load keeps values from the source or from the previous load out
        // of the result.
        BareLv2Host host (bundle, VELMAR_LV2_URI);
        ASSERT_TRUE (host.isRunning());
        host.runUntil ([&] { return heardAll (host); });
        // Moves the instance away from what the loads expect: the selector goes to 3 where they
        // want 1 and 2, and the other two are in neither list of changes, so they have to come
        // back to their defaults.
        move (host, { { "input-circuit-selector", 3.0f }, { "eq-hi-gain", 5.0f }, { "filter-sharp", 1.0f } });
        // Clearing must come after the move and before the restore. With the values from the start
        // still in the map, heardAll would be true at once and the test would judge old values.
        host.heard.clear();

        host.restore (load.state);
        host.runUntil ([&] { return heardAll (host); });
        const auto wrong = misheard (host, load.expected);
        EXPECT_TRUE (wrong.isEmpty()) << wrong.joinIntoString (", ");
    }
}

// Hosts read a patch parameter's kind from its range (atom:Bool a toggle, atom:Int whole steps) and
// offer its scale points as values to send, so those must be in the parameter's own units.
TEST (Lv2Description, SwitchesAndChoicesAreDescribedAsSuchWithScalePointsInTheirUnits)
{
    const auto ttl = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (ttl.isNotEmpty());
    // Captures the label and the number of one scale point, in that order. The raw string needs
    // its "re" delimiter because the pattern itself contains a closing bracket followed by a
    // quote, which would end a plain one.
    const std::regex point (R"re(rdfs:label "([^"]*)" ;\s*rdf:value (-?[0-9.]+) ;)re");

    for (const auto& e : expectedParameters)
    {
        SCOPED_TRACE (std::string (e.id));
        const auto text = block (ttl, e.id);
        // Also catches an id with no block, since the text is then empty, and ends the test before
        // the checks below repeat the same failure.
        ASSERT_TRUE (text.contains ("a lv2:Parameter"));
        const char* range = e.kind == Kind::Float ? "atom:Float" : e.kind == Kind::Choice ? "atom:Int" : "atom:Bool";
        EXPECT_TRUE (text.contains (juce::String ("rdfs:range ") + range));
        EXPECT_FALSE (text.contains ("lv2:portProperty")) << "a port's property, which hosts ignore here";
        // The space after each number keeps a bound from matching as the mere beginning of a
        // longer one, as 1 would in 10. The maximum is matched without its punctuation, so either
        // a semicolon or a full stop may follow.
        EXPECT_TRUE (text.contains ("lv2:minimum " + juce::String (e.start) + " ;"));
        EXPECT_TRUE (text.contains ("lv2:maximum " + juce::String (e.end) + " "));

        std::vector<std::pair<std::string, float>> points;
        // The regex iterators and their matches point into this string, so it has to be a named
        // variable that outlives the loop.
        const auto s = text.toStdString();
        for (auto it = std::sregex_iterator (s.begin(), s.end(), point); it != std::sregex_iterator(); ++it)
            points.emplace_back ((*it)[1].str(), std::stof ((*it)[2].str()));

        // Stays empty for a Float, so a scale point on a continuous parameter fails the test. The
        // comparison covers order as well: the third choice must come third, with the value 2.
        std::vector<std::pair<std::string, float>> expected;
        if (e.kind == Kind::Choice)
            for (size_t i = 0; i < e.choices.size(); ++i)
                expected.emplace_back (std::string (e.choices[i]), (float) i);
        else if (e.kind == Kind::Bool)
            expected = { { "Off", 0.0f }, { "On", 1.0f } };
        EXPECT_EQ (points, expected);
    }
}

TEST (Lv2Description, TheAuthorsLinksAreRealAndThePresetPropertyIsDeclared)
{
    const auto dsp = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    EXPECT_TRUE (dsp.contains ("foaf:homepage <https://orvane.com/>"));
    for (const auto& ttl : { dsp, manifest })
        EXPECT_FALSE (ttl.contains ("<>")) << "an empty link names the file itself";

    // The manifest writes the property with its full URI, while block looks for the prefixed form
    // in dsp.ttl, so the two checks together tie the use of the property to its declaration.
    ASSERT_TRUE (manifest.contains (juce::String ("<") + VELMAR_LV2_URI + ":Program>"));
    const auto declaration = block (dsp, "Program");
    EXPECT_TRUE (declaration.contains ("a rdf:Property"));
    EXPECT_TRUE (declaration.contains ("rdfs:label"));
}
