// Checks the pre-check that keeps outside XML the framework parser could choke on away from it.
#include "presets/SafeXml.h"

#include <gtest/gtest.h>

namespace presets = velmar::presets;

// Runs the pre-check on documents it must accept and on ones it must refuse. Accepted texts also
// go through parseUntrustedXml, whose tree has to equal the one juce::parseXML builds directly, so
// the check may reject input but never alter it. Nesting has its own test, with the default limit
// and an explicit one.
TEST (SafeXml, PlainDocumentsPassAndParseAsBefore)
{
    const char* const documents[] = {
        "<a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VELMAR_STATE seed=\"ff\"><PARAM id=\"x\" value=\"1.0\"/></VELMAR_STATE>",
        "<?xml version=\"1.0\"?>\r\n<!-- a note -->\r\n<VelmarPreset version=\"1\"\r\n    name=\"A &amp; B &lt;&gt; &quot;q&quot; &apos;\"\r\n"
        "    created='2024'>\r\n  <VelmarState><VELMAR_STATE/></VelmarState>\r\n</VelmarPreset>\r\n",
        "<r a=\"&#65;&#x1F600;&#10;\">text &amp; more<![CDATA[<not><parsed>]]><?pi stuff?><!-- <x> --></r> trailing <junk",
        "<r b=\"&gt;/&gt;\" c='\"'><inner x=\"<raw>\"/></r>",
    };
    for (const auto* text : documents)
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (presets::isPlainXmlWithinDepth (text));
        const auto checked = presets::parseUntrustedXml (text);
        const auto direct = juce::parseXML (juce::String (text));
        ASSERT_NE (checked, nullptr);
        ASSERT_NE (direct, nullptr);
        // With false, attribute order counts as well, so the two trees must match exactly.
        EXPECT_TRUE (checked->isEquivalentTo (direct.get(), false));
    }
}

TEST (SafeXml, NestingIsLimited)
{
    auto nested = [] (int depth, const char* open, const char* close)
    { return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth); };
    // The limit is inclusive and defaults to 128: 128 nested elements pass, 129 do not. The next
    // pair shows the same edge for an explicit limit of 10.
    EXPECT_TRUE (presets::isPlainXmlWithinDepth (nested (128, "<a>", "</a>")));
    EXPECT_FALSE (presets::isPlainXmlWithinDepth (nested (129, "<a>", "</a>")));
    EXPECT_TRUE (presets::isPlainXmlWithinDepth (nested (10, "<a>", "</a>"), 10));
    EXPECT_FALSE (presets::isPlainXmlWithinDepth (nested (11, "<a>", "</a>"), 10));
    // Markup hidden in quoted values or comments does not hide the real depth.
    EXPECT_FALSE (presets::isPlainXmlWithinDepth (nested (200, "<a b=\"/>\">", "</a>")));
    // Counting the commented-out end tag would bring the depth back to 0 after each repeat, and
    // the 200 levels would go unnoticed.
    EXPECT_FALSE (presets::isPlainXmlWithinDepth (nested (200, "<a><!-- </a> -->", "</a>")));
    EXPECT_FALSE (presets::isPlainXmlWithinDepth (juce::String::repeatedString ("<a>", 500000)));
    // Siblings are not depth.
    EXPECT_TRUE (presets::isPlainXmlWithinDepth ("<r>" + juce::String::repeatedString ("<a x=\"1\"/><b></b>", 5000) + "</r>"));
}

TEST (SafeXml, AnythingOutsideThePlainSubsetIsRefused)
{
    // Numeric references are tried at their edges: zero, a surrogate (D800) and 110000, one past
    // the last Unicode code point 10FFFF.
    const char* const refused[] = {
        "",
        "   ",
        "no markup",
        "<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>",
        "<!DOCTYPE r><r/>",
        "<r>&unknown;</r>",
        "<r a=\"&#0;\"/>",
        "<r a=\"&#xD800;\"/>",
        "<r a=\"&#x110000;\"/>",
        "<r a=\"&#;\"/>",
        "<r a=\"&#12\"/>",
        "<r a=1/>",
        "<r a/>",
        "<r a=\"1\"b=\"2\"/>",
        "<r/ >",
        "< r/>",
        "<r <!-- c --> />",
        "<r",
        "<r>",
        "<r><a></r>",
        "<r a=\"unterminated/>",
        "<r><!-- unterminated </r>",
        "<r><![CDATA[ unterminated </r>",
        "<r><?pi unterminated </r>",
        "<r><?x?>></r>",              // text after an instruction: the parser would loop for ever
        "<r> <?x?><!-- c --> a</r>",
        "<r>b<?x?>\n a></r>",
        "<r><!x/></r>",
        "<r\xC3\xA9/>",
        "<!-- unterminated",
    };
    // One entry holds the bytes C3 A9, a non-ASCII element name, so the texts are decoded
    // explicitly as UTF-8.
    for (const auto* text : refused)
        EXPECT_FALSE (presets::isPlainXmlWithinDepth (juce::String::fromUTF8 (text))) << text;
}
