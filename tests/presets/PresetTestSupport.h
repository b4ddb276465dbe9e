// Shared helpers of the state and preset tests: a temporary HOME, and chunks built from XML.
#pragma once

#include "processor/Velmar212Processor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace velmar::test
{
/** A fresh folder, deleted with everything in it at the end of the scope. */
struct TempFolder
{
    // A random name, so test processes running side by side never share (and delete) one folder.
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("velmar-test-" + juce::String ((int) ::getpid()) + "-"
                                                   + juce::String::toHexString (juce::Random().nextInt64()), ""))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

/** Points HOME (and so the user's application-data folder "~/.config") at a fresh folder. */
struct ScopedHome
{
    ScopedHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome() { ::setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::File appData() const { return home.folder.getChildFile (".config").getChildFile ("Velmar 212"); }

    TempFolder home;
    juce::String previous;
};

inline juce::MemoryBlock chunkOf (Velmar212Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& chunk)
{
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

inline juce::MemoryBlock chunkFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

/** The chunk with an edit made to its XML. */
template <typename Edit>
juce::MemoryBlock editedChunk (const juce::MemoryBlock& chunk, Edit&& edit)
{
    auto xml = xmlOf (chunk);
    edit (*xml);
    return chunkFromXml (*xml);
}

/** A chunk of raw bytes: the header with the given magic and length, then the text as it stands. */
inline juce::MemoryBlock rawChunk (std::uint32_t magic, std::int32_t length, const juce::String& text, bool terminator = true)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt (length);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (terminator)
        out.writeByte (0);
    return out.getMemoryBlock();
}

inline void restore (Velmar212Processor& p, const juce::MemoryBlock& chunk)
{
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

inline float realValue (Velmar212Processor& p, const char* id)
{
    auto* param = p.getValueTreeState().getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

inline juce::XmlElement* paramElement (juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child;
    return nullptr;
}

// Waits until the change-suppression window armed by earlier loads has closed.
void waitForSuppressionToEnd();
} // namespace velmar::test
