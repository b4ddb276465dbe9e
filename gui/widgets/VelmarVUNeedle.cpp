/*
 * Turns a polled level into a rotated needle picture. Each timer tick limits the reading, eases
 * the stored level towards it and asks for a repaint only if the angle moved noticeably. Painting
 * then derives the angle and the full transform from that stored level and the current component
 * width, so a resize needs no extra bookkeeping.
 */
#include "gui/widgets/VelmarVUNeedle.h"

#include <cmath>

#include "gui/GuiConfig.h"

namespace velmar::gui
{
VelmarVUNeedle::VelmarVUNeedle (const SkinElement& skinElement, std::function<float()> levelSource,
                                const juce::String& skinName)
    : element (skinElement), source (std::move (levelSource))
{
    if (skinName.isNotEmpty())
    {
        const auto geometry = getVuGeometry (skinName);
        minAngleDeg = geometry.minAngleDeg;
        maxAngleDeg = geometry.maxAngleDeg;
        const bool isInput = element.key.startsWith ("input-");
        pivotOffsetX = isInput ? geometry.inputPivotOffsetX : geometry.outputPivotOffsetX;
        pivotOffsetY = isInput ? geometry.inputPivotOffsetY : geometry.outputPivotOffsetY;
    }

    setInterceptsMouseClicks (false, false);
    // JUCE no longer clips this component's drawing, so anything beyond its bounds would land on
    // its neighbours.
    setPaintingIsUnclipped (true);
    startTimerHz (30);
}

void VelmarVUNeedle::timerCallback()
{
    auto v = source ? source() : bottomDb;
    if (! (v >= bottomDb)) // silence and NaN both rest the needle at the bottom
        v = bottomDb;
    if (v > topDb)
        v = topDb;
    const auto before = getAngleDeg();
    // From rest at -20 with a steady 0 dB source the level goes to -13, then to -8.45, slowing as
    // it nears the reading.
    needleDb += (v - needleDb) * 0.35f;

    // A needle at rest repaints nothing (it covers the faceplate under a wide area).
    if (std::abs (getAngleDeg() - before) > 0.01f)
        repaint();
}

float VelmarVUNeedle::getAngleDeg() const noexcept
{
    const auto db = juce::jlimit (bottomDb, topDb, needleDb);
    // The factor is 1/23. With the default sweep, 0 dB gives 135 * 20 / 23, about 117.4 degrees.
    return minAngleDeg + (maxAngleDeg - minAngleDeg) * (db - bottomDb) * 0.043478261f; // over the 23 dB scale
}

juce::AffineTransform VelmarVUNeedle::getNeedleTransform() const noexcept
{
    const auto span = (float) (element.width + 2 * margin);
    // An element 200 wide has a span of 360, so a component 540 wide gives a scale of 1.5 and an
    // offset of 120.
    const auto c = span > 0.0f ? (float) getWidth() / span : 1.0f; // the window scale
    const auto offset = (float) margin * c;
    const auto pivotX = ((float) element.width * 0.5f + pivotOffsetX) * c + offset;
    const auto pivotY = ((float) element.height * 0.5f + pivotOffsetY) * c + offset;
    // The rotation comes last and therefore works in component coordinates, which is why the pivot
    // already includes the scale and the offset.
    return juce::AffineTransform::scale (c, c)
        .translated (offset, offset)
        .rotated (getAngleDeg() * 0.017453292f, pivotX, pivotY);
}

void VelmarVUNeedle::paint (juce::Graphics& g)
{
    if (! element.image.isValid())
        return;
    g.drawImageTransformed (element.image, getNeedleTransform());
}
} // namespace velmar::gui
