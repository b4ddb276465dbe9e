// Drawing helpers shared by the painters: material grain, shadows, printed text and screws.

#include "Painters.h"

#include <cmath>

namespace velmar::skingen
{
// Scales each pixel's colour by a random factor near 1, in place, and leaves alpha as it was. An
// area that reaches past the image is cut to its bounds.
void addGrain (juce::Image& image, const juce::Rectangle<int>& area, float amount, bool brushed, juce::uint32 seed)
{
    // Brushed metal: streaks that run along x (a random walk per row, smoothed). Enamel: fine stipple
    // with a slow mottle. Fixed seeds keep every build's pictures identical.
    juce::Random random ((juce::int64) seed);
    const auto clip = area.getIntersection (image.getBounds());
    juce::Image::BitmapData pixels (image, clip.getX(), clip.getY(), clip.getWidth(), clip.getHeight(),
                                    juce::Image::BitmapData::readWrite);
    // One tone per row, used by the brushed finish. The values are drawn for enamel as well, so
    // removing or moving any draw shifts the random sequence and changes the picture for a given
    // seed.
    std::vector<float> rowTone ((size_t) clip.getHeight());
    for (auto& t : rowTone)
        t = random.nextFloat() * 2.0f - 1.0f;

    for (int y = 0; y < clip.getHeight(); ++y)
    {
        float streak = random.nextFloat() * 2.0f - 1.0f;
        for (int x = 0; x < clip.getWidth(); ++x)
        {
            float n;
            if (brushed)
            {
                // Each step keeps 98.5% of the last value and adds a little noise, which makes
                // long streaks. The two factors balance, so the streak's spread stays close to
                // that of its random starting value along the whole row.
                streak = streak * 0.985f + (random.nextFloat() * 2.0f - 1.0f) * 0.17f;
                n = 0.55f * streak + 0.35f * rowTone[(size_t) y] + 0.25f * (random.nextFloat() * 2.0f - 1.0f);
            }
            else
            {
                // The offsets turn x and y into image coordinates, so the slow mottle runs on
                // unbroken across areas that are grained separately.
                const auto mottle = std::sin ((float) (x + clip.getX()) * 0.013f + std::sin ((float) (y + clip.getY()) * 0.021f) * 2.0f)
                                    * std::cos ((float) (y + clip.getY()) * 0.017f);
                n = 0.75f * (random.nextFloat() * 2.0f - 1.0f) + 0.25f * mottle;
            }
            auto c = pixels.getPixelColour (x, y);
            // One factor for all three channels keeps the hue. With n = 0.5 and amount = 0.1 it is
            // 1.05, which turns 0.60 into 0.63; black stays black.
            const auto f = 1.0f + n * amount;
            c = juce::Colour::fromFloatRGBA (juce::jlimit (0.0f, 1.0f, c.getFloatRed() * f),
                                             juce::jlimit (0.0f, 1.0f, c.getFloatGreen() * f),
                                             juce::jlimit (0.0f, 1.0f, c.getFloatBlue() * f), c.getFloatAlpha());
            pixels.setPixelColour (x, y, c);
        }
    }
}

// Draws just the shadow, so call it before filling the shape or the shadow lands on top.
void softShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int radius, juce::Point<int> offset)
{
    juce::DropShadow (colour, radius, offset).drawForPath (g, shape);
}

void innerShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float depth)
{
    // Shade inwards from the upper edge: clip to the shape and stroke a blurred outline offset down.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (shape);
    juce::Path outside;
    outside.addRectangle (shape.getBounds().expanded (depth * 4.0f));
    // Even-odd filling turns the added shape into a hole in the larger rectangle. The rectangle's
    // margin of four depths keeps the shadow of its own outer edge away from the shape.
    outside.setUsingNonZeroWinding (false);
    outside.addPath (shape);
    // The surround casts its shadow into the hole, and the clip keeps the rest out. A depth of 10
    // gives a radius of 10 and a shift of 4 down. Depth is cut to whole pixels, so it should be at
    // least 1.
    juce::DropShadow (colour, (int) depth, { 0, (int) (depth * 0.4f) }).drawForPath (g, outside);
}

void printText (juce::Graphics& g, const SkinStyle& style, const juce::String& text, juce::Rectangle<float> area,
                juce::Justification justification, const juce::Font& font, juce::Colour ink)
{
    // Printed on the plate: a faint relief one pixel below (light on the light plate, dark on the dark
    // one) lifts the ink off the material without blurring it.
    g.setFont (font);
    const auto relief = style.finish == PlateFinish::enamel ? juce::Colours::white.withAlpha (0.45f)
                                                            : juce::Colours::black.withAlpha (0.55f);
    g.setColour (relief);
    g.drawText (text, area.translated (0.0f, 1.0f), justification, false);
    g.setColour (ink);
    g.drawText (text, area, justification, false);
}

void drawScrew (juce::Graphics& g, const SkinStyle& style, juce::Point<float> centre, float radius, float slotAngle)
{
    juce::Path head;
    head.addEllipse (juce::Rectangle<float> (radius * 2, radius * 2).withCentre (centre));
    softShadow (g, head, juce::Colours::black.withAlpha (0.45f), 4, { 0, 2 });
    const auto metal = style.finish == PlateFinish::enamel ? juce::Colour (0xffc7c9cc) : juce::Colour (0xff8f98a3);
    g.setGradientFill (juce::ColourGradient (metal.brighter (0.5f), centre.x - radius, centre.y - radius,
                                             metal.darker (0.6f), centre.x + radius, centre.y + radius, false));
    g.fillPath (head);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (head, juce::PathStrokeType (1.0f));

    // The slot angle is measured from the x axis and turns clockwise on screen, unlike polar(),
    // where 0 points up.
    const auto a = juce::degreesToRadians (slotAngle);
    const juce::Point<float> d (std::cos (a) * radius * 0.75f, std::sin (a) * radius * 0.75f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawLine ({ centre - d, centre + d }, radius * 0.32f);
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    // The highlight lies 0.2 radii below the slot's centre line, just past the slot's half width
    // of 0.16, so it reads as a lit lower edge.
    g.drawLine ({ centre - d + juce::Point<float> (0, radius * 0.2f), centre + d + juce::Point<float> (0, radius * 0.2f) }, 1.0f);
}

// 0 degrees points up and positive angles turn clockwise; y is subtracted because it grows
// downwards. From (100, 100) with radius 50, 90 degrees gives (150, 100).
juce::Point<float> polar (juce::Point<float> centre, float radius, float angleDeg)
{
    const auto a = juce::degreesToRadians (angleDeg);
    return { centre.x + radius * std::sin (a), centre.y - radius * std::cos (a) };
}
} // namespace velmar::skingen
