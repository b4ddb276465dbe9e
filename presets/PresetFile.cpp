// The ".vlm212preset" format: a "VelmarPreset" element with descriptive attributes and one
// "VelmarState" child holding a copy of the parameter tree.
#include "presets/PresetFile.h"

#include "presets/PersonalPreferences.h"
#include "presets/PresetFolders.h"
#include "presets/SafeXml.h"

#include <cmath>
#include <optional>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace velmar::presets
{
namespace
{
    const juce::Identifier valueProperty ("value");

    bool hasTag (const juce::XmlElement& e, const char* tag) { return e.getTagName().equalsIgnoreCase (tag); }

    const juce::XmlElement* firstChildWithTag (const juce::XmlElement& parent, const char* tag)
    {
        for (auto* child : parent.getChildIterator())
            if (hasTag (*child, tag))
                return child;
        return nullptr;
    }

    const juce::XmlElement* firstChildElement (const juce::XmlElement& parent)
    {
        for (auto* child : parent.getChildIterator())
            if (! child->isTextElement())
                return child;
        return nullptr;
    }

    // The whole text of a regular file of at most maxPresetFileBytes; nothing for anything else. A
    // FIFO or device named like a preset (in a folder, or picked in the Load dialog) is never opened,
    // and a file that grows past the cap while it is read is refused.
    std::optional<juce::String> readPresetText (const juce::File& file)
    {
        if (! isRegularFile (file))
            return std::nullopt;

        juce::MemoryBlock bytes;
       #if JUCE_WINDOWS
        juce::FileInputStream in (file);
        if (! in.openedOk() || in.getTotalLength() > maxPresetFileBytes
            || (juce::int64) in.readIntoMemoryBlock (bytes, maxPresetFileBytes + 1) > maxPresetFileBytes)
            return std::nullopt;
       #else
        // Opened without waiting and checked again on the open descriptor, so an entry swapped for a
        // FIFO since the check above cannot stall the caller either.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;

        struct stat status {};
        bool ok = ::fstat (fd, &status) == 0 && S_ISREG (status.st_mode) && status.st_size <= maxPresetFileBytes;
        char chunk[16384];
        while (ok)
        {
            const auto got = ::read (fd, chunk, sizeof (chunk));
            if (got == 0)
                break;
            if (got < 0)
                ok = errno == EINTR;
            else if ((juce::int64) bytes.getSize() + got > maxPresetFileBytes)
                ok = false;
            else
                bytes.append (chunk, (size_t) got);
        }
        ::close (fd);
        if (! ok)
            return std::nullopt;
       #endif

        return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    }
} // namespace

bool isStateTree (const juce::ValueTree& tree)
{
    return tree.isValid() && tree.getType().toString().equalsIgnoreCase ("VELMAR_STATE");
}

void removeInstanceChildren (juce::ValueTree& state)
{
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        const auto child = state.getChild (i);
        if (child.hasType ("VelmarPreviousValues") || child.hasType ("Favourites"))
            state.removeChild (i, nullptr);
    }
}

juce::String sanitisePresetName (const juce::String& name)
{
    juce::String result;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool forbidden = c < 32 || juce::String ("\"*/:<>?\\|").containsChar (c);
        result += forbidden ? juce::juce_wchar ('_') : c;
    }
    result = result.trim();
    return result.isEmpty() ? juce::String ("Untitled") : result;
}

void sanitisePresetState (juce::ValueTree& state)
{
    if (! state.isValid())
        return;
    if (state.hasProperty (valueProperty) && ! std::isfinite ((double) state.getProperty (valueProperty)))
        state.setProperty (valueProperty, 0.0, nullptr);
    for (auto child : state)
        sanitisePresetState (child);
}

juce::File saveUserPreset (const juce::String& name, const juce::String& category,
                           juce::AudioProcessorValueTreeState& parameters, const juce::String& author)
{
    const auto baseName = sanitisePresetName (name);
    const auto folder = getOrCreateUserPresetsFolder();
    if (! folder.isDirectory())
        return {};

    // Built as a plain child: getChildFile would read a leading "~" as a home folder.
    const auto target = plainChildFile (folder, baseName + presetFileExtension);
    if (target == juce::File())
        return {};

    return writePresetFile (target, name, category, parameters, author) ? target : juce::File();
}

bool writePresetFile (const juce::File& file, const juce::String& name, const juce::String& category,
                      juce::AudioProcessorValueTreeState& parameters, const juce::String& author)
{
    juce::XmlElement root ("VelmarPreset");
    root.setAttribute ("version", 1);
    root.setAttribute ("name", name);
    root.setAttribute ("author", author);
    root.setAttribute ("category", category);
    root.setAttribute ("created", juce::Time::getCurrentTime().toISO8601 (true));

    auto state = parameters.copyState();
    stripPersonalPreferences (state);
    removeInstanceChildren (state);

    if (auto xml = state.createXml())
        root.createNewChildElement ("VelmarState")->addChildElement (xml.release());

    return root.writeTo (file);
}

juce::ValueTree readPresetState (const juce::XmlElement& document)
{
    if (! hasTag (document, "VelmarPreset"))
        return {};
    const auto* stateElement = firstChildWithTag (document, "VelmarState");
    if (stateElement == nullptr)
        return {};
    const auto* treeElement = firstChildElement (*stateElement);
    if (treeElement == nullptr)
        return {};

    auto state = juce::ValueTree::fromXml (*treeElement);
    // A foreign tree installed as the parameter tree would give the next saved chunk a root that
    // the state reader refuses, losing the whole instance on reopening.
    if (! isStateTree (state))
        return {};

    sanitisePresetState (state);
    return state;
}

bool loadPresetFile (const juce::File& file, juce::AudioProcessorValueTreeState& parameters)
{
    const auto text = readPresetText (file);
    if (! text.has_value())
        return false;

    const auto document = parseUntrustedXml (*text);
    if (document == nullptr)
        return false;

    auto state = readPresetState (*document);
    if (! state.isValid())
        return false;

    patchPersonalPreferences (state, parameters.copyState());
    parameters.replaceState (state);
    return true;
}

PresetInfo readPresetInfo (const juce::File& file)
{
    PresetInfo info;
    const auto text = readPresetText (file);
    if (! text.has_value())
        return info;

    const auto document = parseUntrustedXml (*text);
    if (document == nullptr || ! hasTag (*document, "VelmarPreset"))
        return info;

    info.name = document->hasAttribute ("name") ? document->getStringAttribute ("name")
                                                : file.getFileNameWithoutExtension();
    info.author = document->getStringAttribute ("author");
    info.category = document->getStringAttribute ("category");
    info.created = document->getStringAttribute ("created");
    info.version = document->getIntAttribute ("version", 1);
    return info;
}
} // namespace velmar::presets
