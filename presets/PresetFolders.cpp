// Where the installed data and the user's presets live, and how a folder of preset files is listed.
#include "presets/PresetFolders.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

namespace velmar::presets
{
namespace
{
    std::mutex overrideLock;
    // Built on first use, so static initialisation order does not matter. It hands out a
    // reference, so callers hold overrideLock for as long as they use it.
    juce::File& resourcesOverride()
    {
        static juce::File folder;
        return folder;
    }

    juce::juce_wchar upperCase16 (juce::juce_wchar c) noexcept
    {
        return c <= 0xffff ? juce::CharacterFunctions::toUpperCase (c) : c;
    }

    // JUCE gives the path as UTF-8 and u8path reads it as such; a path made from the plain
    // std::string would take the platform's narrow encoding and misread non-ASCII names on
    // Windows.
    std::filesystem::path pathOf (const juce::File& file)
    {
        return std::filesystem::u8path (file.getFullPathName().toStdString());
    }

    // The directory's identity once every link on its path is resolved; empty when it cannot be resolved.
    std::string canonicalPathOf (const juce::File& directory)
    {
        std::error_code error;
        const auto path = std::filesystem::canonical (pathOf (directory), error);
        return error ? std::string() : path.string();
    }

    // Recurses by hand, with the iterator itself not recursive, so a folder passes the visited
    // test before its entries are read. Its identity goes in before the descent, so a link back to
    // a parent is found there and ends that branch. A folder that cannot be resolved is skipped.
    void collectPresetFiles (const juce::File& folder, std::set<std::string>& visited, juce::Array<juce::File>& found)
    {
        const auto identity = canonicalPathOf (folder);
        if (identity.empty() || ! visited.insert (identity).second)
            return; // already listed by another path: a link cycle or a second link to the same folder

        const auto wildcard = juce::String ("*") + presetFileExtension;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*",
                                                               juce::File::findFilesAndDirectories,
                                                               juce::File::FollowSymlinks::no))
        {
            const auto file = entry.getFile();
            // Tested before the name, so a folder whose name ends in the preset extension is
            // searched, not listed.
            if (file.isDirectory())
                collectPresetFiles (file, visited, found);
            else if (file.getFileName().matchesWildcard (wildcard, ! juce::File::areFileNamesCaseSensitive())
                     && isRegularFile (file))
                found.add (file);
        }
    }
} // namespace

bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;
    std::error_code error;
    return std::filesystem::is_regular_file (pathOf (file), error) && ! error; // follows links, opens nothing
}

juce::File resourcesFolderForModule (const juce::File& moduleFile)
{
    if (moduleFile.isDirectory())
        return moduleFile.getChildFile ("Contents").getChildFile ("Resources");

    const auto moduleFolder = moduleFile.getParentDirectory();
    // For Foo.vst3/Contents/x86_64-linux/Foo.so this is Foo.vst3/Contents, and the answer is its
    // Resources child.
    const auto contents = moduleFolder.getParentDirectory();
    if (contents.getFileName() == "Contents")
        return contents.getChildFile ("Resources");

    // A loose /opt/a/foo.so gives /opt/a/Resources if that folder exists, else /opt/a.
    const auto beside = moduleFolder.getChildFile ("Resources");
    return beside.isDirectory() ? beside : moduleFolder;
}

juce::File getBundleResourcesFolder()
{
    {
        // The result is copied while the lock is held; the lookup below runs after its release, as
        // it reads no shared state.
        const std::lock_guard<std::mutex> lock (overrideLock);
        if (resourcesOverride() != juce::File())
            return resourcesOverride();
    }
    return resourcesFolderForModule (juce::File::getSpecialLocation (juce::File::currentApplicationFile));
}

void setBundleResourcesFolderOverride (const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (overrideLock);
    resourcesOverride() = folder;
}

juce::File getApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Velmar 212");
}

juce::File getUserPresetsFolder()
{
    return getApplicationDataFolder().getChildFile ("presets").getChildFile ("user");
}

juce::File getOrCreateUserPresetsFolder()
{
    auto folder = getUserPresetsFolder();
    if (! folder.isDirectory())
        folder.createDirectory(); // creates the missing parents too; the caller tests the result
    return folder;
}

// Two names ending together are equal and give false, as the strict ordering of std::sort demands.
// When one name ends first, its 0 meets a non-zero character and decides at once, so neither
// pointer is read past its end: "Pad" comes before "Pad 2" because 0 < 32.
bool presetNameLess (const juce::String& a, const juce::String& b) noexcept
{
    auto p = a.getCharPointer(), q = b.getCharPointer();
    for (;;)
    {
        const auto x = p.getAndAdvance(), y = q.getAndAdvance();
        if (x == 0 && y == 0)
            return false;
        if (x == y)
            continue;
        const auto ux = upperCase16 (x), uy = upperCase16 (y);
        if (ux != uy)
            return ux < uy;
    }
}

juce::Array<juce::File> findPresetFiles (const juce::File& folder)
{
    juce::Array<juce::File> found;
    if (! folder.isDirectory())
        return found;

    std::set<std::string> visited;
    collectPresetFiles (folder, visited, found);

    // With the extension left on, "Pad 2" would come before "Pad", since a space (32) is below the
    // dot (46). Names that differ only in case have no fixed order among themselves, as std::sort
    // is not stable.
    std::sort (found.begin(), found.end(), [] (const juce::File& x, const juce::File& y)
               { return presetNameLess (x.getFileNameWithoutExtension(), y.getFileNameWithoutExtension()); });
    return found;
}

juce::Array<juce::File> listFactoryPresetFiles()
{
    return findPresetFiles (getBundleResourcesFolder().getChildFile ("presets").getChildFile ("factory"));
}

juce::Array<juce::File> listUserPresetFiles()
{
    return findPresetFiles (getUserPresetsFolder());
}

juce::File plainChildFile (const juce::File& folder, const juce::String& fileName)
{
    if (folder == juce::File() || fileName.isEmpty() || fileName == "." || fileName == ".."
        || fileName.containsAnyOf ("/\\"))
        return {};

    // The joined path is checked after File has parsed it: if parsing altered the text, the parent
    // or the name no longer matches and the result is an empty File.
    const auto child = juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + fileName);
    if (child.getParentDirectory() != folder || child.getFileName() != fileName)
        return {};
    return child;
}
} // namespace velmar::presets
