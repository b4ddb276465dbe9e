#pragma once

#include <juce_core/juce_core.h>

namespace velmar::presets
{
/** Deepest element nesting accepted from outside data. Our own documents nest five deep at most. */
inline constexpr int maxUntrustedXmlDepth = 128;

/** True when the text is a plain XML document the framework's parser reads without error and without
    nesting beyond maxDepth: elements, quoted attributes, text, comments, processing instructions,
    CDATA and the five named or numeric character references. Anything else (a DTD, other entities,
    malformed markup) is refused; the parser recurses once per level and expands DTD entities
    recursively, so such input could exhaust the stack. */
bool isPlainXmlWithinDepth (const juce::String& text, int maxDepth = maxUntrustedXmlDepth);

/** The parsed document, or nothing when the text fails isPlainXmlWithinDepth or does not parse. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);
} // namespace velmar::presets
