/*
 * Paints the drawn elements of a skin into pictures of their own, records position and default
 * look, then saves the list to disk or composes it into one image. The builder walks the layout
 * group by group and appends to one Skin; writeSkin and renderPreview only read it, so either can
 * run without the other. An element's bounds tie this together: the same rectangle sizes the
 * picture, goes into the layout file and places the picture in the preview. Lit and moving parts
 * lie over the faceplate, so opacity 0 lets the resting state show.
 */
#include "SkinBuilder.h"

#include "Painters.h"

namespace velmar::skingen
{
namespace
{
/** Paints one element's picture: the painter draws in canvas coordinates, the image covers `bounds`. */
template <typename Painter>
juce::Image paintElement (const juce::Rectangle<int>& bounds, Painter&& painter)
{
    // The image starts transparent, so pixels the painter leaves alone let the faceplate show
    // through. Empty bounds still give a valid 1 by 1 picture.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()), true);
    juce::Graphics g (image);
    // With bounds at (120, 40), canvas point (120, 40) lands on pixel (0, 0). Drawing outside the
    // bounds is cut off, so they must have room for shadows and glows.
    g.setOrigin (-bounds.getPosition());
    painter (g);
    return image;
}

// Collects the elements of one skin. It keeps references to the style and layout, so both must
// outlive it, and build() moves the result out, so one builder serves one call.
class Builder
{
public:
    Builder (const SkinStyle& s, const Layout& l) : style (s), layout (l) {}

    // The order of these calls is the order in the layout file and, within one Shown group, the
    // stacking order in the preview.
    Skin build()
    {
        skin.name = style.name;
        skin.canvasWidth = layout.canvasWidth;
        skin.canvasHeight = layout.canvasHeight;

        Element face;
        face.key = "faceplate";
        face.type = "faceplate";
        face.bounds = { 0, 0, layout.canvasWidth, layout.canvasHeight };
        face.image = paintFaceplate (style, layout);
        face.imageSuffix = "panel";
        face.shown = Shown::faceplate;
        add (face);

        addKnobs();
        addSwitches();
        addKeys();
        addLamps();
        addMeters();
        addTransformers();
        addSelectors();
        addModelSwitch();
        addClickArea ("output-handle-bonus-skin-click-area", layout.skinToggle.bounds, {});
        return std::move (skin);
    }

private:
    const SkinStyle& style;
    const Layout& layout;
    Skin skin;

    void add (Element e) { skin.elements.push_back (std::move (e)); }

    void addClickArea (const juce::String& key, const juce::Rectangle<int>& bounds, const juce::String& parameter)
    {
        Element e;
        e.key = key;
        e.type = "button";
        e.parameter = parameter;
        e.bounds = bounds;
        e.shown = Shown::clickArea;
        add (e);
    }

    void addKnobs()
    {
        for (auto& k : layout.knobs)
        {
            const auto& p = knobParameter (k.parameterId);
            Element e;
            e.key = k.key;
            e.type = "knob";
            e.parameter = k.parameterId;
            e.bounds = knobBounds (k);
            e.pivotX = e.pivotY = 0.5f;
            e.image = paintElement (e.bounds, [&] (juce::Graphics& g) { paintKnobCap (g, style, k, p.imageAngleDeg); });
            e.imageSuffix = "cap";
            e.shown = Shown::knob;
            // The cap is painted already pointing at imageAngleDeg, so only the difference is
            // turned: painted at -30 with the default value at 45, it turns by 75 degrees.
            e.previewTurnDeg = p.angleForValue (p.defaultValue) - p.imageAngleDeg;
            e.previewPivot = e.bounds.toFloat().getCentre();
            add (e);
        }
    }

