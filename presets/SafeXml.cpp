// A pre-check for XML from outside (state chunks, preset files): it follows the framework parser's
// error-free path and refuses whatever leaves it, so only documents the parser handles exactly as
// scanned, and shallow enough for its recursion, ever reach it.
#include "presets/SafeXml.h"

#include <cstring>

namespace velmar::presets
{
namespace
{
    class PlainXmlScanner
    {
    public:
        PlainXmlScanner (const char* text, int maxDepth) : p (text), limit (maxDepth) {}

        bool scanDocument()
        {
            if (! skipSpaceCommentsAndInstructions())
                return false;
            if (startsWith ("<!"))
                return false; // a DTD (or stray markup) before the root
            if (*p != '<')
                return false;
            ++p;
            if (! scanElementAfterOpeningBracket())
                return false;
            while (depth > 0)
                if (! scanContentStep())
                    return false;
            return true; // the parser ignores what follows the root element
        }

    private:
        static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        static bool isNameChar (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                   || c == ':' || c == '.';
        }

        bool startsWith (const char* s) const noexcept { return std::strncmp (p, s, std::strlen (s)) == 0; }

        bool skipPast (const char* terminator) noexcept
        {
            const char* found = std::strstr (p, terminator);
            if (found == nullptr)
                return false;
            p = found + std::strlen (terminator);
            return true;
        }

        bool skipSpaceCommentsAndInstructions() noexcept
        {
            for (;;)
            {
                while (isSpace (*p))
                    ++p;
                if (startsWith ("<!--"))
                {
                    p += 4;
                    if (! skipPast ("-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    p += 2;
                    if (! skipPast ("?>"))
                        return false;
                }
                else
                    return true;
            }
        }

        // Only the references whose length the parser consumes exactly, naming a real character.
        bool skipReference() noexcept
        {
            ++p; // '&'
            for (auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
                if (startsWith (named))
                {
                    p += std::strlen (named);
                    return true;
                }

            if (*p != '#')
                return false;
            ++p;
            const bool hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;

            long code = 0;
            int digits = 0;
            for (;; ++p)
            {
                const char c = *p;
                int value;
                if (c >= '0' && c <= '9')
                    value = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    value = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    value = c - 'A' + 10;
                else
                    break;
                if (++digits > 7)
                    return false;
                code = code * (hex ? 16 : 10) + value;
            }
            if (*p != ';' || digits == 0 || code < 1 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;
            ++p;
            return true;
        }

        bool skipName() noexcept
        {
            if (! isNameChar (*p))
                return false;
            while (isNameChar (*p))
                ++p;
            return true;
        }

        // After '<' of an opening tag: the name, the attributes and "/>" or ">".
        bool scanElementAfterOpeningBracket() noexcept
        {
            if (! skipName())
                return false;
            for (;;)
            {
                const char after = *p;
                if (! (isSpace (after) || after == '/' || after == '>'))
                    return false; // the name or a value runs into something the parser may read differently
                while (isSpace (*p))
                    ++p;

                if (p[0] == '/' && p[1] == '>')
                {
                    p += 2;
                    return true;
                }
                if (*p == '>')
                {
                    ++p;
                    return ++depth <= limit;
                }
                if (! skipName())
                    return false;
                while (isSpace (*p))
                    ++p;
                if (*p++ != '=')
                    return false;
                while (isSpace (*p))
                    ++p;
                const char quote = *p;
                if (quote != '"' && quote != '\'')
                    return false;
                ++p;
                while (*p != quote)
                {
                    if (*p == 0)
                        return false;
                    if (*p == '&')
                    {
                        if (! skipReference())
                            return false;
                    }
                    else
                        ++p;
                }
                ++p;
            }
        }

        // Inside content the parser skips an instruction as it skips white space, and when text
        // follows it steps back to the instruction to read the text, finds the instruction again
        // and never gets further: after one, only markup may follow (past white space, comments and
        // more instructions).
        bool markupFollows() noexcept
        {
            const char* const start = p;
            const bool follows = skipSpaceCommentsAndInstructions() && *p == '<';
            p = start;
            return follows;
        }

        // One piece of an element's content: text, a reference, a comment, an instruction, CDATA,
        // a child element or the closing tag.
        bool scanContentStep() noexcept
        {
            const char c = *p;
            if (c == 0)
                return false; // unmatched tags
            if (c == '&')
                return skipReference();
            if (c != '<')
            {
                ++p;
                return true;
            }
            if (startsWith ("<!--"))
            {
                p += 4;
                return skipPast ("-->");
            }
            if (startsWith ("<![CDATA["))
            {
                p += 9;
                return skipPast ("]]>");
            }
            if (startsWith ("<?"))
            {
                p += 2;
                return skipPast ("?>") && markupFollows();
            }
            if (p[1] == '/')
            {
                p += 2;
                if (! skipPast (">"))
                    return false;
                --depth;
                return true;
            }
            ++p;
            return scanElementAfterOpeningBracket();
        }

        const char* p;
        const int limit;
        int depth = 0;
    };
} // namespace

bool isPlainXmlWithinDepth (const juce::String& text, int maxDepth)
{
    return PlainXmlScanner (text.toRawUTF8(), maxDepth).scanDocument();
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    if (! isPlainXmlWithinDepth (text))
        return {};
    return juce::parseXML (text);
}
} // namespace velmar::presets
