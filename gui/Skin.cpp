// Skins on disk: finding the skins folder, matching image files to elements, reading the layout file,
// and the cache that parses each skin once per process.
#include "gui/Skin.h"

#include "presets/PresetFolders.h"

#include <cmath>

namespace velmar::gui
{
namespace
{
    // The framework counts arrays as objects too.
    bool isJsonObject (const juce::var& value)
    {
        return value.getDynamicObject() != nullptr;
    }

    // Numbers from the layout file are read as doubles and checked before they become ints, so a
    // huge or non-finite value can neither overflow the conversion nor reach the layout arithmetic.
    int clampedInt (const juce::var& value, int fallback, int lowest, int highest)
    {
        if (value.isVoid())
            return fallback;
        const auto number = (double) value;
        if (! std::isfinite (number))
            return fallback;
        return (int) juce::jlimit ((double) lowest, (double) highest, number);
    }

    float finiteFloat (const juce::var& value)
    {
        if (value.isVoid())
            return 0.0f;
        const auto number = (float) (double) value;
        return std::isfinite (number) ? number : 0.0f;
    }

    // A canvas side the editor can divide by and scale: 1..maximumCanvasSide, else none.
    bool readCanvasSide (const juce::var& value, int fallback, int& side)
    {
        const auto number = value.isVoid() ? (double) fallback : (double) value;
        if (! std::isfinite (number) || number < 1.0 || number >= (double) maximumCanvasSide + 1.0)
            return false;
        side = (int) number;
        return true;
    }

    SkinElement readElement (const juce::var& entry, const juce::String& prefix, const SkinImageIndex& images)
    {
        constexpr int far = maximumCanvasSide;
        SkinElement e;
        e.name = entry.getProperty ("name", juce::String()).toString();
        e.key = e.name.startsWith (prefix) ? e.name.substring (prefix.length()) : e.name;
        e.x = clampedInt (entry.getProperty ("x", {}), 0, -far, far);
        e.y = clampedInt (entry.getProperty ("y", {}), 0, -far, far);
        e.width = clampedInt (entry.getProperty ("width", {}), 0, 0, far);
        e.height = clampedInt (entry.getProperty ("height", {}), 0, 0, far);
        e.pivotX = finiteFloat (entry.getProperty ("pivotX", {}));
        e.pivotY = finiteFloat (entry.getProperty ("pivotY", {}));
        e.type = entry.getProperty ("type", juce::String ("sprite")).toString();
        e.parameter = entry.getProperty ("parameter", juce::String()).toString();

        const auto file = findSkinImage (images, e.name);
        if (file.existsAsFile())
            e.image = juce::ImageFileFormat::loadFrom (file);
        return e;
    }
} // namespace

const SkinElement* SkinData::findElement (const juce::String& key) const
{
    const auto found = elementIndex.find (key.toStdString());
    if (found == elementIndex.end() || found->second < 0 || (size_t) found->second >= elements.size())
        return nullptr;
    return &elements[(size_t) found->second];
}

juce::File findSkinsFolder()
{
    for (const auto& candidate : { presets::getBundleResourcesFolder().getChildFile ("skins"),
                                   presets::getApplicationDataFolder().getChildFile ("skins") })
        if (candidate.isDirectory() && candidate.getChildFile ("amok").exists())
            return candidate;
    return {};
}

SkinImageIndex indexSkinImages (const juce::File& skinFolder)
{
    SkinImageIndex index;
    for (const auto& file : skinFolder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto fileName = file.getFileName();
        const int underscore = fileName.indexOfChar ('_');
        if (underscore <= 0)
            continue;

        const auto name = fileName.substring (0, underscore).toStdString();
        // emplace never replaces: the first file listed for a name wins
        if (fileName.endsWithIgnoreCase (".png"))
            index.pngByName.emplace (name, file);
        else if (fileName.endsWithIgnoreCase (".jpg"))
            index.jpgByName.emplace (name, file);
    }
    return index;
}

juce::File findSkinImage (const SkinImageIndex& index, const juce::String& elementName)
{
    const auto name = elementName.toStdString();
    if (const auto png = index.pngByName.find (name); png != index.pngByName.end())
        return png->second;
    if (const auto jpg = index.jpgByName.find (name); jpg != index.jpgByName.end())
        return jpg->second;
    return {};
}

bool loadSkinLayout (SkinData& skin, const juce::File& skinFolder)
{
    skin.loaded = false;
    skin.elements.clear();
    skin.elementIndex.clear();

    if (! skinFolder.isDirectory())
        return false;
    const auto layoutFile = skinFolder.getChildFile ("gui_layout.json");
    if (! layoutFile.existsAsFile())
        return false;
    const auto layout = juce::JSON::parse (layoutFile);
    if (! isJsonObject (layout))
        return false;

    skin.skinName = layout.getProperty ("skin", skinFolder.getFileName()).toString();

    // A canvas the editor cannot divide by or scale is treated as no canvas at all.
    if (const auto canvas = layout.getProperty ("canvas", {}); isJsonObject (canvas))
    {
        int width = 0, height = 0;
        if (readCanvasSide (canvas.getProperty ("width", {}), defaultCanvasWidth, width)
            && readCanvasSide (canvas.getProperty ("height", {}), defaultCanvasHeight, height))
        {
            skin.canvasWidth = width;
            skin.canvasHeight = height;
        }
    }

    const auto* entries = layout.getProperty ("elements", {}).getArray();
    if (entries == nullptr)
        return false;

    skin.elements.reserve ((size_t) entries->size());
    const auto images = indexSkinImages (skinFolder);
    const auto prefix = skin.skinName + "-";

    for (const auto& entry : *entries)
    {
        if (! isJsonObject (entry))
            continue;
        auto element = readElement (entry, prefix, images);
        skin.elementIndex[element.key.toStdString()] = (int) skin.elements.size();
        skin.elements.push_back (std::move (element));
    }

    skin.loaded = ! skin.elements.empty();
    return skin.loaded;
}

bool SkinCache::getOrLoad (const juce::String& skinName, SkinData& out)
{
    const juce::ScopedLock sl (lock);

    if (const auto cached = skins.find (skinName); cached != skins.end())
    {
        out = cached->second;
        return true;
    }

    const auto skinsFolder = findSkinsFolder();
    if (! skinsFolder.isDirectory())
        return false;

    const auto folder = presets::plainChildFile (skinsFolder, skinName);
    if (! folder.isDirectory())
        return false;

    SkinData fresh;
    if (! loadSkinLayout (fresh, folder))
        return false;

    skins.emplace (skinName, fresh);
    out = std::move (fresh);
    return true;
}

std::shared_ptr<SkinCache> SkinCache::getShared()
{
    // The holder never owns the cache: it dies with the last processor that holds a share, and the
    // next processor starts a fresh one. Processor constructors may run on any host thread.
    struct Holder
    {
        juce::SpinLock lock;
        std::weak_ptr<SkinCache> cache;
    };
    static Holder holder;

    const juce::SpinLock::ScopedLockType sl (holder.lock);
    if (auto live = holder.cache.lock())
        return live;

    auto created = std::make_shared<SkinCache>();
    holder.cache = created;
    return created;
}
} // namespace velmar::gui