    void addSwitches()
    {
        for (auto& s : layout.switches)
        {
            Element led;
            led.key = s.section + "-enable-led";
            led.type = "led";
            led.parameter = s.section + "-enable";
            led.bounds = switchBounds (s);
            // The lit state is painted even when the section is off by default; previewOpacity
            // then hides it.
            led.image = paintElement (led.bounds, [&] (juce::Graphics& g) { paintSectionSwitch (g, style, s, true); });
            led.imageSuffix = "lit";
            led.shown = Shown::lamp;
            led.previewOpacity = s.defaultOn ? 1.0f : 0.0f;
            add (led);
            addClickArea (s.section + "-enable-button", led.bounds, s.section + "-enable");
        }
    }

    void addKeys()
    {
        // A plain key gets a click area and no picture. A lampKey gives two entries, the lit
        // picture under ledKey and a click area under key, so their names differ. A litSwitch
        // gives one sprite under its own key and no click area.
        for (auto& k : layout.keys)
        {
            if (k.role == KeyRole::plain)
            {
                addClickArea (k.key, k.bounds, k.parameterId);
                continue;
            }
            Element e;
            e.key = k.role == KeyRole::lampKey ? k.ledKey : k.key;
            e.type = k.role == KeyRole::litSwitch ? "sprite" : "led";
            e.parameter = k.parameterId;
            e.bounds = k.bounds;
            e.image = paintElement (e.bounds, [&] (juce::Graphics& g) { paintKey (g, style, k, true); });
            e.imageSuffix = "lit";
            e.shown = k.role == KeyRole::litSwitch ? Shown::sprite : Shown::lamp;
            e.previewOpacity = k.defaultOn ? 1.0f : 0.0f;
            add (e);
            if (k.role == KeyRole::lampKey)
                addClickArea (k.key, k.bounds, k.parameterId);
        }
    }

    void addLamps()
    {
        for (auto& l : layout.lamps)
        {
            Element e;
            e.key = l.key;
            e.type = "led";
            e.bounds = l.bounds;
            e.image = paintElement (e.bounds, [&] (juce::Graphics& g) { paintLamp (g, style, l, true); });
            e.imageSuffix = "lit";
            e.shown = Shown::lamp;
            e.previewOpacity = l.previewLevel;
            add (e);
        }
    }

    void addMeters()
    {
        for (auto& m : layout.meters)
        {
            Element needle;
            needle.key = m.side + "-vuneedle-meter";
            needle.type = "needle";
            needle.bounds = needleBounds (m);
            needle.image = paintElement (needle.bounds, [&] (juce::Graphics& g) { paintVuNeedle (g, style, m); });
            needle.imageSuffix = "needle";
            needle.shown = Shown::needle;
            needle.previewTurnDeg = vuAngleForDb (m.previewDb);
            // The needle turns about the meter's pivot, not the centre of its picture. pivotX and
            // pivotY stay 0, so its layout entry has no pivot; writeSkin records the offset under
            // "drawnFor".
            needle.previewPivot = m.pivot.toFloat();
            add (needle);
        }
        for (auto& m : layout.meters)
        {
            Element cover;
            cover.key = m.side + "-vuneedlecover-visualfix";
            cover.type = "sprite";
            cover.bounds = coverBounds (m);
            cover.image = paintElement (cover.bounds, [&] (juce::Graphics& g) { paintVuCover (g, style, m); });
            cover.imageSuffix = "glass";
            cover.shown = Shown::cover;
            add (cover);
        }
    }

    void addTransformers()
    {
        static const char* heats[] = { "cold", "warm", "hot" };
        for (auto& t : layout.transformers)
            for (int model = 0; model < transformerModels().size(); ++model)
                for (int heat = 0; heat < 3; ++heat)
                {
                    Element e;
                    e.key = t.side + "-" + transformerModels()[model].toLowerCase() + "-" + heats[heat] + "-visual";
                    e.type = "visual";
                    e.parameter = t.side + "-model";
                    e.bounds = t.bounds;
                    e.image = paintElement (e.bounds, [&] (juce::Graphics& g) { paintTransformer (g, style, t, model, heat); });
                    e.imageSuffix = heats[heat];
                    e.shown = Shown::visual;
                    e.previewOpacity = model != t.defaultModel ? 0.0f : heatOpacity (heat, t.defaultDrive);
                    add (e);
                }
    }

