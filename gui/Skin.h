#pragma once

// A skin as data: the layout file "gui_layout.json" of a skin folder plus one image per element, and
// the process-wide cache that keeps parsed skins across editor windows and plug-in instances.

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmar::gui
{
/** The canvas a skin has when its layout gives none (or one that cannot be right). */
inline constexpr int defaultCanvasWidth = 2776;
inline constexpr int defaultCanvasHeight = 1372;

/** Canvas sides above this are taken as a broken file, not a panel anyone could show. */
inline constexpr int maximumCanvasSide = 16384;

/** One entry of a layout file. Widgets and the editor address elements by `key`: the name without
    the "<skin>-" prefix. */
struct SkinElement
{
    juce::String name;
    juce::String key;
    int x = 0, y = 0, width = 0, height = 0;
    float pivotX = 0.0f, pivotY = 0.0f;
    juce::String type { "sprite" };
    juce::String parameter;
    juce::Image image;

    juce::Rectangle<int> getBounds() const noexcept { return { x, y, width, height }; }
};

/** One parsed skin. A value type: copies share the decoded pixels (juce::Image is reference counted). */
struct SkinData
{
    bool loaded = false;
    juce::String skinName;
    int canvasWidth = defaultCanvasWidth;
    int canvasHeight = defaultCanvasHeight;
    std::vector<SkinElement> elements;
    std::unordered_map<std::string, int> elementIndex; // key -> position of its last occurrence

    /** The element of that key (the last one when duplicated), or null; valid while unchanged. */
    const SkinElement* findElement (const juce::String& key) const;
};

/** The image files of one skin folder by element name, as found at load time. */
struct SkinImageIndex
{
    std::unordered_map<std::string, juce::File> pngByName;
    std::unordered_map<std::string, juce::File> jpgByName;
};

/** "skins" in the installed resources folder, else in the user's "Velmar 212" folder: the first
    that holds an entry named "amok". An empty File when neither does; searched anew on every call. */
juce::File findSkinsFolder();

/** Fills `skin` from the folder's "gui_layout.json" and images; true when at least one element was
    read. The skin's name and canvas are kept from before unless the file gives them. */
bool loadSkinLayout (SkinData& skin, const juce::File& skinFolder);

/** The folder's image files "<element name>_<anything>.png|.jpg" by element name (first listed wins). */
SkinImageIndex indexSkinImages (const juce::File& skinFolder);

/** The PNG of that element name, else its JPEG, else an empty File. */
juce::File findSkinImage (const SkinImageIndex& index, const juce::String& elementName);

/** Parsed skins by requested name; entries are never removed while the cache lives. */
class SkinCache
{
public:
    /** On true `out` holds a copy of the skin; on false `out` is unchanged and nothing is cached. */
    bool getOrLoad (const juce::String& skinName, SkinData& out);

    /** The process-wide cache, created when none is alive; each processor keeps one share. */
    static std::shared_ptr<SkinCache> getShared();

private:
    std::map<juce::String, SkinData> skins;
    juce::CriticalSection lock;
};
} // namespace velmar::gui