    // Blends the three stacked pictures by drive. At 50 cold is 1, warm 0.5 and hot 0; at 150 cold
    // is 0, warm 1 and hot 0.5; from 200 up hot is 1. The lower layer stays at full opacity while
    // the next fades in, since fading both at once would let the empty window show through.
    static float heatOpacity (int heat, float drive)
    {
        switch (heat)
        {
            case 0: return drive <= 100.0f ? 1.0f : 0.0f;
            case 1: return drive > 100.0f ? 1.0f : juce::jlimit (0.0f, 1.0f, drive * 0.01f);
            default: return juce::jlimit (0.0f, 1.0f, (drive - 100.0f) * 0.01f);
        }
    }

    void addSelectors()
    {
        for (auto& s : layout.selectors)
        {
            Element e;
            e.key = s.key;
            e.type = "selector";
            e.parameter = s.parameterId;
            e.bounds = selectorBounds (s);
            e.pivotX = e.pivotY = 0.5f;
            e.image = paintElement (e.bounds, [&] (juce::Graphics& g) { paintSelectorCap (g, style, s); });
            e.imageSuffix = "pointer";
            e.shown = Shown::selector;
            // Used as it stands, with no painted angle subtracted as for knobs. defaultIndex must
            // be a valid index into angles.
            e.previewTurnDeg = s.angles[(size_t) s.defaultIndex];
            e.previewPivot = e.bounds.toFloat().getCentre();
            add (e);

            // Areas pair with clickKeys by index, so there must be at least as many areas as keys.
            const auto areas = selectorChoiceAreas (s);
            for (int i = 0; i < s.clickKeys.size(); ++i)
                addClickArea (s.clickKeys[i], areas[(size_t) i], s.parameterId);
        }
    }

    void addModelSwitch()
    {
        Element e;
        e.key = "hfsoftclip-model-switch";
        e.type = "sprite";
        e.parameter = "hfsoftclip-model";
        e.bounds = layout.modelSwitch.slot;
        e.image = paintElement (e.bounds, [&] (juce::Graphics& g) { paintModelSwitch (g, style, layout.modelSwitch, true); });
        e.imageSuffix = "second";
        e.shown = Shown::sprite;
        // Only the second position has a picture here; otherwise opacity 0 leaves the switch as
        // painted on the faceplate.
        e.previewOpacity = layout.modelSwitch.defaultIndex == 1 ? 1.0f : 0.0f;
        add (e);
    }
};

// Layout entries and PNG names are both built from this, which keeps them matched: "amok" and
// "faceplate" give "amok-faceplate".
juce::String elementName (const Skin& skin, const Element& e) { return skin.name + "-" + e.key; }
} // namespace

Skin buildSkin (const SkinStyle& style, const Layout& layout)
{
    return Builder (style, layout).build();
}

// Stops at the first failure, returns false and puts the reason in error; on success error is left
// alone. The layout file is written last, after the pictures.
bool writeSkin (const Skin& skin, const juce::File& folder, juce::String& error)
{
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }
    // Pictures of an earlier generation whose element is gone would still match nothing, but they would
    // be installed; start from an empty folder.
    for (auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.png"))
        old.deleteFile();

    juce::Array<juce::var> elements;
    for (auto& e : skin.elements)
    {
        // Reference counted: the var made from it below takes ownership, so it is not deleted by
        // hand.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", elementName (skin, e));
        entry->setProperty ("type", e.type);
        if (e.parameter.isNotEmpty())
            entry->setProperty ("parameter", e.parameter);
        entry->setProperty ("x", e.bounds.getX());
        entry->setProperty ("y", e.bounds.getY());
        entry->setProperty ("width", e.bounds.getWidth());
        entry->setProperty ("height", e.bounds.getHeight());
        // A pivot of (0, 0) counts as none and is left out.
        if (e.pivotX != 0.0f || e.pivotY != 0.0f)
        {
            entry->setProperty ("pivotX", e.pivotX);
            entry->setProperty ("pivotY", e.pivotY);
        }
        elements.add (juce::var (entry));

        if (e.image.isValid())
        {
            const auto file = folder.getChildFile (elementName (skin, e) + "_" + e.imageSuffix + ".png");
            // FileOutputStream appends to an existing file, so deleting the old PNGs above is also
            // what lets this one start empty. Two elements with the same key and suffix would
            // share one file.
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;
            if (! out.openedOk() || ! png.writeImageToStream (e.image, out))
            {
                error = "cannot write " + file.getFullPathName();
                return false;
            }
        }
    }

    auto* canvas = new juce::DynamicObject();
    canvas->setProperty ("width", skin.canvasWidth);
    canvas->setProperty ("height", skin.canvasHeight);
    auto* root = new juce::DynamicObject();
    root->setProperty ("skin", skin.name);
    root->setProperty ("canvas", juce::var (canvas));
    root->setProperty ("elements", elements);

    // Not read by the editor: the needle geometry the artwork was drawn for, so a check can hold
    // "gui_controls.json" against it.
    auto* vu = new juce::DynamicObject();
    vu->setProperty ("minAngleDeg", vuMinAngleDeg);
    vu->setProperty ("maxAngleDeg", vuMaxAngleDeg);
    for (auto& e : skin.elements)
        if (e.shown == Shown::needle)
        {
            // Distance from the centre of the needle picture to the pivot, positive to the right
            // and down. A picture at (100, 200) sized 40 by 160 has its centre at (120, 280), so a
            // pivot at (120, 360) gives (0, 80).
            const auto offset = e.previewPivot - e.bounds.toFloat().getCentre();
            const auto side = e.key.upToFirstOccurrenceOf ("-", false, false);
            vu->setProperty (side + "PivotOffsetX", offset.x);
            vu->setProperty (side + "PivotOffsetY", offset.y);
        }
    root->setProperty ("drawnFor", juce::var (vu));

    // The temporary var releases root and what hangs below it when the statement ends, so root
    // must not be used afterwards.
    const auto text = juce::JSON::toString (juce::var (root), false) + "\n";
    if (! folder.getChildFile ("gui_layout.json").replaceWithText (text))
    {
        error = "cannot write the layout in " + folder.getFullPathName();
        return false;
    }
    return true;
}

// Works from the pictures in memory, not from the written files. Elements inside a group keep
// their list order, and a new Shown value stays invisible here until it is added to the groups
// below.
juce::Image renderPreview (const Skin& skin)
{
    juce::Image image (juce::Image::RGB, skin.canvasWidth, skin.canvasHeight, true);
    juce::Graphics g (image);

    auto draw = [&] (const Element& e)
    {
        if (! e.image.isValid() || e.previewOpacity <= 0.001f)
            return;
        g.setOpacity (juce::jmin (1.0f, e.previewOpacity));
        // The move comes before the turn because previewPivot is in canvas coordinates. A knob at
        // (100, 40) sized 60 by 60 turns about (130, 70); turning it before the move would swing
        // it out of place.
        auto t = juce::AffineTransform::translation ((float) e.bounds.getX(), (float) e.bounds.getY());
        if (e.previewTurnDeg != 0.0f)
            t = t.rotated (juce::degreesToRadians (e.previewTurnDeg), e.previewPivot.x, e.previewPivot.y);
        g.drawImageTransformed (e.image, t);
    };

    // The editor's order: faceplate, its own sprites, then the widgets group by group.
    for (auto shown : { Shown::faceplate, Shown::sprite, Shown::knob, Shown::lamp, Shown::needle, Shown::cover, Shown::visual,
                        Shown::selector })
        for (auto& e : skin.elements)
            if (e.shown == shown)
                draw (e);
    return image;
}
} // namespace velmar::skingen
